#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/form.h"

// What the window code needs of a window toolkit. The window code sees only these interfaces;
// a toolkit builds the widgets from a FormSpec and hands its events to FormEvents.
//
// Ending the program. endProgram() throws ProgramEnd. It is not a std::exception, and window
// code never catches it (nor uses catch (...)), so it unwinds every handler on the stack up to
// the toolkit's dispatch boundary: the place where the toolkit calls into the window code for
// an event, and where Toolkit::run() calls the program's entry. There the toolkit stops
// delivering events for good, hides its windows, leaves its event loop, and run() returns the
// status. A toolkit call that waits for the user (messageBox) throws ProgramEnd again when the
// program ended meanwhile, so the caller never goes on either.
//
// Unexpected failures. Any other exception that reaches the dispatch boundary stops event
// delivery, shows a message box with the exception's text, and ends the program with
// kExitUnexpectedFailure. The process itself never aborts.
//
// Indexes are 32-bit, so no count of items or nodes is limited to 16 bits.
namespace orbelind::platform::ui {

inline constexpr int kExitUnexpectedFailure = 1;

class ProgramEnd {
 public:
  explicit ProgramEnd(int status) : status_(status) {}
  [[nodiscard]] int status() const { return status_; }

 private:
  int status_;
};

[[noreturn]] inline void endProgram(int status) {
  throw ProgramEnd(status);
}

enum class MessageIcon : std::int32_t { Critical = 16, Information = 64 };

class Control {
 public:
  virtual ~Control() = default;
  [[nodiscard]] virtual bool visible() const = 0;
  virtual void setVisible(bool visible) = 0;
};

class Label : public Control {
 public:
  [[nodiscard]] virtual std::string caption() const = 0;
  virtual void setCaption(std::string_view caption) = 0;
};

class CommandButton : public Control {
 public:
  [[nodiscard]] virtual std::string caption() const = 0;
  virtual void setCaption(std::string_view caption) = 0;
};

class Image : public Control {
 public:
  virtual void setPicture(const Picture& picture) = 0;
};

class PictureBox : public Control {
 public:
  virtual void setPicture(const Picture& picture) = 0;
};

class Shape : public Control {};

class ImageList {
 public:
  virtual ~ImageList() = default;
  [[nodiscard]] virtual std::int32_t count() const = 0;
  // REQUIRES: 1 <= index <= count(); else throws platform::Error.
  [[nodiscard]] virtual const Picture& picture(std::int32_t index) const = 0;
};

// Items by 0-based index. In a sorted list box the text service's collation orders the items
// (letter case aside) and an item goes in after those that compare equal to it.
class ListBox : public Control {
 public:
  // At the end, or in a sorted list box at its place in order.
  virtual void addItem(std::string_view text) = 0;
  virtual void clear() = 0;
  [[nodiscard]] virtual std::int32_t count() const = 0;
  // REQUIRES: 0 <= index < count(); else throws platform::Error.
  [[nodiscard]] virtual std::string item(std::int32_t index) const = 0;
  // The index of the current item, -1 when none is.
  [[nodiscard]] virtual std::int32_t currentIndex() const = 0;
  // The index of the first item equal to `text` letter case aside (Text::equalIgnoringCase:
  // the same upper-cased form; accents count), -1 when none is. Faster than a walk through the
  // items.
  [[nodiscard]] virtual std::int32_t findExact(std::string_view text) const = 0;
};

// Nodes at root level by 1-based index; a node's image is a 1-based index into the attached
// image list.
class TreeView : public Control {
 public:
  // After the last node.
  virtual void addNode(std::string_view text, std::int32_t image) = 0;
  [[nodiscard]] virtual std::int32_t nodeCount() const = 0;
  // REQUIRES for the three below: 1 <= index <= nodeCount(); else throws platform::Error.
  [[nodiscard]] virtual std::string nodeText(std::int32_t index) const = 0;
  [[nodiscard]] virtual std::int32_t nodeImage(std::int32_t index) const = 0;
  virtual void setNodeImage(std::int32_t index, std::int32_t image) = 0;
  // The selected node's index, 0 when none is.
  [[nodiscard]] virtual std::int32_t selectedNode() const = 0;
};

// Its click event reports that the user selected another page, never the current one again.
class TabControl : public Control {
 public:
  // 0-based.
  [[nodiscard]] virtual std::int32_t currentPage() const = 0;
};

// A window built from a FormSpec. Lookups throw platform::Error for a name the form does not
// hold or a control of another kind.
class Window {
 public:
  virtual ~Window() = default;
  [[nodiscard]] virtual Label& label(std::string_view name) = 0;
  [[nodiscard]] virtual CommandButton& commandButton(std::string_view name) = 0;
  [[nodiscard]] virtual Image& image(std::string_view name) = 0;
  [[nodiscard]] virtual PictureBox& pictureBox(std::string_view name) = 0;
  [[nodiscard]] virtual Shape& shape(std::string_view name) = 0;
  [[nodiscard]] virtual ImageList& imageList(std::string_view name) = 0;
  [[nodiscard]] virtual ListBox& listBox(std::string_view name) = 0;
  [[nodiscard]] virtual TreeView& treeView(std::string_view name) = 0;
  [[nodiscard]] virtual TabControl& tabControl(std::string_view name) = 0;

  // Modeless: returns at once. Centred on the screen the first time when the form says so.
  virtual void show() = 0;
  // Paints the window now, before the caller goes on.
  virtual void repaintNow() = 0;
};

// The window code's side of a window's events. The toolkit calls these only from its dispatch
// boundary, and only for the events the form says a control reports. The close box runs no
// handler: it ends the program with status 0.
class FormEvents {
 public:
  virtual ~FormEvents() = default;
  // Each time the window becomes the active window, its first showing included.
  virtual void activate() = 0;
  virtual void click(std::string_view control) = 0;
  virtual void doubleClick(std::string_view control) = 0;
};

class Toolkit {
 public:
  virtual ~Toolkit() = default;

  // Builds the window's widgets, hidden. `events` must outlive the window.
  [[nodiscard]] virtual std::unique_ptr<Window> createWindow(const FormSpec& form,
                                                             FormEvents& events) = 0;

  virtual void setScreenPointer(Pointer pointer) = 0;

  // Lines of `prompt` are broken by LF. Only an OK button; returns when the user dismisses
  // the box.
  virtual void messageBox(std::string_view prompt, MessageIcon icon, std::string_view title) = 0;

  // Calls `entry` at the dispatch boundary, then delivers events until the program ends, and
  // returns its exit status. Returns at once when `entry` ended the program.
  virtual int run(const std::function<void()>& entry) = 0;
};

}  // namespace orbelind::platform::ui
