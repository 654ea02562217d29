#include <exception>

#include "catalogue/ouvrirbase.h"
#include "platform/error.h"
#include "platform/toolkit.h"
#include "startup/echecs.h"
#include "startup/module1.h"

namespace orbelind::startup {

void Module1::Main(platform::ui::Toolkit& toolkit, SelectionWindow& orbelind) {
  try {
    trouverchemins();
    if (!installeroutil(toolkit)) platform::ui::endProgram(0);
    basecodes_ = catalogue::ouvrirbase(
        services_.settings, services_.program,
        [&orbelind]() -> platform::ui::ListBox& { return orbelind.Listedescodes(); });
    orbelind.Show();
  } catch (const platform::UserFailure&) {
    throw;
  } catch (const std::exception& error) {
    throw platform::UserFailure(echecinattendu(error));
  }
}

catalogue::Basecodes& Module1::basecodes() {
  if (!basecodes_) throw platform::Error("the catalogue is not open yet");
  return *basecodes_;
}

}  // namespace orbelind::startup
