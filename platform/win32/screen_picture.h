#pragma once

#include <windows.h>

#include <string>

// Pictures of what the screen shows, as PNG files: for the demo and the checks that look at
// the windows.
namespace orbelind::platform::win32 {

// Saves a picture of `window` as it is drawn, its frame included, after it painted.
// Throws platform::Error when the picture cannot be taken or written.
void saveWindowPicture(HWND window, const std::string& path);

// Saves what the screen shows where `window` lies: for the windows of another program.
void saveScreenPicture(HWND window, const std::string& path);

}  // namespace orbelind::platform::win32
