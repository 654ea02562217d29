#pragma once

// The on-disk layout of Jet database files, in one place, for the reader and the writer.
//
// A Jet file is a sequence of fixed-size pages; page N starts at byte N * pageSize. The first
// byte of every page names its type (PageType) and the second byte is always 1, except on the
// database definition page. Integers in pages are little-endian, except inside index entries,
// which are big-endian so that plain byte order of the entries is the index order.
//
// What differs between Jet versions is data, not code: one constant Format object per version
// holds every size and offset below, and one set of parsing (and writing) functions reads them.
// Offsets are from the start of the page, or of the record they belong to when said so.

#include <array>
#include <cstdint>

namespace orbelind::jet {

enum class PageType : std::uint8_t {
  kDatabaseDefinition = 0x00,  // page 0 only
  kData = 0x01,                // rows of one table, or long value (LVAL) rows
  kTableDefinition = 0x02,     // a table definition (TDEF), possibly continued on more pages
  kIndexNode = 0x03,           // an intermediate page of an index tree
  kIndexLeaf = 0x04,           // a leaf page of an index tree
  kUsageMap = 0x05,            // a page of an indirect page usage bitmap
};

// Column type codes, as stored in the first byte of a column record.
enum class ColumnType : std::uint8_t {
  kBoolean = 0x01,        // no bytes in the row: the value is the column's null mask bit
  kByte = 0x02,           // 1 byte, unsigned
  kInteger = 0x03,        // 2 bytes, signed
  kLong = 0x04,           // 4 bytes, signed
  kCurrency = 0x05,       // 8 bytes, signed, scaled by 10^4
  kSingle = 0x06,         // 4 bytes, IEEE 754 binary32
  kDouble = 0x07,         // 8 bytes, IEEE 754 binary64
  kDateTime = 0x08,       // 8 bytes, binary64 days since 1899-12-30; the fraction is the time
  kBinary = 0x09,         // variable, at most 255 bytes
  kText = 0x0A,           // variable, at most 255 characters
  kOle = 0x0B,            // long value (LongValueHeader in the row)
  kMemo = 0x0C,           // long value holding text
  kReplicationId = 0x0F,  // 16 bytes, a GUID
  kNumeric = 0x10,        // 17 bytes, scaled decimal; Jet 4 only
};

// Column record flags (the `flags` byte of a column record).
inline constexpr std::uint8_t kColumnFixedLength = 0x01;  // stored in the fixed area of rows
inline constexpr std::uint8_t kColumnUpdatable = 0x02;
inline constexpr std::uint8_t kColumnAutoLong = 0x04;  // an AutoNumber long
inline constexpr std::uint8_t kColumnHidden = 0x10;    // maintained by the engine itself
inline constexpr std::uint8_t kColumnAutoGuid = 0x40;
inline constexpr std::uint8_t kColumnHyperlink = 0x80;

// Real index flags (the `flags` byte of a real index record).
inline constexpr std::uint8_t kIndexUnique = 0x01;
inline constexpr std::uint8_t kIndexIgnoreNulls = 0x02;
inline constexpr std::uint8_t kIndexRequired = 0x08;

// Logical index kinds (the `kind` byte of a logical index record).
inline constexpr std::uint8_t kLogicalIndexNormal = 0x00;
inline constexpr std::uint8_t kLogicalIndexPrimary = 0x01;
inline constexpr std::uint8_t kLogicalIndexForeign = 0x02;

// The order byte of an index column: 1 ascending, 0 descending.
inline constexpr std::uint8_t kIndexColumnAscending = 0x01;
// An unused column slot of a real index record holds this column number.
inline constexpr std::uint16_t kIndexColumnUnused = 0xFFFF;
inline constexpr int kIndexColumnSlots = 10;

// Table types (the `tableType` byte of a table definition).
inline constexpr std::uint8_t kTableTypeUser = 0x4E;
inline constexpr std::uint8_t kTableTypeSystem = 0x53;

// Bytes a value of a fixed-length type takes in the fixed area of a row: 0 for booleans, which
// live in the null mask, and for types that are not fixed-length.
constexpr std::uint16_t fixedValueSize(ColumnType type) {
  switch (type) {
    case ColumnType::kByte:
      return 1;
    case ColumnType::kInteger:
      return 2;
    case ColumnType::kLong:
    case ColumnType::kSingle:
      return 4;
    case ColumnType::kCurrency:
    case ColumnType::kDouble:
    case ColumnType::kDateTime:
      return 8;
    case ColumnType::kReplicationId:
      return 16;
    default:
      return 0;
  }
}

// Index entries begin each column's part with a flag byte: 0x7F before an ascending value,
// 0x80 (its complement) before a descending one, 0x00 for an ascending null and 0xFF for a
// descending null. After the key comes the row pointer: 3 bytes of page number and 1 byte of row
// number, big-endian; an entry of a node page then ends with the 4-byte big-endian page number of
// the child page whose last entry it repeats.
inline constexpr std::uint8_t kEntryAscendingStart = 0x7F;
inline constexpr std::uint8_t kEntryDescendingStart = 0x80;
inline constexpr std::uint8_t kEntryAscendingNull = 0x00;
inline constexpr std::uint8_t kEntryDescendingNull = 0xFF;
inline constexpr int kEntryRowPointerSize = 4;
inline constexpr int kEntryChildPointerSize = 4;

// A row pointer outside index entries (usage maps, overflow rows, long values) is one
// little-endian 32-bit word: the row number in the low byte, the page number in the upper three.
inline constexpr std::uint32_t rowPointerPage(std::uint32_t pointer) {
  return pointer >> 8;
}
inline constexpr std::uint32_t rowPointerRow(std::uint32_t pointer) {
  return pointer & 0xFF;
}
inline constexpr std::uint32_t makeRowPointer(std::uint32_t page, std::uint32_t row) {
  return (page << 8) | (row & 0xFF);
}

// The catalogue table MSysObjects always has its table definition on page 2. Its rows with
// Type 1 are tables, whose Id is the page of their table definition; a Flags value with
// 0x80000000 or 0x00000002 set marks a system table.
inline constexpr std::uint32_t kCatalogueTableDefinitionPage = 2;
inline constexpr std::int32_t kObjectTypeTable = 1;
inline constexpr std::uint32_t kObjectFlagsSystem = 0x80000002U;

// The header of the database definition page, from maskedHeaderOffset on, is XORed with the
// RC4 key stream of this key (as 4 little-endian bytes); the mask does not depend on the file.
inline constexpr std::array<std::uint8_t, 4> kHeaderMaskKey = {0xC7, 0xDA, 0x39, 0x6B};

// How a version stores text in rows, names and index keys.
enum class TextStorage : std::uint8_t {
  kCodePage,  // one byte a character, in the database's code page
  kUcs2,      // UTF-16LE, possibly in the compressed form (0xFF 0xFE prefix)
};

struct Format {
  const char* name;

