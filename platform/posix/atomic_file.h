#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace orbelind::platform {

// A file that replaces `target` only when committed: bytes go to a temporary file in the
// target's folder, which commit() flushes to disk and renames over the target. Destroyed
// without commit, it removes the temporary file and leaves the target as it was. A temporary
// file of the same target left by a writer that was killed is removed.
class AtomicFile {
 public:
  AtomicFile(std::string target, mode_t mode);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void write(std::string_view bytes);
  void commit();

 private:
  std::string target_;
  std::string temporary_;
  int fd_ = -1;
};

}  // namespace orbelind::platform
