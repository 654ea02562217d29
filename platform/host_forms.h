#pragma once

#include <string_view>

// How this program is named where the host finds it, on each platform: the executable's file
// name and the host's tool folder, as they are written into the host's settings and used for
// the installed copy.
namespace orbelind::platform {

#ifdef _WIN32
inline constexpr std::string_view kExecutableFileName = "orbelind.exe";
inline constexpr std::string_view kToolFolderValue = "outils\\";
#else
inline constexpr std::string_view kExecutableFileName = "orbelind";
inline constexpr std::string_view kToolFolderValue = "outils/";
#endif

}  // namespace orbelind::platform
