#pragma once

#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/program_facts.h"
#include "platform/settings_store.h"
#include "platform/text.h"
#include "startup/module1.h"
#include "window/orbelind.h"
#include "window/orbelind_form.h"

#ifdef _WIN32
#include "platform/win32/win32_toolkit.h"
#else
#include "platform/qt/qt_toolkit.h"
#endif

namespace orbelind::app {

// Everything the program is made of, wired as it runs: on Linux the Qt application first, then
// the real platform services, the toolkit, the start-up module and the window. Members are
// built in this order and destroyed in the reverse one.
struct Program {
#ifdef _WIN32
  Program() = default;
#else
  // The program reads no command line: only the name it was started by.
  explicit Program(const char* programName) : application(programName) {}

  platform::qt::Application application;
#endif
  const platform::Text text;
  const std::unique_ptr<platform::SettingsStore> settings = platform::makeUserSettingsStore();
  const std::unique_ptr<platform::IniFile> ini = platform::makeIniFile();
  const std::unique_ptr<platform::FileSystem> files = platform::makeFileSystem();
  const std::unique_ptr<platform::ProgramFacts> facts = platform::makeProgramFacts();
#ifdef _WIN32
  platform::win32::Win32Toolkit toolkit{text, std::string(window::kCaption)};
#else
  platform::qt::QtToolkit toolkit{text, std::string(window::kCaption)};
#endif
  startup::Module1 module{{*settings, *ini, *files, *facts}};
  window::Orbelind orbelind{toolkit, module, text};

  // The start-up sequence, at the toolkit's dispatch boundary.
  void start() {
    module.Main(toolkit, orbelind);
  }
};

}  // namespace orbelind::app