  // --- Database definition page (page 0) ---
  // Bytes 4..18 name the engine ("Standard Jet DB"); the byte at versionOffset is the format
  // version (0 Jet 3, 1 Jet 4, 2 and up later Access formats). From maskedHeaderOffset on,
  // maskedHeaderLength bytes are masked (kHeaderMaskKey); the fields below in that range are
  // read after unmasking.
  std::uint8_t versionCode;
  std::uint32_t pageSize;
  std::uint32_t engineNameOffset;
  std::uint32_t engineNameLength;
  std::uint32_t versionOffset;
  std::uint32_t maskedHeaderOffset;
  std::uint32_t maskedHeaderLength;
  std::uint32_t sortOrderOffset;    // the default text sort order (0x0409 General)
  std::uint32_t sortOrderSize;      // 2 or 4 bytes
  std::uint32_t codePageOffset;     // 2 bytes: the Windows code page of text (1252)
  std::uint32_t databaseKeyOffset;  // 4 bytes: non-zero when every other page is encrypted
  std::uint32_t passwordOffset;
  std::uint32_t passwordSize;

  // --- Data pages ---
  // A data page holds rows of the table whose definition is at dataTableDefinitionOffset (or
  // the word "LVAL" there, for a page of long values). dataRowCountOffset holds the number of
  // rows; the row offset table follows at dataRowOffsetsOffset, rowOffsetSize bytes an entry.
  // Rows are stored from the end of the page downwards: row i runs from its offset up to the
  // offset of row i-1 (the page end for row 0). The top bits of an entry are flags.
  std::uint32_t dataFreeSpaceOffset;
  std::uint32_t dataTableDefinitionOffset;
  std::uint32_t dataRowCountOffset;
  std::uint32_t dataRowOffsetsOffset;
  std::uint32_t rowOffsetSize;
  std::uint16_t rowOffsetMask;   // the offset itself
  std::uint16_t rowDeletedFlag;  // the row is deleted (it may also be a lookup)
  std::uint16_t rowLookupFlag;   // the row holds a 4-byte row pointer to where it moved
  std::uint32_t maxRowsPerDataPage;
  std::uint32_t maxRowSize;

