#include "window/pictures.h"

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace orbelind::window::pictures {
namespace {

using platform::ui::Picture;

constexpr std::uint32_t kClear = 0x00000000;
constexpr std::uint32_t kInk = 0xFF202020;
constexpr std::uint32_t kPaper = 0xFFFFFFFF;
constexpr std::uint32_t kLine = 0xFF7080A0;
constexpr std::uint32_t kCover = 0xFFB02020;
constexpr std::uint32_t kCoverLight = 0xFFE06050;
constexpr std::uint32_t kGold = 0xFFF0C040;
constexpr std::uint32_t kTag = 0xFFFFE070;
constexpr std::uint32_t kRed = 0xFFD01010;

// One character a pixel; every row as long as the first.
Picture draw(std::initializer_list<std::pair<char, std::uint32_t>> palette,
             std::initializer_list<std::string_view> rows) {
  Picture picture;
  picture.height = static_cast<std::int32_t>(rows.size());
  picture.width = static_cast<std::int32_t>(rows.begin()->size());
  for (const std::string_view row : rows) {
    if (static_cast<std::int32_t>(row.size()) != picture.width) {
      throw std::logic_error("a picture row of another width");
    }
    for (const char c : row) {
      std::uint32_t pixel = kClear;
      bool known = c == '.';
      for (const auto& [key, value] : palette) {
        if (key == c) {
          pixel = value;
          known = true;
        }
      }
      if (!known) throw std::logic_error("a picture colour missing from its palette");
      picture.pixels.push_back(pixel);
    }
  }
  return picture;
}

}  // namespace

Picture icon() {
  return draw({{'k', kInk}, {'y', kTag}, {'r', kRed}}, {
                                                           "................",
                                                           "................",
                                                           "................",
                                                           "....kkkkkkkkkkk.",
                                                           "...kyyyyyyyyyyyk",
                                                           "..kyykykkykykkyk",
                                                           ".kyyykykkykykkyk",
                                                           "kyykykykkykykkyk",
                                                           "kyykykykkykykkyk",
                                                           ".kyyykykkykykkyk",
                                                           "..kyykykkykykkyk",
                                                           "...kyyyyyyyyyyyk",
                                                           "....kkkkkkkkkkk.",
                                                           "..........rrrr..",
                                                           "................",
                                                           "................",
                                                       });
}

Picture annuler() {
  return draw({{'r', kRed}}, {
                                 "..............",
                                 ".rr........rr.",
                                 ".rrr......rrr.",
                                 "..rrr....rrr..",
                                 "...rrr..rrr...",
                                 "....rrrrrr....",
                                 ".....rrrr.....",
                                 ".....rrrr.....",
                                 "....rrrrrr....",
                                 "...rrr..rrr...",
                                 "..rrr....rrr..",
                                 ".rrr......rrr.",
                                 ".rr........rr.",
                                 "..............",
                             });
}

Picture chapitreouvert() {
  return draw({{'k', kInk}, {'w', kPaper}, {'b', kLine}, {'c', kCover}}, {
                                                                             "................",
                                                                             "................",
                                                                             ".kkkk......kkkk.",
                                                                             "kwwwwkk..kkwwwwk",
                                                                             "kwbbbwwkkwwbbbwk",
                                                                             "kwwwwwwkkwwwwwwk",
                                                                             "kwbbbbwkkwbbbbwk",
                                                                             "kwwwwwwkkwwwwwwk",
                                                                             "kwbbbwwkkwwbbbwk",
                                                                             "kwwwwwwkkwwwwwwk",
                                                                             "kwbbbbwkkwbbbbwk",
                                                                             "kwwwwwwkkwwwwwwk",
                                                                             "kwwwwkkkkkkwwwwk",
                                                                             "kkkkkcckkcckkkkk",
                                                                             ".cccccckkcccccc.",
                                                                             "................",
                                                                         });
}

Picture chapitreferme() {
  return draw({{'k', kInk}, {'w', kPaper}, {'c', kCover}, {'l', kCoverLight}, {'g', kGold}},
              {
                  "................",
                  "..kkkkkkkkkkk...",
                  "..kclccccccckk..",
                  "..kclggggggckwk.",
                  "..kclccccccckwk.",
                  "..kclcggggcckwk.",
                  "..kclccccccckwk.",
                  "..kclccccccckwk.",
                  "..kclccccccckwk.",
                  "..kclccccccckwk.",
                  "..kclccccccckwk.",
                  "..kclccccccckwk.",
                  "..kclccccccckwk.",
                  "..kkkkkkkkkkkwk.",
                  "...kwwwwwwwwwwk.",
                  "....kkkkkkkkkkk.",
              });
}

}  // namespace orbelind::window::pictures
