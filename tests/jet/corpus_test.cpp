// Replays the fuzzer's regression corpus: inputs that once found a fault (regression-*, named
// after it), and the seeds.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/fuzz/jet_fuzz_input.h"
#include "tests/jet/reference_files.h"

namespace orbelind::jet {
namespace {

TEST(JetFuzzCorpus, EveryInputEndsInAValueOrAJetError) {
  std::size_t inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(ORBELIND_FUZZ_CORPUS_DIR)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::vector<std::uint8_t> bytes = testing::readBytes(entry.path().string());
    EXPECT_NO_THROW(fuzz::exercise(bytes));
    ++inputs;
  }
  EXPECT_GT(inputs, 0U) << "the corpus folder is empty";
}

}  // namespace
}  // namespace orbelind::jet
