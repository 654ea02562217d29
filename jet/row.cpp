#include "jet/row.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "jet/chain_links.h"

namespace orbelind::jet::detail {
namespace {

// A relocated row is reached through a lookup row; a moved row may move again, but never
// this often.
constexpr int kMaxLookupHops = 8;

struct Slot {
  std::uint16_t raw = 0;
  Region bytes;
};

// The offset table entry of row `row` of a data page: its offset and its flags.
std::uint16_t rawEntry(const File& file, const Region& page, unsigned row) {
  const Format& format = file.format();
  const unsigned count = rowCount(file, page);
  if (row >= count) {
    page.fail("row " + std::to_string(row) + " is past the " + std::to_string(count) +
              " rows of the page");
  }
  return page.u16(format.dataRowOffsetsOffset + std::size_t{row} * format.rowOffsetSize);
}

// Row `row` of a data page by its offset table, flags not yet looked at. Row i runs from its
// offset up to the offset of row i-1, whatever that row's flags: the engine keeps the offsets of
// deleted rows in order, giving them no bytes once their space is reused.
Slot slot(const File& file, const Region& page, unsigned row) {
  const Format& format = file.format();
  const std::uint16_t raw = rawEntry(file, page, row);
  const std::size_t entry = format.dataRowOffsetsOffset + std::size_t{row} * format.rowOffsetSize;
  const std::size_t start = raw & format.rowOffsetMask;
  // The row's bounds come from its entry and the one before.
  if (row > 0) {
    page.relyOn(entry - format.rowOffsetSize, 2 * std::size_t{format.rowOffsetSize});
  } else {
    page.relyOn(entry, format.rowOffsetSize);
  }
  const std::size_t end =
      row == 0 ? page.size() : (page.u16(entry - format.rowOffsetSize) & format.rowOffsetMask);
  const std::size_t tableEnd =
      format.dataRowOffsetsOffset + std::size_t{rowCount(file, page)} * format.rowOffsetSize;
  if (start < tableEnd || end > page.size() || start >= end) {
    page.fail("row " + std::to_string(row) + " has bounds " + std::to_string(start) + ".." +
              std::to_string(end) + " outside the page's row area");
  }
  page.relyOn(start, end - start);
  return {raw, page.sub(start, end - start, "row")};
}

Value fixedValue(const Column& column, const std::uint8_t* p) {
  switch (column.type) {
    case ColumnType::kByte:
      return p[0];
    case ColumnType::kInteger:
      return static_cast<std::int16_t>(le16(p));
    case ColumnType::kLong:
      return static_cast<std::int32_t>(le32(p));
    case ColumnType::kCurrency: {
      const std::uint64_t bits = le32(p) | (std::uint64_t{le32(p + 4)} << 32);
      return Currency{static_cast<std::int64_t>(bits)};
    }
    case ColumnType::kSingle: {
      const std::uint32_t bits = le32(p);
      float number = 0;
      std::memcpy(&number, &bits, sizeof number);
      return number;
    }
    case ColumnType::kDouble:
    case ColumnType::kDateTime: {
      const std::uint64_t bits = le32(p) | (std::uint64_t{le32(p + 4)} << 32);
      double number = 0;
      std::memcpy(&number, &bits, sizeof number);
      if (column.type == ColumnType::kDateTime) return DateTime{number};
      return number;
    }
    case ColumnType::kReplicationId: {
      Guid guid;
      std::copy(p, p + guid.bytes.size(), guid.bytes.begin());
      return guid;
    }
    default:
      return Null{};
  }
}

// The size of a column's value in the fixed area of rows; a fixed column of another type (a
// Jet 4 numeric, say) takes what its definition says.
std::size_t fixedSize(const Column& column) {
  const std::uint16_t size = fixedValueSize(column.type);
  return size != 0 ? size : column.length;
}

bool isSupported(ColumnType type) {
  switch (type) {
    case ColumnType::kBoolean:
    case ColumnType::kByte:
    case ColumnType::kInteger:
    case ColumnType::kLong:
    case ColumnType::kCurrency:
    case ColumnType::kSingle:
    case ColumnType::kDouble:
    case ColumnType::kDateTime:
    case ColumnType::kBinary:
    case ColumnType::kText:
    case ColumnType::kOle:
    case ColumnType::kMemo:
    case ColumnType::kReplicationId:
      return true;
    default:
      return false;
  }
}

// A row of a page of long values, named by a row pointer found on page `referrer`.
Region longValueRow(const File& file, std::uint32_t pointer, std::uint32_t referrer,
                    PageCounter& counter) {
  const Region page =
      file.pages().dataPage(rowPointerPage(pointer), "a long value page", counter, referrer);
  const std::uint8_t* tag = page.bytes(file.format().dataTableDefinitionOffset, 4).data();
  if (!std::equal(kLongValuePageTag.begin(), kLongValuePageTag.end(), tag)) {
    page.fail("should be a long value page (named by page " + std::to_string(referrer) + ")");
  }
  return slot(file, page, rowPointerRow(pointer)).bytes;
}

}  // namespace

Region rowAt(const File& file, std::uint32_t pointer, std::uint32_t referrer,
             PageCounter& counter) {
  const Region page = file.pages().typedPage(rowPointerPage(pointer), PageType::kData,
                                             "a data page", counter, referrer);
  return slot(file, page, rowPointerRow(pointer)).bytes;
}

unsigned rowCount(const File& file, const Region& page) {
  const Format& format = file.format();
  const unsigned count = page.u16(format.dataRowCountOffset);
  if (count > format.maxRowsPerDataPage) {
    page.fail("holds " + std::to_string(count) + " rows, more than a page can");
  }
  return count;
}

std::optional<Region> readRow(const File& file, const Region& page, unsigned row,
                              PageCounter& counter) {
  const Format& format = file.format();
  // A deleted row is passed by before its bounds are looked at: the engine leaves deleted rows
  // of no bytes (the offset of the row before), deleted lookup rows among them, whose pointer
  // no longer names anything.
  if ((rawEntry(file, page, row) & format.rowDeletedFlag) != 0) {
    page.relyOn(format.dataRowOffsetsOffset + std::size_t{row} * format.rowOffsetSize,
                format.rowOffsetSize);
    return std::nullopt;
  }
  Slot current = slot(file, page, row);
  for (int hop = 0; (current.raw & format.rowLookupFlag) != 0; ++hop) {
    if (hop == kMaxLookupHops) {
      current.bytes.fail("a lookup row leads on through more than " +
                         std::to_string(kMaxLookupHops) + " lookup rows: they loop");
    }
    if (hop > 0 && (current.raw & format.rowDeletedFlag) != 0) {
      current.bytes.fail("a lookup row names a deleted lookup row here");
    }
    const std::uint32_t pointer = current.bytes.u32(0);
    const std::uint32_t from = *current.bytes.page();
    const Region target =
        file.pages().dataPage(rowPointerPage(pointer), "a data page", counter, from);
    if (target.u32(format.dataTableDefinitionOffset) !=
        page.u32(format.dataTableDefinitionOffset)) {
      target.fail("holds rows of another table than the lookup row on page " +
                  std::to_string(from));
    }
    // The moved row carries the deleted flag, so that a scan passes it by; it is live here.
    current = slot(file, target, rowPointerRow(pointer));
  }
  return current.bytes;
}

RowDecoder::RowDecoder(const File& file, const TableDefinition& table, const Region& row)
    : file_(&file), table_(&table), row_(row) {
  const Format& format = file.format();
  const std::size_t countSize = format.rowColumnCountSize;
  columnCount_ = countSize == 1 ? row.u8(0) : row.u16(0);
  const std::size_t maskSize = (columnCount_ + 7) / 8;
  if (row.size() < countSize + maskSize) row.fail("row is shorter than its null mask");
  nullMask_ = row.size() - maskSize;
  varDataEnd_ = nullMask_;
  if (table.varColumnCount == 0) return;

  // The trailer, read backwards from the null mask: the variable column count, the jump
  // table (Jet 3), then the offset table, entry 0 highest, with one entry past the last column
  // giving the end of the variable data.
  const std::size_t entrySize = format.rowVarOffsetSize;
  if (nullMask_ < countSize + entrySize) row.fail("row is too short for its offset table");
  const std::size_t countAt = nullMask_ - entrySize;
  varCount_ = entrySize == 1 ? row.u8(countAt) : row.u16(countAt);
  if (format.rowHasJumpTable) jumpCount_ = (row.size() - 1) / 256;
  const std::size_t trailer = (varCount_ + 1) * entrySize + jumpCount_ + entrySize;
  if (countSize + trailer > nullMask_) row.fail("row is too short for its offset table");
  varTable_ = countAt - jumpCount_ - entrySize;
  varDataEnd_ = varTable_ - varCount_ * entrySize;
  jumpTop_ = countAt;
  // The jump count follows from the row's size, so the last jump may be a placeholder that
  // no offset needs.
  if (jumpCount_ > 0 && varDataEnd_ / 256 < jumpCount_) --jumpCount_;
}

bool RowDecoder::maskBit(std::uint16_t number) const {
  if (number >= columnCount_) return false;
  return ((row_.u8(nullMask_ + number / 8) >> (number % 8)) & 1) != 0;
}

std::size_t RowDecoder::varOffset(std::size_t entry) const {
  const std::size_t entrySize = file_->format().rowVarOffsetSize;
  const std::size_t at = varTable_ - entry * entrySize;
  std::size_t offset = entrySize == 1 ? row_.u8(at) : row_.u16(at);
  // Jump byte j (stored just below the count, going down) names the first entry at or past
  // offset 256 * (j + 1).
  for (std::size_t j = 0; j < jumpCount_; ++j) {
    if (row_.u8(jumpTop_ - 1 - j) <= entry) {
      offset += 256;
    }
  }
  return offset;
}

bool RowDecoder::isNull(const Column& column) const {
  if (column.type == ColumnType::kBoolean) return false;
  return !maskBit(column.number);
}

std::optional<Region> RowDecoder::rawBytes(const Column& column) const {
  if (column.type == ColumnType::kBoolean || !maskBit(column.number)) return std::nullopt;
  const std::size_t countSize = file_->format().rowColumnCountSize;
  if (column.isFixed()) {
    const std::size_t size = fixedSize(column);
    const std::size_t start = countSize + column.fixedOffset;
    if (start + size > varDataEnd_) {
      row_.fail("column " + column.name + " lies past the row's fixed area");
    }
    return row_.sub(start, size, "fixed column");
  }
  if (table_->varColumnCount == 0 || column.varIndex >= varCount_) return std::nullopt;
  const std::size_t start = varOffset(column.varIndex);
  const std::size_t end = varOffset(column.varIndex + std::size_t{1});
  if (start < countSize || start > end || end > varDataEnd_) {
    row_.fail("column " + column.name + " has bounds " + std::to_string(start) + ".." +
              std::to_string(end) + " outside the row's variable area");
  }
  return row_.sub(start, end - start, "variable column");
}

Value RowDecoder::value(const Column& column, PageCounter& counter) const {
  if (!isSupported(column.type)) {
    row_.fail("column " + column.name + " has type " + std::to_string(column.typeCode) +
              ", which this engine does not read");
  }
  if (column.type == ColumnType::kBoolean) return maskBit(column.number);
  if (column.isText()) {
    std::string text;
    if (!appendText(column, counter, text)) return Null{};
    return Value(std::move(text));
  }
  const std::optional<Region> bytes = rawBytes(column);
  if (!bytes) return Null{};
  switch (column.type) {
    case ColumnType::kBinary: {
      const auto span = bytes->bytes(0, bytes->size());
      return Binary{{span.begin(), span.end()}};
    }
    case ColumnType::kOle:
      return readLongValue(*file_, *bytes, counter);
    default:
      // A number kept among the variable columns has the bytes its bounds give it.
      if (bytes->size() < fixedValueSize(column.type)) {
        row_.fail("column " + column.name + " holds " + std::to_string(bytes->size()) +
                  " bytes, fewer than its type takes (" +
                  std::to_string(fixedValueSize(column.type)) + ")");
      }
      return fixedValue(column, bytes->data());
  }
}

bool RowDecoder::appendText(const Column& column, PageCounter& counter, std::string& out) const {
  const std::optional<Region> bytes = rawBytes(column);
  if (!bytes) return false;
  if (column.type == ColumnType::kMemo) {
    file_->text().append(readLongValue(*file_, *bytes, counter).bytes, out);
  } else {
    file_->text().append(bytes->bytes(0, bytes->size()), out);
  }
  return true;
}

Binary readLongValue(const File& file, const Region& header, PageCounter& counter) {
  const Format& format = file.format();
  if (header.size() < format.longValueHeaderSize) header.fail("long value header is cut short");
  const std::uint32_t word = header.u32(0);
  const std::size_t length = word & format.longValueLengthMask;
  const std::uint32_t storage = word >> format.longValueTypeShift;
  if (length > file.pages().fileSize()) header.fail("long value is longer than the file");
  const std::uint32_t referrer = *header.page();
  Binary value;
  if (storage == kLongValueInline) {
    const auto span = header.bytes(format.longValueHeaderSize, length);
    value.bytes.assign(span.begin(), span.end());
    return value;
  }
  std::uint32_t pointer = header.u32(format.longValuePointerOffset);
  if (storage == kLongValueOnePage) {
    const Region row = longValueRow(file, pointer, referrer, counter);
    if (row.size() < length) row.fail("long value row is shorter than the value");
    const auto span = row.bytes(0, length);
    value.bytes.assign(span.begin(), span.end());
    return value;
  }
  if (storage != kLongValueChain) header.fail("long value has an unknown storage kind");
  // The length is only a claim until the parts are read: grow with them beyond a first step.
  value.bytes.reserve(std::min<std::size_t>(length, std::size_t{1} << 20));
  ChainLinks seen(std::uint64_t{file.pages().pageCount()} << 8);
  std::uint32_t from = referrer;
  while (value.bytes.size() < length) {
    if (pointer == 0) {
      file.pages().fail(from, "long value chain ends " +
                                  std::to_string(length - value.bytes.size()) +
                                  " bytes before its length");
    }
    const Region row = longValueRow(file, pointer, from, counter);
    // The row exists, so its pointer is below the file's page count times 256.
    if (!seen.insert(pointer)) file.pages().fail(from, "long value chain loops");
    const std::size_t part = format.longValuePartHeaderSize;
    if (row.size() < part) row.fail("long value part is cut short");
    const std::size_t take = std::min(row.size() - part, length - value.bytes.size());
    const auto span = row.bytes(part, take);
    value.bytes.insert(value.bytes.end(), span.begin(), span.end());
    from = *row.page();
    pointer = row.u32(0);
  }
  return value;
}

}  // namespace orbelind::jet::detail
