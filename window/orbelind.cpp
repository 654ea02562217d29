#include "window/orbelind.h"

#include <string>

#include "window/orbelind_form.h"

namespace orbelind::window {

using namespace controls;

std::int32_t chercherdansliste(const platform::ui::ListBox& list, std::string_view text) {
  return list.findExact(text);
}

Orbelind::Orbelind(platform::ui::Toolkit& toolkit, startup::Module1& module)
    : toolkit_(toolkit), module_(module) {}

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

void Orbelind::activate() {
  Form_Activate();
}

void Orbelind::click(std::string_view /*control*/) {}

void Orbelind::doubleClick(std::string_view /*control*/) {}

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

void Orbelind::montrerconsigne() {
  platform::ui::Window& w = fenetre();
  const bool vide = w.listBox(kListedescodes).count() == 0;
  w.commandButton(kMessage).setVisible(vide);
  w.label(kMessage2).setVisible(!vide);
}

}  // namespace orbelind::window
