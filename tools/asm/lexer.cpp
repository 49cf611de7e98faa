/*
 * Splits source text into tokens for the parser in a single pass from left to right. Line ends
 * become tokens of their own, while blanks and comments are dropped and leave at most a mark on
 * the next token that space came before it. The first character selects the kind of token, and
 * helpers then consume the rest and move the shared position. The first error throws with the
 * current line, so no partial list is returned.
 */
#include "tools/asm/lexer.h"

#include <cctype>

namespace marlin::assembler {
namespace {

bool word_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }
// Digits and the dollar sign may continue a word but not start one: A$1 is one word, while $A is
// an unexpected character.
bool word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Lexer {
 public:
  Lexer(const std::string& s, const std::string& file) : s_(s), file_(file) {}

  std::vector<Token> run() {
    std::vector<Token> out;
    bool spaced = true;
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '\n') {
        // The token is made before the line count goes up, so it carries the number of the line it
        // ends.
        out.push_back(make(TokenKind::Newline, "\n", spaced));
        ++line_;
        ++i_;
        spaced = true;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
        ++i_;
        spaced = true;
        continue;
      }
      if (c == ';') {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
        continue;
      }
      if (c == '"') {
        ++i_;
        out.push_back(make(TokenKind::String, read_string('"'), spaced));
      } else if (c == '\'') {
        ++i_;
        std::string ch = read_string('\'');
        // The size is tested after escapes are decoded, so '\x41' counts as one character and
        // yields 65.
        if (ch.size() != 1) fail("a character literal holds exactly one character");
        Token t = make(TokenKind::Number, ch, spaced);
        // Going through unsigned char keeps bytes from 0x80 up in the range 128 to 255 instead of
        // negative.
        t.number = static_cast<unsigned char>(ch[0]);
        out.push_back(t);
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        out.push_back(read_number(spaced));
      } else if (word_start(c)) {
        size_t b = i_;
        while (i_ < s_.size() && word_char(s_[i_])) ++i_;
        out.push_back(make(TokenKind::Word, s_.substr(b, i_ - b), spaced));
      } else if (std::string_view("{}[](),+-:").find(c) != std::string_view::npos) {
        // Signs are separate tokens, so -5 arrives as a minus and the number 5.
        ++i_;
        out.push_back(make(TokenKind::Punct, std::string(1, c), spaced));
      } else {
        fail(std::string("unexpected character '") + c + "'");
      }
      spaced = false;
    }
    // The last line gets its line end even if the source lacks one; a source that does end in a
    // newline yields two in a row.
    out.push_back(make(TokenKind::Newline, "\n", true));
    out.push_back(make(TokenKind::End, "", true));
    return out;
  }

 private:
  [[noreturn]] void fail(const std::string& what) { throw SourceError(file_, line_, what); }

  Token make(TokenKind k, std::string text, bool spaced) {
    Token t;
    t.kind = k;
    t.text = std::move(text);
    t.line = line_;
    t.spaced = spaced;
    return t;
  }

  // Starts just past the opening quote and consumes the closing one. The other kind of quote needs
  // no escape inside the text.
  std::string read_string(char quote) {
    std::string out;
    while (true) {
      if (i_ >= s_.size() || s_[i_] == '\n') fail("the text is not closed on its line");
      char c = s_[i_++];
      if (c == quote) return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) fail("the text is not closed on its line");
      char e = s_[i_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '0': out += '\0'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case '\'': out += '\''; break;
        case 'x': {
          // Both digits are bounds-checked before either is used, so a text cut off after \x fails
          // cleanly instead of reading past the end.
          int h = i_ < s_.size() ? hex_digit(s_[i_]) : -1;
          int l = i_ + 1 < s_.size() ? hex_digit(s_[i_ + 1]) : -1;
          if (h < 0 || l < 0) fail("\\x needs two hexadecimal digits");
          out += char(h * 16 + l);
          i_ += 2;
          break;
        }
        default: fail(std::string("unknown escape \\") + e);
      }
    }
  }

  Token read_number(bool spaced) {
    size_t b = i_;
    if (s_[i_] == '0' && i_ + 1 < s_.size() && (s_[i_ + 1] == 'x' || s_[i_ + 1] == 'X')) {
      i_ += 2;
      uint64_t v = 0;
      size_t digits = 0;
      while (i_ < s_.size() && hex_digit(s_[i_]) >= 0) {
        v = v * 16 + uint64_t(hex_digit(s_[i_++]));
        // Sixteen digits fill 64 bits exactly; leading zeros count towards the limit.
        if (++digits > 16) fail("number too large");
      }
      if (digits == 0) fail("0x needs hexadecimal digits");
      if (i_ < s_.size() && word_char(s_[i_])) fail("malformed number");
      Token t = make(TokenKind::Number, s_.substr(b, i_ - b), spaced);
      // Values with the top bit set turn negative here: sixteen F digits give -1.
      t.number = int64_t(v);
      return t;
    }
    bool is_float = false;
    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
    // A dot is taken only with a digit after it, so 1. stops at the dot and is then rejected as
    // malformed.
    if (i_ + 1 < s_.size() && s_[i_] == '.' && std::isdigit(static_cast<unsigned char>(s_[i_ + 1]))) {
      is_float = true;
      ++i_;
      while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      // The position moves only once an exponent digit is found. In 1e+ it stays on the e, which
      // the word_char test below rejects.
      size_t j = i_ + 1;
      if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
      if (j < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j]))) {
        is_float = true;
        i_ = j;
        while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
      }
    }
    if (i_ < s_.size() && word_char(s_[i_])) fail("malformed number");
    std::string text = s_.substr(b, i_ - b);
    Token t = make(is_float ? TokenKind::Float : TokenKind::Number, text, spaced);
    if (!is_float) {
      // Any 18-digit value fits in a signed 64-bit integer, so stoll cannot overflow. A float
      // keeps only its text, with no value put in number.
      if (text.size() > 18) fail("number too large");
      t.number = std::stoll(text);
    }
    return t;
  }

  const std::string& s_;
  const std::string& file_;
  size_t i_ = 0;
  int line_ = 1;
};

}  // namespace

std::vector<Token> tokenize(const std::string& source, const std::string& file) {
  return Lexer(source, file).run();
}

}  // namespace marlin::assembler
