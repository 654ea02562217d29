#include "platform/keyboard.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace orbelind::platform::ui {
namespace {

bool takesFocus(ControlKind kind) {
  switch (kind) {
    case ControlKind::TabControl:
    case ControlKind::CommandButton:
    case ControlKind::ListBox:
    case ControlKind::TreeView:
      return true;
    case ControlKind::PictureBox:
    case ControlKind::Label:
    case ControlKind::Shape:
    case ControlKind::Image:
    case ControlKind::ImageList:
      break;
  }
  return false;
}

// The length of the UTF-8 sequence that `lead` starts.
std::size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Letter case aside for ASCII letters; other characters must be the same.
bool sameLetter(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) {
             return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
           };
           return lower(x) == lower(y);
         });
}

}  // namespace

std::string accessKeyOf(std::string_view caption) {
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;  // "&&" is a drawn "&"
      continue;
    }
    const std::size_t length = sequenceLength(static_cast<unsigned char>(caption[i + 1]));
    return std::string(caption.substr(i + 1, length));
  }
  return {};
}

Keyboard::Keyboard(const Layout& layout) {
  for (const PlacedControl& placed : layout.controls) {
    entries_.push_back({placed.description, placed.window, takesFocus(placed.description->kind)});
  }
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    if (a.window.top != b.window.top) return a.window.top < b.window.top;
    return a.window.left < b.window.left;
  });
  for (const Entry& e : entries_) {
    if (e.focusable) order_.push_back(e.description->name);
  }
}

const Keyboard::Entry* Keyboard::entry(std::string_view name) const {
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [name](const Entry& e) { return e.description->name == name; });
  return found == entries_.end() ? nullptr : &*found;
}

bool Keyboard::sameRoom(const Entry& a, const Entry& b) {
  return a.description->container == b.description->container &&
         (a.description->container.empty() || a.description->page == b.description->page);
}

std::string Keyboard::next(std::string_view from, bool backwards,
                           const Available& available) const {
  const auto count = static_cast<std::ptrdiff_t>(entries_.size());
  if (count == 0) return {};
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [from](const Entry& e) { return e.description->name == from; });
  // From nowhere, Tab starts at the first control and Shift+Tab at the last.
  std::ptrdiff_t at =
      found == entries_.end() ? (backwards ? count : -1) : std::distance(entries_.begin(), found);
  for (std::ptrdiff_t step = 0; step < count; ++step) {
    at = ((backwards ? at - 1 : at + 1) % count + count) % count;
    const Entry& candidate = entries_[static_cast<std::size_t>(at)];
    if (candidate.focusable && available(candidate.description->name)) {
      return candidate.description->name;
    }
  }
  return {};
}

std::string Keyboard::first(std::string_view tabControl, std::int32_t page,
                            const Available& available) const {
  for (const Entry& e : entries_) {
    if (e.focusable && e.description->container == tabControl && e.description->page == page &&
        available(e.description->name)) {
      return e.description->name;
    }
  }
  return next({}, false, available);
}

KeyAction Keyboard::accessKey(std::string_view letter, const Available& shown) const {
  if (letter.empty()) return {};
  for (const Entry& e : entries_) {
    const ControlSpec& described = *e.description;
    if (described.kind != ControlKind::CommandButton && described.kind != ControlKind::Label) {
      continue;
    }
    if (!sameLetter(accessKeyOf(described.caption), letter) || !shown(described.name)) continue;
    if (described.kind == ControlKind::CommandButton) {
      return {KeyAction::Kind::Click, described.name};
    }
    // The control after the label in tab order, round its own page.
    const auto count = static_cast<std::ptrdiff_t>(entries_.size());
    const auto from = static_cast<std::ptrdiff_t>(&e - entries_.data());
    for (std::ptrdiff_t step = 1; step < count; ++step) {
      const Entry& candidate = entries_[static_cast<std::size_t>((from + step) % count)];
      if (candidate.focusable && sameRoom(candidate, e) && shown(candidate.description->name)) {
        return {KeyAction::Kind::Focus, candidate.description->name};
      }
    }
    return {};
  }
  return {};
}

KeyAction Keyboard::keyOn(std::string_view focused, Key key) const {
  const Entry* e = entry(focused);
  if (e == nullptr) return {};
  const ControlSpec& described = *e->description;
  switch (described.kind) {
    case ControlKind::ListBox:
      if (key == Key::Enter && described.reportsDoubleClick) {
        return {KeyAction::Kind::DoubleClick, described.name};
      }
      break;
    case ControlKind::TreeView:
      if ((key == Key::Space || key == Key::Enter) && described.reportsDoubleClick) {
        return {KeyAction::Kind::DoubleClick, described.name};
      }
      break;
    case ControlKind::CommandButton:
      if (key == Key::Enter) return {KeyAction::Kind::Click, described.name};
      break;
    default:
      break;
  }
  return {};
}

}  // namespace orbelind::platform::ui
