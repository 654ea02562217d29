#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "platform/toolkit.h"

namespace orbelind::platform::ui {

// What every toolkit's dispatch boundary does with one call into the window code: calls
// `handler`; a ProgramEnd it throws goes to `end` with its status; the text of any other
// exception is returned ("unknown error" for one that is no std::exception), for the toolkit
// to show before it ends the program with kExitUnexpectedFailure.
[[nodiscard]] inline std::optional<std::string> dispatch(
    const std::function<void()>& handler, const std::function<void(int status)>& end) {
  try {
    handler();
  } catch (const ProgramEnd& programEnd) {
    end(programEnd.status());
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
  return std::nullopt;
}

}  // namespace orbelind::platform::ui
