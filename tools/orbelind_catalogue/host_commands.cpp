#include "tools/orbelind_catalogue/host_commands.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "catalogue/export_lines.h"
#include "catalogue/tableliens.h"
#include "jet/database.h"
#include "platform/file_system.h"
#include "platform/settings_store.h"
#include "platform/text.h"
#include "startup/settings_keys.h"
#include "tools/orbelind_catalogue/read_commands.h"
#include "window/orbelind.h"

namespace orbelind::tools {

void runSelectTmp(const std::vector<std::string>& args, Output& /*out*/) {
  if (args.size() != 3) throw UsageError("usage: orbelind-catalogue select-tmp FILE TITLE OUT");
  const jet::Database database = jet::Database::open(args[0]);
  const platform::Text text;
  catalogue::TableLiens tableliens(database);
  const std::vector<std::string> lines = catalogue::exportLines(tableliens, text, args[1]);
  platform::makeFileSystem()->writeFileAtomically(args[2], window::contenuselection(lines));
}

void runReadSelectTmp(const std::vector<std::string>& args, Output& out) {
  if (args.size() != 1) throw UsageError("usage: orbelind-catalogue read-select-tmp FILE");
  std::ifstream in(args[0], std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + args[0]);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string text = platform::ansiToUtf8(bytes);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  // The two empty lines the file starts with, then the export lines.
  if (lines.size() >= 2) lines.erase(lines.begin(), lines.begin() + 2);
  if (window::contenuselection(lines) != bytes) {
    throw std::runtime_error(args[0] + " is not a select.tmp as the program writes it");
  }
  for (const std::string& line : lines)
    out.line(line);
}

void runSettings(const std::vector<std::string>& args, Output& /*out*/) {
  if (args.size() < 3 || args.size() % 2 != 1) {
    throw UsageError("usage: orbelind-catalogue settings SECTION KEY VALUE [KEY VALUE...]");
  }
  std::vector<std::pair<std::string, std::string>> values;
  for (std::size_t i = 1; i < args.size(); i += 2)
    values.emplace_back(args[i], args[i + 1]);
  platform::makeUserSettingsStore()->putAll(startup::keys::kApplication, args[0], values);
}

}  // namespace orbelind::tools
