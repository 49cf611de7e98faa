#pragma once
// An application image as assembler source: the descriptor's fields, every
// section and block of the directory, every instruction, constants decoded by
// type. Assembling the text gives the same descriptor and code file; where the
// image departs from what the assembler would lay out (gaps between blocks,
// hash chains in another order), the listing says so in a note.
#include <string>

#include "tools/common/image.h"

namespace marlin::disassembler {

std::string disassemble(const tools::Image& image);

}  // namespace marlin::disassembler
