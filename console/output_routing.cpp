/*
 * Applies a request for one or two output targets to the console's screen, printer and file
 * switches. route() clears the previous routing, then classifies and applies each name in turn, so
 * the second target adds to the first. A file that cannot be opened ends as a pending error, not
 * as a return value.
 */
#include "console/output_routing.h"

#include <array>

#include "core/control_flow.h"
#include "core/messages.h"
#include "values/character_case.h"

namespace marlin {

namespace {

// The order must match OutputTarget, because index k is returned as k + 1: PRINTER at 2 gives
// kPrinter, 3.
constexpr std::array<std::string_view, 4> kTargetKeywords = {"SCREEN", "TERMINAL", "PRINTER", "BOTH"};
constexpr size_t kShortestKeyword = 3;

std::string upper_target_name(std::string_view name) {
  return fold_ascii_upper(name.substr(0, kOutputFileNameLength));
}

}  // namespace

OutputTarget classify_output_target(std::string_view upper_name) {
  // SC is too short and SCREENS is no prefix of a keyword, so both are file names; SCR is the
  // screen.
  if (upper_name.size() >= kShortestKeyword) {
    for (size_t k = 0; k < kTargetKeywords.size(); ++k) {
      if (kTargetKeywords[k].starts_with(upper_name)) return OutputTarget(int(k) + 1);
    }
  }
  return OutputTarget::kFile;
}

bool is_nul_file_name(std::string_view name) {
  // NUL, five blanks and an X still count as NUL, since the X is the ninth character.
  name = name.substr(0, 8);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return upper_target_name(name) == "NUL";
}

void OutputRouting::route(std::string_view first, std::optional<std::string_view> second) {
  file_.close();
  con_.state().to_screen = 0;
  con_.state().to_printer = 0;

  const std::string first_name = upper_target_name(first);
  const OutputTarget first_target = classify_output_target(first_name);
  apply(first_target, first_name);
  if (!second) return;
  const std::string second_name = upper_target_name(*second);
  const OutputTarget second_target = classify_output_target(second_name);
  // NUL is classified as a file too, so a file name after it is ignored.
  if (first_target == OutputTarget::kFile && second_target == OutputTarget::kFile) return;
  apply(second_target, second_name);
}

void OutputRouting::apply(OutputTarget target, const std::string& name) {
  ConsoleState& st = con_.state();
  switch (target) {
    case OutputTarget::kScreen:
    case OutputTarget::kTerminal:
      st.to_screen = 1;
      return;
    case OutputTarget::kPrinter:
      st.to_printer = 1;
      return;
    case OutputTarget::kBoth:
      st.to_screen = 1;
      st.to_printer = 1;
      return;
    case OutputTarget::kFile:
      break;
  }
  if (is_nul_file_name(name)) return;
  st.to_file = 1;
  if (file_.open(name)) return;
  // The open itself would report 31; the routing's own 2004 replaces it at
  // once, so only 2004 is set.
  st.to_file = 0;
  // When PRINTER was applied before the failing file, the screen stays off.
  if (!st.to_printer) st.to_screen = 1;
  messages_.set_message_parameter(name, 0);
  control_.set_pending_error(kErrorOutputFileNotMade);
}

}  // namespace marlin
