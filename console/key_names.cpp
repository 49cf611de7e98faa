/*
 * Translates between 16-bit key codes, bracketed key names and character bytes by means of
 * constant tables. Codes and names are tied by position alone: an index found in the code table is
 * split into a group and a key, which select a prefix and a name. Reordering one table misnames
 * keys unless the others follow.
 */
#include "console/key_names.h"

namespace marlin {

const std::array<KeyCode, kKeyNameCount> kKeyNameCodes = {
    // plain
    0x011B, 0x1C0D, 0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00, 0x4000, 0x4100, 0x4200, 0x4300, 0x4400,
    0x4700, 0x4F00, 0x4800, 0x5000, 0x4900, 0x5100, 0x4B00, 0x4D00, 0x0E08,
    // [Ctrl]
    0x011B, 0x1C0A, 0x5E00, 0x5F00, 0x6000, 0x6100, 0x6200, 0x6300, 0x6400, 0x6500, 0x6600, 0x6700,
    0x7700, 0x7500, 0x4800, 0x5000, 0x8400, 0x7600, 0x7300, 0x7400, 0x0E7F,
    // [Alt]
    0x011B, 0x1C0D, 0x6800, 0x6900, 0x6A00, 0x6B00, 0x6C00, 0x6D00, 0x6E00, 0x6F00, 0x7000, 0x7100,
    0x4700, 0x4F00, 0x4800, 0x5000, 0x4900, 0x5100, 0x4B00, 0x4D00, 0x0E08,
    // [Shift]: F1..F10 only
    0x5400, 0x5500, 0x5600, 0x5700, 0x5800, 0x5900, 0x5A00, 0x5B00, 0x5C00, 0x5D00,
};

const std::array<std::string_view, kKeyNameGroup> kKeyNames = {
    "[ESC]", "[Enter]", "[F1]", "[F2]", "[F3]", "[F4]", "[F5]", "[F6]", "[F7]", "[F8]", "[F9]",
    "[F10]", "[Home]", "[End]", "[Up]", "[Down]", "[PgUp]", "[PgDn]", "[Left]", "[Right]", "[Bksp]",
};

const std::array<std::string_view, 4> kKeyGroupPrefixes = {"", "[Ctrl]", "[Alt]", "[Shift]"};

// Scans from the front, so 0x4800, held at indexes 14, 35 and 56, gives 14 and is named [Up].
std::optional<int> key_name_index(KeyCode code) {
  for (int i = 0; i < kKeyNameCount; ++i)
    if (kKeyNameCodes[i] == code) return i;
  return std::nullopt;
}

std::string key_name_of_entry(int index) {
  if (index < 0 || index >= kKeyNameCount) return {};
  // Entry 63 gives group 3, key 0; the step of 2 below makes it key 2, so the name is [Shift][F1].
  int group = index / kKeyNameGroup;
  int key = index % kKeyNameGroup;
  if (group == 3) key += 2;  // the Shift group starts at [F1]
  return std::string(kKeyGroupPrefixes[group]) + std::string(kKeyNames[key]);
}

std::string key_name(KeyCode code) {
  const std::optional<int> entry = key_name_index(code);
  return entry ? key_name_of_entry(*entry) : std::string();
}

// Character 10 becomes Ctrl-Enter and only 13 becomes Enter; 'A' stays 0x0041.
KeyCode key_code_of_character(uint8_t c) {
  switch (c) {
    case 8: return keys::kBackspace;
    case 9: return keys::kTab;
    case 10: return keys::kCtrlEnter;
    case 13: return keys::kEnter;
    case 27: return keys::kEsc;
    case 32: return keys::kSpace;
    case 127: return keys::kCtrlBackspace;
    default: return c;
  }
}

}  // namespace marlin
