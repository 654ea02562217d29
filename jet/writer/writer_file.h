#pragma once

// Internal to the writer: the output file, written page by page.

#include <cstdint>
#include <string>
#include <string_view>

namespace orbelind::jet::detail {

// A fresh name for the temporary file of `target`, beside it: its name, ".tmp-" and eight
// random letters or digits.
[[nodiscard]] std::string temporaryNameBeside(const std::string& target);

// Pages written at any position of a temporary file in the target's folder, which commit()
// flushes to disk and moves into place. Destroyed without commit, it removes the temporary
// file and leaves the target as it was. Consecutive pages are gathered into large writes.
class PageFile {
 public:
  // Throws WriteError when the folder cannot take the file, or when the target exists and
  // `replaceExisting` is false.
  PageFile(std::string target, std::uint32_t pageSize, bool replaceExisting);
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  // Writes whole pages from page `first` on; `bytes` is a multiple of the page size.
  void write(std::uint32_t first, std::string_view bytes);

  // Makes the file the target: without `replaceExisting`, fails if a file appeared there.
  void commit();

  [[nodiscard]] const std::string& target() const { return target_; }

 private:
  void flush();
  void moveIntoPlace();
  // Closes and deletes the temporary file.
  void discard() noexcept;
  void writeAt(std::uint64_t offset, std::string_view bytes);
  [[noreturn]] void fail(const std::string& what, int error) const;

  std::string target_;
  std::uint32_t pageSize_;
  bool replaceExisting_;
  std::string temporary_;
  int fd_ = -1;
  std::string pending_;  // pages from pendingFirst_ on, not written yet
  std::uint32_t pendingFirst_ = 0;
};

}  // namespace orbelind::jet::detail
