#include "window/orbelind_form.h"

#include <string>
#include <utility>

#include "window/pictures.h"

namespace orbelind::window {
namespace {

using platform::ui::Alignment;
using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::Font;
using platform::ui::Pointer;
using platform::ui::Rgb;

constexpr std::string_view kFontFamily = "MS Sans Serif";

ControlSpec control(ControlKind kind, std::string_view name, std::int32_t left, std::int32_t top,
                    std::int32_t width, std::int32_t height) {
  ControlSpec described;
  described.kind = kind;
  described.name = name;
  described.place = {left, top, width, height};
  return described;
}

ControlSpec onPage(ControlSpec described, std::int32_t page) {
  described.container = controls::kSSTab1;
  described.page = page;
  return described;
}

}  // namespace

platform::ui::FormSpec orbelindForm() {
  using namespace controls;
  platform::ui::FormSpec form;
  form.name = "Orbelind";
  form.caption = kCaption;
  form.clientWidth = 5565;
  form.clientHeight = 4665;
  form.font = Font{std::string(kFontFamily), 8.25};
  form.icon = pictures::icon();
  auto& all = form.controls;

  ControlSpec tabs = control(ControlKind::TabControl, kSSTab1, 60, 60, 5475, 4395);
  tabs.pages = {"Liste des codes", "Paramètres"};
  tabs.tabsPerRow = 3;
  tabs.tabHeight = 353;
  tabs.reportsClick = true;
  all.push_back(std::move(tabs));

  ControlSpec annuler = control(ControlKind::CommandButton, kCommand1, 4140, 30, 1395, 315);
  annuler.caption = "&Annuler";
  annuler.graphical = true;
  annuler.background = Rgb{0xC0, 0xC0, 0xC0};
  annuler.pointer = Pointer::UpArrow;
  annuler.reportsClick = true;
  all.push_back(std::move(annuler));

  ControlSpec croix = control(ControlKind::PictureBox, kPicture1, 4200, 90, 210, 210);
  croix.border = false;
  croix.picture = pictures::annuler();
  croix.pointer = Pointer::UpArrow;
  croix.reportsClick = true;
  all.push_back(std::move(croix));

  ControlSpec version = control(ControlKind::Label, kVersion, 60, 4470, 1215, 255);
  version.transparent = true;
  version.foreground = Rgb{0xFF, 0xFF, 0xE0};
  all.push_back(std::move(version));

  // Page "Liste des codes".
  ControlSpec liste =
      onPage(control(ControlKind::ListBox, kListedescodes, 60, 360, 5355, 3765), kPageListe);
  liste.pointer = Pointer::UpArrow;
  liste.reportsDoubleClick = true;
  liste.labelledBy = kMessage2;
  all.push_back(std::move(liste));

  ControlSpec vide =
      onPage(control(ControlKind::CommandButton, kMessage, 840, 1200, 3915, 1935), kPageListe);
  vide.caption =
      "La liste des codes de votre choix est vide. Cliquez sur l'onglet Paramètres et "
      "sélectionnez les codes voulus";
  vide.graphical = true;
  vide.background = Rgb{0xFF, 0xFF, 0x80};
  vide.font = Font{std::string(kFontFamily), 13.5};
  vide.visible = false;
  all.push_back(std::move(vide));

  ControlSpec aide =
      onPage(control(ControlKind::Label, kMessage2, 240, 4140, 4875, 195), kPageListe);
  aide.caption = "Double-clic pour sé&lectionner un code complet";
  aide.alignment = Alignment::Centre;
  all.push_back(std::move(aide));

  ControlSpec travail =
      onPage(control(ControlKind::ListBox, kResu, 4560, 4140, 735, 255), kPageListe);
  travail.sorted = true;
  travail.visible = false;
  all.push_back(std::move(travail));

  // Page "Paramètres". The tree lies over the two search notices, which show while it is
  // hidden.
  ControlSpec images = control(ControlKind::ImageList, kImageList1, 0, 0, 0, 0);
  images.container = kSSTab1;
  images.page = kPageParametres;
  images.images = {{"chapitreouvert", pictures::chapitreouvert()},
                   {"chapitrefermé", pictures::chapitreferme()}};
  all.push_back(std::move(images));

  ControlSpec encours =
      onPage(control(ControlKind::Label, kLabel4, 360, 1080, 3135, 1635), kPageParametres);
  encours.caption = "Rercherche des codes en cours...";
  encours.alignment = Alignment::Right;
  encours.font = Font{std::string(kFontFamily), 18};
  all.push_back(std::move(encours));

  ControlSpec recherche =
      onPage(control(ControlKind::Label, kSearching, 240, 1140, 3615, 1335), kPageParametres);
  recherche.caption = "Recherche des codes...";
  recherche.alignment = Alignment::Centre;
  recherche.font = Font{std::string(kFontFamily), 18};
  all.push_back(std::move(recherche));

  ControlSpec arbre =
      onPage(control(ControlKind::TreeView, kListeparam, 60, 360, 3975, 3975), kPageParametres);
  arbre.imageList = kImageList1;
  arbre.visible = false;
  arbre.reportsDoubleClick = true;
  arbre.labelledBy = kLabel6;
  arbre.markImage = kImageSelectionne;
  all.push_back(std::move(arbre));

  all.push_back(
      onPage(control(ControlKind::Shape, kShape1, 4080, 420, 1335, 975), kPageParametres));
  all.push_back(onPage(control(ControlKind::Image, kImage1, 4080, 420, 315, 315), kPageParametres));

  ControlSpec selectionne =
      onPage(control(ControlKind::Label, kLabel2, 4440, 420, 855, 435), kPageParametres);
  selectionne.caption = "Code sélectionné";
  selectionne.transparent = true;
  all.push_back(std::move(selectionne));

  all.push_back(onPage(control(ControlKind::Image, kImage2, 4080, 960, 315, 315), kPageParametres));

  ControlSpec nonSelectionne =
      onPage(control(ControlKind::Label, kLabel3, 4440, 960, 975, 435), kPageParametres);
  nonSelectionne.caption = "Code non sélectionné";
  nonSelectionne.transparent = true;
  all.push_back(std::move(nonSelectionne));

  ControlSpec consigne =
      onPage(control(ControlKind::Label, kLabel6, 4080, 1500, 1275, 1515), kPageParametres);
  consigne.caption =
      "Double-clic pour sélectionner (ajouter) ou désélectionner (retirer) un code de la liste "
      "des codes";
  consigne.alignment = Alignment::Centre;
  all.push_back(std::move(consigne));

  ControlSpec tous = onPage(control(ControlKind::CommandButton, kCommand2, 4080, 3300, 1335, 495),
                            kPageParametres);
  tous.caption = "Tout sélectionner";
  tous.pointer = Pointer::UpArrow;
  tous.reportsClick = true;
  all.push_back(std::move(tous));

  ControlSpec aucun = onPage(control(ControlKind::CommandButton, kCommand3, 4080, 3840, 1335, 495),
                             kPageParametres);
  aucun.caption = "Tout désélectionner";
  aucun.pointer = Pointer::UpArrow;
  aucun.reportsClick = true;
  all.push_back(std::move(aucun));

  return form;
}

}  // namespace orbelind::window
