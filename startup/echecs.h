#pragma once

#include <exception>
#include <string>

// The words of the failure box for what fails during the start-up, and for what nobody expects
// to fail: what could not be done, then the technical detail.
namespace orbelind::startup {

[[nodiscard]] std::string echecbarreoutils(const std::exception& error);
[[nodiscard]] std::string echecinattendu(const std::exception& error);

}  // namespace orbelind::startup
