#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/layout.h"

// The keyboard of a window built from a form, the same on every toolkit: the order Tab walks
// the controls in, access keys, and the keys that stand for a control's mouse events. A
// toolkit asks, then acts with its own widgets, through the same paths as the mouse.
namespace orbelind::platform::ui {

// Whether the control of that name can take the focus now: shown (its own flag, its page's,
// its window's) and enabled.
using Available = std::function<bool(std::string_view control)>;

// Keys of the keyboard that a window takes by itself, and a letter.
enum class Key { Tab, Enter, Space, Down, Up, Letter };

// What a key asks for: a click or a double-click as the mouse gives them, or the focus moved.
struct KeyAction {
  enum class Kind { None, Click, DoubleClick, Focus };
  Kind kind = Kind::None;
  std::string control;
  friend bool operator==(const KeyAction&, const KeyAction&) = default;
};

// The letter after the first lone "&" of a caption, as typed (UTF-8); empty when it has none.
[[nodiscard]] std::string accessKeyOf(std::string_view caption);

class Keyboard {
 public:
  explicit Keyboard(const Layout& layout);

  // The controls that take the focus, in the order Tab walks them: by their place in the
  // window, top to bottom, then left to right, whether they lie on the window or on a page.
  [[nodiscard]] const std::vector<std::string>& tabOrder() const { return order_; }

  // Where Tab (Shift+Tab when `backwards`) moves the focus from `from`, round the window;
  // `from` may be a control that takes no focus, or none. Empty when no control is available.
  [[nodiscard]] std::string next(std::string_view from, bool backwards,
                                 const Available& available) const;

  // Where the focus goes when the window opens or a page is shown: the first available
  // control of the tab control's page `page`, else the first available one of the window.
  [[nodiscard]] std::string first(std::string_view tabControl, std::int32_t page,
                                  const Available& available) const;

  // Alt and `letter`, letter case aside: a shown command button with that access key is
  // clicked; for a shown label, the focus moves to the control after it in tab order on its
  // own page (or on the window, for a label on the window).
  [[nodiscard]] KeyAction accessKey(std::string_view letter, const Available& shown) const;

  // A key pressed on the control with the focus: Enter on a list box, Space or Enter on a tree
  // view, are their double-click when they report one; Enter on a command button is its click.
  [[nodiscard]] KeyAction keyOn(std::string_view focused, Key key) const;

 private:
  struct Entry {
    const ControlSpec* description = nullptr;
    Rect window;
    bool focusable = false;
  };
  [[nodiscard]] const Entry* entry(std::string_view name) const;
  [[nodiscard]] static bool sameRoom(const Entry& a, const Entry& b);

  std::vector<Entry> entries_;  // every control by its place: top to bottom, left to right
  std::vector<std::string> order_;
};

}  // namespace orbelind::platform::ui
