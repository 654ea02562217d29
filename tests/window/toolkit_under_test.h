#pragma once

// The toolkit each edition's window tests run on.
#ifdef _WIN32
#include "platform/win32/win32_toolkit.h"
#else
#include "platform/qt/qt_toolkit.h"
#endif

namespace orbelind::testing {

#ifdef _WIN32
using ToolkitUnderTest = platform::win32::Win32Toolkit;
#else
using ToolkitUnderTest = platform::qt::QtToolkit;
#endif

}  // namespace orbelind::testing
