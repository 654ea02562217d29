#include "catalogue/tableliens.h"

#include <string>

#include "catalogue/catalogue_error.h"
#include "catalogue/value_text.h"
#include "jet/index_key.h"

namespace orbelind::catalogue {

namespace {

constexpr std::uint16_t kGeneralSortOrder = 0x0409;

std::string quoted(std::string_view name) {
  return "\"" + std::string(name) + "\"";
}

jet::Table findGenerelien(const jet::Database& database) {
  try {
    if (auto table = database.findTable(kTableGenerelien)) return std::move(*table);
  } catch (const jet::JetError& e) {
    throw CatalogueError(e);
  }
  throw CatalogueError(database.fileName() + ": the catalogue has no table " +
                       quoted(kTableGenerelien));
}

std::size_t findColumn(const jet::Table& table, std::string_view name) {
  if (auto position = table.definition().findColumn(name)) return *position;
  throw CatalogueError(table.definition().name + ": the catalogue table has no column " +
                       quoted(name));
}

std::size_t findItitre(const jet::Table& table, std::size_t titre) {
  const jet::TableDefinition& definition = table.definition();
  const auto position = definition.findIndex(kIndexItitre);
  if (!position) {
    throw CatalogueError(definition.name + ": the catalogue table has no index " +
                         quoted(kIndexItitre));
  }
  const jet::Index& index = definition.indexes[*position];
  if (index.columns.size() != 1 || index.columns.front().column != titre ||
      !definition.columns[titre].isText()) {
    throw CatalogueError(definition.name + ": index " + quoted(kIndexItitre) +
                         " is not over the text column " + quoted(kColumnTitre) + " alone");
  }
  return *position;
}

jet::IndexCursor openItitre(const Generelien& generelien) {
  try {
    return generelien.table.indexAt(generelien.ititre);
  } catch (const jet::JetError& e) {
    throw CatalogueError(e);
  }
}

}  // namespace

std::optional<std::string> keyOfTitre(const Generelien& generelien, std::string_view titre) {
  if (!generelien.generalKeys) return std::nullopt;
  jet::TextKey key = jet::encodeGeneralTextKey(
      titre, generelien.table.definition().indexes[generelien.ititre].columns.front().ascending);
  if (!key.exact) return std::nullopt;
  return std::move(key.bytes);
}

Generelien::Generelien(const jet::Database& database)
    : file(database.fileName()),
      table(findGenerelien(database)),
      ititre(0),
      titre(findColumn(table, kColumnTitre)),
      reference(findColumn(table, kColumnReference)),
      numart(findColumn(table, kColumnNumart)),
      generalKeys(database.codePage() == 1252 &&
                  table.definition().columns[titre].sortOrder == kGeneralSortOrder) {
  ititre = findItitre(table, titre);
}

TableLiens::TableLiens(const jet::Database& database)
    : generelien_(database), cursor_(openItitre(generelien_)) {}

std::optional<std::string> TableLiens::titleKey(std::string_view text) const {
  return keyOfTitre(generelien_, text);
}

jet::IndexCursor& TableLiens::cursor() const {
  if (!positioned_) {
    try {
      cursor_.seekToFirst();
    } catch (const jet::JetError& e) {
      throw CatalogueError(e);
    }
    positioned_ = true;
  }
  return cursor_;
}

void TableLiens::seek(std::string_view comparison, std::string_view key) {
  if (comparison != ">=") {
    throw CatalogueError("tableliens: seek with \"" + std::string(comparison) +
                         "\" is not supported, only \">=\"");
  }
  positioned_ = true;
  try {
    cursor_.seekText(key);
  } catch (const jet::JetError& e) {
    throw CatalogueError(e);
  }
  noMatch_ = !cursor_.valid();
}

void TableLiens::moveNext() {
  try {
    cursor().next();
  } catch (const jet::JetError& e) {
    throw CatalogueError(e);
  }
}

bool TableLiens::eof() const {
  return !cursor().valid();
}

void TableLiens::mismatch(const std::string& problem) const {
  throw CatalogueError(jet::JetError(generelien_.file, cursor().rowId().page, problem));
}

std::optional<std::string> TableLiens::titre() const {
  return field(generelien_.titre);
}

std::optional<std::string> TableLiens::reference() const {
  return field(generelien_.reference);
}

std::optional<std::string> TableLiens::numart() const {
  return field(generelien_.numart);
}

std::optional<std::string> TableLiens::field(std::size_t column) const {
  try {
    return fieldText(cursor().row().value(column));
  } catch (const jet::JetError& e) {
    throw CatalogueError(e);
  }
}

bool TableLiens::appendTitre(std::string& out) const {
  return appendField(generelien_.titre, out);
}

std::optional<std::span<const std::uint8_t>> TableLiens::storedTitre() const {
  try {
    return cursor().row().storedText(generelien_.titre);
  } catch (const jet::JetError& e) {
    throw CatalogueError(e);
  }
}

bool TableLiens::appendReference(std::string& out) const {
  return appendField(generelien_.reference, out);
}

bool TableLiens::appendNumart(std::string& out) const {
  return appendField(generelien_.numart, out);
}

bool TableLiens::appendField(std::size_t column, std::string& out) const {
  try {
    const jet::Row& row = cursor().row();
    if (row.definition().columns[column].isText()) return row.appendText(column, out);
    return appendFieldText(row.value(column), out);
  } catch (const jet::JetError& e) {
    throw CatalogueError(e);
  }
}

}  // namespace orbelind::catalogue
