#include "jet/file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "jet/jet_error.h"
#include "jet/row.h"
#include "jet/usage_map.h"
#include "platform/error.h"

namespace orbelind::jet::detail {
namespace {

constexpr std::string_view kJetEngine = "Standard Jet DB";
constexpr std::string_view kAceEngine = "Standard ACE DB";

// The RC4 key stream that masks the header of the database definition page.
template <std::size_t N>
std::array<std::uint8_t, N> headerMask() {
  std::array<std::uint8_t, 256> state{};
  for (std::size_t i = 0; i < state.size(); ++i)
    state[i] = static_cast<std::uint8_t>(i);
  std::uint8_t j = 0;
  for (std::size_t i = 0; i < state.size(); ++i) {
    j = static_cast<std::uint8_t>(j + state[i] + kHeaderMaskKey[i % kHeaderMaskKey.size()]);
    std::swap(state[i], state[j]);
  }
  std::array<std::uint8_t, N> stream{};
  std::uint8_t a = 0;
  std::uint8_t b = 0;
  for (std::uint8_t& out : stream) {
    a = static_cast<std::uint8_t>(a + 1);
    b = static_cast<std::uint8_t>(b + state[a]);
    std::swap(state[a], state[b]);
    out = state[static_cast<std::uint8_t>(state[a] + state[b])];
  }
  return stream;
}

// Which format the file is, from `start`, the bytes read from its beginning; throws when it is
// none this engine reads.
const Format& identify(const std::string& name, const FileSource& source,
                       std::span<const std::uint8_t> start) {
  const auto fail = [&](const std::string& problem) -> const Format& {
    throw JetError(name, std::nullopt, problem);
  };
  const std::uint64_t size = source.size();
  static_assert(kJet3.engineNameOffset + kJet3.engineNameLength <= kJet3.versionOffset);
  if (size <= kJet3.versionOffset) return fail("not a Jet database (too short)");
  if (start.size() <= kJet3.versionOffset) {
    return fail("not a Jet database (too short: it was cut short)");
  }
  const std::uint8_t* data = start.data();
  const std::string_view engine(reinterpret_cast<const char*>(data) + kJet3.engineNameOffset,
                                kJet3.engineNameLength);
  if (data[0] != static_cast<std::uint8_t>(PageType::kDatabaseDefinition)) {
    return fail("not a Jet database");
  }
  if (engine == kAceEngine) {
    return fail("an Access 2007 or later database; only Jet 3 (Access 97) databases are read");
  }
  if (engine != kJetEngine) return fail("not a Jet database");
  const std::uint8_t version = data[kJet3.versionOffset];
  if (version == kJet4.versionCode) {
    return fail(
        "a Jet 4 (Access 2000 to 2003) database; only Jet 3 (Access 97) databases are read");
  }
  if (version != kJet3.versionCode) {
    return fail("Jet database of unknown version " + std::to_string(version) +
                "; only Jet 3 (Access 97) databases are read");
  }
  if (size < kJet3.pageSize) return fail("truncated: shorter than one page");
  if (size % kJet3.pageSize != 0) {
    return fail("truncated: its size " + std::to_string(size) + " is not a whole number of " +
                std::to_string(kJet3.pageSize) + "-byte pages");
  }
  return kJet3;
}

// The first pages of the file, read at once: opening reads the header and then the catalogue's
// definition (page 2), and the tables' definitions mostly lie near them; on a file server each
// read that waits for the one before is a round trip.
std::vector<std::uint8_t> firstPages(const std::string& name, const FileSource& source) {
  constexpr std::size_t kFirstPages = 8;
  std::vector<std::uint8_t> start(static_cast<std::size_t>(
      std::min<std::uint64_t>(source.size(), kFirstPages * kJet3.pageSize)));
  try {
    start.resize(source.read(0, start));
  } catch (const ReadFailure& failure) {
    throw JetError(name, std::nullopt, std::string("cannot be read: ") + failure.what());
  }
  return start;
}

}  // namespace

File::File(std::string fileName, std::unique_ptr<FileSource> source)
    : File(std::move(fileName), std::move(source), {}) {}

File::File(std::string fileName, std::unique_ptr<FileSource> source,
           std::vector<std::uint8_t> start)
    : pages_(
          fileName,
          [&] {
            start = firstPages(fileName, *source);
            identify(fileName, *source, start);
            return std::move(source);
          }(),
          kJet3) {
  pages_.seed(start);
  const Format& format = pages_.format();
  PageCounter counter;
  const Region header = pages_.page(0, counter, std::nullopt);
  // Only Jet 3 gets here; its masked header is 126 bytes.
  const auto mask = headerMask<126>();
  std::array<std::uint8_t, 126> plain{};
  const auto masked = header.bytes(format.maskedHeaderOffset, plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i)
    plain[i] = masked[i] ^ mask[i];
  const auto field16 = [&](std::uint32_t offset) {
    return le16(plain.data() + (offset - format.maskedHeaderOffset));
  };
  sortOrder_ = field16(format.sortOrderOffset);
  const std::uint16_t codePage = field16(format.codePageOffset);
  const std::uint32_t key =
      le32(plain.data() + (format.databaseKeyOffset - format.maskedHeaderOffset));
  if (key != 0) header.fail("the database is encrypted, which this engine does not read");
  codePage_ = codePage == 0 ? 1252 : codePage;
  try {
    text_ = std::make_unique<TextDecoder>(codePage_);
  } catch (const platform::Error& error) {
    header.fail("text in code page " + std::to_string(codePage_) +
                " cannot be read: " + error.what());
  }
  readCatalogue();
}

void File::readCatalogue() {
  PageCounter counter;
  const TableDefinition catalogue =
      readTableDefinition(*this, kCatalogueTableDefinitionPage, "MSysObjects", counter);
  const auto column = [&](std::string_view name) -> const Column& {
    const auto position = catalogue.findColumn(name);
    if (!position) {
      pages_.fail(kCatalogueTableDefinitionPage,
                  "the catalogue has no column " + std::string(name));
    }
    return catalogue.columns[*position];
  };
  const Column& id = column("Id");
  const Column& name = column("Name");
  const Column& type = column("Type");
  const Column& flags = column("Flags");

  UsageMap map(*this, catalogue.ownedPages, catalogue.page, counter);
  // The catalogue's pages are known before any is read: they are asked for together.
  std::vector<std::uint32_t> owned;
  for (auto page = map.next(0, counter); page; page = map.next(*page + 1, counter)) {
    owned.push_back(*page);
    if (*page == pages_.pageCount() - 1) break;
  }
  pages_.expect(owned, counter);
  for (const std::uint32_t page : owned) {
    const Region region = pages_.page(page, counter, catalogue.page);
    if (region.u8(0) != static_cast<std::uint8_t>(PageType::kData) ||
        region.u32(format().dataTableDefinitionOffset) != catalogue.page) {
      continue;
    }
    const unsigned rows = rowCount(*this, region);
    for (unsigned row = 0; row < rows; ++row) {
      const auto bytes = readRow(*this, region, row, counter);
      if (!bytes) continue;
      const RowDecoder decoder(*this, catalogue, *bytes);
      const Value typeValue = decoder.value(type, counter);
      const auto* kind = std::get_if<std::int16_t>(&typeValue);
      if (kind == nullptr || *kind != kObjectTypeTable) continue;
      const Value nameValue = decoder.value(name, counter);
      const Value idValue = decoder.value(id, counter);
      const Value flagsValue = decoder.value(flags, counter);
      const auto* tableName = std::get_if<std::string>(&nameValue);
      const auto* tablePage = std::get_if<std::int32_t>(&idValue);
      if (tableName == nullptr || tablePage == nullptr) {
        region.fail("a catalogue row of a table lacks its name or its page");
      }
      const auto* flagBits = std::get_if<std::int32_t>(&flagsValue);
      CatalogueTable table;
      table.name = *tableName;
      table.page = static_cast<std::uint32_t>(*tablePage);
      table.system =
          flagBits != nullptr && (static_cast<std::uint32_t>(*flagBits) & kObjectFlagsSystem) != 0;
      if (tablesByName_.emplace(nameKey(table.name), tables_.size()).second) {
        tables_.push_back(std::move(table));
      }
    }
  }
}

const CatalogueTable* File::findTable(std::string_view name) const {
  const auto found = tablesByName_.find(nameKey(name));
  return found == tablesByName_.end() ? nullptr : &tables_[found->second];
}

std::shared_ptr<const TableDefinition> File::definition(std::uint32_t page,
                                                        const std::string& name) const {
  const auto cached = definitions_.find(page);
  if (cached != definitions_.end()) return cached->second;
  PageCounter counter;
  auto definition =
      std::make_shared<const TableDefinition>(readTableDefinition(*this, page, name, counter));
  definitions_.emplace(page, definition);
  return definition;
}

}  // namespace orbelind::jet::detail
