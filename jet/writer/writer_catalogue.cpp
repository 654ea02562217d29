#include "jet/writer/writer_catalogue.h"

#include <array>
#include <numeric>

namespace orbelind::jet::detail {
namespace {

// Column flags of the system tables: every column is the engine's own (hidden); security
// identifiers are flagged as such.
constexpr std::uint8_t kSystemFixed = kColumnFixedLength | kColumnUpdatable | kColumnHidden;
constexpr std::uint8_t kSystemVariable = kColumnUpdatable | kColumnHidden;
constexpr std::uint8_t kSystemSid = kSystemVariable | 0x20;

ColumnSchema fixedColumn(const char* name, ColumnType type, std::uint16_t length) {
  return {name, type, length, kSystemFixed};
}
ColumnSchema variableColumn(const char* name, ColumnType type, std::uint16_t length) {
  return {name, type, length, kSystemVariable};
}

// The objects that group the others, and the database object itself.
constexpr std::int32_t kContainers = 0x0F000000;
constexpr std::int32_t kTablesContainer = 0x0F000001;
constexpr std::int32_t kDatabasesContainer = 0x0F000002;
constexpr std::int32_t kRelationshipsContainer = 0x0F000003;
constexpr std::int32_t kDatabaseObject = 0x10000000;
constexpr std::uint32_t kSystemObject = 0x80000000U;
constexpr std::int16_t kObjectTypeDatabase = 2;
constexpr std::int16_t kObjectTypeContainer = 3;

// Built-in security identifiers of the engine's default workgroup: the engine itself, the
// Admin user, the Admins and Users groups.
constexpr std::string_view kEngineSid("\x02\x03", 2);
constexpr std::string_view kAdminSid("\x03\x01", 2);
constexpr std::string_view kAdminsSid("\x02\x01", 2);
constexpr std::string_view kUsersSid("\x02\x04", 2);

// The RC4 key stream that masks the database definition page.
std::string headerMask(std::size_t length) {
  std::array<std::uint8_t, 256> state{};
  std::iota(state.begin(), state.end(), std::uint8_t{0});
  std::size_t j = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    j = (j + state[i] + kHeaderMaskKey[i % kHeaderMaskKey.size()]) & 0xFF;
    std::swap(state[i], state[j]);
  }
  std::string stream;
  std::size_t a = 0;
  std::size_t b = 0;
  for (std::size_t n = 0; n < length; ++n) {
    a = (a + 1) & 0xFF;
    b = (b + state[a]) & 0xFF;
    std::swap(state[a], state[b]);
    stream.push_back(static_cast<char>(state[(state[a] + state[b]) & 0xFF]));
  }
  return stream;
}

}  // namespace

TableSchema systemObjectsTable() {
  return {"MSysObjects",
          kTableTypeSystem,
          {fixedColumn("Id", ColumnType::kLong, 4),
           fixedColumn("ParentId", ColumnType::kLong, 4),
           variableColumn("Name", ColumnType::kText, 255),
           fixedColumn("Type", ColumnType::kInteger, 2),
           fixedColumn("DateCreate", ColumnType::kDateTime, 8),
           fixedColumn("DateUpdate", ColumnType::kDateTime, 8),
           {"Owner", ColumnType::kBinary, 255, kSystemSid},
           fixedColumn("Flags", ColumnType::kLong, 4),
           variableColumn("Database", ColumnType::kMemo, 0),
           variableColumn("Connect", ColumnType::kMemo, 0),
           variableColumn("ForeignName", ColumnType::kText, 255),
           variableColumn("RmtInfoShort", ColumnType::kBinary, 255),
           variableColumn("RmtInfoLong", ColumnType::kOle, 0),
           variableColumn("Lv", ColumnType::kOle, 0),
           variableColumn("LvProp", ColumnType::kOle, 0),
           variableColumn("LvModule", ColumnType::kOle, 0),
           variableColumn("LvExtra", ColumnType::kOle, 0)},
          {{"ParentIdName", {{1}, {2}}, kIndexUnique, kLogicalIndexNormal},
           {"Id", {{0}}, kIndexUnique, kLogicalIndexPrimary}}};
}

