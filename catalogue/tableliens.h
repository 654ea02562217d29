#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "jet/database.h"

namespace orbelind::catalogue {

// The names the read paths rely on.
inline constexpr std::string_view kTableGenerelien = "generelien";
inline constexpr std::string_view kIndexItitre = "ititre";
inline constexpr std::string_view kColumnTitre = "titre";
inline constexpr std::string_view kColumnReference = "référence";
inline constexpr std::string_view kColumnNumart = "numart";

// The table generelien and its index ititre, checked: the index exists and is over titre
// alone, and the three columns exist. Throws CatalogueError otherwise.
struct Generelien {
  explicit Generelien(const jet::Database& database);

  std::string file;  // as the database names it
  jet::Table table;
  std::size_t ititre;  // position in the table's indexes
  std::size_t titre;   // positions in its columns
  std::size_t reference;
  std::size_t numart;
  // ititre's keys are General-order keys of Windows-1252 text, the only ones the engine makes.
  bool generalKeys;
};

// The key ititre files a row whose titre is `titre` under, when it is known for certain (the
// General sort order over Windows-1252 text, every character's code known); nothing otherwise.
[[nodiscard]] std::optional<std::string> keyOfTitre(const Generelien& generelien,
                                                    std::string_view titre);

// The table cursor `tableliens`: generelien with ititre as its current index, read only. It
// starts on the first row in index order, like a table cursor whose index was just set.
//
// Errors of the file met while moving raise CatalogueError.
class TableLiens {
 public:
  explicit TableLiens(const jet::Database& database);

  // Seek with a comparison and one key. Only ">=" is supported (CatalogueError otherwise):
  // positions on the first row in ititre order whose titre is at or above `key`, in the
  // engine's text order (letter case aside). noMatch() tells when there is none; the cursor
  // is then at the end.
  void seek(std::string_view comparison, std::string_view key);
  [[nodiscard]] bool noMatch() const { return noMatch_; }

  // Moves to the next row in ititre order. REQUIRES: !eof().
  void moveNext();
  // True once the cursor has passed the last row (or the table is empty).
  [[nodiscard]] bool eof() const;

  // Fields of the current row, as text (a number as its plain decimal text); nothing for
  // null. REQUIRES: !eof().
  [[nodiscard]] std::optional<std::string> titre() const;
  [[nodiscard]] std::optional<std::string> reference() const;
  [[nodiscard]] std::optional<std::string> numart() const;
  // The same texts appended to `out`, so that a walk over many rows keeps one string for them.
  // False, and `out` as it was, for null.
  bool appendTitre(std::string& out) const;
  bool appendReference(std::string& out) const;
  bool appendNumart(std::string& out) const;
  // The bytes of the current row's titre as stored: rows that store the same bytes hold the same
  // titre. Nothing for null. They last until the cursor moves. REQUIRES: !eof().
  [[nodiscard]] std::optional<std::span<const std::uint8_t>> storedTitre() const;

  // The key ititre files the rows of title `text` under, when it is the engine's own (the
  // General sort order over Windows-1252 text, every character's code known): every row of
  // that title carries it, in whatever letter case and with whatever trailing spaces, and no
  // other row does. Nothing when the key is not known for certain.
  [[nodiscard]] std::optional<std::string> titleKey(std::string_view text) const;
  // The current row's key in ititre. REQUIRES: !eof().
  [[nodiscard]] std::string_view key() const { return cursor().key(); }
  // Throws the CatalogueError of a current row that does not match its index entry: the file
  // changed while it was read, or it is damaged. REQUIRES: !eof().
  [[noreturn]] void mismatch(const std::string& problem) const;

  // Pages this cursor has read.
  [[nodiscard]] std::uint64_t pagesTouched() const { return cursor_.pagesTouched(); }

 private:
  [[nodiscard]] std::optional<std::string> field(std::size_t column) const;
  bool appendField(std::size_t column, std::string& out) const;
  // The cursor, on the first row until a seek moves it. It goes there when first asked: an
  // export seeks at once, and on a share each page of a descent is a round trip.
  [[nodiscard]] jet::IndexCursor& cursor() const;

  Generelien generelien_;
  mutable jet::IndexCursor cursor_;
  mutable bool positioned_ = false;
  bool noMatch_ = false;
};

}  // namespace orbelind::catalogue