  // --- Rows ---
  // A row starts with its column count (rowColumnCountSize bytes), then the fixed columns at
  // their fixedOffset (from the byte after the count), then the variable columns. From the end
  // backwards: the null mask ((count + 7) / 8 bytes, bit set = not null, boolean value for a
  // boolean column), the variable column count (rowVarOffsetSize bytes), the variable offset
  // table in reverse (one entry per variable column plus the end-of-data entry), and in Jet 3
  // a jump table in between (rowHasJumpTable): one byte per 256-byte boundary of the row, each
  // naming the first variable column whose offset is past that boundary; offsets are 1 byte.
  std::uint32_t rowColumnCountSize;
  std::uint32_t rowVarOffsetSize;
  bool rowHasJumpTable;

  // --- Table definition pages ---
  // A table definition may span several pages, linked through tdefNextPageOffset (0 ends the
  // chain); each page after the first contributes its bytes from tdefContinuationOffset on,
  // appended to the first page's bytes. Offsets below are in that joined buffer. After the
  // header come, in order: realIndexCount index statistics blocks, columnCount column
  // records, columnCount names, realIndexCount real index records, logicalIndexCount logical
  // index records, logicalIndexCount names, then the long value column usage list.
  std::uint32_t tdefSignatureOffset;  // Jet 3: the word "VC"
  std::uint32_t tdefNextPageOffset;
  std::uint32_t tdefContinuationOffset;
  std::uint32_t tdefLengthOffset;  // bytes of definition (does not count the page header)
  std::uint32_t tdefRowCountOffset;
  std::uint32_t tdefAutoNumberOffset;
  std::uint32_t tdefTableTypeOffset;
  std::uint32_t tdefMaxColumnsOffset;      // 2 bytes: columns a row may hold, deleted ones counted
  std::uint32_t tdefVarColumnCountOffset;  // 2 bytes
  std::uint32_t tdefColumnCountOffset;     // 2 bytes
  std::uint32_t tdefLogicalIndexCountOffset;  // 4 bytes
  std::uint32_t tdefRealIndexCountOffset;     // 4 bytes
  std::uint32_t tdefOwnedPagesOffset;         // row pointer to the usage map of the table's pages
  std::uint32_t tdefFreePagesOffset;          // row pointer to the map of its pages with free space
  std::uint32_t tdefIndexStatsOffset;         // the first index statistics block
  std::uint32_t indexStatsSize;

  // A column record. columnNumber counts deleted columns too (so numbers may have gaps);
  // columnVarIndex is the position of a variable column in the variable offset table;
  // columnFixedOffset places a fixed column in the fixed area; columnLength is the declared
  // size in bytes (0 for memo and OLE). For text columns columnCodePage (Jet 3) and
  // columnSortOrder give the collation; for numeric ones precision and scale are there instead.
  std::uint32_t columnRecordSize;
  std::uint32_t columnTypeOffset;
  std::uint32_t columnNumberOffset;
  std::uint32_t columnVarIndexOffset;
  std::uint32_t columnIdOffset;
  std::uint32_t columnSortOrderOffset;
  std::uint32_t columnCodePageOffset;  // 0 when the version has none
  std::uint32_t columnPrecisionOffset;
  std::uint32_t columnScaleOffset;
  std::uint32_t columnFlagsOffset;
  std::uint32_t columnFixedOffsetOffset;
  std::uint32_t columnLengthOffset;

  // Names of columns, indexes and (in MSysObjects) tables: a length of nameLengthSize bytes,
  // then that many bytes of text stored as textStorage says.
  std::uint32_t nameLengthSize;
  TextStorage textStorage;

