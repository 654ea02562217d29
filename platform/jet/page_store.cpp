#include "platform/jet/page_store.h"

#include <utility>

#include "platform/jet/jet_error.h"

namespace orbelind::jet::detail {

void Region::fail(const std::string& problem) const {
  store_->fail(page_, problem);
}

void Region::failCutShort() const {
  fail(std::string(what_) + " is cut short");
}

PageStore::PageStore(std::string fileName, std::unique_ptr<FileBytes> bytes, const Format& format)
    : fileName_(std::move(fileName)),
      bytes_(std::move(bytes)),
      format_(&format),
      pageCount_(static_cast<std::uint32_t>(bytes_->size() / format.pageSize)) {}

Region PageStore::page(std::uint32_t number, PageCounter& counter,
                       std::optional<std::uint32_t> referrer) const {
  if (number >= pageCount_) {
    fail(referrer ? referrer : std::optional<std::uint32_t>(number),
         "page number " + std::to_string(number) + " is past the end of the file (" +
             std::to_string(pageCount_) + " pages)");
  }
  ++counter.pages;
  if (++pagesTouched_ % kTouchesBetweenReleases == 0) bytes_->release();
  const std::size_t size = format_->pageSize;
  return {this, number, "page", bytes_->data() + static_cast<std::size_t>(number) * size, size};
}

Region PageStore::typedPage(std::uint32_t number, PageType type, const char* what,
                            PageCounter& counter, std::optional<std::uint32_t> referrer) const {
  Region region = page(number, counter, referrer);
  if (region.u8(0) != static_cast<std::uint8_t>(type)) {
    std::string problem =
        std::string("should be ") + what + " but has page type " + std::to_string(region.u8(0));
    if (referrer) problem += " (named by page " + std::to_string(*referrer) + ")";
    fail(number, problem);
  }
  return region;
}

void PageStore::fail(std::optional<std::uint32_t> page, const std::string& problem) const {
  throw JetError(fileName_, page, problem);
}

}  // namespace orbelind::jet::detail
