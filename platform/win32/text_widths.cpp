#include "platform/win32/text_widths.h"

namespace orbelind::platform::win32::detail {

TextWidths::~TextWidths() {
  if (dc_ == nullptr) return;
  SelectObject(dc_, original_);
  DeleteDC(dc_);
}

void TextWidths::use(HFONT font) {
  if (dc_ == nullptr) {
    dc_ = CreateCompatibleDC(nullptr);
    if (dc_ == nullptr) return;
    original_ = GetCurrentObject(dc_, OBJ_FONT);
  }
  if (font != font_) {
    SelectObject(dc_, font != nullptr ? static_cast<HGDIOBJ>(font) : original_);
    font_ = font;
  }
}

int TextWidths::width(HFONT font, std::wstring_view text) {
  use(font);
  if (dc_ == nullptr || text.empty()) return 0;
  SIZE size{};
  if (GetTextExtentPoint32W(dc_, text.data(), static_cast<int>(text.size()), &size) == 0) return 0;
  return size.cx;
}

int TextWidths::averageCharacter(HFONT font) {
  use(font);
  TEXTMETRICW metrics{};
  if (dc_ == nullptr || GetTextMetricsW(dc_, &metrics) == 0) return 0;
  return metrics.tmAveCharWidth;
}

}  // namespace orbelind::platform::win32::detail
