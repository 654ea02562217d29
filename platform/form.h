#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A window described as data: the window code says what its window holds, and a toolkit
// builds real widgets from the description. Positions and sizes are in twips (1440 to the
// inch), the unit the host's forms are laid out in.
namespace orbelind::platform::ui {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A small picture, row by row from the top left; each pixel 0xAARRGGBB (alpha 0 is clear).
struct Picture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> pixels;
};

struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct Font {
  std::string family;
  double points = 0;
};

// The pointer over a control or, for the screen pointer, over the whole program. The numbers
// are the host toolkit's own.
enum class Pointer : std::int32_t { Default = 0, Arrow = 1, UpArrow = 10, Hourglass = 11 };

enum class Alignment { Left, Right, Centre };

enum class ControlKind {
  TabControl,
  CommandButton,
  PictureBox,
  Label,
  ListBox,
  TreeView,
  Shape,
  Image,
  ImageList,
};

// The kind in words, for messages: "list box".
[[nodiscard]] constexpr std::string_view describe(ControlKind kind) {
  switch (kind) {
    case ControlKind::TabControl:
      return "tab control";
    case ControlKind::CommandButton:
      return "command button";
    case ControlKind::PictureBox:
      return "picture box";
    case ControlKind::Label:
      return "label";
    case ControlKind::ListBox:
      return "list box";
    case ControlKind::TreeView:
      return "tree view";
    case ControlKind::Shape:
      return "shape";
    case ControlKind::Image:
      return "image";
    case ControlKind::ImageList:
      return "image list";
  }
  return "control";
}

// One picture of an image list, found by its 1-based place or by its key.
struct ImageListEntry {
  std::string key;
  Picture picture;
};

// The caption as drawn: "&" before a letter marks the access key and is not drawn; "&&" is one.
[[nodiscard]] inline std::string withoutAccessKey(std::string_view caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  return out;
}

struct ControlSpec {
  ControlKind kind = ControlKind::Label;
  // Unique within the window; a control array's member carries its index: "Label1(1)".
  std::string name;
  // The tab control whose page holds the control, and the page (0-based); empty for a
  // control on the window itself. A control on a page is placed relative to the tab control.
  std::string container;
  std::int32_t page = 0;
  Rect place;
  // "&" marks the next letter as the access key and is not drawn; "&&" is one "&".
  std::string caption;
  std::optional<Font> font;  // nothing: the window's font
  std::optional<Rgb> foreground;
  std::optional<Rgb> background;  // nothing: the system's colour for that kind of control
  bool transparent = false;       // labels: the background shows through
  bool border = true;             // picture boxes
  bool graphical = false;         // command buttons: drawn in their background colour
  bool sorted = false;            // list boxes: items kept in the text service's order
  Alignment alignment = Alignment::Left;
  Pointer pointer = Pointer::Default;
  bool visible = true;
  bool reportsClick = false;
  bool reportsDoubleClick = false;
  std::vector<std::string> pages;      // tab controls: the page captions
  std::int32_t tabsPerRow = 0;         // tab controls: 0 shares the row among the pages
  std::int32_t tabHeight = 0;          // tab controls: the height of the tab strip
  std::optional<Picture> picture;      // images and picture boxes
  std::vector<ImageListEntry> images;  // image lists
  std::string imageList;               // tree views: the attached image list
  // List boxes and tree views: the label whose caption names the control for assistive
  // technology, as a sighted user reads it beside the control.
  std::string labelledBy;
  // Tree views: the picture that marks a node as chosen; assistive technology hears of a node
  // with it as selected (checked), of any other as not. 0: no picture marks.
  std::int32_t markImage = 0;
};

// The window. Controls are listed bottom first: a later control lies over an earlier one.
struct FormSpec {
  std::string name;
  std::string caption;
  std::int32_t clientWidth = 0;
  std::int32_t clientHeight = 0;
  bool fixedBorder = true;  // the user cannot resize it
  bool minButton = false;
  bool maxButton = false;
  bool centred = true;  // on the screen, when first shown
  Font font;            // the font of every control that names none
  std::optional<Picture> icon;
  std::vector<ControlSpec> controls;
};

}  // namespace orbelind::platform::ui
