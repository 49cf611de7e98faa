#pragma once
// KeyCodes and their names.
//
// A KeyCode is 16 bits: for keys DOS delivers as a zero byte and a scan code
// (function, cursor, Alt and Ctrl keys) it is scan code * 256; seven ordinary
// characters carry their BIOS scan code in the high byte (Backspace, Tab,
// Ctrl-Enter, Enter, Esc, Space, Ctrl-Backspace); every other character c is
// c itself. A pending Ctrl-Break reads as Esc.
//
// The key-name table holds 73 codes in four groups (plain, [Ctrl], [Alt]:
// 21 each; [Shift]: the ten function keys). A lookup takes the first match in
// table order, so a code that repeats in a later group gets the plain name.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marlin {

using KeyCode = uint16_t;

namespace keys {
inline constexpr KeyCode kEsc = 0x011B;
inline constexpr KeyCode kEnter = 0x1C0D;
inline constexpr KeyCode kCtrlEnter = 0x1C0A;
inline constexpr KeyCode kBackspace = 0x0E08;
inline constexpr KeyCode kCtrlBackspace = 0x0E7F;
inline constexpr KeyCode kTab = 0x0F09;
inline constexpr KeyCode kShiftTab = 0x0F00;
inline constexpr KeyCode kSpace = 0x3920;
inline constexpr KeyCode kIns = 0x5200;
inline constexpr KeyCode kDel = 0x5300;
inline constexpr KeyCode kHome = 0x4700;
inline constexpr KeyCode kEnd = 0x4F00;
inline constexpr KeyCode kUp = 0x4800;
inline constexpr KeyCode kDown = 0x5000;
inline constexpr KeyCode kPgUp = 0x4900;
inline constexpr KeyCode kPgDn = 0x5100;
inline constexpr KeyCode kLeft = 0x4B00;
inline constexpr KeyCode kRight = 0x4D00;
inline constexpr KeyCode kCtrlLeft = 0x7300;
inline constexpr KeyCode kCtrlRight = 0x7400;
inline constexpr KeyCode kF1 = 0x3B00;   // F1..F10: 0x3B00 .. 0x4400
inline constexpr KeyCode kCtrlS = 0x0013;
inline constexpr KeyCode f(int n) { return KeyCode((0x3A + n) << 8); }  // n = 1..10
}  // namespace keys

inline constexpr int kKeyNameCount = 73;
inline constexpr int kKeyNameGroup = 21;
// The 73 codes in group order: plain, [Ctrl], [Alt], then the ten [Shift] codes.
extern const std::array<KeyCode, kKeyNameCount> kKeyNameCodes;
// The 21 key names; group g entry i names key i ([Shift] entry k names key k + 2).
extern const std::array<std::string_view, kKeyNameGroup> kKeyNames;
extern const std::array<std::string_view, 4> kKeyGroupPrefixes;  // "", "[Ctrl]", "[Alt]", "[Shift]"

// The index of the first table entry with this code, if any.
std::optional<int> key_name_index(KeyCode code);
// The name of entry i: group prefix and key name ("[Ctrl][F1]").
std::string key_name_of_entry(int index);
// The name of the key, or "" when the table does not hold it.
std::string key_name(KeyCode code);

// The KeyCode of a character as the console reads it: the seven translated
// characters get their scan code, everything else is the character itself.
KeyCode key_code_of_character(uint8_t c);

}  // namespace marlin
