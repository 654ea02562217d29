#include "platform/jet/index_key.h"

#include <stdexcept>

namespace orbelind::jet {

TextKey encodeGeneralTextKey(std::string_view /*text*/, bool /*ascending*/) {
  throw std::logic_error("General sort order keys are not written yet");
}

std::string encodeLongKey(std::int32_t /*value*/, bool /*ascending*/) {
  throw std::logic_error("long keys are not written yet");
}

}  // namespace orbelind::jet
