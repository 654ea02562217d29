#pragma once

// Internal to the writer: what every database holds besides its user tables. The database
// definition page, the system tables an engine expects (MSysObjects naming every object,
// MSysACEs with the default permissions, MSysQueries and MSysRelationships, both empty) and
// the schema of the host's table.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jet/format.h"
#include "jet/writer/writer_table.h"

namespace orbelind::jet::detail {

[[nodiscard]] TableSchema systemObjectsTable();
[[nodiscard]] TableSchema systemAccessTable();
[[nodiscard]] TableSchema systemQueriesTable();
[[nodiscard]] TableSchema systemRelationshipsTable();
[[nodiscard]] TableSchema catalogueTable();

// The table definition pages, which the catalogue rows name.
struct DefinitionPages {
  std::uint32_t objects;  // always kCatalogueTableDefinitionPage
  std::uint32_t access;
  std::uint32_t queries;
  std::uint32_t relationships;
  std::uint32_t catalogue;
};

// A row of MSysObjects and the key values of its two indexes.
struct CatalogueObject {
  std::int32_t id;
  std::int32_t parentId;
  std::string name;
  std::int16_t type;
  std::uint32_t flags;
  std::string_view owner;  // a security identifier, one of the engine's own
};
[[nodiscard]] std::vector<CatalogueObject> catalogueObjects(const DefinitionPages& pages,
                                                            const std::string& userTable);
[[nodiscard]] std::vector<Field> objectFields(const CatalogueObject& object, double createdAt);

// A row of MSysACEs: who may do what with an object.
struct AccessEntry {
  std::int32_t objectId;
  std::string_view sid;
  std::int32_t rights;
  bool inheritable;
};
[[nodiscard]] std::vector<AccessEntry> accessEntries(const DefinitionPages& pages);
[[nodiscard]] std::vector<Field> accessFields(const AccessEntry& entry);

// Page 0, its header masked as the engine masks it.
[[nodiscard]] std::string databaseDefinitionPage(const Format& format);

// Page 1: a data page of no table whose first row maps the database's free pages.
[[nodiscard]] std::string freePageMapPage(const Format& format, const std::string& mapRow);

}  // namespace orbelind::jet::detail
