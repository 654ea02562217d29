#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/form.h"
#include "platform/keyboard.h"
#include "platform/toolkit.h"

// Drives a toolkit's windows as a user would, through the same controls and events, and tells
// what the user sees: for the demo and for the tests of the window, which run unchanged on
// every toolkit. Windows and controls are named as in their form; a call throws
// platform::Error when the window or the control is not there.
namespace orbelind::platform::ui {

// A message box as the user saw it.
struct SeenBox {
  std::string title;
  std::string text;
  MessageIcon icon = MessageIcon::Information;
};

// The window as the user sees it; sizes in pixels.
struct WindowLook {
  std::string title;
  std::int32_t clientWidth = 0;
  std::int32_t clientHeight = 0;
  double dpi = 96;  // of the window's screen
  bool resizable = false;
  bool minButton = false;
  bool maxButton = false;
  bool closeButton = false;
  bool icon = false;
  bool centred = false;  // its frame centred on the screen's work area, to a pixel each way
};

// What assistive technology finds in a window, as the platform's accessibility interface tells
// it (Active Accessibility on Windows, Qt's accessibility on Linux). The roles are the few the
// window uses, in words of neither platform.
enum class AccessibleRole {
  Window,  // the client area of a window, or a page of a tab control
  Text,
  Button,
  Tabs,  // a tab control's strip
  Tab,
  List,
  ListItem,
  Tree,
  TreeItem,
  Other,
};

struct AccessibleNode {
  std::string name;
  AccessibleRole role = AccessibleRole::Other;
  bool invisible = false;
  bool focused = false;
  bool selected = false;
  bool checked = false;
  std::vector<AccessibleNode> children;
};

// How far a list box lets its items be read sideways, in pixels.
struct SidewaysReach {
  std::int32_t view = 0;    // the width it shows at once
  std::int32_t reach = 0;   // the width that scrolling sideways shows, from the left
  std::int32_t widest = 0;  // its widest item's text, drawn in its font
};

// A key of the keyboard, pressed alone or with Shift or Alt held.
struct Keystroke {
  Key key = Key::Tab;
  char letter = 0;  // Key::Letter: 'A' to 'Z'
  bool shift = false;
  bool alt = false;
};

class Robot {
 public:
  virtual ~Robot() = default;

  // Delivers what is pending, as the event loop does between two user actions.
  virtual void settle() = 0;
  // Lets events come until the window is shown and active, for a few seconds at most.
  [[nodiscard]] virtual bool waitUntilActive(std::string_view window) = 0;

  [[nodiscard]] virtual bool windowShown(std::string_view window) = 0;
  [[nodiscard]] virtual WindowLook look(std::string_view window) = 0;
  // On screen: visible itself, on the page shown, in a window shown.
  [[nodiscard]] virtual bool shown(std::string_view window, std::string_view control) = 0;
  // Where the control lies, in pixels of the window's client area.
  [[nodiscard]] virtual Rect place(std::string_view window, std::string_view control) = 0;
  // The caption as drawn: without its access-key marks.
  [[nodiscard]] virtual std::string drawnCaption(std::string_view window,
                                                 std::string_view control) = 0;
  // The pointer the mouse shows over the control: the screen pointer while one is held.
  [[nodiscard]] virtual Pointer pointerOver(std::string_view window, std::string_view control) = 0;
  // The colour on screen at a point of the window's client area.
  [[nodiscard]] virtual Rgb pixel(std::string_view window, std::int32_t x, std::int32_t y) = 0;
  // The items a list box shows, in order.
  [[nodiscard]] virtual std::vector<std::string> listItems(std::string_view window,
                                                           std::string_view listBox) = 0;
  [[nodiscard]] virtual std::vector<std::string> pageCaptions(std::string_view window,
                                                              std::string_view tabControl) = 0;
  // The screen pointer held over the whole program, Default when none is.
  [[nodiscard]] virtual Pointer screenPointer() = 0;

  // The user's actions, with the mouse; each delivers what it causes before it returns.
  virtual void selectPage(std::string_view window, std::string_view tabControl,
                          std::int32_t page) = 0;
  virtual void click(std::string_view window, std::string_view control) = 0;
  virtual void doubleClickItem(std::string_view window, std::string_view listBox,
                               std::int32_t index) = 0;
  // Clicks the node of the tree whose text is `text`.
  virtual void clickNode(std::string_view window, std::string_view treeView,
                         std::string_view text) = 0;
  // A double-click at a point of the control's inner area (within its border).
  virtual void doubleClickAt(std::string_view window, std::string_view control, std::int32_t x,
                             std::int32_t y) = 0;
  // Double-clicks the node of the tree whose text is `text`.
  virtual void doubleClickNode(std::string_view window, std::string_view treeView,
                               std::string_view text) = 0;
  // The window's close box.
  virtual void close(std::string_view window) = 0;
  // A key pressed and let go on the control that holds the keyboard focus (on the window when
  // none does), as the keyboard gives it.
  virtual void pressKey(std::string_view window, const Keystroke& keys) = 0;
  // The control that holds the keyboard focus, as the form names it; empty when none of the
  // window's does.
  [[nodiscard]] virtual std::string focused(std::string_view window) = 0;

  // Runs `action` from the event loop once `milliseconds` have passed, as an event would.
  virtual void after(std::int32_t milliseconds, std::function<void()> action) = 0;

  // Saves a PNG picture of the window as it is drawn now.
  virtual void savePicture(std::string_view window, const std::string& path) = 0;

  // While the answerer lives, every message box that opens is noted and dismissed with OK.
  class BoxAnswerer {
   public:
    virtual ~BoxAnswerer() = default;
    [[nodiscard]] virtual const std::vector<SeenBox>& seen() const = 0;
  };
  [[nodiscard]] virtual std::unique_ptr<BoxAnswerer> answerBoxes() = 0;

  // The window's accessible objects, from its client area down, read through the platform's
  // accessibility interface from inside the program.
  [[nodiscard]] virtual AccessibleNode accessible(std::string_view window) = 0;
  // Does the default action of the accessible object of that name and role (presses a button,
  // chooses a tab), as a screen reader's user does; delivers what it causes before it returns.
  virtual void accessibleAction(std::string_view window, std::string_view name,
                                AccessibleRole role) = 0;

  [[nodiscard]] virtual SidewaysReach sidewaysReach(std::string_view window,
                                                    std::string_view listBox) = 0;

  // Tells the window it now lies on a screen of `dpi`, as the system does when the user moves
  // it to another screen. Win32 only: Qt scales its windows itself.
  virtual void changeDpi(std::string_view window, int dpi) = 0;

  // The width and height, in pixels, of the pictures a tree view draws beside its nodes.
  [[nodiscard]] virtual Rect nodePictureSize(std::string_view window,
                                             std::string_view treeView) = 0;
};

// The robot of the toolkit this edition builds on; it drives the windows of `toolkit`.
[[nodiscard]] std::unique_ptr<Robot> makeRobot(Toolkit& toolkit);

}  // namespace orbelind::platform::ui
