#pragma once

// Internal to the engine: one open database file and what was read of it at open.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "jet/page_store.h"
#include "jet/table_definition.h"
#include "jet/text_decoder.h"

namespace orbelind::jet::detail {

// A table named in the catalogue (MSysObjects).
struct CatalogueTable {
  std::string name;
  std::uint32_t page = 0;  // its table definition
  bool system = false;
};

class File {
 public:
  // Checks the database definition page and reads the catalogue; throws JetError.
  File(std::string fileName, std::unique_ptr<FileSource> source);

  [[nodiscard]] const PageStore& pages() const { return pages_; }
  [[nodiscard]] const Format& format() const { return pages_.format(); }
  [[nodiscard]] const TextDecoder& text() const { return *text_; }
  [[nodiscard]] int codePage() const { return codePage_; }
  [[nodiscard]] std::uint16_t sortOrder() const { return sortOrder_; }
  [[nodiscard]] const std::vector<CatalogueTable>& tables() const { return tables_; }
  [[nodiscard]] const CatalogueTable* findTable(std::string_view name) const;

  // The definition of the table at `page`, read once and kept.
  [[nodiscard]] std::shared_ptr<const TableDefinition> definition(std::uint32_t page,
                                                                  const std::string& name) const;

 private:
  // `start` holds the first pages as read at opening, until they are in the cache.
  File(std::string fileName, std::unique_ptr<FileSource> source, std::vector<std::uint8_t> start);
  void readCatalogue();

  PageStore pages_;
  int codePage_ = 1252;
  std::uint16_t sortOrder_ = 0;
  std::unique_ptr<TextDecoder> text_;
  std::vector<CatalogueTable> tables_;
  std::unordered_map<std::string, std::size_t> tablesByName_;
  mutable std::map<std::uint32_t, std::shared_ptr<const TableDefinition>> definitions_;
};

// Reads the table definition that starts at `page` (its continuation pages included).
[[nodiscard]] TableDefinition readTableDefinition(const File& file, std::uint32_t page,
                                                  std::string name, PageCounter& counter);

}  // namespace orbelind::jet::detail
