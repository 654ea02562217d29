#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/temp_dir.h"
#include "tests/support/test_settings.h"

namespace orbelind::platform {

inline constexpr const char* kApp = "QUILVANE";

// The edition's own store in a place of the test's own.
class SettingsFixture : public ::testing::Test {
 protected:
  // A store of its own for every call, so nothing can come from memory.
  [[nodiscard]] std::string get(std::string_view section, std::string_view key,
                                std::string_view fallback = "<fallback>") const {
    return testing::makeTestSettingsStore(dir_)->get(kApp, section, key, fallback);
  }
  void put(std::string_view section, std::string_view key, std::string_view value) const {
    testing::makeTestSettingsStore(dir_)->put(kApp, section, key, value);
  }

  orbelind::testing::TempDir dir_;
};

}  // namespace orbelind::platform
