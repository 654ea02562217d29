#pragma once

#include <stdexcept>

namespace orbelind::platform {

// A platform operation that could not be done: the message says what and where, in words a
// user or a support person can act on.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure told in the program's own words, as the user reads it in the failure box: what
// could not be done and the file concerned, in French, then the technical detail.
class UserFailure : public Error {
 public:
  using Error::Error;
};

}  // namespace orbelind::platform
