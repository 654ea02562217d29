// The program as `orbelind` runs it, driven without a display: it starts as usual, then either
// pictures each page of the window as a user would see it, or double-clicks the first
// favourite as a user would to export it; then it stops.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/program.h"
#include "platform/robot.h"

int main(int argc, char** argv) {
  using namespace orbelind;
  const std::string mode = argc == 2 ? argv[1] : "";
  if (mode.empty()) {
    std::fputs(
        "usage: orbelind-demo FOLDER\n  saves a picture of each page of the window\n"
        "       orbelind-demo --export\n  exports the first favourite, then prints the path of "
        "the selection file\n",
        stderr);
    return 2;
  }
  try {
#ifdef _WIN32
    app::Program program;
#else
    app::Program program(argv[0]);
#endif
    auto& toolkit = program.toolkit;
    const startup::Module1& module = program.module;
    const std::unique_ptr<platform::ui::Robot> robot = platform::ui::makeRobot(toolkit);
    toolkit.deliver([&program] { program.start(); });
    if (const auto status = toolkit.exitStatus()) {
      std::fprintf(stderr, "orbelind-demo: the program ended during start-up, status %d\n",
                   *status);
      return *status;
    }
    robot->settle();

    if (mode == "--export") {
      robot->doubleClickItem("Orbelind", window::controls::kListedescodes, 0);
      const auto status = toolkit.exitStatus();
      if (status != 0) {
        std::fprintf(stderr, "orbelind-demo: the export ended with status %d\n",
                     status.value_or(-1));
        return status.value_or(1);
      }
      std::printf("%s\n", (module.chemintemp() + std::string(window::kFichierSelection)).c_str());
      return 0;
    }

    const std::string pages[] = {mode + "/page-liste.png", mode + "/page-parametres.png"};
    robot->savePicture("Orbelind", pages[0]);
    robot->selectPage("Orbelind", window::controls::kSSTab1, window::kPageParametres);
    if (const auto status = toolkit.exitStatus()) return *status;
    robot->savePicture("Orbelind", pages[1]);
    for (const std::string& page : pages)
      std::printf("%s\n", page.c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orbelind-demo: %s\n", error.what());
    return 1;
  }
}
