#pragma once
// The scrambled form of stored passwords (the owner password in the catalog
// header, the read and modify passwords of a table, the user ids of the
// grants table, the password texts of the compiled application).
//
// Each of the 8 bytes is scrambled on its own with the key word of its
// position. Readable from stored: x = s XOR key; c = x - 32 when x - 32 lies
// in 64..95, else c = x + 32. Scrambling is the inverse. Only the low byte of
// a key word meets a stored byte.
//
// The mapping is not one to one: a character in 128..159 scrambles to the
// same byte as the character 64 below it, so it never comes back from the
// stored form. Comparisons therefore pass what the user typed through
// scrambling and back (normalise_password) before they compare.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace marlin {

using PasswordKey = std::array<uint16_t, 8>;

// The key table of this system, for databases written with it. Every program
// that reads or writes a database must use the same table; another one is
// given with MARLIN_PASSWORD_KEY (see password_key_from_text).
inline constexpr PasswordKey kDefaultPasswordKey = {0x5A3C, 0x1F72, 0x66A9, 0x0B4E,
                                                    0x7D15, 0x38C2, 0x4987, 0x22E0};

inline constexpr size_t kPasswordBytes = 8;

// Eight 16-bit words in hexadecimal (an optional 0x each), separated by
// commas, blanks allowed around them. Nothing when the text is not that.
std::optional<PasswordKey> password_key_from_text(std::string_view text);

// The key table a run uses: MARLIN_PASSWORD_KEY when it is set, else the
// default; nothing when the variable is set but is not a key table.
std::optional<PasswordKey> password_key_of_environment();

uint8_t scramble_password_byte(uint8_t c, size_t position, const PasswordKey& key);
uint8_t unscramble_password_byte(uint8_t s, size_t position, const PasswordKey& key);

// The readable form of a stored field: every byte unscrambled (at most 8),
// trailing blanks removed.
std::string unscramble_password(std::span<const uint8_t> stored, const PasswordKey& key);
// The stored form of a text: its first 8 characters, blank-padded to 8.
std::array<uint8_t, kPasswordBytes> scramble_password(std::string_view text, const PasswordKey& key);
// The text as it reads back after being stored: what a comparison with a
// stored password must use for the typed side.
std::string normalise_password(std::string_view text, const PasswordKey& key);

}  // namespace marlin
