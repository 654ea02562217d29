#include "jet/general_sort_order.h"

namespace orbelind::jet {

namespace {

constexpr AccentRole kPlain = AccentRole::kPlain;
constexpr AccentRole kBase = AccentRole::kBase;
constexpr AccentRole kTwoBases = AccentRole::kTwoBases;
constexpr AccentRole kGrave = AccentRole::kGrave;
constexpr AccentRole kAcute = AccentRole::kAcute;
constexpr AccentRole kCircumflex = AccentRole::kCircumflex;
constexpr AccentRole kDiaeresis = AccentRole::kDiaeresis;
constexpr AccentRole kTilde = AccentRole::kTilde;
constexpr AccentRole kRing = AccentRole::kRing;
constexpr AccentRole kCedilla = AccentRole::kCedilla;
constexpr AccentRole kCaron = AccentRole::kCaron;

// Checked against the keys a real Jet 3 engine wrote for strings around every byte. The two
// places of a letter that expands were seen for ß before an accented letter; æ and œ, which
// expand into two letters with accented forms too, are taken to count alike.
// clang-format off
constexpr std::array<GeneralCharCode, 256> kCodes{{
    {{{0x00, 0x00}}, kPlain},  // 00 NUL (no weight)
    {{{0x10, 0x00}}, kPlain},  // 01 control
    {{{0x10, 0x00}}, kPlain},  // 02 control
    {{{0x10, 0x00}}, kPlain},  // 03 control
    {{{0x10, 0x00}}, kPlain},  // 04 control
    {{{0x10, 0x00}}, kPlain},  // 05 control
    {{{0x10, 0x00}}, kPlain},  // 06 control
    {{{0x10, 0x00}}, kPlain},  // 07 control
    {{{0x10, 0x00}}, kPlain},  // 08 control
    {{{0x11, 0x00}}, kPlain},  // 09 tab
    {{{0x10, 0x00}}, kPlain},  // 0A control
    {{{0x10, 0x00}}, kPlain},  // 0B control
    {{{0x10, 0x00}}, kPlain},  // 0C control
    {{{0x10, 0x00}}, kPlain},  // 0D control
    {{{0x10, 0x00}}, kPlain},  // 0E control
    {{{0x10, 0x00}}, kPlain},  // 0F control
    {{{0x10, 0x00}}, kPlain},  // 10 control
    {{{0x10, 0x00}}, kPlain},  // 11 control
    {{{0x10, 0x00}}, kPlain},  // 12 control
    {{{0x10, 0x00}}, kPlain},  // 13 control
    {{{0x10, 0x00}}, kPlain},  // 14 control
    {{{0x10, 0x00}}, kPlain},  // 15 control
    {{{0x10, 0x00}}, kPlain},  // 16 control
    {{{0x10, 0x00}}, kPlain},  // 17 control
    {{{0x10, 0x00}}, kPlain},  // 18 control
    {{{0x10, 0x00}}, kPlain},  // 19 control
    {{{0x10, 0x00}}, kPlain},  // 1A control
    {{{0x10, 0x00}}, kPlain},  // 1B control
    {{{0x10, 0x00}}, kPlain},  // 1C control
    {{{0x10, 0x00}}, kPlain},  // 1D control
    {{{0x10, 0x00}}, kPlain},  // 1E control
    {{{0x10, 0x00}}, kPlain},  // 1F control
    {{{0x11, 0x00}}, kPlain},  // 20 space
    {{{0x12, 0x00}}, kPlain},  // 21 !
    {{{0x13, 0x00}}, kPlain},  // 22 "
    {{{0x14, 0x00}}, kPlain},  // 23 #
    {{{0x15, 0x00}}, kPlain},  // 24 $
    {{{0x16, 0x00}}, kPlain},  // 25 %
    {{{0x17, 0x00}}, kPlain},  // 26 &
    {{{0x18, 0x00}}, kPlain},  // 27 '
    {{{0x19, 0x00}}, kPlain},  // 28 (
    {{{0x1A, 0x00}}, kPlain},  // 29 )
    {{{0x1B, 0x00}}, kPlain},  // 2A *
    {{{0x1C, 0x00}}, kPlain},  // 2B +
    {{{0x1D, 0x00}}, kPlain},  // 2C ,
    {{{0x1E, 0x00}}, kPlain},  // 2D -
    {{{0x1F, 0x00}}, kPlain},  // 2E .
    {{{0x20, 0x00}}, kPlain},  // 2F /
    {{{0x56, 0x00}}, kPlain},  // 30 0
    {{{0x57, 0x00}}, kPlain},  // 31 1
    {{{0x58, 0x00}}, kPlain},  // 32 2
    {{{0x59, 0x00}}, kPlain},  // 33 3
    {{{0x5A, 0x00}}, kPlain},  // 34 4
    {{{0x5B, 0x00}}, kPlain},  // 35 5
    {{{0x5C, 0x00}}, kPlain},  // 36 6
    {{{0x5D, 0x00}}, kPlain},  // 37 7
    {{{0x5E, 0x00}}, kPlain},  // 38 8
    {{{0x5F, 0x00}}, kPlain},  // 39 9
    {{{0x21, 0x00}}, kPlain},  // 3A :
    {{{0x22, 0x00}}, kPlain},  // 3B ;
    {{{0x23, 0x00}}, kPlain},  // 3C <
    {{{0x24, 0x00}}, kPlain},  // 3D =
    {{{0x25, 0x00}}, kPlain},  // 3E >
    {{{0x26, 0x00}}, kPlain},  // 3F ?
    {{{0x27, 0x00}}, kPlain},  // 40 @
    {{{0x60, 0x00}}, kBase},  // 41 A
    {{{0x61, 0x00}}, kPlain},  // 42 B
    {{{0x62, 0x00}}, kBase},  // 43 C
    {{{0x64, 0x00}}, kPlain},  // 44 D
    {{{0x66, 0x00}}, kBase},  // 45 E
    {{{0x67, 0x00}}, kPlain},  // 46 F
    {{{0x68, 0x00}}, kPlain},  // 47 G
    {{{0x69, 0x00}}, kPlain},  // 48 H
    {{{0x6A, 0x00}}, kBase},  // 49 I
    {{{0x6B, 0x00}}, kPlain},  // 4A J
    {{{0x6C, 0x00}}, kPlain},  // 4B K
    {{{0x6D, 0x00}}, kPlain},  // 4C L
    {{{0x6F, 0x00}}, kPlain},  // 4D M
    {{{0x70, 0x00}}, kBase},  // 4E N
    {{{0x72, 0x00}}, kBase},  // 4F O
    {{{0x73, 0x00}}, kPlain},  // 50 P
    {{{0x74, 0x00}}, kPlain},  // 51 Q
    {{{0x75, 0x00}}, kPlain},  // 52 R
    {{{0x76, 0x00}}, kBase},  // 53 S
    {{{0x77, 0x00}}, kPlain},  // 54 T
    {{{0x78, 0x00}}, kBase},  // 55 U
    {{{0x7A, 0x00}}, kPlain},  // 56 V
    {{{0x7B, 0x00}}, kPlain},  // 57 W
    {{{0x7C, 0x00}}, kPlain},  // 58 X
    {{{0x7D, 0x00}}, kBase},  // 59 Y
    {{{0x7E, 0x00}}, kPlain},  // 5A Z
    {{{0x28, 0x00}}, kPlain},  // 5B [
    {{{0x29, 0x00}}, kPlain},  // 5C backslash
    {{{0x2A, 0x00}}, kPlain},  // 5D ]
    {{{0x2B, 0x00}}, kPlain},  // 5E ^
    {{{0x2C, 0x00}}, kPlain},  // 5F _
    {{{0x2D, 0x00}}, kPlain},  // 60 `
    {{{0x60, 0x00}}, kBase},  // 61 a
    {{{0x61, 0x00}}, kPlain},  // 62 b
    {{{0x62, 0x00}}, kBase},  // 63 c
    {{{0x64, 0x00}}, kPlain},  // 64 d
    {{{0x66, 0x00}}, kBase},  // 65 e
    {{{0x67, 0x00}}, kPlain},  // 66 f
    {{{0x68, 0x00}}, kPlain},  // 67 g
    {{{0x69, 0x00}}, kPlain},  // 68 h
    {{{0x6A, 0x00}}, kBase},  // 69 i
    {{{0x6B, 0x00}}, kPlain},  // 6A j
    {{{0x6C, 0x00}}, kPlain},  // 6B k
    {{{0x6D, 0x00}}, kPlain},  // 6C l
    {{{0x6F, 0x00}}, kPlain},  // 6D m
    {{{0x70, 0x00}}, kBase},  // 6E n
    {{{0x72, 0x00}}, kBase},  // 6F o
    {{{0x73, 0x00}}, kPlain},  // 70 p
    {{{0x74, 0x00}}, kPlain},  // 71 q
    {{{0x75, 0x00}}, kPlain},  // 72 r
    {{{0x76, 0x00}}, kBase},  // 73 s
    {{{0x77, 0x00}}, kPlain},  // 74 t
    {{{0x78, 0x00}}, kBase},  // 75 u
    {{{0x7A, 0x00}}, kPlain},  // 76 v
    {{{0x7B, 0x00}}, kPlain},  // 77 w
    {{{0x7C, 0x00}}, kPlain},  // 78 x
    {{{0x7D, 0x00}}, kBase},  // 79 y
    {{{0x7E, 0x00}}, kPlain},  // 7A z
    {{{0x2E, 0x00}}, kPlain},  // 7B {
    {{{0x2F, 0x00}}, kPlain},  // 7C |
    {{{0x30, 0x00}}, kPlain},  // 7D }
    {{{0x31, 0x00}}, kPlain},  // 7E ~
    {{{0x10, 0x00}}, kPlain},  // 7F DEL
    {{{0x10, 0x00}}, kPlain},  // 80 €
    {{{0x10, 0x00}}, kPlain},  // 81 control
    {{{0x18, 0x00}}, kPlain},  // 82 ‚
    {{{0x32, 0x00}}, kPlain},  // 83 ƒ
    {{{0x13, 0x00}}, kPlain},  // 84 „
    {{{0x33, 0x00}}, kPlain},  // 85 …
    {{{0x34, 0x00}}, kPlain},  // 86 †
    {{{0x35, 0x00}}, kPlain},  // 87 ‡
    {{{0x36, 0x00}}, kPlain},  // 88 ˆ
    {{{0x37, 0x00}}, kPlain},  // 89 ‰
    {{{0x76, 0x00}}, kCaron},  // 8A Š
    {{{0x18, 0x00}}, kPlain},  // 8B ‹
    {{{0x72, 0x66}}, kTwoBases},  // 8C Œ
    {{{0x10, 0x00}}, kPlain},  // 8D control
    {{{0x10, 0x00}}, kPlain},  // 8E Ž
    {{{0x10, 0x00}}, kPlain},  // 8F control
    {{{0x10, 0x00}}, kPlain},  // 90 control
    {{{0x18, 0x00}}, kPlain},  // 91 ‘
    {{{0x18, 0x00}}, kPlain},  // 92 ’
    {{{0x13, 0x00}}, kPlain},  // 93 “
    {{{0x13, 0x00}}, kPlain},  // 94 ”
    {{{0x38, 0x00}}, kPlain},  // 95 •
    {{{0x1E, 0x00}}, kPlain},  // 96 –
    {{{0x1E, 0x00}}, kPlain},  // 97 —
    {{{0x39, 0x00}}, kPlain},  // 98 ˜
    {{{0x3A, 0x00}}, kPlain},  // 99 ™
    {{{0x76, 0x00}}, kCaron},  // 9A š
    {{{0x18, 0x00}}, kPlain},  // 9B ›
    {{{0x72, 0x66}}, kTwoBases},  // 9C œ
    {{{0x10, 0x00}}, kPlain},  // 9D control
    {{{0x10, 0x00}}, kPlain},  // 9E ž
    {{{0x7D, 0x00}}, kDiaeresis},  // 9F Ÿ
    {{{0x11, 0x00}}, kPlain},  // A0 no-break space
    {{{0x3B, 0x00}}, kPlain},  // A1 ¡
    {{{0x3C, 0x00}}, kPlain},  // A2 ¢
    {{{0x3D, 0x00}}, kPlain},  // A3 £
    {{{0x3E, 0x00}}, kPlain},  // A4 ¤
    {{{0x3F, 0x00}}, kPlain},  // A5 ¥
    {{{0x40, 0x00}}, kPlain},  // A6 ¦
    {{{0x41, 0x00}}, kPlain},  // A7 §
    {{{0x42, 0x00}}, kPlain},  // A8 ¨
    {{{0x43, 0x00}}, kPlain},  // A9 ©
    {{{0x44, 0x00}}, kPlain},  // AA ª
    {{{0x13, 0x00}}, kPlain},  // AB «
    {{{0x45, 0x00}}, kPlain},  // AC ¬
    {{{0x1E, 0x00}}, kPlain},  // AD soft hyphen
    {{{0x46, 0x00}}, kPlain},  // AE ®
    {{{0x47, 0x00}}, kPlain},  // AF ¯
    {{{0x48, 0x00}}, kPlain},  // B0 °
    {{{0x49, 0x00}}, kPlain},  // B1 ±
    {{{0x58, 0x00}}, kPlain},  // B2 ²
    {{{0x59, 0x00}}, kPlain},  // B3 ³
    {{{0x4A, 0x00}}, kPlain},  // B4 ´
    {{{0x4B, 0x00}}, kPlain},  // B5 µ
    {{{0x4C, 0x00}}, kPlain},  // B6 ¶
    {{{0x4D, 0x00}}, kPlain},  // B7 ·
    {{{0x4E, 0x00}}, kPlain},  // B8 ¸
    {{{0x57, 0x00}}, kPlain},  // B9 ¹
    {{{0x4F, 0x00}}, kPlain},  // BA º
    {{{0x13, 0x00}}, kPlain},  // BB »
    {{{0x50, 0x00}}, kPlain},  // BC ¼
    {{{0x51, 0x00}}, kPlain},  // BD ½
    {{{0x52, 0x00}}, kPlain},  // BE ¾
    {{{0x53, 0x00}}, kPlain},  // BF ¿
    {{{0x60, 0x00}}, kGrave},  // C0 À
    {{{0x60, 0x00}}, kAcute},  // C1 Á
    {{{0x60, 0x00}}, kCircumflex},  // C2 Â
    {{{0x60, 0x00}}, kTilde},  // C3 Ã
    {{{0x60, 0x00}}, kDiaeresis},  // C4 Ä
    {{{0x60, 0x00}}, kRing},  // C5 Å
    {{{0x60, 0x66}}, kTwoBases},  // C6 Æ
    {{{0x62, 0x00}}, kCedilla},  // C7 Ç
    {{{0x66, 0x00}}, kGrave},  // C8 È
    {{{0x66, 0x00}}, kAcute},  // C9 É
    {{{0x66, 0x00}}, kCircumflex},  // CA Ê
    {{{0x66, 0x00}}, kDiaeresis},  // CB Ë
    {{{0x6A, 0x00}}, kGrave},  // CC Ì
    {{{0x6A, 0x00}}, kAcute},  // CD Í
    {{{0x6A, 0x00}}, kCircumflex},  // CE Î
    {{{0x6A, 0x00}}, kDiaeresis},  // CF Ï
    {{{0x65, 0x00}}, kPlain},  // D0 Ð
    {{{0x70, 0x00}}, kTilde},  // D1 Ñ
    {{{0x72, 0x00}}, kGrave},  // D2 Ò
    {{{0x72, 0x00}}, kAcute},  // D3 Ó
    {{{0x72, 0x00}}, kCircumflex},  // D4 Ô
    {{{0x72, 0x00}}, kTilde},  // D5 Õ
    {{{0x72, 0x00}}, kDiaeresis},  // D6 Ö
    {{{0x54, 0x00}}, kPlain},  // D7 ×
    {{{0x81, 0x00}}, kPlain},  // D8 Ø
    {{{0x78, 0x00}}, kGrave},  // D9 Ù
    {{{0x78, 0x00}}, kAcute},  // DA Ú
    {{{0x78, 0x00}}, kCircumflex},  // DB Û
    {{{0x78, 0x00}}, kDiaeresis},  // DC Ü
    {{{0x7D, 0x00}}, kAcute},  // DD Ý
    {{{0x7F, 0x00}}, kPlain},  // DE Þ
    {{{0x76, 0x76}}, kTwoBases},  // DF ß
    {{{0x60, 0x00}}, kGrave},  // E0 à
    {{{0x60, 0x00}}, kAcute},  // E1 á
    {{{0x60, 0x00}}, kCircumflex},  // E2 â
    {{{0x60, 0x00}}, kTilde},  // E3 ã
    {{{0x60, 0x00}}, kDiaeresis},  // E4 ä
    {{{0x60, 0x00}}, kRing},  // E5 å
    {{{0x60, 0x66}}, kTwoBases},  // E6 æ
    {{{0x62, 0x00}}, kCedilla},  // E7 ç
    {{{0x66, 0x00}}, kGrave},  // E8 è
    {{{0x66, 0x00}}, kAcute},  // E9 é
    {{{0x66, 0x00}}, kCircumflex},  // EA ê
    {{{0x66, 0x00}}, kDiaeresis},  // EB ë
    {{{0x6A, 0x00}}, kGrave},  // EC ì
    {{{0x6A, 0x00}}, kAcute},  // ED í
    {{{0x6A, 0x00}}, kCircumflex},  // EE î
    {{{0x6A, 0x00}}, kDiaeresis},  // EF ï
    {{{0x65, 0x00}}, kPlain},  // F0 ð
    {{{0x70, 0x00}}, kTilde},  // F1 ñ
    {{{0x72, 0x00}}, kGrave},  // F2 ò
    {{{0x72, 0x00}}, kAcute},  // F3 ó
    {{{0x72, 0x00}}, kCircumflex},  // F4 ô
    {{{0x72, 0x00}}, kTilde},  // F5 õ
    {{{0x72, 0x00}}, kDiaeresis},  // F6 ö
    {{{0x55, 0x00}}, kPlain},  // F7 ÷
    {{{0x81, 0x00}}, kPlain},  // F8 ø
    {{{0x78, 0x00}}, kGrave},  // F9 ù
    {{{0x78, 0x00}}, kAcute},  // FA ú
    {{{0x78, 0x00}}, kCircumflex},  // FB û
    {{{0x78, 0x00}}, kDiaeresis},  // FC ü
    {{{0x7D, 0x00}}, kAcute},  // FD ý
    {{{0x7F, 0x00}}, kPlain},  // FE þ
    {{{0x7D, 0x00}}, kDiaeresis},  // FF ÿ
}};
// clang-format on

}  // namespace

const std::array<GeneralCharCode, 256>& generalCharCodes() {
  return kCodes;
}

}  // namespace orbelind::jet
