#include "jet/writer/writer_file.h"

#include <random>

#include "jet/writer/writer.h"

namespace orbelind::jet::detail {
namespace {

constexpr std::size_t kGatherLimit = std::size_t{1} << 20;

}  // namespace

std::string temporaryNameBeside(const std::string& target) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device entropy;
  std::string name = target + ".tmp-";
  for (int i = 0; i < 8; ++i)
    name += kDigits[entropy() % (sizeof(kDigits) - 1)];
  return name;
}

void PageFile::write(std::uint32_t first, std::string_view bytes) {
  const std::uint32_t pendingEnd =
      pendingFirst_ + static_cast<std::uint32_t>(pending_.size() / pageSize_);
  if (pending_.empty() || first != pendingEnd || pending_.size() >= kGatherLimit) {
    flush();
    pendingFirst_ = first;
  }
  pending_.append(bytes);
}

void PageFile::flush() {
  if (pending_.empty()) return;
  writeAt(std::uint64_t{pendingFirst_} * pageSize_, pending_);
  pending_.clear();
}

void PageFile::commit() {
  try {
    moveIntoPlace();
  } catch (...) {
    // A failed commit leaves no temporary file behind either.
    discard();
    throw;
  }
}

}  // namespace orbelind::jet::detail
