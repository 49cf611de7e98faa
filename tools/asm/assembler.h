#pragma once
// The assembler: source text to an application image (descriptor fields,
// directory with hash chains, code file bytes). Errors are SourceError
// (tools/asm/lexer.h) naming the file and line.
#include <string>

#include "tools/asm/source_tree.h"
#include "tools/common/image.h"

namespace marlin::assembler {

tools::Image assemble(const ProgramSource& program);

// parse_source, then assemble.
tools::Image assemble_text(const std::string& text, const std::string& file);

}  // namespace marlin::assembler
