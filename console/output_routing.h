#pragma once
// Output routing: which of the screen, the printer and the output file
// receive what the application writes.
//
// A routing names one or two targets. Each is a keyword (SCREEN, TERMINAL,
// PRINTER, BOTH, abbreviated to no fewer than three letters) or the name of
// a DOS file; NUL names no file at all. Routing first closes the output file
// and switches the screen and the printer off, so whatever the targets do not
// name is off afterwards: "PRINTER" alone prints without showing, "NUL"
// alone shows nothing, a file name alone writes only to the file.
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/output_file.h"

namespace marlin {

class ControlFlow;
class Messages;

enum class OutputTarget : int { kScreen = 1, kTerminal = 2, kPrinter = 3, kBoth = 4, kFile = 5 };

// The target a name (already in upper case) selects: a keyword of which the
// name is a prefix of at least three letters, else a file name.
OutputTarget classify_output_target(std::string_view upper_name);
// NUL in any letter case, judged on the first 8 characters with trailing
// blanks ignored.
bool is_nul_file_name(std::string_view name);

// An output file that cannot be made.
inline constexpr int16_t kErrorOutputFileNotMade = 2004;

class OutputRouting {
 public:
  OutputRouting(Console& console, OutputFile& file, ControlFlow& control, Messages& messages)
      : con_(console), file_(file), control_(control), messages_(messages) {}

  // Routes output to the first target and, when given, the second. Names are
  // taken in upper case and cut to 70 characters. Only one file can be open:
  // when both targets are file names the second is ignored. A file that
  // cannot be made sets ErrorCode 2004 (its name is insert 1) and output
  // falls back to the screen unless the printer is on.
  void route(std::string_view first, std::optional<std::string_view> second);

 private:
  void apply(OutputTarget target, const std::string& name);

  Console& con_;
  OutputFile& file_;
  ControlFlow& control_;
  Messages& messages_;
};

}  // namespace marlin
