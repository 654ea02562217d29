#include <cstdio>
#include <exception>
#include <memory>

#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/program_facts.h"
#include "platform/qt/qt_toolkit.h"
#include "platform/settings_store.h"
#include "platform/text.h"
#include "startup/module1.h"
#include "window/orbelind.h"
#include "window/orbelind_form.h"

int main(int argc, char** argv) {
  using namespace orbelind;
  try {
    platform::qt::Application application(argc, argv);
    const platform::Text text;
    const auto settings = platform::makeUserSettingsStore();
    const auto ini = platform::makeIniFile();
    const auto files = platform::makeFileSystem();
    const auto program = platform::makeProgramFacts();
    platform::qt::QtToolkit toolkit(text, std::string(window::kCaption));
    startup::Module1 module({*settings, *ini, *files, *program});
    window::Orbelind orbelind(toolkit, module, text);
    return toolkit.run([&] { module.Main(toolkit, orbelind); });
  } catch (const std::exception& error) {
    // Only a failure before the toolkit exists gets here; the toolkit reports the others.
    std::fprintf(stderr, "orbelind: %s\n", error.what());
    return platform::ui::kExitUnexpectedFailure;
  }
}
