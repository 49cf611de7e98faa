#pragma once
// A view's own condition as VIEWWHER stores it: a token list in a NOTE.
//
//   0       word     n, the number of tokens
//   2       word     t, the size of the text area in 4-byte units
//   4       n words  per token, the 1-based 4-byte unit where its text starts
//   4 + 2n  n words  per token, the length of its text in bytes
//   4 + 4n  4t bytes the text area
//
// The condition text is the tokens in order, each followed by one blank. A
// token holding a blank is quoted with the settings' quote character (the
// one the condition compiler reads), an embedded quote doubled, unless it is
// a parenthesised expression. Lists with n + 4t above kMaxWhere are refused,
// as is any token that does not lie inside the text area.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace marlin {

inline constexpr uint32_t kMaxWhere = 3000;

std::optional<std::string> rebuild_condition_text(std::span<const uint8_t> token_list, uint8_t quote);

// The token list of the given tokens (what a writer stores).
std::vector<uint8_t> make_token_list(const std::vector<std::string>& tokens);

}  // namespace marlin
