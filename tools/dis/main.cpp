// marlin-dis: lists an application image (descriptor and code file) in the
// assembler's text form.
#include <cstdio>
#include <optional>
#include <string>

#include "base/errors.h"
#include "base/reason_text.h"
#include "base/version.h"
#include "platform/file_size_limit.h"
#include "tools/common/image.h"
#include "tools/common/files.h"
#include "tools/common/safe_output.h"
#include "tools/dis/disassembler.h"

namespace {

const char kHelp[] =
    "usage: marlin-dis [-o FILE] DESCRIPTOR [CODEFILE]\n"
    "       marlin-dis [-o FILE] BOUND-EXECUTABLE\n"
    "Lists the application whose descriptor is DESCRIPTOR (a .APD file) and whose\n"
    "code file is CODEFILE (default: DESCRIPTOR with the extension .OVL), or the one\n"
    "bound into an executable by marlin-asm --bind, as assembler source: the\n"
    "descriptor fields, every section and block, every instruction, and\n"
    "the constants decoded by type. marlin-asm turns the listing back into the same\n"
    "bytes. Writes to standard output, or to FILE with -o. --version prints the version.\n";

}  // namespace

// The whole listing is built in memory before anything is written, so a read or decoding failure
// leaves no partial listing behind. Returns 0 after a listing, --help or --version, and 1 after a
// reported error.
int main(int argc, char** argv) {
  marlin::platform::treat_file_size_limit_as_write_error();
  std::string descriptor, code, output;
  // Arguments are handled left to right: --help or --version ends the run at once and what follows
  // it is not looked at, while a wrong option before it is reported first.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("marlin-dis %s\n", marlin::kMarlinVersion);
      return 0;
    } else if (a == "-o" && i + 1 < argc) {
      // The next argument is taken as it is, even when it begins with a dash, and a repeated -o
      // replaces the earlier name. An -o that comes last has no name to take, so it ends in the
      // unknown-option error.
      output = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "marlin-dis: unknown option %s (see --help)\n", marlin::escape_control_bytes(a).c_str());
      return 1;
    } else if (descriptor.empty()) {
      descriptor = a;
    } else if (code.empty()) {
      code = a;
    } else {
      std::fprintf(stderr, "marlin-dis: too many files given (see --help)\n");
      return 1;
    }
  }
  if (descriptor.empty()) {
    std::fprintf(stderr, "marlin-dis: no descriptor given (see --help)\n");
    return 1;
  }
  auto d = marlin::tools::read_file(descriptor);
  if (!d) {
    std::fprintf(stderr, "marlin-dis: cannot read %s\n", marlin::escape_control_bytes(descriptor).c_str());
    return 1;
  }
  std::string text;
  try {
    std::optional<marlin::tools::Image> image;
    // An empty result means the file has no application bound into it, and the same bytes in d are
    // then read as a descriptor. Naming a code file skips this attempt.
    if (code.empty()) image = marlin::tools::read_bound_image(*d);
    if (!image) {
      // Without a code file named, the one file given was taken first for a
      // bound executable: say so when the descriptor reading finds no partner.
      const bool code_defaulted = code.empty();
      // code_defaulted has to be taken before this line, as code is no longer empty after it. The
      // name set here also reaches write_output as one of the inputs.
      if (code_defaulted) code = marlin::tools::with_extension(descriptor, ".OVL");
      auto c = marlin::tools::read_file(code);
      if (!c) {
        if (code_defaulted)
          std::fprintf(stderr, "marlin-dis: %s has no application bound into it, and there is no code file %s\n",
                       marlin::escape_control_bytes(descriptor).c_str(), marlin::escape_control_bytes(code).c_str());
        else
          std::fprintf(stderr, "marlin-dis: cannot read %s\n", marlin::escape_control_bytes(code).c_str());
        return 1;
      }
      image = marlin::tools::read_image(*d, *c);
    }
    text = marlin::disassembler::disassemble(*image);
  } catch (const marlin::RunFailure& e) {
    std::fprintf(stderr, "marlin-dis: %s: %s\n", marlin::escape_control_bytes(descriptor).c_str(),
                 marlin::escape_control_bytes(e.what()).c_str());
    return 1;
  }
  if (output.empty()) {
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  // write_output gives back an empty text on success and otherwise the reason. The span only views
  // the bytes of text, which must stay unchanged until the call returns.
  std::string why = marlin::tools::write_output(
      output, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), {descriptor, code});
  if (!why.empty()) {
    std::fprintf(stderr, "marlin-dis: %s\n", marlin::escape_control_bytes(why).c_str());
    return 1;
  }
  return 0;
}
