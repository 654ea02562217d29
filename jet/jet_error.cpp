#include "jet/jet_error.h"

#include <utility>

namespace orbelind::jet {
namespace {

std::string describe(const std::string& file, std::optional<std::uint32_t> page,
                     const std::string& problem) {
  std::string text = file + ": ";
  if (page) text += "page " + std::to_string(*page) + ": ";
  return text + problem;
}

}  // namespace

JetError::JetError(std::string file, std::optional<std::uint32_t> page, std::string problem)
    : std::runtime_error(describe(file, page, problem)),
      file_(std::move(file)),
      page_(page),
      problem_(std::move(problem)) {}

}  // namespace orbelind::jet