TableSchema systemAccessTable() {
  return {"MSysACEs",
          kTableTypeSystem,
          {fixedColumn("ObjectId", ColumnType::kLong, 4),
           {"SID", ColumnType::kBinary, 255, kSystemSid},
           fixedColumn("ACM", ColumnType::kLong, 4),
           fixedColumn("FInheritable", ColumnType::kBoolean, 1)},
          {{"ObjectId", {{0}}, kIndexRequired, kLogicalIndexNormal}}};
}

TableSchema systemQueriesTable() {
  return {"MSysQueries",
          kTableTypeSystem,
          {fixedColumn("ObjectId", ColumnType::kLong, 4),
           fixedColumn("Attribute", ColumnType::kByte, 1),
           variableColumn("Order", ColumnType::kBinary, 255),
           variableColumn("Name1", ColumnType::kText, 255),
           variableColumn("Name2", ColumnType::kText, 255),
           variableColumn("Expression", ColumnType::kMemo, 0),
           fixedColumn("Flag", ColumnType::kInteger, 2)},
          {{"ObjectIdAttribute", {{0}, {1}, {2}}, kIndexUnique, kLogicalIndexPrimary}}};
}

TableSchema systemRelationshipsTable() {
  return {"MSysRelationships",
          kTableTypeSystem,
          {variableColumn("szRelationship", ColumnType::kText, 255),
           fixedColumn("grbit", ColumnType::kLong, 4), fixedColumn("ccolumn", ColumnType::kLong, 4),
           fixedColumn("icolumn", ColumnType::kLong, 4),
           variableColumn("szObject", ColumnType::kText, 255),
           variableColumn("szColumn", ColumnType::kText, 255),
           variableColumn("szReferencedObject", ColumnType::kText, 255),
           variableColumn("szReferencedColumn", ColumnType::kText, 255)},
          {{"szRelationship", {{0}}, kIndexIgnoreNulls, kLogicalIndexNormal},
           {"szObject", {{4}}, kIndexIgnoreNulls, kLogicalIndexNormal},
           {"szReferencedObject", {{6}}, kIndexIgnoreNulls, kLogicalIndexNormal}}};
}

TableSchema catalogueTable() {
  constexpr std::uint8_t kFixed = kColumnFixedLength | kColumnUpdatable;
  return {"generelien",
          kTableTypeUser,
          {{"id", ColumnType::kLong, 4, kFixed | kColumnAutoLong},
           {"titre", ColumnType::kText, 255, kColumnUpdatable},
           {"r\xE9"
            "f\xE9rence",
            ColumnType::kText, 50, kColumnUpdatable},
           {"numart", ColumnType::kLong, 4, kFixed}},
          {{"ititre", {{1}}, 0, kLogicalIndexNormal},
           {"PrimaryKey", {{0}}, kIndexUnique | kIndexRequired, kLogicalIndexPrimary}}};
}

std::vector<CatalogueObject> catalogueObjects(const DefinitionPages& pages,
                                              const std::string& userTable) {
  const auto table = [](std::uint32_t page, const char* name, std::uint32_t flags,
                        std::string_view owner) {
    return CatalogueObject{
        static_cast<std::int32_t>(page), kTablesContainer, name, kObjectTypeTable, flags, owner};
  };
  return {
      {kTablesContainer, kContainers, "Tables", kObjectTypeContainer, kSystemObject, kEngineSid},
      {kDatabasesContainer, kContainers, "Databases", kObjectTypeContainer, kSystemObject,
       kEngineSid},
      {kRelationshipsContainer, kContainers, "Relationships", kObjectTypeContainer, kSystemObject,
       kEngineSid},
      {kDatabaseObject, kDatabasesContainer, "MSysDb", kObjectTypeDatabase, kSystemObject,
       kAdminSid},
      table(pages.objects, "MSysObjects", kSystemObject, kEngineSid),
      table(pages.access, "MSysACEs", kSystemObject, kEngineSid),
      table(pages.queries, "MSysQueries", kSystemObject, kEngineSid),
      table(pages.relationships, "MSysRelationships", kSystemObject, kEngineSid),
      table(pages.catalogue, userTable.c_str(), 0, kAdminSid),
  };
}

