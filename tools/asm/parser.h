#pragma once
// Source text to the tree of tools/asm/source_tree.h. The syntax is described
// in docs/assembler.md; every error names the file and line.
#include <string>

#include "tools/asm/source_tree.h"

namespace marlin::assembler {

ProgramSource parse_source(const std::string& text, const std::string& file);

// Reads one more source file into `program`.
void parse_into(ProgramSource& program, const std::string& text, const std::string& file);

}  // namespace marlin::assembler
