#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/form.h"

// Where every control of a form lies on screen, in pixels, at a resolution: computed here once
// for every toolkit, which only places its widgets there and draws them. A function of the
// form and the resolution alone, so a window moved to a screen of another resolution is laid
// out again by calling it again.
namespace orbelind::platform::ui {

// Twips to pixels: 1440 twips to the inch, `dpi` pixels to the inch, rounded to the nearest
// pixel (15 twips a pixel at 96 dpi). Edges are converted, not sizes, so controls that touch in
// twips touch in pixels.
[[nodiscard]] std::int32_t pixels(std::int32_t twips, std::int32_t dpi);

struct PlacedControl {
  const ControlSpec* description = nullptr;  // in the form laid out
  Rect window;                               // in the window's client area
  // In its container: the window's client area, or the page of its tab control.
  Rect local;
};

// A tab control: its strip of tabs along the top, its pages below the strip.
struct PlacedTabs {
  std::string name;
  std::int32_t stripHeight = 0;
  Rect pages;  // in the tab control
  // Tabs of equal width: the strip's width shared among as many tabs as go in one row.
  std::int32_t tabWidth = 0;
};

struct Layout {
  std::int32_t dpi = 96;
  std::int32_t clientWidth = 0;
  std::int32_t clientHeight = 0;
  std::vector<PlacedControl> controls;  // form order; image lists take no room
  std::vector<PlacedTabs> tabs;

  // Null when the form holds no control (no tab control) of that name.
  [[nodiscard]] const PlacedControl* find(std::string_view name) const;
  [[nodiscard]] const PlacedTabs* findTabs(std::string_view name) const;
};

// Throws platform::Error for a control on a page of a tab control that the form does not hold
// before it, or two controls of one name.
[[nodiscard]] Layout layOut(const FormSpec& form, std::int32_t dpi);

}  // namespace orbelind::platform::ui