std::vector<Field> objectFields(const CatalogueObject& object, double createdAt) {
  std::vector<Field> fields(systemObjectsTable().columns.size());
  fields[0] = Field::ofLong(object.id);
  fields[1] = Field::ofLong(object.parentId);
  fields[2] = Field::ofBytes(object.name);
  fields[3] = Field::ofShort(object.type);
  fields[4] = Field::ofDouble(createdAt);
  fields[5] = Field::ofDouble(createdAt);
  fields[6] = Field::ofBytes(object.owner);
  fields[7] = Field::ofLong(static_cast<std::int32_t>(object.flags));
  return fields;
}

std::vector<AccessEntry> accessEntries(const DefinitionPages& pages) {
  const auto id = [](std::uint32_t page) { return static_cast<std::int32_t>(page); };
  // The rights the engine gives a new database's objects.
  return {
      {id(pages.objects), kAdminSid, 0x60000, false},
      {id(pages.objects), kAdminsSid, 0x14, false},
      {id(pages.access), kAdminSid, 0x60000, false},
      {id(pages.queries), kAdminSid, 0x60000, false},
      {id(pages.queries), kAdminsSid, 0x14, false},
      {id(pages.relationships), kAdminSid, 0xE0000, false},
      {id(pages.relationships), kAdminsSid, 0x14, false},
      {kTablesContainer, kUsersSid, 0xF00FE, true},
      {kTablesContainer, kAdminSid, 0xFFEFF, true},
      {kTablesContainer, kAdminsSid, 0xFFEFF, true},
      {kDatabasesContainer, kAdminSid, 0x60000, false},
      {kRelationshipsContainer, kUsersSid, 0xF00FE, true},
      {kRelationshipsContainer, kAdminSid, 0x60001, false},
      {kRelationshipsContainer, kAdminsSid, 0xFFFFF, true},
      {kDatabaseObject, kAdminSid, 0x6000E, false},
      {kDatabaseObject, kAdminsSid, 0x0E, false},
      {id(pages.catalogue), kAdminSid, 0xFFEFF, false},
      {id(pages.catalogue), kAdminsSid, 0xFFEFF, false},
  };
}

std::vector<Field> accessFields(const AccessEntry& entry) {
  return {Field::ofLong(entry.objectId), Field::ofBytes(entry.sid), Field::ofLong(entry.rights),
          Field::ofBool(entry.inheritable)};
}

std::string databaseDefinitionPage(const Format& format) {
  std::string page(format.pageSize, '\0');
  page[0] = static_cast<char>(PageType::kDatabaseDefinition);
  page[1] = 1;
  static constexpr char kEngine[] = "Standard Jet DB";
  page.replace(format.engineNameOffset, format.engineNameLength, kEngine, format.engineNameLength);
  page[format.versionOffset] = static_cast<char>(format.versionCode);
  // Words the engine keeps at the start of the masked header: the same in every Jet 3 file
  // we know of.
  static constexpr std::array<std::uint8_t, 24> kHeaderWords = {
      0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
      0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
  for (std::size_t i = 0; i < kHeaderWords.size(); ++i) {
    page[format.maskedHeaderOffset + i] = static_cast<char>(kHeaderWords[i]);
  }
  putU16(page, format.sortOrderOffset, 0x0409);  // General
  putU16(page, format.codePageOffset, 1252);
  // Database key and password stay 0: not encrypted, no password.
  const std::string mask = headerMask(format.maskedHeaderLength);
  for (std::size_t i = 0; i < mask.size(); ++i) {
    page[format.maskedHeaderOffset + i] =
        static_cast<char>(page[format.maskedHeaderOffset + i] ^ mask[i]);
  }
  return page;
}

std::string freePageMapPage(const Format& format, const std::string& mapRow) {
  // The engine's page 1 names table 1 and holds a second, empty map after the first.
  DataPageBuilder page(format, 1);
  page.add(mapRow);
  std::string empty(mapRow.size(), '\0');
  page.add(empty);
  return page.take();
}

}  // namespace orbelind::jet::detail
