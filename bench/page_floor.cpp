// The floor of a cold read: the time to bring in exactly the pages a command reads, asked of
// the file all at once and then read one by one, as a program that knew them all beforehand
// would. bench/compare --cold times it beside the export itself.
//
//   orbelind-page-floor pages FILE TITLE     # the pages the export of TITLE reads, one a line
//   orbelind-page-floor codes FILE           # the pages the code titles read
//   orbelind-page-floor read FILE PAGES      # brings in those pages: the floor

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "catalogue/code_titles.h"
#include "catalogue/export_lines.h"
#include "catalogue/tableliens.h"
#include "jet/database.h"
#include "jet/file_source.h"
#include "platform/text.h"

namespace {

using namespace orbelind;

constexpr std::uint64_t kPage = 2048;

// The file's own source, noting every page read through it.
class NotingSource final : public jet::FileSource {
 public:
  NotingSource(std::unique_ptr<jet::FileSource> inner, std::set<std::uint64_t>& pages)
      : inner_(std::move(inner)), pages_(pages) {}
  std::uint64_t size() const noexcept override { return inner_->size(); }
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) const override {
    note(offset, into.size());
    return inner_->read(offset, into);
  }
  std::size_t readAll(std::uint64_t offset,
                      std::span<const std::span<std::uint8_t>> parts) const override {
    std::uint64_t at = offset;
    for (const std::span<std::uint8_t> part : parts) {
      note(at, part.size());
      at += part.size();
    }
    return inner_->readAll(offset, parts);
  }
  std::optional<std::size_t> readIfAtHand(std::uint64_t offset,
                                          std::span<std::uint8_t> into) const override {
    note(offset, into.size());
    return inner_->readIfAtHand(offset, into);
  }
  void prefetch(std::span<const jet::ByteRange> ranges) const override { inner_->prefetch(ranges); }

 private:
  void note(std::uint64_t offset, std::size_t length) const {
    for (std::uint64_t at = offset; at < offset + length; at += kPage)
      pages_.insert(at / kPage);
  }
  std::unique_ptr<jet::FileSource> inner_;
  std::set<std::uint64_t>& pages_;
};

int listPages(const std::string& file, const std::optional<std::string>& title) {
  std::set<std::uint64_t> pages;
  {
    const jet::Database db = jet::Database::fromSource(
        file, std::make_unique<NotingSource>(jet::openFileSource(file), pages));
    if (title) {
      catalogue::TableLiens tableliens(db);
      const platform::Text text;
      (void)catalogue::exportLines(tableliens, text, *title);
    } else {
      catalogue::CodeTitles codes(db);
      (void)codes.read();
    }
  }
  for (const std::uint64_t page : pages)
    std::printf("%llu\n", static_cast<unsigned long long>(page));
  return 0;
}

int readPages(const std::string& file, const std::string& list) {
  std::vector<std::uint64_t> pages;
  std::ifstream in(list);
  for (std::uint64_t page = 0; in >> page;)
    pages.push_back(page);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(file.c_str());
    return 1;
  }
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  for (const std::uint64_t page : pages) {
    (void)::posix_fadvise(fd, static_cast<off_t>(page * kPage), static_cast<off_t>(kPage),
                          POSIX_FADV_WILLNEED);
  }
  std::vector<std::uint8_t> buffer(kPage);
  for (const std::uint64_t page : pages) {
    if (::pread(fd, buffer.data(), kPage, static_cast<off_t>(page * kPage)) !=
        static_cast<ssize_t>(kPage)) {
      std::fprintf(stderr, "page %llu cannot be read\n", static_cast<unsigned long long>(page));
      ::close(fd);
      return 1;
    }
  }
  ::close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "pages") return listPages(args[1], args[2]);
    if (args.size() == 2 && args[0] == "codes") return listPages(args[1], std::nullopt);
    if (args.size() == 3 && args[0] == "read") return readPages(args[1], args[2]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orbelind-page-floor: %s\n", error.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: orbelind-page-floor pages FILE TITLE | codes FILE | read FILE PAGES\n");
  return 2;
}
