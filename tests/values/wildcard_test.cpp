/*
 * Pins down which texts wildcard_match accepts for a pattern, under the default rules and under
 * changed ones. Each test hands string literals to one helper, which turns them into bytes and
 * passes the rules along. No state is shared, so the tests can run in any order.
 */
#include "values/wildcard.h"

#include <gtest/gtest.h>

#include <string_view>

namespace marlin {
namespace {

bool match(std::string_view text, std::string_view pattern, WildcardRules rules = {}) {
  auto bytes = [](std::string_view s) { return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
  return wildcard_match(bytes(text), bytes(pattern), rules);
}

TEST(Wildcard, TableOfPatterns) {
  struct Case { const char* text; const char* pattern; bool matches; };
  // '*' stands for any run, even an empty one, and '?' for exactly one character: "A*?" takes
  // "ABC" but not "A". "{" and "[" differ by 0x20, just as 'a' and 'A' do, so folding must check
  // the a-z range first.
  const Case cases[] = {
      {"", "", true},          {"A", "", false},         {"", "*", true},          {"", "A", false},
      {"JOHNSON", "J*N", true}, {"JOHNSON", "J?HN", false}, {"JOHN", "J?HN", true},  {"JOHNSON", "J*", true},
      {"AJ", "J*", false},     {"ANYTHING", "***", true}, {"abc", "ABC", true},    {"ABCDEF", "*CD*", true},
      {"ABCDEF", "*DC*", false}, {"XAB", "*AB", true},    {"XABY", "*AB", false},  {"AB", "A*B", true},
      {"A", "A*B", false},     {"ABAB", "*AB*AB", true},  {"ABXAB", "AB*AB", true}, {"ABAB", "AB*AB", true},
      {"ABA", "AB*AB", false}, {"ABC", "A*?", true},      {"A", "A*?", false},     {"HELLO", "H*L*O", true},
      {"ABC", "AB", false},    {"AB", "ABC", false},      {"ABD", "ABC", false},   {"AXC", "A?C", true},
      // no wildcard at all: the characters decide, a-z folded, nothing else
      {"paris", "PARIS", true}, {"PARIS", "PARIX", false}, {"PARIS ", "PARIS", false}, {"\x82", "\x90", false},
      {"{", "[", false},
      // a text that is its pattern, wildcards and all
      {"A*B", "A*B", true},    {"?", "?", true},          {"**", "**", true},      {"a*?b", "a*?b", true},
  };
  for (const Case& c : cases) EXPECT_EQ(match(c.text, c.pattern), c.matches) << c.text << " / " << c.pattern;
}

TEST(Wildcard, CaseSensitiveAndOtherWildcardCharacters) {
  WildcardRules exact;
  exact.case_sensitive = true;
  EXPECT_FALSE(match("abc", "ABC", exact));
  EXPECT_TRUE(match("abc", "a?c", exact));
  WildcardRules percent{'%', '_', false};
  EXPECT_TRUE(match("JOHNSON", "J%N", percent));
  EXPECT_FALSE(match("J*N", "JOHN", percent));
  EXPECT_TRUE(match("J*N", "J*N", percent));  // '*' is an ordinary character here
}

TEST(Wildcard, SegmentsBeyondTheSixtyFourthAreIgnored) {
  std::string pattern;
  // Gives 64 segments "A", one for each 'A' of the text. The text has no 'Z', so consulting the
  // last segment would turn the match into a failure.
  for (int i = 0; i < 64; ++i) pattern += "A*";
  pattern += "Z";  // the 65th segment: never consulted
  EXPECT_TRUE(match(std::string(64, 'A'), pattern));
}

}  // namespace
}  // namespace marlin
