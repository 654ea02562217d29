#pragma once

#include "platform/form.h"

// The window's own pictures, drawn pixel by pixel so that every toolkit shows the same ones.
namespace orbelind::window::pictures {

// The window's icon: a price tag with a bar code, 16 x 16.
[[nodiscard]] platform::ui::Picture icon();
// Over the cancel button: a red cross, 14 x 14.
[[nodiscard]] platform::ui::Picture annuler();
// A selected code: an open book, 16 x 16.
[[nodiscard]] platform::ui::Picture chapitreouvert();
// A code not selected: a closed book, 16 x 16.
[[nodiscard]] platform::ui::Picture chapitreferme();

}  // namespace orbelind::window::pictures
