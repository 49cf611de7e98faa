// marlin-msg: builds a message file (.MSG) from its text form, and lists one.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "base/reason_text.h"
#include "base/version.h"
#include "platform/file_size_limit.h"
#include "tools/common/files.h"
#include "tools/common/safe_output.h"
#include "tools/msg/message_source.h"

namespace {

// The source form described here is also set out in message_source.h, so a change to the format
// has to reach both.
const char kHelp[] =
    "usage: marlin-msg build SOURCE [-o FILE.MSG]\n"
    "       marlin-msg list FILE.MSG\n"
    "       marlin-msg --version\n"
    "build  writes the message file of the numbered texts in SOURCE (default\n"
    "       output: SOURCE with the extension .MSG)\n"
    "list   prints a message file in the source form; building the listing again\n"
    "       gives the same file\n"
    "\n"
    "Source form, one item per line (UTF-8):\n"
    "  # comment              blank lines are ignored too\n"
    "  NUMBER TEXT            the text of message NUMBER, at most 79 characters;\n"
    "                         $1 to $8 stand for the message's parameters\n"
    "  + TEXT                 a second line for the message above (at most 80\n"
    "                         characters, written as it stands); it takes the\n"
    "                         record of the next index position, which must be free\n"
    "Every NUMBER must be one of the runtime's message index.\n";

// Reasons can quote file names and arguments, so their control bytes are escaped before they reach
// the terminal. The result is the exit status, which lets main end with `return fail(...)`.
int fail(const std::string& why) {
  std::fprintf(stderr, "marlin-msg: %s\n", marlin::escape_control_bytes(why).c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before any file is written, so that hitting the size limit is reported as a failed
  // write.
  marlin::platform::treat_file_size_limit_as_write_error();
  if (argc >= 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc >= 2 && std::string(argv[1]) == "--version") {
    std::printf("marlin-msg %s\n", marlin::kMarlinVersion);
    return 0;
  }
  // The options that need no file have returned by now; past this test argv[1] and argv[2] both
  // exist.
  if (argc < 3) return fail("expected build or list and a file (see --help)");
  std::string command = argv[1], input = argv[2], output;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    // Taken only for build and only with a name after it: `list F -o X` and a trailing `-o` both
    // end in the error below. When it is repeated, the last name wins.
    if (a == "-o" && i + 1 < argc && command == "build")
      output = argv[++i];
    else
      return fail("unexpected argument " + a + " (see --help)");
  }
  std::string why;
  auto bytes = marlin::tools::read_file(input, marlin::tools::kMaxInputBytes, &why);
  if (!bytes) return fail("cannot read " + input + ": " + why);
  try {
    if (command == "build") {
      auto messages = marlin::msg::parse_message_source(std::string(bytes->begin(), bytes->end()));
      if (output.empty()) output = marlin::tools::with_extension(input, ".MSG");
      // The whole message file is built before write_output is called, so a source with an error
      // never gets as far as the output.
      std::string why = marlin::tools::write_output(output, marlin::msg::build_message_file(messages), {input});
      if (!why.empty()) return fail(why);
      return 0;
    }
    if (command == "list") {
      std::fputs(marlin::msg::list_message_file(*bytes).c_str(), stdout);
      return 0;
    }
  } catch (const std::exception& e) {
    return fail(input + ": " + e.what());
  }
  // Reached only after the input was read, so an unknown command with an unreadable file reports
  // the file instead.
  return fail("unknown command " + command + " (see --help)");
}
