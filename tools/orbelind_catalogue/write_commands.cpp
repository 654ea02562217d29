#include "tools/orbelind_catalogue/write_commands.h"

#include <iostream>

namespace orbelind::tools {

int runCreate(const std::vector<std::string>& /*args*/) {
  std::cerr << "orbelind-catalogue create: not available yet\n";
  return 1;
}

int runGenerate(const std::vector<std::string>& /*args*/) {
  std::cerr << "orbelind-catalogue generate: not available yet\n";
  return 1;
}

}  // namespace orbelind::tools
