// The window on a slow catalogue, timed inside the program as a user meets it: the program
// starts as `orbelind` does and settles, then one action of the user is timed, from the click
// to its end (the tree of "Paramètres" shown, or select.tmp written by a double-click on the
// first favourite). bench/window-share runs it with the catalogue on bench/share.
//
//   orbelind-window-timing --tree | --export     # prints the milliseconds the action took
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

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
    const Clock::time_point start = Clock::now();
    if (mode == "--tree") {
      robot->selectPage("Orbelind", window::controls::kSSTab1, window::kPageParametres);
      robot->settle();
    } else {
      robot->doubleClickItem("Orbelind", window::controls::kListedescodes, 0);
      if (!std::filesystem::exists(std::filesystem::u8path(selection))) {
        std::fprintf(stderr, "orbelind-window-timing: no %s\n", selection.c_str());
        return 1;
      }
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("%.1f\n", ms);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orbelind-window-timing: %s\n", error.what());
    return 1;
  }
}
