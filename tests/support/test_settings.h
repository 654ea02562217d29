#pragma once

#include <memory>
#include <string>

#include "platform/settings_store.h"
#include "tests/support/temp_dir.h"

namespace orbelind::testing {

// A settings store of the test's own, gone with `dir`: a file store in the folder on POSIX; on
// Windows a registry area named after the folder, which the folder's removal deletes.
inline std::unique_ptr<platform::SettingsStore> makeTestSettingsStore(const TempDir& dir) {
#ifdef _WIN32
  return platform::makeRegistrySettingsStore(testSettingsArea(dir.path()));
#else
  return platform::makeFileSettingsStore(dir.path() / "config");
#endif
}

}  // namespace orbelind::testing
