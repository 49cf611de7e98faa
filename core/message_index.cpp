/*
 * Translates message numbers into their positions in a fixed table by searching it from the front.
 * Where a number occurs more than once the first position wins, and the reachability test is built
 * on that rule.
 */
#include "core/message_index.h"

#include <array>

namespace marlin {
namespace {

// The nineteen zeros after -20 are unused positions: a lookup of 0 finds the
// first 0, so their records are never read as messages of their own (a
// continuation record may sit there).
constexpr std::array<int16_t, kMessageIndexLength> kIndex = {
    93,    2038,  94,    112,   -19,   -15,   -3,    24,    10,    2047,  8,     9,     2056,  2037,  193,
    196,   380,   197,   -18,   55,    308,   57,    198,   48,    50,    493,   540,   49,    -2,    41,
    -1,    2049,  32,    7,     31,    -5,    19,    2249,  2058,  337,   43,    748,   -10,   247,   68,
    -11,   61,    150,   84,    274,   500,   2061,  2050,  -13,   99,    96,    91,    95,    2033,  98,
    739,   2158,  60,    342,   118,   122,   14,    79,    400,   450,   546,   137,   -999,  147,   639,
    451,   543,   651,   186,   453,   454,   -14,   -16,   2262,  2263,  2086,  2088,  30050, 30052, 30053,
    30054, 30055, 30056, 30057, 30058, 30060, 30061, 81,    -21,   2045,  56,    310,   78,    149,   2153,
    362,   138,   446,   440,   555,   498,   444,   556,   47,    673,   672,   669,   2195,  334,   480,
    44,    485,   486,   2077,  -60,   0,     2180,  2131,  662,   271,   -20,   0,     0,     0,     0,
    0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,
    2177,  2269,  2270,  2065,  2073,  207,   732,   747,   561,   562,   2179,  2004,  2178,  2044,  85,
    20,    30008, -31,   30000, 30001, 30002, 30003, 30004, 30005, 30006, 30007, 398,
};

}  // namespace

// The view refers to constant static data, so it stays valid for the whole run.
std::span<const int16_t> message_index() { return kIndex; }

// Order in the table matters, as the position is the result: 93 gives 0 and 2038 gives 1. A number
// not in the table gives nothing.
std::optional<int> message_index_position(int16_t number) {
  for (int i = 0; i < kMessageIndexLength; ++i)
    if (kIndex[size_t(i)] == number) return i;
  return std::nullopt;
}

bool message_index_position_is_reachable(int position) {
  // Comes first because a negative position would become a huge index in the cast below.
  if (position < 0 || position >= kMessageIndexLength) return false;
  // Looks the number up again and compares positions. Position 131 holds 0, but a lookup of 0
  // stops at 125, so 131 is not reachable while 125 is.
  return message_index_position(kIndex[size_t(position)]) == position;
}

}  // namespace marlin
