#pragma once

#include <stdexcept>

namespace orbelind::catalogue {

// The catalogue lacks what the read paths need (the table generelien, its index ititre, one
// of the columns titre, référence and numart), or its file could not be read; the message
// says which, in words a support person can act on.
class CatalogueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace orbelind::catalogue
