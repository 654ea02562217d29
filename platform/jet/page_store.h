#pragma once

// Internal to the engine: checked access to the pages of one open file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/jet/format.h"
#include "platform/jet/mapped_file.h"

namespace orbelind::jet::detail {

// Pages read on behalf of one caller (a cursor, a table scan), so that a benchmark can tell an
// O(log n) seek from an O(n) walk.
struct PageCounter {
  std::uint64_t pages = 0;
};

inline std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint32_t be24(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) |
         static_cast<std::uint32_t>(p[2]);
}
inline std::uint32_t be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | be24(p + 1);
}

class PageStore;

// A run of bytes read from the file (a page, a row, a joined table definition) whose reads are
// checked against its end. A failed check raises JetError naming the page the bytes came from.
class Region {
 public:
  Region(const PageStore* store, std::optional<std::uint32_t> page, const char* what,
         const std::uint8_t* data, std::size_t size)
      : store_(store), page_(page), what_(what), data_(data), size_(size) {}

  [[nodiscard]] const std::uint8_t* data() const { return data_; }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] std::optional<std::uint32_t> page() const { return page_; }
  [[nodiscard]] bool contains(std::size_t offset, std::size_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }

  [[nodiscard]] std::uint8_t u8(std::size_t offset) const { return *at(offset, 1); }
  [[nodiscard]] std::uint16_t u16(std::size_t offset) const { return le16(at(offset, 2)); }
  [[nodiscard]] std::uint32_t u32(std::size_t offset) const { return le32(at(offset, 4)); }
  [[nodiscard]] std::span<const std::uint8_t> bytes(std::size_t offset, std::size_t length) const {
    return {at(offset, length), length};
  }
  [[nodiscard]] Region sub(std::size_t offset, std::size_t length, const char* what) const {
    return {store_, page_, what, at(offset, length), length};
  }

  [[noreturn]] void fail(const std::string& problem) const;

 private:
  [[nodiscard]] const std::uint8_t* at(std::size_t offset, std::size_t length) const {
    if (!contains(offset, length)) failCutShort();
    return data_ + offset;
  }
  [[noreturn]] void failCutShort() const;

  const PageStore* store_;
  std::optional<std::uint32_t> page_;
  const char* what_;
  const std::uint8_t* data_;
  std::size_t size_;
};

// The pages of one file. Every page number read from the file comes through page(), which
// checks it before any byte of the page is touched.
class PageStore {
 public:
  PageStore(std::string fileName, std::unique_ptr<FileBytes> bytes, const Format& format);

  [[nodiscard]] const Format& format() const { return *format_; }
  [[nodiscard]] const std::string& fileName() const { return fileName_; }
  [[nodiscard]] std::uint32_t pageCount() const { return pageCount_; }
  [[nodiscard]] std::size_t fileSize() const { return bytes_->size(); }
  [[nodiscard]] std::uint64_t pagesTouched() const { return pagesTouched_; }

  // Page `number`, counted in `counter`. `referrer` is the page that named it: a number past
  // the end of the file is that page's fault.
  [[nodiscard]] Region page(std::uint32_t number, PageCounter& counter,
                            std::optional<std::uint32_t> referrer) const;

  // Page `number`, which must be of `type`; `what` names what the caller looked for there.
  [[nodiscard]] Region typedPage(std::uint32_t number, PageType type, const char* what,
                                 PageCounter& counter, std::optional<std::uint32_t> referrer) const;

  [[noreturn]] void fail(std::optional<std::uint32_t> page, const std::string& problem) const;

 private:
  std::string fileName_;
  std::unique_ptr<FileBytes> bytes_;
  const Format* format_;
  std::uint32_t pageCount_;
  // The total over every caller; kept per open file, never global.
  mutable std::uint64_t pagesTouched_ = 0;
  // On every touch the kernel maps the neighbouring pages too, so a walk that jumps about a large
  // file would in time hold all of it: the map is let go of after this many touches, which
  // bounds the memory a walk holds whatever the size of the file.
  static constexpr std::uint64_t kTouchesBetweenReleases = 256;
};

}  // namespace orbelind::jet::detail
