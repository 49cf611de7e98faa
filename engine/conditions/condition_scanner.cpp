/*
 * Cuts condition text into tokens from one forward position. Each call to `next` passes blanks and
 * comments, then picks a branch by the first character left; a word is what no other branch
 * claimed. Peeking runs `next` and puts the position back, so the same text can be scanned again
 * with another `arithmetic` value. An unterminated quote or comment gives kBroken, the end of the
 * text the default kEnd.
 */
#include "engine/conditions/condition_scanner.h"

namespace marlin {

bool ConditionScanner::skip_blank() {
  for (;;) {
    while (pos_ < text_.size() && is_separator(text_[pos_])) ++pos_;
    if (pos_ + 1 < text_.size() && text_[pos_] == '*' && text_[pos_ + 1] == '(') {
      // The scan starts on the "(" itself, so for `*(a(b)c)` the depth runs 1, 2, 1, 0 and stops
      // at the last ")".
      int depth = 0;
      size_t p = pos_ + 1;
      for (; p < text_.size(); ++p) {
        if (text_[p] == '(') ++depth;
        if (text_[p] == ')' && --depth == 0) break;
      }
      if (p >= text_.size()) return false;
      pos_ = p + 1;
      continue;
    }
    return true;
  }
}

Token ConditionScanner::next(bool arithmetic) {
  Token t;
  size_t before = pos_;
  if (!skip_blank()) {
    t.kind = TokenKind::kBroken;
    return t;
  }
  // A skipped comment moves the position as well, so it separates tokens just as a blank does.
  t.glued = pos_ == before;
  if (pos_ >= text_.size()) return t;
  const uint8_t c = text_[pos_];
  const uint8_t quote = settings_.quote_char;

  if (c == quote) {
    ++pos_;
    for (;;) {
      if (pos_ >= text_.size()) {
        t.kind = TokenKind::kBroken;
        return t;
      }
      if (text_[pos_] == quote) {
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == quote) {
          t.text.push_back(char(quote));
          pos_ += 2;
          continue;
        }
        ++pos_;
        break;
      }
      t.text.push_back(char(text_[pos_++]));
    }
    t.kind = TokenKind::kQuoted;
    return t;
  }
  if (c == '(' || c == ')') {
    t.kind = TokenKind::kSymbol;
    t.text.assign(1, char(c));
    ++pos_;
    return t;
  }
  if (is_comparison(c)) {
    t.kind = TokenKind::kSymbol;
    t.text.assign(1, char(c));
    ++pos_;
    if (pos_ < text_.size()) {
      uint8_t d = text_[pos_];
      if ((c == '<' && (d == '>' || d == '=')) || (c == '>' && d == '=')) {
        t.text.push_back(char(d));
        ++pos_;
      }
    }
    return t;
  }
  if (arithmetic && is_arithmetic(c)) {
    t.kind = TokenKind::kSymbol;
    t.text.assign(1, char(c));
    ++pos_;
    if (c == '*' && pos_ < text_.size() && text_[pos_] == '*') {
      t.text.push_back('*');
      ++pos_;
    }
    return t;
  }
  t.kind = TokenKind::kWord;
  while (pos_ < text_.size()) {
    uint8_t d = text_[pos_];
    if (is_separator(d) || d == quote || d == '(' || d == ')' || is_comparison(d)) break;
    if (arithmetic && is_arithmetic(d)) break;
    t.text.push_back(char(d));
    ++pos_;
  }
  return t;
}

}  // namespace marlin
