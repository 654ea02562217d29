#pragma once

// Writes catalogues: complete Jet 3 databases holding the host's table `generelien`, for tests,
// the demo and the benchmarks. The engine only reads; this is the one place that writes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace orbelind::jet {

// The table the writer fills and its schema, as the host's catalogue has them.
inline constexpr std::string_view kCatalogueTable = "generelien";
inline constexpr std::string_view kIdColumn = "id";  // AutoNumber long, the primary key
inline constexpr std::string_view kTitreColumn = "titre";
inline constexpr std::string_view kReferenceColumn = "référence";
inline constexpr std::string_view kNumartColumn = "numart";
inline constexpr std::string_view kTitreIndex = "ititre";  // not unique
inline constexpr std::string_view kPrimaryKeyIndex = "PrimaryKey";
inline constexpr std::size_t kTitreLength = 255;     // characters
inline constexpr std::size_t kReferenceLength = 50;  // characters

// The most a Jet 3 file holds: 1 GB (2^30 bytes, 524 288 pages of 2 KiB).
inline constexpr std::uint64_t kJet3MostBytes = std::uint64_t{1} << 30;

// One row of `generelien`; text in UTF-8, nullopt for null. The writer numbers `id` itself,
// 1, 2, 3... in the order rows are added.
struct CatalogueRow {
  std::optional<std::string> titre;
  std::optional<std::string> reference;
  std::optional<std::int32_t> numart;
};

// A row the table cannot hold, or a file that cannot be written; the message says which.
class WriteError : public platform::Error {
 public:
  using platform::Error::Error;
};

struct CatalogueWriterOptions {
  // Replace a file already at the target; without it the writer refuses to start, and refuses
  // at the end should one have appeared meanwhile.
  bool replaceExisting = false;
  // Creation and update time of the catalogue's objects, as an OLE date (days since
  // 1899-12-30). Fix it for byte-identical output.
  double createdAt = 0.0;
  // Leave deleted lookup rows between the live ones on every data page, the catalogue's
  // included, as the original engine leaves them after years of edits: rows of no bytes, and
  // one that keeps a pointer to no page. Readers must pass them all by.
  bool deletedRows = false;
  // The most bytes the file may take: rows that would take more are refused, as add() finds
  // the data pages pass it or as finish() finds the whole file would. Smaller only in tests.
  std::uint64_t mostBytes = kJet3MostBytes;
};

// Streams rows to a temporary file beside the target and moves it into place in finish().
// Memory grows by about 9 bytes a row, plus each distinct title once: rows themselves go to
// disk as they come. Destroyed before finish() (or after a failed one), it removes the
// temporary file and leaves the target as it was.
class CatalogueWriter {
 public:
  CatalogueWriter(std::string target, CatalogueWriterOptions options);
  ~CatalogueWriter();
  CatalogueWriter(const CatalogueWriter&) = delete;
  CatalogueWriter& operator=(const CatalogueWriter&) = delete;

  // Appends a row in stored order. Throws WriteError, and adds nothing, when a text has a
  // character Windows-1252 lacks or is longer than its column; throws WriteError, and closes
  // the writer, when the file has grown to the most a Jet 3 file holds.
  void add(const CatalogueRow& row);

  // Writes the indexes and the system catalogue, then moves the file into place. Throws
  // WriteError, and leaves no file, when the whole would pass the most a Jet 3 file holds.
  void finish();

  [[nodiscard]] std::uint32_t rowCount() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Today as an OLE date, for CatalogueWriterOptions::createdAt.
[[nodiscard]] double oleDateNow();

}  // namespace orbelind::jet
