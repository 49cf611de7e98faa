#pragma once
// The message index: the list of message numbers compiled into the runtime.
// Position i (from 0) of a number selects record i + 1 of the message file;
// a number that occurs more than once resolves to its first position. The
// list on disk would end with kMessageIndexEnd; here it is a span.
#include <cstdint>
#include <optional>
#include <span>

namespace marlin {

inline constexpr int16_t kMessageIndexEnd = -10000;
inline constexpr int kMessageIndexLength = 177;

// Every number of the index, in order.
std::span<const int16_t> message_index();

// The first position of the number in the index, or nothing.
std::optional<int> message_index_position(int16_t number);

// True when `position` is the first position of the number it holds (its
// record is the one a lookup reads).
bool message_index_position_is_reachable(int position);

}  // namespace marlin
