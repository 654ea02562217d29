#pragma once

#include <stdexcept>

namespace orbelind::platform {

// A platform operation that could not be done: the message says what and where, in words a
// user or a support person can act on.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace orbelind::platform
