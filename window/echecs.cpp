#include "window/echecs.h"

namespace orbelind::window {

std::string echeccatalogue(const catalogue::CatalogueError& error, std::string_view catalogue) {
  const std::string file = error.file().empty() ? std::string(catalogue) : error.file();
  if (error.changing()) {
    return "Le catalogue " + file + " est en cours de mise à jour ; réessayez dans un instant.";
  }
  if (!error.damaged()) {
    return "Le catalogue " + file + " ne peut pas être lu : " + error.problem();
  }
  std::string text = "Le catalogue " + file + " est endommagé";
  if (error.page()) text += " (page " + std::to_string(*error.page()) + ")";
  return text + " : " + error.problem();
}

std::string echececriture(std::string_view selection, const std::exception& error) {
  return "Le fichier de sélection " + std::string(selection) +
         " n'a pas pu être écrit : " + error.what();
}

std::string echecsuppression(std::string_view selection, const std::exception& error) {
  return "Le fichier de sélection " + std::string(selection) +
         " n'a pas pu être supprimé : " + error.what();
}

std::string echecfavoris(const std::exception& error) {
  return std::string(
             "Les codes favoris n'ont pas pu être enregistrés dans les réglages de "
             "Quilvane : ") +
         error.what();
}

}  // namespace orbelind::window
