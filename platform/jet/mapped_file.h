#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace orbelind::jet {

// The bytes of a database file, read-only. The engine reads every page through this, so a
// platform only has to say how a file becomes bytes in memory.
class FileBytes {
 public:
  virtual ~FileBytes() = default;
  [[nodiscard]] virtual const std::uint8_t* data() const noexcept = 0;
  [[nodiscard]] virtual std::size_t size() const noexcept = 0;
  // Lets go of the memory the bytes hold in this process, where the platform can get them back
  // on the next read (pages of a mapped file). data() stays valid and the bytes the same.
  virtual void release() const noexcept {}
};

// Maps the whole file at `path` into memory, read-only, without locking it (the host may hold
// it open). Throws JetError naming the path when the file cannot be opened or mapped.
std::unique_ptr<FileBytes> mapFile(const std::string& path);

}  // namespace orbelind::jet
