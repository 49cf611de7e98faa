#pragma once
// The text form of a message file, and the building and listing of .MSG
// files from and into it.
//
// Source text, one item per line:
//   # ...               a comment; blank lines are ignored too
//   NUMBER TEXT         the text of message NUMBER (signed decimal; it must be
//                       in the message index), at most 79 characters
//   + TEXT              a second line for the message just above: stored in
//                       the record after it, written without parameters
// TEXT is everything after the single blank that follows NUMBER or "+";
// "$1" to "$8" are the parameters. The text is UTF-8 and is stored in the PC
// character set.
//
// A second line takes the record of the next position of the index, so it is
// refused when that position belongs to a message of its own.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace marlin::msg {

struct SourceMessage {
  int16_t number = 0;
  std::string text;          // PC character set
  bool continued = false;
  std::string continuation;  // PC character set
  int line = 0;              // where it stands in the source
};

// Parses the source; throws std::runtime_error with "line N: reason".
std::vector<SourceMessage> parse_message_source(std::string_view source);

// The records of the message file: record 0 is empty, record k holds the text
// of index position k - 1. Throws std::runtime_error on a continuation that
// has no free record.
std::vector<uint8_t> build_message_file(const std::vector<SourceMessage>& messages);

// The source text of a message file: one line per index position whose record
// holds text (the first occurrence of each number), with its second line.
// Building the listing again gives the same records.
std::string list_message_file(const std::vector<uint8_t>& file);

}  // namespace marlin::msg
