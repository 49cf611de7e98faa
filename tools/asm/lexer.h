#pragma once
// Tokens of the assembler's source text. The text is read line by line: a
// newline is a token of its own because items end at the end of their line
// (a `{` group may span lines, and `}` may follow an item on the same line).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace marlin::assembler {

// An error in the source: the file, the line and what is wrong.
struct SourceError : std::runtime_error {
  SourceError(const std::string& file, int line, const std::string& what)
      : std::runtime_error(file + ":" + std::to_string(line) + ": " + what), line(line) {}
  int line;
};

enum class TokenKind { Word, Number, Float, String, Punct, Newline, End };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;   // Word: the word; Float: its spelling; String: the bytes; Punct: the character
  int64_t number = 0; // Number (also a character literal 'c')
  int line = 0;
  bool spaced = false;  // whitespace stood right before this token
};

// Splits the whole source; a malformed literal throws SourceError.
std::vector<Token> tokenize(const std::string& source, const std::string& file);

}  // namespace marlin::assembler
