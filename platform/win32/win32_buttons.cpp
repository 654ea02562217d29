// Command buttons, labels and shapes of the Win32 toolkit, and how they draw.
#include <algorithm>
#include <string>

#include "platform/win32/utf16.h"
#include "platform/win32/win32_controls.h"

namespace orbelind::platform::win32::detail {
namespace {

UINT alignmentFlag(ui::Alignment alignment) {
  switch (alignment) {
    case ui::Alignment::Right:
      return DT_RIGHT;
    case ui::Alignment::Centre:
      return DT_CENTER;
    case ui::Alignment::Left:
      break;
  }
  return DT_LEFT;
}

}  // namespace

void LabelAdapter::setCaption(std::string_view caption) {
  caption_ = caption;
  invalidate();
}

void LabelAdapter::draw(HDC dc, HFONT font, bool hideAccessKeys) const {
  RECT box = rect();
  if (!description().transparent) {
    // Opaque: it hides what lies below it, in its own colour or its container's.
    if (description().background) {
      SetBkColor(dc, colour(*description().background));
      ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
    } else {
      paintBackdrop(dc, box);
    }
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, description().foreground ? colour(*description().foreground)
                                            : GetSysColor(COLOR_BTNTEXT));
  const HGDIOBJ before = SelectObject(dc, font);
  const std::wstring text = widen(caption_);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
            DT_WORDBREAK | DT_NOCLIP | alignmentFlag(description().alignment) |
                (hideAccessKeys ? DT_HIDEPREFIX : 0U));
  SelectObject(dc, before);
}

ButtonAdapter::ButtonAdapter(const ui::ControlSpec& description, HWND handle, Surface* container,
                             RECT rect)
    : Control(description, handle, container, rect) {
  setCaption(description.caption);
}

void ButtonAdapter::setCaption(std::string_view caption) {
  caption_ = caption;
  // The window text keeps the "&", as Windows' own buttons do.
  SetWindowTextW(handle(), widen(caption_).c_str());
  invalidate();
}

// The face in the button's background colour (the system's face colour for a plain one), the
// caption centred: on one line when it fits between the borders, else wrapped at words.
void ButtonAdapter::drawItem(const DRAWITEMSTRUCT& item, HFONT font) const {
  HDC dc = item.hDC;
  RECT box = item.rcItem;
  const bool pushed = (item.itemState & ODS_SELECTED) != 0;
  DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0U));
  RECT face = box;
  InflateRect(&face, -2, -2);
  if (description().background) {
    SetBkColor(dc, colour(*description().background));
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &face, nullptr, 0, nullptr);
  }
  const HGDIOBJ before = SelectObject(dc, font);
  const std::wstring text = widen(caption_);
  const UINT prefix = (item.itemState & ODS_NOACCEL) != 0 ? DT_HIDEPREFIX : 0U;
  RECT line = face;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &line,
            DT_SINGLELINE | DT_CALCRECT | prefix);
  const bool oneLine = line.right - line.left <= face.right - face.left;
  const UINT flags = DT_CENTER | prefix | (oneLine ? DT_SINGLELINE : DT_WORDBREAK);
  RECT measured = face;
  if (!oneLine) {
    InflateRect(&measured, -2, 0);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, flags | DT_CALCRECT);
  }
  RECT place = face;
  if (!oneLine) InflateRect(&place, -2, 0);
  const int height = oneLine ? line.bottom - line.top : measured.bottom - measured.top;
  place.top = face.top + std::max<LONG>(0, (face.bottom - face.top - height) / 2);
  place.bottom = place.top + height;
  if (pushed) OffsetRect(&place, 1, 1);
  SetBkMode(dc, TRANSPARENT);
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  SetTextColor(dc, disabled                   ? GetSysColor(COLOR_GRAYTEXT)
                   : description().foreground ? colour(*description().foreground)
                                              : GetSysColor(COLOR_BTNTEXT));
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &place, flags | DT_NOCLIP);
  SelectObject(dc, before);
  if ((item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0) {
    InflateRect(&face, -1, -1);
    DrawFocusRect(dc, &face);
  }
}

void ShapeAdapter::draw(HDC dc, HFONT /*font*/, bool /*hideAccessKeys*/) const {
  const COLORREF fill =
      description().background ? colour(*description().background) : GetSysColor(COLOR_WINDOW);
  SetBkColor(dc, fill);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect(), nullptr, 0, nullptr);
}

}  // namespace orbelind::platform::win32::detail
