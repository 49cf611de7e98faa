// marlin-asm: assembles an application from its text form into a code file
// (.OVL) and a descriptor (.APD), or binds both into a copy of the runtime.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/reason_text.h"
#include "base/version.h"
#include "tools/asm/assembler.h"
#include "tools/asm/bind.h"
#include "tools/asm/lexer.h"
#include "tools/asm/parser.h"
#include "core/descriptor.h"
#include "platform/file_size_limit.h"
#include "tools/common/files.h"
#include "tools/common/safe_output.h"

namespace {

// Printed with fputs, so a percent sign in it would come out as it stands. The directive names are
// a hand-kept copy of those the parser accepts: a directive added to top_level or data_directive
// has to be added here too.
const char kHelp[] =
    "usage: marlin-asm [-o NAME] [--bind [--runtime PATH]] SOURCE...\n"
    "Assembles the SOURCE files, read in order as one text, into NAME.OVL (the code\n"
    "file) and NAME.APD (the descriptor); NAME defaults to the first SOURCE without\n"
    "its extension.\n"
    "  -o NAME         output name (an extension in NAME is replaced)\n"
    "  --bind          write NAME itself: a copy of the runtime with the image bound in\n"
    "  --runtime PATH  the runtime to copy (default: marlin beside marlin-asm)\n"
    "  --version       print the version\n"
    "\n"
    "Source summary (docs/assembler.md has the whole syntax):\n"
    "  ; comment              label:                 MNEMONIC operands   .op N operands\n"
    "  descriptor: .application \"MARLIN.APP\"  .codefile 1  .textcopy 0  .slots 128\n"
    "              .textblocks 128  .heap 3000  .scratch 4000  .reserve 42000\n"
    "              .mainlength N  .framelength N  .reserved b0..b7  .decimals 2\n"
    "  layout:     .section \"NAME\"   then blocks: .block \"NAME\" (procedure),\n"
    "              .textblock \"NAME\", .menublock \"NAME\", each closed by .end\n"
    "  operands:   B, W, J: a number or label[+-n] (labels become relative for JMP,\n"
    "              JMP2, JMP3 and entry-relative for CONST); L: [var norecord\n"
    "              countlast limit] { items }; DATA/DATAE { items };\n"
    "              ROWS mode [flag ...] word L;  STATS flag L\n"
    "  constants:  .integer .real .double .currency .date .time .text .note, each\n"
    "              also 'null'; .date 1988-02-29 [BC], .time 13:45:07,\n"
    "              .currency 123.45 | digits w0 w1 w2 w3, .real bits 0x...\n"
    "              (a label on a constant names its payload)\n"
    "  data:       .byte .word .long .bytes \"..\" .asciz \"..\" .even .fill N[,V]\n"
    "              .seq { code }  .screentext \"line\",...  .menu style \"title\" \"item\"...\n"
    "  conditions: L data is .byte 0 (IN lists), .even, [.asciz LIMIT, .even], .seq { code };\n"
    "              or .where \"text\": the whole data compiled from a condition text\n";

}  // namespace

// Works in stages: read the arguments, parse the sources into one program, assemble it, then
// write. Nothing is written until the whole program has assembled, so an error in a source leaves
// earlier output files as they were. The exit status is 0 for success, --help and --version, and 1
// for the failures reported here.
int main(int argc, char** argv) {
  marlin::platform::treat_file_size_limit_as_write_error();
  std::vector<std::string> sources;
  std::string output, runtime;
  bool bind = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("marlin-asm %s\n", marlin::kMarlinVersion);
      return 0;
    } else if (a == "-o" && i + 1 < argc) {
      // A -o that is the last argument fails the test above and ends up as an unknown option. The
      // value is taken even if it begins with '-', and a second -o replaces the first.
      output = argv[++i];
    } else if (a == "--bind") {
      bind = true;
    } else if (a == "--runtime" && i + 1 < argc) {
      runtime = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "marlin-asm: unknown option %s (see --help)\n", marlin::escape_control_bytes(a).c_str());
      return 1;
    } else {
      // Options and sources may be mixed in any order; only the order among the sources matters.
      sources.push_back(a);
    }
  }
  if (sources.empty()) {
    std::fprintf(stderr, "marlin-asm: no source file given (see --help)\n");
    return 1;
  }
  // An empty -o value counts as none given. With demo.asm as the first source the name becomes
  // demo.
  if (output.empty()) output = marlin::tools::with_extension(sources.front(), "");
  // The extensions are appended to the name: a directory alone ("-o /")
  // would make the hidden files /.OVL and /.APD.
  if (output.back() == '/') {
    std::fprintf(stderr, "marlin-asm: no file name in %s\n", marlin::escape_control_bytes(output).c_str());
    return 1;
  }
  try {
    // One tree collects the sources in turn, so settings, the decimals and the last open section
    // carry over from file to file. Each file has its own token list, though, so a block or a '{'
    // group must be closed in the file that opened it.
    marlin::assembler::ProgramSource program;
    for (const std::string& source : sources) {
      std::string why;
      auto text = marlin::tools::read_file(source, marlin::tools::kMaxInputBytes, &why);
      if (!text) {
        std::fprintf(stderr, "marlin-asm: cannot read %s: %s\n", marlin::escape_control_bytes(source).c_str(),
                     why.c_str());
        return 1;
      }
      // The source name goes along so that an error names the file it stands in, not the first one
      // given.
      marlin::assembler::parse_into(program, std::string(text->begin(), text->end()), source);
    }
    marlin::tools::Image image = marlin::assembler::assemble(program);
    if (bind) {
      // The lookup is put off until here because only --bind needs a runtime. argv[0] serves as
      // the fallback when the link to the running program cannot be read.
      if (runtime.empty()) runtime = marlin::assembler::default_runtime_path(argv[0]);
      // The output name is used as it is, without an added extension. The sources are passed along
      // so that the output can be refused if it is one of them.
      std::string error = marlin::assembler::write_bound_executable(image, runtime, output, sources);
      if (!error.empty()) {
        std::fprintf(stderr, "marlin-asm: %s\n", marlin::escape_control_bytes(error).c_str());
        return 1;
      }
      return 0;
    }
    std::string ovl = marlin::tools::with_extension(output, ".OVL");
    std::string apd = marlin::tools::with_extension(output, ".APD");
    // Both are checked before either is written.
    for (const std::string* out : {&ovl, &apd}) {
      // If the clash were found only while writing, a source named like the .APD would be noticed
      // after the .OVL had been replaced, leaving two files that do not belong together.
      std::string why = marlin::tools::refuse_own_input(*out, sources);
      if (!why.empty()) {
        std::fprintf(stderr, "marlin-asm: %s\n", marlin::escape_control_bytes(why).c_str());
        return 1;
      }
    }
    std::string why = marlin::tools::write_output(ovl, image.code, sources);
    // The descriptor is written only once the code file has succeeded, so a failure there leaves
    // the old .APD alone and its reason is the one reported.
    if (why.empty()) why = marlin::tools::write_output(apd, marlin::serialise_descriptor(image.descriptor), sources);
    if (!why.empty()) {
      std::fprintf(stderr, "marlin-asm: %s\n", marlin::escape_control_bytes(why).c_str());
      return 1;
    }
  } catch (const marlin::assembler::SourceError& e) {
    // The message already begins with the file and line, so it gets no program name in front.
    std::fprintf(stderr, "%s\n", marlin::escape_control_bytes(e.what()).c_str());
    return 1;
  }
  return 0;
}
