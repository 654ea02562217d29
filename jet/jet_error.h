#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace orbelind::jet {

// The one error of the Jet engine: the file could not be read as a database, or some bytes of
// it are not what the format allows. It names the file, the page when one is at fault, and the
// problem, as in "quilvane.dat: page 1234: row offset past end of page".
class JetError : public std::runtime_error {
 public:
  JetError(std::string file, std::optional<std::uint32_t> page, std::string problem);

  [[nodiscard]] const std::string& file() const noexcept { return file_; }
  [[nodiscard]] std::optional<std::uint32_t> page() const noexcept { return page_; }
  [[nodiscard]] const std::string& problem() const noexcept { return problem_; }

 private:
  std::string file_;
  std::optional<std::uint32_t> page_;
  std::string problem_;
};

}  // namespace orbelind::jet
