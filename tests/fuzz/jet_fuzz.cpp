// libFuzzer entry point over the Jet engine: open, scan, walk and seek any bytes, and read the
// code titles and the export lines on the catalogue's own table.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/jet_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orbelind::jet::fuzz::exercise({data, size});
  return 0;
}
