#include "tests/fuzz/jet_fuzz_input.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue_error.h"
#include "catalogue/code_titles.h"
#include "catalogue/export_lines.h"
#include "catalogue/tableliens.h"
#include "platform/text.h"

namespace orbelind::jet::fuzz {
namespace {

// The bytes as a file on a share gives them: never at hand, so that the engine reads in the
// large batches it makes for a file server.
class ShareSource final : public FileSource {
 public:
  explicit ShareSource(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
  std::uint64_t size() const noexcept override { return bytes_.size(); }
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) const override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t length = std::min<std::size_t>(into.size(), bytes_.size() - offset);
    std::memcpy(into.data(), bytes_.data() + offset, length);
    return length;
  }
  std::optional<std::size_t> readIfAtHand(std::uint64_t /*offset*/,
                                          std::span<std::uint8_t> /*into*/) const override {
    return std::nullopt;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Seeks tried on each index; the walk already touches every entry.
constexpr std::size_t kSeeksPerIndex = 8;

void exerciseIndex(const Table& table, std::size_t position) {
  IndexCursor cursor = table.indexAt(position);
  const Index& index = cursor.index();
  std::vector<std::string> keys;
  std::vector<Value> firstValues;
  std::size_t entries = 0;
  for (cursor.seekToFirst(); cursor.valid(); cursor.next(), ++entries) {
    (void)cursor.rowId();
    const Row& row = cursor.row();
    if (keys.size() < kSeeksPerIndex && (entries % 7 == 0)) {
      keys.emplace_back(cursor.key());
      if (!index.columns.empty()) firstValues.push_back(row.value(index.columns[0].column));
    }
  }
  IndexCursor seeker = table.indexAt(position);
  for (const std::string& key : keys) {
    seeker.seek(key);
    if (seeker.valid()) (void)seeker.row().values();
    seeker.seek(key + '\xff');
  }
  seeker.seek("");
  for (const Value& value : firstValues) {
    if (const auto* text = std::get_if<std::string>(&value)) {
      (void)seeker.seekText(*text);
      (void)seeker.seekText(*text + "z");
    } else if (const auto* number = std::get_if<std::int32_t>(&value)) {
      const Column& column = table.definition().columns[index.columns[0].column];
      if (column.type == ColumnType::kLong) seeker.seekLong(*number);
    }
  }
}

}  // namespace

void readCatalogue(const Database& database, const platform::Text& text) {
  try {
    catalogue::CodeTitles codes(database);
    const std::vector<std::string> titles = codes.read();
    // One cursor for every export, as the window keeps it: each seek starts where the last
    // walk ended. The first, a middle and the last title, one never stored, and the empty one.
    std::vector<std::string> wanted = {"", "code absent"};
    if (!titles.empty()) {
      wanted.push_back(titles.front());
      wanted.push_back(titles[titles.size() / 2]);
      wanted.push_back(titles.back());
    }
    catalogue::TableLiens tableliens(database);
    for (const std::string& title : wanted)
      (void)catalogue::exportLines(tableliens, text, title);
  } catch (const catalogue::CatalogueError&) {
    // No generelien, ititre or column of theirs, or a damaged file: the outcome promised.
  }
}

void readEverything(const Database& database) {
  (void)database.codePage();
  (void)database.sortOrder();
  for (const std::string& name : database.tableNames(true)) {
    const Table table = database.table(name);
    for (TableCursor cursor = table.scan(); cursor.valid(); cursor.next()) {
      const Row& row = cursor.row();
      for (std::size_t column = 0; column < table.definition().columns.size(); ++column) {
        (void)row.isNull(column);
      }
      (void)row.values();
      (void)table.row(row.id()).values();
    }
    for (std::size_t index = 0; index < table.definition().indexes.size(); ++index) {
      exerciseIndex(table, index);
    }
  }
}

void exercise(std::span<const std::uint8_t> bytes) {
  // The collator is costly to make and never changes.
  static const platform::Text text;
  try {
    const Database database =
        Database::fromBytes("fuzz.mdb", std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    readCatalogue(database, text);
    readEverything(database);
  } catch (const JetError&) {
    // A damaged file, reported as such: the outcome the engine promises.
  }
  // The same file on a share: the reads come in other batches, and the outcome is the same.
  try {
    const Database shared = Database::fromSource("fuzz.mdb", std::make_unique<ShareSource>(bytes));
    readCatalogue(shared, text);
  } catch (const JetError&) {
  }
}

}  // namespace orbelind::jet::fuzz
