// What the Win32 toolkit draws with: colours, pointers, icons of the form's pictures, the
// backdrop of the window and its pages.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/win32/win32_controls.h"

namespace orbelind::platform::win32::detail {

COLORREF colour(const ui::Rgb& rgb) {
  return RGB(rgb.red, rgb.green, rgb.blue);
}

HCURSOR cursorFor(ui::Pointer pointer) {
  switch (pointer) {
    case ui::Pointer::UpArrow:
      return LoadCursorW(nullptr, IDC_UPARROW);
    case ui::Pointer::Hourglass:
      return LoadCursorW(nullptr, IDC_WAIT);
    case ui::Pointer::Arrow:
    case ui::Pointer::Default:
      break;
  }
  return LoadCursorW(nullptr, IDC_ARROW);
}

HICON makeIcon(const ui::Picture& picture, int scale) {
  const int width = std::max(1, picture.width) * scale;
  const int height = std::max(1, picture.height) * scale;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = width;
  header.bV5Height = -height;  // top-down
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colourBitmap = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                          DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (colourBitmap == nullptr) throw Error("cannot make a picture: out of graphics memory");
  // Monochrome mask: 1 where the picture is clear. Rows are padded to 16 bits.
  const int stride = ((width + 15) / 16) * 2;
  std::vector<BYTE> mask(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
  auto* out = static_cast<std::uint32_t*>(bits);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto at = static_cast<std::size_t>(y / scale) *
                          static_cast<std::size_t>(std::max(1, picture.width)) +
                      static_cast<std::size_t>(x / scale);
      const std::uint32_t pixel = at < picture.pixels.size() ? picture.pixels[at] : 0U;
      const bool clear = (pixel >> 24) == 0;
      out[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
          static_cast<std::size_t>(x)] = clear ? 0U : pixel;
      if (clear) {
        mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) +
             static_cast<std::size_t>(x / 8)] |= static_cast<BYTE>(0x80 >> (x % 8));
      }
    }
  }
  HBITMAP maskBitmap = CreateBitmap(width, height, 1, 1, mask.data());
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = maskBitmap;
  info.hbmColor = colourBitmap;
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(maskBitmap);
  DeleteObject(colourBitmap);
  if (icon == nullptr) throw Error("cannot make a picture: out of graphics memory");
  return icon;
}

Icon::Icon(const ui::Picture& picture)
    : handle_(makeIcon(picture)), width_(picture.width), height_(picture.height) {}

Icon& Icon::operator=(Icon&& other) noexcept {
  reset();
  handle_ = std::exchange(other.handle_, nullptr);
  width_ = other.width_;
  height_ = other.height_;
  return *this;
}

void Icon::draw(HDC dc, int x, int y) const {
  if (handle_ != nullptr) DrawIconEx(dc, x, y, handle_, width_, height_, 0, nullptr, DI_NORMAL);
}

void Icon::reset() {
  if (handle_ != nullptr) DestroyIcon(handle_);
  handle_ = nullptr;
}

void paintBackdrop(HDC dc, const RECT& rect) {
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

void paintPageEdge(HDC dc, const RECT& client) {
  RECT edge = client;
  DrawEdge(dc, &edge, EDGE_RAISED, BF_LEFT | BF_RIGHT | BF_BOTTOM);
}

}  // namespace orbelind::platform::win32::detail
