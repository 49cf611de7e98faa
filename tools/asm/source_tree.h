#pragma once
// The parsed form of an assembler source: descriptor settings, then sections
// holding blocks, each block a list of items (labels, instructions, data).
// Layout and emission work on this tree (tools/asm/assembler.cpp).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/descriptor.h"

namespace marlin::assembler {

// A sum of terms: numbers and label names, each added or subtracted.
struct Expr {
  struct Term {
    bool negative = false;
    std::string label;  // empty: a number
    int64_t number = 0;
  };
  std::vector<Term> terms;
  bool uses_label() const {
    for (const Term& t : terms)
      if (!t.label.empty()) return true;
    return false;
  }
};

struct Item;

// A `{ ... }` group: the data of an L operand, of inline data (189, 250) or of
// a `.seq` (length word and code). Its entry offset, the base of constants
// addressed by CONST from inside it, is its first content byte.
struct Group {
  int line = 0;
  uint16_t flags = 0;  // L operands: the top four bits of the header word
  std::vector<Item> items;
  uint32_t start = 0;  // block offset of the first content byte (set by layout)
  uint32_t size = 0;   // content bytes (set by layout)
};

enum class ItemKind {
  Label,        // name
  Instruction,  // opcode, operands
  Bytes,        // fixed bytes (strings, typed constants, screen and menu data)
  ByteExprs,    // .byte
  WordExprs,    // .word
  LongExprs,    // .long
  Even,         // one 0 byte when the offset is odd
  Fill,         // count bytes of value
  Seq,          // length word, then the group
};

struct Operand {
  Expr expr;                     // B, W, J, the word of ROWS
  std::shared_ptr<Group> group;  // L and inline data
  std::vector<Expr> list;        // the flag bytes of ROWS
};

struct Item {
  ItemKind kind = ItemKind::Bytes;
  int line = 0;
  std::string name;              // Label
  uint8_t opcode = 0;            // Instruction
  std::vector<Operand> operands; // Instruction, in code order
  std::vector<uint8_t> bytes;    // Bytes
  bool typed_constant = false;   // Bytes: a TypeCode word then a payload (labels name the payload)
  std::vector<Expr> exprs;       // ByteExprs, WordExprs, LongExprs
  uint32_t count = 0;            // Fill
  uint8_t fill = 0;              // Fill
  std::shared_ptr<Group> group;  // Seq
  uint32_t offset = 0;           // block offset (set by layout)
  uint32_t size = 0;             // bytes (set by layout)
  uint32_t entry = 0;            // entry offset of the sequence the item lies in (set by layout)
};

struct BlockSource {
  std::string file;
  int line = 0;
  uint8_t kind = 2;
  std::string name;
  std::vector<Item> items;
};

struct SectionSource {
  std::string file;
  int line = 0;
  std::string name;
  std::vector<BlockSource> blocks;
};

// Descriptor fields that the source sets; the directory, its chains and (unless
// given) the main-block lengths are computed by the assembler.
struct DescriptorSettings {
  Descriptor fields{.application = "MARLIN.APP"};
  std::optional<uint16_t> main_length;        // default: the main block's length
  std::optional<uint16_t> main_frame_length;  // default: the main block's length
};

// Several source files read in order form one program, as if they were one
// text: a later file may add blocks to the last section of the one before.
struct ProgramSource {
  DescriptorSettings settings;
  int decimals = 2;  // the .decimals in force at the end of what was read
  std::vector<SectionSource> sections;
};

}  // namespace marlin::assembler
