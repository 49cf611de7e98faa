/*
 * Builds both case maps at compile time, with an entry for all 256 byte values, so a lookup is one
 * array read that needs no range test. The ASCII rule fills the maps first, and the accented
 * tables then overwrite bytes 129 to 165.
 */
#include "values/character_case.h"

#include <array>

namespace marlin {
namespace {

constexpr uint8_t kFirstAccented = 129;
constexpr uint8_t kLastAccented = 165;
constexpr int kAccentedCount = kLastAccented - kFirstAccented + 1;

// Index 0 is byte 129.
constexpr std::array<uint8_t, kAccentedCount> kAccentedUpper = {
    154, 69, 65, 142, 65, 143, 67, 69, 69, 69, 73, 73, 73, 142, 143, 144, 146, 146, 79,
    153, 79, 85, 85, 89, 153, 154, 155, 156, 157, 158, 159, 65, 73, 79, 85, 165, 165};
// Indexed the same way: byte 142 is index 13 and gives 132, which goes back to 142. Not every byte
// returns: 131 goes up to 65, which comes down to 97.
constexpr std::array<uint8_t, kAccentedCount> kAccentedLower = {
    129, 130, 131, 132, 131, 134, 67, 130, 137, 137, 139, 139, 141, 132, 134, 144, 145, 145, 147,
    148, 147, 150, 150, 89, 148, 129, 155, 156, 157, 158, 159, 65, 141, 79, 85, 164, 164};

struct CaseTables {
  std::array<uint8_t, 256> upper{};
  std::array<uint8_t, 256> lower{};
};

constexpr CaseTables build_tables() {
  CaseTables t;
  for (int c = 0; c < 256; ++c) {
    uint8_t b = uint8_t(c);
    t.upper[c] = fold_ascii_upper(b);
    t.lower[c] = (b >= 'A' && b <= 'Z') ? uint8_t(b + 32) : b;
  }
  for (int i = 0; i < kAccentedCount; ++i) {
    t.upper[kFirstAccented + i] = kAccentedUpper[i];
    t.lower[kFirstAccented + i] = kAccentedLower[i];
  }
  t.lower[255] = ' ';
  return t;
}

constexpr CaseTables kTables = build_tables();

}  // namespace

uint8_t pc_upper(uint8_t c) { return kTables.upper[c]; }
uint8_t pc_lower(uint8_t c) { return kTables.lower[c]; }

}  // namespace marlin
