#pragma once

#include <array>
#include <cstdint>

namespace orbelind::jet {

// How one Windows-1252 character takes part in a key of the General sort order.
//
// A key holds first the primary weights of the characters, which ignore letter case and
// accents (so "é", "E" and "e" weigh the same), then a trailer of 4-bit accent marks that
// separates the accented spellings. Only letters that have accented forms take a place in that
// trailer; other characters are invisible to it.
enum class AccentRole : std::uint8_t {
  kPlain = 0,  // no place in the accent trailer
  kBase = 1,   // a letter with accented forms, here unaccented: an empty place (mark 2)
  // A letter the order expands into two such letters (ß as "ss", æ as "ae", œ as "oe"): the
  // two empty places those letters take.
  kTwoBases = 2,
  // An accented letter: its own mark in the trailer. The value is the mark.
  kGrave = 3,
  kAcute = 4,
  kCircumflex = 5,
  kDiaeresis = 6,
  kTilde = 7,
  kRing = 8,
  kCedilla = 9,
  kCaron = 10,
};

struct GeneralCharCode {
  // Primary weights written into the key; 0 ends the list (the letters that expand, "æ", "œ"
  // and "ß", have two, NUL has none).
  std::array<std::uint8_t, 2> weights;
  AccentRole accent;
};

// Indexed by the Windows-1252 byte.
[[nodiscard]] const std::array<GeneralCharCode, 256>& generalCharCodes();

// False for the bytes whose code no engine-written index has confirmed (NUL, and 0x1A, which
// the engine itself never stores in text).
[[nodiscard]] constexpr bool generalCharCodeConfirmed(std::uint8_t byte) {
  return byte != 0x00 && byte != 0x1A;
}

}  // namespace orbelind::jet
