// The Windows program: a GUI-subsystem program with no console, whose command line is never
// read.
#include <windows.h>

#include <exception>
#include <string>

#include "app/program.h"
#include "platform/toolkit.h"
#include "platform/win32/utf16.h"
#include "window/orbelind_form.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
  using namespace orbelind;
  try {
    app::Program program;
    return program.toolkit.run([&program] { program.start(); });
  } catch (const std::exception& error) {
    // Only a failure before the toolkit exists gets here; the toolkit reports the others. There
    // is no console to write to.
    MessageBoxW(nullptr, platform::win32::widen(error.what()).c_str(),
                platform::win32::widen(window::kCaption).c_str(), MB_OK | MB_ICONERROR);
    return platform::ui::kExitUnexpectedFailure;
  }
}
