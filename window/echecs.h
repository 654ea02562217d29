#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "catalogue/catalogue_error.h"
#include "startup/echecs.h"

// The words of the failure box: what could not be done and the file concerned, then the
// technical detail, which may stay in the words of the layer that failed.
namespace orbelind::window {

// `catalogue` names the file when the error does not.
[[nodiscard]] std::string echeccatalogue(const catalogue::CatalogueError& error,
                                         std::string_view catalogue);
[[nodiscard]] std::string echececriture(std::string_view selection, const std::exception& error);
[[nodiscard]] std::string echecsuppression(std::string_view selection, const std::exception& error);
[[nodiscard]] std::string echecfavoris(const std::exception& error);

}  // namespace orbelind::window
