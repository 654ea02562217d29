#include "platform/picture_scale.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace orbelind::platform::ui {
namespace {

constexpr int kDesignDpi = 96;

// The share of each source pixel in each new pixel along one axis: the overlap of the new
// pixel's span with the old one's, in units of the old pixels.
struct Span {
  std::int32_t first = 0;
  std::vector<double> weights;
};

std::vector<Span> spans(std::int32_t from, std::int32_t to) {
  std::vector<Span> result(static_cast<std::size_t>(to));
  const double step = static_cast<double>(from) / to;
  for (std::int32_t i = 0; i < to; ++i) {
    const double start = i * step;
    const double end = start + step;
    Span& span = result[static_cast<std::size_t>(i)];
    span.first = static_cast<std::int32_t>(std::floor(start));
    for (std::int32_t at = span.first; at < from && at < end; ++at) {
      const double covered = std::min<double>(end, at + 1) - std::max<double>(start, at);
      span.weights.push_back(std::max(0.0, covered));
    }
  }
  return result;
}

std::uint32_t channel(std::uint32_t pixel, int shift) {
  return (pixel >> shift) & 0xFFU;
}

}  // namespace

std::int32_t pictureSize(std::int32_t pixels, int dpi) {
  if (dpi <= 0) dpi = kDesignDpi;
  const auto scaled = (static_cast<std::int64_t>(pixels) * dpi + kDesignDpi / 2) / kDesignDpi;
  return static_cast<std::int32_t>(std::max<std::int64_t>(1, scaled));
}

Picture pictureAtDpi(const Picture& picture, int dpi) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() !=
          static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)) {
    return picture;
  }
  Picture result;
  result.width = pictureSize(picture.width, dpi);
  result.height = pictureSize(picture.height, dpi);
  if (result.width == picture.width && result.height == picture.height) return picture;
  const auto width = static_cast<std::size_t>(picture.width);
  const auto at = [&](std::int32_t x, std::int32_t y) {
    return picture.pixels[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
  };
  result.pixels.reserve(static_cast<std::size_t>(result.width) *
                        static_cast<std::size_t>(result.height));
  if (result.width % picture.width == 0 && result.height % picture.height == 0) {
    const std::int32_t across = result.width / picture.width;
    const std::int32_t down = result.height / picture.height;
    for (std::int32_t y = 0; y < result.height; ++y) {
      for (std::int32_t x = 0; x < result.width; ++x)
        result.pixels.push_back(at(x / across, y / down));
    }
    return result;
  }
  const std::vector<Span> columns = spans(picture.width, result.width);
  const std::vector<Span> rows = spans(picture.height, result.height);
  for (const Span& row : rows) {
    for (const Span& column : columns) {
      // Premultiplied by opacity, so that a clear neighbour's colour does not bleed in.
      double alpha = 0;
      double red = 0;
      double green = 0;
      double blue = 0;
      double area = 0;
      for (std::size_t dy = 0; dy < row.weights.size(); ++dy) {
        for (std::size_t dx = 0; dx < column.weights.size(); ++dx) {
          const double weight = row.weights[dy] * column.weights[dx];
          const std::uint32_t pixel = at(column.first + static_cast<std::int32_t>(dx),
                                         row.first + static_cast<std::int32_t>(dy));
          const double opacity = channel(pixel, 24) / 255.0;
          area += weight;
          alpha += weight * opacity;
          red += weight * opacity * channel(pixel, 16);
          green += weight * opacity * channel(pixel, 8);
          blue += weight * opacity * channel(pixel, 0);
        }
      }
      if (alpha <= 0 || area <= 0) {
        result.pixels.push_back(0);
        continue;
      }
      const auto level = [](double value) {
        return static_cast<std::uint32_t>(std::clamp(std::lround(value), 0L, 255L));
      };
      result.pixels.push_back(level(alpha / area * 255.0) << 24 | level(red / alpha) << 16 |
                              level(green / alpha) << 8 | level(blue / alpha));
    }
  }
  return result;
}

}  // namespace orbelind::platform::ui