  // A real index record: the physical index. kIndexColumnSlots slots of (2-byte column
  // number, 1-byte order) from realIndexColumnsOffset, unused slots holding
  // kIndexColumnUnused; a row pointer to its usage map; the root page number (4 bytes); flags.
  std::uint32_t realIndexRecordSize;
  std::uint32_t realIndexColumnsOffset;
  std::uint32_t realIndexUsageMapOffset;
  std::uint32_t realIndexRootPageOffset;
  std::uint32_t realIndexFlagsOffset;

  // A logical index record: the index as users name it, over one real index (several logical
  // indexes may share one, as foreign keys do).
  std::uint32_t logicalIndexRecordSize;
  std::uint32_t logicalIndexNumberOffset;     // 4 bytes
  std::uint32_t logicalIndexRealIndexOffset;  // 4 bytes: which real index holds the entries
  std::uint32_t logicalIndexRelatedTableTypeOffset;
  std::uint32_t logicalIndexRelatedIndexOffset;  // 4 bytes, -1 when not a foreign key
  std::uint32_t logicalIndexRelatedTableOffset;  // 4 bytes
  std::uint32_t logicalIndexCascadeUpdatesOffset;
  std::uint32_t logicalIndexCascadeDeletesOffset;
  std::uint32_t logicalIndexKindOffset;  // kLogicalIndex*

  // --- Index pages (node and leaf) ---
  // indexPrefixLengthOffset holds (in indexPrefixLengthSize bytes) how many leading bytes every
  // entry after the first shares with the first entry and so leaves out; the byte at
  // indexLevelOffset is the page's height above the leaves (0 on a leaf page). A bitmap of
  // indexEntryMaskSize bytes at indexEntryMaskOffset marks, bit k (low bit first) at byte offset k
  // from indexEntriesOffset, where each entry ends and the next begins; the first entry starts at
  // indexEntriesOffset without a bit, and the last set bit marks the end of the last entry. Pages
  // of one level are linked by prev/next page numbers (0: none). The tail page of a node page is
  // its last child, which has no entry on the node page: a node page with two or more children
  // lists all but the last as entries and names the last here (0 when its only child is listed). On
  // the level just above the leaves it is a leaf page, higher up a node page.
  std::uint32_t indexParentOffset;  // the table definition page
  std::uint32_t indexPrevPageOffset;
  std::uint32_t indexNextPageOffset;
  std::uint32_t indexTailPageOffset;
  std::uint32_t indexPrefixLengthOffset;
  std::uint32_t indexPrefixLengthSize;  // 1 byte in Jet 3, 2 in Jet 4
  std::uint32_t indexLevelOffset;
  std::uint32_t indexEntryMaskOffset;
  std::uint32_t indexEntryMaskSize;
  std::uint32_t indexEntriesOffset;
  std::uint32_t maxIndexKeySize;

  // --- Long values (memo, OLE) ---
  // A long value column stores longValueHeaderSize bytes in the row: a 32-bit little-endian
  // word whose low 30 bits are the value's length and top 2 bits its storage (kLongValue*),
  // a 4-byte row pointer (when not inline), 4 more bytes. Inline: the value follows the
  // header in the row. Single page: the value is the whole pointed-to LVAL row. Chain: each
  // LVAL row starts with the row pointer of the next part (0 ends), then a part of the value.
  std::uint32_t longValueHeaderSize;
  std::uint32_t longValuePointerOffset;
  std::uint32_t longValueLengthMask;
  std::uint32_t longValueTypeShift;
  std::uint32_t longValuePartHeaderSize;  // the next-part pointer of a chained LVAL row

  // Page usage maps of tables: usageMapSize bytes in a data row; byte 0 is the map type.
  // Type 0: a 4-byte first page, then a bitmap (low bit first). Type 1: 4-byte page numbers of
  // kUsageMap pages, each a bitmap of (pageSize - usageMapPageHeader) * 8 pages.
  std::uint32_t usageMapSize;
  std::uint32_t usageMapPageHeader;

