#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "jet/jet_error.h"

namespace orbelind::catalogue {

// The catalogue lacks what the read paths need (the table generelien, its index ititre, one
// of the columns titre, référence and numart), or its file could not be read; the message
// says which, in words a support person can act on.
class CatalogueError : public std::runtime_error {
 public:
  explicit CatalogueError(const std::string& message)
      : std::runtime_error(message), problem_(message) {}

  // The engine found the file damaged or unreadable: it keeps the file and the page at fault.
  explicit CatalogueError(const jet::JetError& error)
      : std::runtime_error(error.what()),
        file_(error.file()),
        page_(error.page()),
        problem_(error.problem()),
        damaged_(true) {}

  // The file kept changing while it was read, for longer than reading it again may take: another
  // writer is updating it.
  [[nodiscard]] static CatalogueError changingFile(const std::string& file) {
    CatalogueError error(file +
                         ": the catalogue kept changing while it was read: it is being "
                         "updated; try again in a moment");
    error.file_ = file;
    error.problem_ = "it kept changing while it was read";
    error.changing_ = true;
    return error;
  }

  // The file named by the engine, when it named one.
  [[nodiscard]] const std::string& file() const noexcept { return file_; }
  [[nodiscard]] std::optional<std::uint32_t> page() const noexcept { return page_; }
  // What is wrong, without the file and the page.
  [[nodiscard]] const std::string& problem() const noexcept { return problem_; }
  // True when the file itself is at fault, rather than what it holds.
  [[nodiscard]] bool damaged() const noexcept { return damaged_; }
  // True for changingFile().
  [[nodiscard]] bool changing() const noexcept { return changing_; }

 private:
  std::string file_;
  std::optional<std::uint32_t> page_;
  std::string problem_;
  bool damaged_ = false;
  bool changing_ = false;
};

}  // namespace orbelind::catalogue
