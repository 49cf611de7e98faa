#pragma once
// One-line reasons for standard error, made safe to show: they quote file
// names, typed text and bytes of input files, which must never drive the
// user's terminal (an escape sequence that clears it or sets its title, a
// carriage return that splits the line). Every program writes its reasons
// through this.
#include <string>
#include <string_view>

namespace marlin {

// `text` with every control character shown as \xHH: the bytes 0x00 to 0x1F
// and 0x7F, the C1 controls U+0080 to U+009F written in UTF-8, and every
// byte that is not part of a well-formed UTF-8 sequence (a lone 0x9B is CSI
// to a terminal that reads bytes). Backslashes stay as they are: DOS paths
// are full of them.
std::string escape_control_bytes(std::string_view text);

// Every line of `lines` escaped, each line end kept: for a block of reasons
// written at once.
std::string escape_control_bytes_by_line(std::string_view lines);

}  // namespace marlin
