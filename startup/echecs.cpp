#include "startup/echecs.h"

namespace orbelind::startup {

std::string echecbarreoutils(const std::exception& error) {
  return std::string("L'outil n'a pas pu être inscrit dans la barre d'outils de Quilvane : ") +
         error.what();
}

std::string echecinattendu(const std::exception& error) {
  return std::string("Une erreur inattendue s'est produite : ") + error.what();
}

}  // namespace orbelind::startup
