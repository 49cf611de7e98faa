#pragma once
// The tokens of condition and expression text.
//
// A token is a run of characters up to a separator (blank, tab, the settings'
// delimiter) or an operator character; quoted texts (the settings' quote
// character, doubled inside for itself), "(", ")" and the comparison
// characters are tokens of their own. Inside an arithmetic expression the
// arithmetic characters are operator characters too; outside one they belong
// to words, so that dates, times, signs and amounts stay whole. A star
// directly followed by "(" opens a comment that runs to the matching ")" and
// counts as blank space.
#include <cstdint>
#include <span>
#include <string>

#include "values/settings.h"

namespace marlin {

enum class TokenKind : uint8_t {
  kEnd,
  kWord,     // text holds the characters
  kQuoted,   // text holds the characters between the quotes
  kSymbol,   // text holds "(", ")", "=", "<>", "<", ">", "<=", ">=", "+", "-", "*", "/", "**", "%", "&"
  kBroken,   // an unterminated quote or comment
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;
  bool glued = false;  // no separator between this token and the one before
  bool is(std::string_view symbol) const { return kind == TokenKind::kSymbol && text == symbol; }
};

class ConditionScanner {
 public:
  ConditionScanner(std::span<const uint8_t> text, const Settings& settings) : text_(text), settings_(settings) {}

  // The next token; `arithmetic` makes + - * / % & and ** operators.
  Token next(bool arithmetic);
  Token peek(bool arithmetic) {
    size_t at = pos_;
    Token t = next(arithmetic);
    pos_ = at;
    return t;
  }
  size_t position() const { return pos_; }
  void seek(size_t at) { pos_ = at; }

 private:
  bool is_separator(uint8_t c) const { return c == ' ' || c == '\t' || c == settings_.delimiter_char; }
  static bool is_comparison(uint8_t c) { return c == '=' || c == '<' || c == '>'; }
  static bool is_arithmetic(uint8_t c) {
    return c == '+' || c == '-' || c == '*' || c == '/' || c == '%' || c == '&';
  }
  // Skips separators and comments; false for a comment without its ")".
  bool skip_blank();

  std::span<const uint8_t> text_;
  const Settings& settings_;
  size_t pos_ = 0;
};

}  // namespace marlin