  std::uint32_t maxColumnsPerTable;
  std::uint32_t maxIndexesPerTable;
  std::uint32_t maxNameLength;
};

// Long value storage, the top two bits of the length word.
inline constexpr std::uint32_t kLongValueInline = 0x2;   // 0x80 in the high byte
inline constexpr std::uint32_t kLongValueOnePage = 0x1;  // 0x40 in the high byte
inline constexpr std::uint32_t kLongValueChain = 0x0;

// The word at dataTableDefinitionOffset of a page of long values.
inline constexpr std::array<std::uint8_t, 4> kLongValuePageTag = {'L', 'V', 'A', 'L'};
// The word at tdefSignatureOffset of a Jet 3 table definition page.
inline constexpr std::array<std::uint8_t, 2> kTableDefinitionTag = {'V', 'C'};

// Access 97.
inline constexpr Format kJet3{
    .name = "Jet 3",
    .versionCode = 0x00,
    .pageSize = 2048,
    .engineNameOffset = 0x04,
    .engineNameLength = 15,
    .versionOffset = 0x14,
    .maskedHeaderOffset = 0x18,
    .maskedHeaderLength = 126,
    .sortOrderOffset = 0x3A,
    .sortOrderSize = 2,
    .codePageOffset = 0x3C,
    .databaseKeyOffset = 0x3E,
    .passwordOffset = 0x42,
    .passwordSize = 20,

    .dataFreeSpaceOffset = 2,
    .dataTableDefinitionOffset = 4,
    .dataRowCountOffset = 8,
    .dataRowOffsetsOffset = 10,
    .rowOffsetSize = 2,
    .rowOffsetMask = 0x1FFF,
    .rowDeletedFlag = 0x8000,
    .rowLookupFlag = 0x4000,
    .maxRowsPerDataPage = 255,
    .maxRowSize = 2012,

    .rowColumnCountSize = 1,
    .rowVarOffsetSize = 1,
    .rowHasJumpTable = true,

    .tdefSignatureOffset = 2,
    .tdefNextPageOffset = 4,
    .tdefContinuationOffset = 8,
    .tdefLengthOffset = 8,
    .tdefRowCountOffset = 12,
    .tdefAutoNumberOffset = 16,
    .tdefTableTypeOffset = 20,
    .tdefMaxColumnsOffset = 21,
    .tdefVarColumnCountOffset = 23,
    .tdefColumnCountOffset = 25,
    .tdefLogicalIndexCountOffset = 27,
    .tdefRealIndexCountOffset = 31,
    .tdefOwnedPagesOffset = 35,
    .tdefFreePagesOffset = 39,
    .tdefIndexStatsOffset = 43,
    .indexStatsSize = 8,

    .columnRecordSize = 18,
    .columnTypeOffset = 0,
    .columnNumberOffset = 1,
    .columnVarIndexOffset = 3,
    .columnIdOffset = 5,
    .columnSortOrderOffset = 9,
    .columnCodePageOffset = 11,
    .columnPrecisionOffset = 11,
    .columnScaleOffset = 12,
    .columnFlagsOffset = 13,
    .columnFixedOffsetOffset = 14,
    .columnLengthOffset = 16,

    .nameLengthSize = 1,
    .textStorage = TextStorage::kCodePage,

    .realIndexRecordSize = 39,
    .realIndexColumnsOffset = 0,
    .realIndexUsageMapOffset = 30,
    .realIndexRootPageOffset = 34,
    .realIndexFlagsOffset = 38,

    .logicalIndexRecordSize = 20,
    .logicalIndexNumberOffset = 0,
    .logicalIndexRealIndexOffset = 4,
    .logicalIndexRelatedTableTypeOffset = 8,
    .logicalIndexRelatedIndexOffset = 9,
    .logicalIndexRelatedTableOffset = 13,
    .logicalIndexCascadeUpdatesOffset = 17,
    .logicalIndexCascadeDeletesOffset = 18,
    .logicalIndexKindOffset = 19,

    .indexParentOffset = 4,
    .indexPrevPageOffset = 8,
    .indexNextPageOffset = 12,
    .indexTailPageOffset = 16,
    .indexPrefixLengthOffset = 20,
    .indexPrefixLengthSize = 1,
    .indexLevelOffset = 21,
    .indexEntryMaskOffset = 22,
    .indexEntryMaskSize = 226,
    .indexEntriesOffset = 248,
    .maxIndexKeySize = 510,

    .longValueHeaderSize = 12,
    .longValuePointerOffset = 4,
    .longValueLengthMask = 0x3FFFFFFF,
    .longValueTypeShift = 30,
    .longValuePartHeaderSize = 4,

    .usageMapSize = 128,
    .usageMapPageHeader = 4,

    .maxColumnsPerTable = 255,
    .maxIndexesPerTable = 32,
    .maxNameLength = 64,
};

// Access 2000 to 2003. Reading it needs UCS-2 text and its own row layout; the engine reports
// such a file as unsupported for now, but its layout is kept here.
inline constexpr Format kJet4{
    .name = "Jet 4",
    .versionCode = 0x01,
    .pageSize = 4096,
    .engineNameOffset = 0x04,
    .engineNameLength = 15,
    .versionOffset = 0x14,
    .maskedHeaderOffset = 0x18,
    .maskedHeaderLength = 128,
    .sortOrderOffset = 0x6E,
    .sortOrderSize = 4,
    .codePageOffset = 0x3C,
    .databaseKeyOffset = 0x3E,
    .passwordOffset = 0x42,
    .passwordSize = 40,

    .dataFreeSpaceOffset = 2,
    .dataTableDefinitionOffset = 4,
    .dataRowCountOffset = 12,
    .dataRowOffsetsOffset = 14,
    .rowOffsetSize = 2,
    .rowOffsetMask = 0x1FFF,
    .rowDeletedFlag = 0x8000,
    .rowLookupFlag = 0x4000,
    .maxRowsPerDataPage = 255,
    .maxRowSize = 4060,

    .rowColumnCountSize = 2,
    .rowVarOffsetSize = 2,
    .rowHasJumpTable = false,

    .tdefSignatureOffset = 2,
    .tdefNextPageOffset = 4,
    .tdefContinuationOffset = 8,
    .tdefLengthOffset = 8,
    .tdefRowCountOffset = 16,
    .tdefAutoNumberOffset = 20,
    .tdefTableTypeOffset = 40,
    .tdefMaxColumnsOffset = 41,
    .tdefVarColumnCountOffset = 43,
    .tdefColumnCountOffset = 45,
    .tdefLogicalIndexCountOffset = 47,
    .tdefRealIndexCountOffset = 51,
    .tdefOwnedPagesOffset = 55,
    .tdefFreePagesOffset = 59,
    .tdefIndexStatsOffset = 63,
    .indexStatsSize = 12,

    .columnRecordSize = 25,
    .columnTypeOffset = 0,
    .columnNumberOffset = 5,
    .columnVarIndexOffset = 7,
    .columnIdOffset = 9,
    .columnSortOrderOffset = 11,
    .columnCodePageOffset = 0,
    .columnPrecisionOffset = 11,
    .columnScaleOffset = 12,
    .columnFlagsOffset = 15,
    .columnFixedOffsetOffset = 21,
    .columnLengthOffset = 23,

    .nameLengthSize = 2,
    .textStorage = TextStorage::kUcs2,

    .realIndexRecordSize = 52,
    .realIndexColumnsOffset = 4,
    .realIndexUsageMapOffset = 34,
    .realIndexRootPageOffset = 38,
    .realIndexFlagsOffset = 46,

    .logicalIndexRecordSize = 28,
    .logicalIndexNumberOffset = 4,
    .logicalIndexRealIndexOffset = 8,
    .logicalIndexRelatedTableTypeOffset = 12,
    .logicalIndexRelatedIndexOffset = 13,
    .logicalIndexRelatedTableOffset = 17,
    .logicalIndexCascadeUpdatesOffset = 21,
    .logicalIndexCascadeDeletesOffset = 22,
    .logicalIndexKindOffset = 23,

    .indexParentOffset = 4,
    .indexPrevPageOffset = 12,
    .indexNextPageOffset = 16,
    .indexTailPageOffset = 20,
    .indexPrefixLengthOffset = 24,
    .indexPrefixLengthSize = 2,
    .indexLevelOffset = 26,
    .indexEntryMaskOffset = 27,
    .indexEntryMaskSize = 453,
    .indexEntriesOffset = 480,
    .maxIndexKeySize = 510,

    .longValueHeaderSize = 12,
    .longValuePointerOffset = 4,
    .longValueLengthMask = 0x3FFFFFFF,
    .longValueTypeShift = 30,
    .longValuePartHeaderSize = 4,

    .usageMapSize = 64,
    .usageMapPageHeader = 4,

    .maxColumnsPerTable = 255,
    .maxIndexesPerTable = 32,
    .maxNameLength = 64,
};

}  // namespace orbelind::jet
