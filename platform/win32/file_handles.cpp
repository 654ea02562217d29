#include "platform/win32/file_handles.h"

#include <algorithm>

#include "platform/win32/exclusive_hold.h"

namespace orbelind::platform::win32 {
namespace {

// The file's number on its volume names it; a server that gives none leaves nothing to tell
// the same file by. The creation time guards against numbers cut short to 64 bits.
bool knowable(const BY_HANDLE_FILE_INFORMATION& facts) {
  return facts.nFileIndexHigh != 0 || facts.nFileIndexLow != 0;
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow &&
         a.ftCreationTime.dwLowDateTime == b.ftCreationTime.dwLowDateTime &&
         a.ftCreationTime.dwHighDateTime == b.ftCreationTime.dwHighDateTime;
}

}  // namespace

FileHandles::FileHandles(HANDLE first, const BY_HANDLE_FILE_INFORMATION& facts,
                         std::size_t most) try
    : first_(first),
      facts_(facts),
      most_(std::max<std::size_t>(most, 1)),
      open_(new HANDLE[most_]),
      free_(new HANDLE[most_]),
      mayOpen_(knowable(facts)) {
  open_[0] = first;
  free_[0] = first;
} catch (...) {
  CloseHandle(first);
}

FileHandles::~FileHandles() {
  for (std::size_t i = 0; i < opened_; ++i)
    CloseHandle(open_[i]);
}

FileHandles::Lease::~Lease() {
  if (owner_ != nullptr && own_) owner_->giveBack(handle_);
}

FileHandles::Lease FileHandles::take() const {
  // One handle for all: shared without a lock, which reads on many threads would contend for.
  if (most_ == 1) return {this, first_, false};
  {
    const ExclusiveHold hold(lock_);
    if (freeCount_ > 0) return {this, free_[--freeCount_], true};
    if (!mayOpen_ || opened_ + opening_ >= most_) return {this, first_, false};
    ++opening_;
  }
  // Outside the lock: on a share each open is a round trip, and many threads open at once.
  const HANDLE again = openAgain();
  const ExclusiveHold hold(lock_);
  --opening_;
  if (again == INVALID_HANDLE_VALUE) {
    // What failed once would fail again, at a round trip each time.
    mayOpen_ = false;
    return {this, first_, false};
  }
  open_[opened_++] = again;
  return {this, again, true};
}

std::size_t FileHandles::opened() const {
  const ExclusiveHold hold(lock_);
  return opened_;
}

void FileHandles::giveBack(HANDLE handle) const noexcept {
  const ExclusiveHold hold(lock_);
  free_[freeCount_++] = handle;
}

HANDLE FileHandles::openAgain() const {
  const HANDLE again =
      ReOpenFile(first_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (again == INVALID_HANDLE_VALUE) return again;
  BY_HANDLE_FILE_INFORMATION facts{};
  if (GetFileInformationByHandle(again, &facts) == 0 || !sameFile(facts, facts_)) {
    CloseHandle(again);
    return INVALID_HANDLE_VALUE;
  }
  return again;
}

}  // namespace orbelind::platform::win32
