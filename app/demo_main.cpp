// The program as `orbelind` runs it, driven without a display: it starts as usual, then
// pictures each page of the window as a user would see it, and stops.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/program_facts.h"
#include "platform/qt/qt_robot.h"
#include "platform/qt/qt_toolkit.h"
#include "platform/settings_store.h"
#include "platform/text.h"
#include "startup/module1.h"
#include "window/orbelind.h"
#include "window/orbelind_form.h"

int main(int argc, char** argv) {
  using namespace orbelind;
  namespace robot = platform::qt::robot;
  if (argc != 2) {
    std::fputs("usage: orbelind-demo FOLDER\n  saves a picture of each page of the window\n",
               stderr);
    return 2;
  }
  const std::string folder = argv[1];
  try {
    platform::qt::Application application(argc, argv);
    const platform::Text text;
    const auto settings = platform::makeUserSettingsStore();
    const auto ini = platform::makeIniFile();
    const auto files = platform::makeFileSystem();
    const auto program = platform::makeProgramFacts();
    platform::qt::QtToolkit toolkit(text, std::string(window::kCaption));
    startup::Module1 module({*settings, *ini, *files, *program});
    window::Orbelind orbelind(toolkit, module);

    toolkit.deliver([&] { module.Main(toolkit, orbelind); });
    if (const auto status = toolkit.exitStatus()) {
      std::fprintf(stderr, "orbelind-demo: the program ended during start-up, status %d\n",
                   *status);
      return *status;
    }
    robot::settle();
    const std::string pages[] = {folder + "/page-liste.png", folder + "/page-parametres.png"};
    robot::savePicture("Orbelind", pages[0]);
    robot::selectPage("Orbelind", window::controls::kSSTab1, window::kPageParametres);
    if (const auto status = toolkit.exitStatus()) return *status;
    robot::savePicture("Orbelind", pages[1]);
    for (const std::string& page : pages)
      std::printf("%s\n", page.c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orbelind-demo: %s\n", error.what());
    return 1;
  }
}
