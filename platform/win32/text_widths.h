#pragma once

// Inside the Win32 toolkit: how wide texts are drawn in a font, for controls that must make
// room for their longest text themselves (a list box scrolls sideways only as far as it is
// told).
#include <windows.h>

#include <string_view>

namespace orbelind::platform::win32::detail {

class TextWidths {
 public:
  TextWidths() = default;
  ~TextWidths();
  TextWidths(const TextWidths&) = delete;
  TextWidths& operator=(const TextWidths&) = delete;

  // In pixels; 0 when the text cannot be measured.
  [[nodiscard]] int width(HFONT font, std::wstring_view text);
  // The font's mean character width: the room a control leaves beside its texts.
  [[nodiscard]] int averageCharacter(HFONT font);

 private:
  void use(HFONT font);

  // One memory context for every measure: cheaper than a window's, and it draws nothing.
  HDC dc_ = nullptr;
  HFONT font_ = nullptr;
  HGDIOBJ original_ = nullptr;
};

}  // namespace orbelind::platform::win32::detail
