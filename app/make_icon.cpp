// Writes the window's icon as a Windows icon file, for the program's icon resource: the picture
// is drawn once, in window/pictures.cpp, and the resource is made from it at build time.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "window/pictures.h"

namespace {

using orbelind::platform::ui::Picture;

void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// Each pixel made a square of `scale` pixels: the large icon keeps the small one's drawing.
Picture scaled(const Picture& picture, std::int32_t scale) {
  Picture out;
  out.width = picture.width * scale;
  out.height = picture.height * scale;
  for (std::int32_t y = 0; y < out.height; ++y) {
    for (std::int32_t x = 0; x < out.width; ++x) {
      out.pixels.push_back(
          picture.pixels[static_cast<std::size_t>((y / scale) * picture.width + x / scale)]);
    }
  }
  return out;
}

// A 32-bit device-independent bitmap with its mask, bottom row first, as an icon holds it.
std::string iconImage(const Picture& picture) {
  const auto width = static_cast<std::uint32_t>(picture.width);
  const auto height = static_cast<std::uint32_t>(picture.height);
  const std::uint32_t maskRow = ((width + 31) / 32) * 4;
  std::string out;
  put32(out, 40);
  put32(out, width);
  put32(out, height * 2);  // the colours and the mask
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);
  put32(out, width * height * 4 + maskRow * height);
  for (int i = 0; i < 4; ++i)
    put32(out, 0);
  for (std::uint32_t row = height; row-- > 0;) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t argb = picture.pixels[row * width + x];
      put32(out, argb);  // B, G, R, A in the file's byte order
    }
  }
  for (std::uint32_t row = height; row-- > 0;) {
    std::vector<std::uint8_t> bits(maskRow, 0);
    for (std::uint32_t x = 0; x < width; ++x) {
      if ((picture.pixels[row * width + x] >> 24) == 0) bits[x / 8] |= 0x80u >> (x % 8);
    }
    out.append(bits.begin(), bits.end());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make-icon FILE.ico\n", stderr);
    return 2;
  }
  const Picture small = orbelind::window::pictures::icon();
  const std::vector<Picture> sizes = {small, scaled(small, 2)};
  std::string file;
  put16(file, 0);
  put16(file, 1);  // an icon
  put16(file, static_cast<std::uint32_t>(sizes.size()));
  std::string images;
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(sizes.size());
  for (const Picture& picture : sizes) {
    const std::string image = iconImage(picture);
    file += static_cast<char>(picture.width);
    file += static_cast<char>(picture.height);
    file += '\0';  // no palette
    file += '\0';
    put16(file, 1);
    put16(file, 32);
    put32(file, static_cast<std::uint32_t>(image.size()));
    put32(file, offset);
    offset += static_cast<std::uint32_t>(image.size());
    images += image;
  }
  file += images;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(file.data(), static_cast<std::streamsize>(file.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make-icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
