#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/robot.h"
#include "platform/settings_store.h"
#include "platform/text.h"
#include "startup/module1.h"
#include "startup/settings_keys.h"
#include "tests/support/fake_program_facts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_settings.h"
#include "tests/window/toolkit_under_test.h"
#include "window/orbelind.h"
#include "window/orbelind_form.h"

// The window tests run unchanged on each edition's toolkit: they act and look through the
// toolkit's robot, as a user would.
namespace orbelind::testing {

inline constexpr std::string_view kWindow = "Orbelind";

// The window over real services in a temporary folder: settings, files, the toolkit.
struct Sandbox {
  TempDir dir;
  std::unique_ptr<platform::SettingsStore> settings = makeTestSettingsStore(dir);
  std::unique_ptr<platform::IniFile> ini = platform::makeIniFile();
  std::unique_ptr<platform::FileSystem> files = platform::makeFileSystem();
  FakeProgramFacts program{dir / "programme",
                           dir / "tmp" + std::string(1, platform::kPathSeparator)};
  platform::Text text;
  ToolkitUnderTest toolkit{text, std::string(window::kCaption)};
  std::unique_ptr<platform::ui::Robot> robot = platform::ui::makeRobot(toolkit);
  startup::Module1 module{{*settings, *ini, *files, program}};
  window::Orbelind orbelind{toolkit, module, text};

  void put(std::string_view section, std::string_view key, std::string_view value) {
    settings->put(startup::keys::kApplication, section, key, value);
  }
  // Whether the control of that name is on screen.
  [[nodiscard]] bool shown(std::string_view control) const {
    return robot->shown(kWindow, control);
  }
  // The items a list box of the window shows, in order.
  [[nodiscard]] std::vector<std::string> listItems(std::string_view name) const {
    return robot->listItems(kWindow, name);
  }
};

using Lines = std::vector<std::string>;

}  // namespace orbelind::testing
