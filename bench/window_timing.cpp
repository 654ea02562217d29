// The window on a slow catalogue, timed inside the program as a user meets it: the program
// starts as `orbelind` does and settles, then one action of the user is timed, from the click
// to its end (the tree of "Paramètres" shown, or select.tmp written by a double-click on the
// first favourite). bench/window-share runs it with the catalogue on bench/share.
//
//   orbelind-window-timing --tree      # prints the milliseconds until the tree was shown
//   orbelind-window-timing --export    # the milliseconds until select.tmp was written, and until
//                                      # the double-click ended (the catalogue let go)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/program.h"
#include "platform/robot.h"

int main(int argc, char** argv) {
  using namespace orbelind;
  using Clock = std::chrono::steady_clock;
  const std::string mode = argc == 2 ? argv[1] : "";
  if (mode != "--tree" && mode != "--export") {
    std::fputs("usage: orbelind-window-timing --tree | --export\n", stderr);
    return 2;
  }
  try {
#ifdef _WIN32
    app::Program program;
#else
    app::Program program(argv[0]);
#endif
    auto& toolkit = program.toolkit;
    const std::unique_ptr<platform::ui::Robot> robot = platform::ui::makeRobot(toolkit);
    toolkit.deliver([&program] { program.start(); });
    if (const auto status = toolkit.exitStatus()) return *status;
    robot->settle();
    const std::string selection =
        program.module.chemintemp() + std::string(window::kFichierSelection);
    const auto since = [](Clock::time_point start, Clock::time_point end) {
      return std::chrono::duration<double, std::milli>(end - start).count();
    };
    if (mode == "--tree") {
      const Clock::time_point start = Clock::now();
      robot->selectPage("Orbelind", window::controls::kSSTab1, window::kPageParametres);
      robot->settle();
      std::printf("%.1f\n", since(start, Clock::now()));
      return 0;
    }
    // select.tmp is there for the host before the window lets its catalogue go and ends: its
    // writing is timed apart from the end of the double-click, seen from a thread that looks.
    const std::filesystem::path written = std::filesystem::u8path(selection);
    std::error_code ignored;
    std::filesystem::remove(written, ignored);
    std::atomic<bool> ended = false;
    std::optional<Clock::time_point> seen;
    const Clock::time_point start = Clock::now();
    std::thread looker([&] {
      while (!ended) {
        if (std::filesystem::exists(written, ignored)) {
          seen = Clock::now();
          return;
        }
        std::this_thread::yield();
      }
    });
    robot->doubleClickItem("Orbelind", window::controls::kListedescodes, 0);
    const Clock::time_point end = Clock::now();
    ended = true;
    looker.join();
    if (!std::filesystem::exists(written, ignored)) {
      std::fprintf(stderr, "orbelind-window-timing: no %s\n", selection.c_str());
      return 1;
    }
    std::printf("%.1f %.1f\n", since(start, seen.value_or(end)), since(start, end));
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orbelind-window-timing: %s\n", error.what());
    return 1;
  }
}
