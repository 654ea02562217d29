// The window tests' entry: the Qt edition needs its application before any window.
#include <gtest/gtest.h>

#ifndef _WIN32
#include "platform/qt/qt_toolkit.h"
#endif

int main(int argc, char** argv) {
#ifndef _WIN32
  orbelind::platform::qt::Application application(argv[0]);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
