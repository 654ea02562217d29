#pragma once

#include <cstdint>

#include "platform/form.h"

// The form's pictures are drawn for 96 dpi; on a finer screen they are drawn larger, from the
// same pixels, so that they keep their size beside the text.
namespace orbelind::platform::ui {

// The size, in pixels, that `pixels` drawn for 96 dpi take at `dpi`, rounded to the nearest:
// 16 are 24 at 144 dpi and 32 at 192.
[[nodiscard]] std::int32_t pictureSize(std::int32_t pixels, int dpi);

// `picture` at `dpi`. At a whole multiple of 96 dpi each pixel becomes a square of pixels, so
// the drawing stays crisp; at other resolutions each new pixel is the mean of those it covers,
// weighed by the area covered and by their opacity.
[[nodiscard]] Picture pictureAtDpi(const Picture& picture, int dpi);

}  // namespace orbelind::platform::ui
