#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "jet/database.h"
#include "platform/text.h"

namespace orbelind::jet::fuzz {

// Reads all the engine can read of an open database: every table's definition, every value of
// every row, a walk of every index with the row of each entry, and seeks (by key, by text, by
// long integer) at keys met on the walk. Throws JetError where the file is damaged; any other
// exception, a crash, a hang or a leak is a fault of the engine.
void readEverything(const Database& database);

// The program's two read paths on the host's table: the code titles, then the export lines of
// some of them through one tableliens cursor. Any exception but CatalogueError, which these
// paths raise on a damaged or foreign file, is a fault, and so is a crash, a hang or a leak.
void readCatalogue(const Database& database, const platform::Text& text);

// Opens `bytes` as a database, reads the catalogue's paths, then everything; JetError is the
// expected outcome of most inputs and is swallowed. The per-input work of the fuzzer and of the
// corpus replay test.
void exercise(std::span<const std::uint8_t> bytes);

}  // namespace orbelind::jet::fuzz
