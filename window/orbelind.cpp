#include "window/orbelind.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue_error.h"
#include "catalogue/code_titles.h"
#include "catalogue/export_lines.h"
#include "catalogue/one_state.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/settings_store.h"
#include "startup/settings_keys.h"
#include "window/echecs.h"
#include "window/orbelind_form.h"

namespace orbelind::window {

using namespace controls;
using platform::ui::Pointer;
namespace keys = startup::keys;

std::int32_t chercherdansliste(const platform::ui::ListBox& list, std::string_view text) {
  return list.findExact(text);
}

std::string messagefavorispleins() {
  static_assert(keys::orbelinde::kMaxNb == 32767, "the message names the most");
  // A no-break space keeps the number on one line.
  return "La liste des codes favoris est complète : elle ne peut pas contenir plus de "
         "32\u00A0767 codes.\nDésélectionnez-en d'autres pour en ajouter.";
}

std::string contenuselection(const std::vector<std::string>& lines) {
  std::string text = "\r\n\r\n";
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return platform::utf8ToAnsi(text);
}

Orbelind::Orbelind(platform::ui::Toolkit& toolkit, startup::Module1& module,
                   const platform::Text& text)
    : toolkit_(toolkit), module_(module), text_(text) {}

Orbelind::~Orbelind() = default;

platform::ui::Window& Orbelind::fenetre() {
  if (!window_) {
    window_ = toolkit_.createWindow(orbelindForm(), *this);
    Form_Load();
  }
  return *window_;
}

platform::ui::ListBox& Orbelind::Listedescodes() {
  return fenetre().listBox(kListedescodes);
}

void Orbelind::Show() {
  fenetre().show();
}

template <typename Handler>
void Orbelind::signalerechecs(Handler handler) {
  try {
    handler();
  } catch (const platform::UserFailure&) {
    throw;
  } catch (const catalogue::CatalogueError& error) {
    throw platform::UserFailure(echeccatalogue(
        error, catalogue::cheminbase(module_.services().settings, module_.services().program)));
  } catch (const std::exception& error) {
    throw platform::UserFailure(startup::echecinattendu(error));
  }
}

void Orbelind::activate() {
  signalerechecs([this] { Form_Activate(); });
}

void Orbelind::click(std::string_view control) {
  signalerechecs([this, control] { dispatchClick(control); });
}

void Orbelind::doubleClick(std::string_view control) {
  signalerechecs([this, control] { dispatchDoubleClick(control); });
}

void Orbelind::dispatchClick(std::string_view control) {
  if (control == kSSTab1) {
    SSTab1_Click();
  } else if (control == kCommand1 || control == kPicture1) {
    // The picture lies over the cancel button and does what it does.
    Command1_Click();
  } else if (control == kCommand2) {
    marquertout(kImageSelectionne);
  } else if (control == kCommand3) {
    marquertout(kImageNonSelectionne);
  }
}

void Orbelind::dispatchDoubleClick(std::string_view control) {
  if (control == kListedescodes) {
    Listedescodes_DblClick();
  } else if (control == kListeparam) {
    listeparam_DblClick();
  }
}

void Orbelind::Form_Load() {
  platform::ui::Window& w = *window_;
  w.label(kVersion).setCaption("v. " + module_.versionText());
  const platform::ui::ImageList& images = w.imageList(kImageList1);
  w.image(kImage1).setPicture(images.picture(kImageSelectionne));
  w.image(kImage2).setPicture(images.picture(kImageNonSelectionne));
}

void Orbelind::Form_Activate() {
  montrerconsigne();
}

void Orbelind::Listedescodes_DblClick() {
  platform::ui::ListBox& liste = fenetre().listBox(kListedescodes);
  const std::int32_t courant = liste.currentIndex();
  if (courant < 0) return;
  toolkit_.setScreenPointer(Pointer::Hourglass);
  platform::FileSystem& files = module_.services().files;
  const std::string chemin = cheminselection();
  // Gone before anything can fail, so the host never imports the list of an earlier export.
  supprimerselection(chemin);
  catalogue::Basecodes& base = module_.basecodes();
  const std::string titre = liste.item(courant);
  // The lines are kept unique and sorted apart from the hidden list box `resu`, which would
  // cost a search of the list per row. They come from one state of the catalogue, which the
  // host may be writing.
  const std::vector<std::string> lignes = catalogue::exportLinesOfOneState(base, text_, titre);
  // Complete or not at all: a failure leaves no select.tmp, and its error reaches the user.
  try {
    files.writeFileAtomically(chemin, contenuselection(lignes));
  } catch (const platform::Error& error) {
    throw platform::UserFailure(echececriture(chemin, error));
  }
  toolkit_.setScreenPointer(Pointer::Default);
  base.fermer();
  platform::ui::endProgram(0);
}

void Orbelind::Command1_Click() {
  supprimerselection(cheminselection());
  platform::ui::endProgram(0);
}

void Orbelind::supprimerselection(const std::string& chemin) {
  try {
    if (module_.fichierexiste(chemin)) module_.services().files.removeFile(chemin);
  } catch (const platform::Error& error) {
    throw platform::UserFailure(echecsuppression(chemin, error));
  }
}

void Orbelind::SSTab1_Click() {
  platform::ui::Window& w = fenetre();
  platform::ui::TreeView& arbre = w.treeView(kListeparam);
  if (w.tabControl(kSSTab1).currentPage() == kPageParametres) {
    // Visible once filled: later visits keep the marks as the user left them.
    if (arbre.visible()) return;
    toolkit_.setScreenPointer(Pointer::Hourglass);
    // The search notices show through the hidden tree while it fills.
    w.repaintNow();
    chargerlisteparam();
    toolkit_.setScreenPointer(Pointer::Default);
    return;
  }
  // A tree never filled holds no marks: rebuilding from it would forget every favourite.
  if (!arbre.visible()) return;
  // The rebuild of thousands of favourites takes a moment: the pointer says so, as during the
  // tree's load.
  toolkit_.setScreenPointer(Pointer::Hourglass);
  enregistrerfavoris();
  toolkit_.setScreenPointer(Pointer::Default);
}

void Orbelind::listeparam_DblClick() {
  platform::ui::TreeView& arbre = fenetre().treeView(kListeparam);
  const std::int32_t noeud = arbre.selectedNode();
  if (noeud == 0) return;
  if (arbre.nodeImage(noeud) == kImageSelectionne) {
    arbre.setNodeImage(noeud, kImageNonSelectionne);
    --marques_;
    return;
  }
  if (marques_ >= keys::orbelinde::kMaxNb) {
    signalerfavorispleins();
    return;
  }
  arbre.setNodeImage(noeud, kImageSelectionne);
  ++marques_;
}

void Orbelind::marquertout(std::int32_t image) {
  platform::ui::TreeView& arbre = fenetre().treeView(kListeparam);
  const std::int32_t count = arbre.nodeCount();
  if (image != kImageSelectionne || count <= keys::orbelinde::kMaxNb) {
    for (std::int32_t i = 1; i <= count; ++i)
      arbre.setNodeImage(i, image);
    marques_ = image == kImageSelectionne ? count : 0;
    return;
  }
  // Past the most the favourites hold, the titles already selected stay and the first others
  // in tree order fill the rest.
  for (std::int32_t i = 1; i <= count; ++i) {
    if (arbre.nodeImage(i) == kImageSelectionne) continue;
    if (marques_ >= keys::orbelinde::kMaxNb) {
      signalerfavorispleins();
      return;
    }
    arbre.setNodeImage(i, kImageSelectionne);
    ++marques_;
  }
}

void Orbelind::signalerfavorispleins() {
  toolkit_.messageBox(messagefavorispleins(), platform::ui::MessageIcon::Information, kCaption);
}

void Orbelind::chargerlisteparam() {
  platform::ui::Window& w = fenetre();
  const platform::ui::ListBox& liste = w.listBox(kListedescodes);
  platform::ui::TreeView& arbre = w.treeView(kListeparam);
  const std::vector<std::string> titres = catalogue::readOneState(
      module_.basecodes(),
      [](catalogue::Basecodes& lue) { return catalogue::CodeTitles(lue.database()).read(); });
  marques_ = 0;
  for (const std::string& titre : titres) {
    const bool marque = marques_ < keys::orbelinde::kMaxNb && chercherdansliste(liste, titre) != -1;
    arbre.addNode(titre, marque ? kImageSelectionne : kImageNonSelectionne);
    if (marque) ++marques_;
  }
  arbre.setVisible(true);
}

void Orbelind::enregistrerfavoris() {
  platform::ui::Window& w = fenetre();
  platform::ui::ListBox& liste = w.listBox(kListedescodes);
  const platform::ui::TreeView& arbre = w.treeView(kListeparam);
  liste.clear();
  // Every entry before the count. A store that writes values one by one replaces one whole
  // value each time, and until NB changes the earlier count decides which entries are read: a
  // put that fails leaves whole titles only, the earlier count of them.
  std::vector<std::pair<std::string, std::string>> valeurs;
  const std::int32_t count = arbre.nodeCount();
  for (std::int32_t i = 1; i <= count; ++i) {
    if (arbre.nodeImage(i) != kImageSelectionne) continue;
    std::string titre = arbre.nodeText(i);
    liste.addItem(titre);
    valeurs.emplace_back(
        keys::numbered(keys::orbelinde::kCode, static_cast<int>(valeurs.size() + 1)),
        std::move(titre));
  }
  const std::size_t n = valeurs.size();
  valeurs.emplace_back(std::string(keys::orbelinde::kNb), std::to_string(n));
  montrerconsigne();
  try {
    module_.services().settings.putAll(keys::kApplication, keys::orbelinde::kSection, valeurs);
  } catch (const platform::Error& error) {
    throw platform::UserFailure(echecfavoris(error));
  }
}

void Orbelind::montrerconsigne() {
  platform::ui::Window& w = fenetre();
  const bool vide = w.listBox(kListedescodes).count() == 0;
  w.commandButton(kMessage).setVisible(vide);
  w.label(kMessage2).setVisible(!vide);
}

std::string Orbelind::cheminselection() const {
  return module_.chemintemp() + std::string(kFichierSelection);
}

}  // namespace orbelind::window
