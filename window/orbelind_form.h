#pragma once

#include <cstdint>
#include <string_view>

#include "platform/form.h"

namespace orbelind::window {

// The names of the controls of the window `Orbelind`, as its handlers address them.
namespace controls {
inline constexpr std::string_view kSSTab1 = "SSTab1";
inline constexpr std::string_view kCommand1 = "Command1";
inline constexpr std::string_view kPicture1 = "Picture1";
inline constexpr std::string_view kVersion = "Label1(1)";
inline constexpr std::string_view kListedescodes = "Listedescodes";
inline constexpr std::string_view kMessage = "message";
inline constexpr std::string_view kMessage2 = "message2";
inline constexpr std::string_view kResu = "resu";
inline constexpr std::string_view kListeparam = "listeparam";
inline constexpr std::string_view kSearching = "Label1(0)";
inline constexpr std::string_view kLabel4 = "Label4";
inline constexpr std::string_view kShape1 = "Shape1";
inline constexpr std::string_view kImage1 = "Image1";
inline constexpr std::string_view kLabel2 = "Label2";
inline constexpr std::string_view kImage2 = "Image2";
inline constexpr std::string_view kLabel3 = "Label3";
inline constexpr std::string_view kLabel6 = "Label6";
inline constexpr std::string_view kCommand2 = "Command2";
inline constexpr std::string_view kCommand3 = "Command3";
inline constexpr std::string_view kImageList1 = "ImageList1";
}  // namespace controls

// The pages of `SSTab1`.
inline constexpr std::int32_t kPageListe = 0;
inline constexpr std::int32_t kPageParametres = 1;

// The image indexes of the tree and the legend: a selected code, a code not selected.
inline constexpr std::int32_t kImageSelectionne = 1;
inline constexpr std::int32_t kImageNonSelectionne = 2;

inline constexpr std::string_view kCaption = "Sélection d'un code";

// The window `Orbelind`: every control with its place, look and the events it reports.
[[nodiscard]] platform::ui::FormSpec orbelindForm();

}  // namespace orbelind::window
