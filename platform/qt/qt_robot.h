#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Drives the program's windows as a user would, through the same widgets and events: for the
// demo, which shows the window without a display. Names are those of the form description.
// Each call throws platform::Error when the window or control is not there.
namespace orbelind::platform::qt::robot {

// Delivers what is pending, as the event loop would between two user actions.
void settle();

// Clicks the tab of `page` (0-based) of a tab control.
void selectPage(std::string_view window, std::string_view tabControl, std::int32_t page);

// Double-clicks the item at `index` (0-based) of a list box.
void doubleClickItem(std::string_view window, std::string_view listBox, std::int32_t index);

// Saves a PNG picture of the window as it is drawn now.
void savePicture(std::string_view window, const std::string& path);

}  // namespace orbelind::platform::qt::robot
