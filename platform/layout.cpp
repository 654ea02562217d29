#include "platform/layout.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "platform/error.h"

namespace orbelind::platform::ui {
namespace {

// The rectangle of `twips`, moved by (`left`, `top`) twips, in pixels: its edges rounded.
Rect pixelRect(const Rect& twips, std::int32_t left, std::int32_t top, std::int32_t dpi) {
  const std::int32_t x = pixels(left + twips.left, dpi);
  const std::int32_t y = pixels(top + twips.top, dpi);
  return {x, y, pixels(left + twips.left + twips.width, dpi) - x,
          pixels(top + twips.top + twips.height, dpi) - y};
}

}  // namespace

std::int32_t pixels(std::int32_t twips, std::int32_t dpi) {
  const std::int64_t scaled = static_cast<std::int64_t>(twips) * dpi;
  // Halves away from zero, as Windows' MulDiv rounds.
  const std::int64_t rounded = scaled >= 0 ? (scaled + 720) / 1440 : -((-scaled + 720) / 1440);
  return static_cast<std::int32_t>(rounded);
}

const PlacedControl* Layout::find(std::string_view name) const {
  const auto found = std::find_if(controls.begin(), controls.end(), [name](const auto& placed) {
    return placed.description->name == name;
  });
  return found == controls.end() ? nullptr : &*found;
}

const PlacedTabs* Layout::findTabs(std::string_view name) const {
  const auto found = std::find_if(tabs.begin(), tabs.end(),
                                  [name](const PlacedTabs& placed) { return placed.name == name; });
  return found == tabs.end() ? nullptr : &*found;
}

Layout layOut(const FormSpec& form, std::int32_t dpi) {
  Layout layout;
  layout.dpi = dpi;
  layout.clientWidth = pixels(form.clientWidth, dpi);
  layout.clientHeight = pixels(form.clientHeight, dpi);
  std::set<std::string, std::less<>> names;
  for (const ControlSpec& described : form.controls) {
    if (!names.insert(described.name).second) {
      throw Error("the window " + form.name + " has two controls named " + described.name);
    }
    if (described.kind == ControlKind::ImageList) continue;
    PlacedControl placed;
    placed.description = &described;
    if (described.container.empty()) {
      placed.window = pixelRect(described.place, 0, 0, dpi);
      placed.local = placed.window;
    } else {
      // A control on a page lies relative to its whole tab control, strip included, in twips;
      // its page starts below the strip.
      const PlacedControl* container = layout.find(described.container);
      const PlacedTabs* tabs = layout.findTabs(described.container);
      if (container == nullptr || tabs == nullptr || described.page < 0 ||
          static_cast<std::size_t>(described.page) >= container->description->pages.size()) {
        throw Error("the control " + described.name + " lies on page " +
                    std::to_string(described.page) + " of " + described.container +
                    ", which the window " + form.name +
                    " does not hold (a container comes before its controls)");
      }
      const ControlSpec& outer = *container->description;
      placed.window = pixelRect(described.place, outer.place.left, outer.place.top, dpi);
      placed.local = placed.window;
      placed.local.left -= container->window.left + tabs->pages.left;
      placed.local.top -= container->window.top + tabs->pages.top;
    }
    if (described.kind == ControlKind::TabControl) {
      PlacedTabs tabs;
      tabs.name = described.name;
      tabs.stripHeight = std::clamp(pixels(described.tabHeight, dpi), 0, placed.window.height);
      tabs.pages = {0, tabs.stripHeight, placed.window.width,
                    placed.window.height - tabs.stripHeight};
      const auto perRow =
          described.tabsPerRow > 0
              ? described.tabsPerRow
              : std::max<std::int32_t>(1, static_cast<std::int32_t>(described.pages.size()));
      tabs.tabWidth = placed.window.width / perRow;
      layout.tabs.push_back(std::move(tabs));
    }
    layout.controls.push_back(placed);
  }
  return layout;
}

}  // namespace orbelind::platform::ui
