#include "tools/asm/assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/descriptor.h"
#include "tools/asm/lexer.h"

namespace marlin::assembler {
namespace {

std::string in_block(const std::string& body) {
  return ".section \"APP\"\n.block \"MAIN\"\n" + body + "\n.end\n";
}

// The bytes of the one block `body` assembles to, without its padding.
std::vector<uint8_t> block_bytes(const std::string& body, size_t length) {
  tools::Image image = assemble_text(in_block(body), "t.asm");
  // Blocks are padded to a multiple of 16 bytes.
  EXPECT_EQ(image.code.size() % 16, 0u);
  // Anything past length is dropped unseen, so length has to cover the whole body, plus any
  // padding the case wants to check.
  image.code.resize(length);
  return image.code;
}

std::string error_of(const std::string& source) {
  try {
    assemble_text(source, "t.asm");
  } catch (const SourceError& e) {
    return e.what();
  }
  // An empty string means the source assembled without an error. Exceptions of other types pass
  // through and fail the test.
  return "";
}

using Bytes = std::vector<uint8_t>;

TEST(Assembler, EncodesEachOperandForm) {
  struct Case {
    const char* body;
    Bytes bytes;
  };
  // In the first case JMP sits at offset 3 and top at 0, so the operand is -3, or 0xFFFD. GOTO and
  // TEST take the label's offset itself, 4. In the DATA case the payload of k is at 15 and the
  // inline code starts at 6, so the inner CONST holds 15 - 6 = 9 while CONSTA holds 15. For STATS
  // the length shares a word with the options: 0xA002 is length 2 with the limit and norecord
  // bits.
  const Case cases[] = {
      // A label operand of a relative jump is measured from the jump's opcode,
      // with 16-bit wrap-around; a number is the operand itself.
      {"top: NOP\nNOP\nNOP\nJMP top", {255, 255, 255, 90, 0xFD, 0xFF}},
      {"JMP2 0xFFFD", {94, 0xFD, 0xFF}},
      {"NOP\nGOTO there\nthere: TEST there", {255, 106, 4, 0, 254, 4, 0}},
      {".op 94 next\nnext: RET", {94, 3, 0, 191}},
      {"INT8 200\nAVE 3\nSET 0x45", {213, 200, 7, 3, 141, 0x45}},
      // 100 counts from the entry of the sequence it runs in (the inline code's
      // first byte), 101 from the segment's start.
      {"CONST k\nDATA {\nCONST k\nCONSTA k\nPOPRET\n}\nk: .integer 5",
       {100, 15, 0, 189, 7, 0, 100, 9, 0, 101, 15, 0, 193, 1, 0, 5, 0, 0, 0}},
      // 250 at an even offset: its data would begin at an odd one, so a pad
      // byte comes first and W counts it; at an odd offset no pad is needed.
      {"DATAE {\n.byte 7\n}", {250, 2, 0, 0, 7}},
      {"NOP\nDATAE {\n.byte 7\n}", {255, 250, 1, 0, 7}},
      {"STATS 0x23 limit norecord {\n.byte 1, 2\n}", {248, 0x23, 2, 0xA0, 1, 2}},
      {"ROWS 1 [4 5] 0x0102 {\n}", {212, 1, 2, 4, 5, 2, 1, 0, 0}},
      {"ROWS 0 [] 0 var {\n.byte 9\n}", {212, 0, 0, 0, 0, 1, 0x10, 9}},
      // .seq is a length word and its content; .even counts from the start of
      // the enclosing group.
      {".seq {\nSAT\n}\n.even\n.word 0x1234", {1, 0, 89, 0, 0x34, 0x12}},
      {"NOP\nSTATS 0 {\n.byte 0\n.even\n.seq {\nSAT\n}\n}", {255, 248, 0, 5, 0, 0, 0, 1, 0, 89}},
      {".bytes \"a\\x01\" \"b\"\n.asciz \"c\"\n.fill 2, 9\n.long -2",
       {'a', 1, 'b', 'c', 0, 9, 9, 0xFE, 0xFF, 0xFF, 0xFF}},
  };
  // The length comes from the expected bytes, so a case may leave out the padding.
  for (const Case& c : cases) EXPECT_EQ(block_bytes(c.body, c.bytes.size()), c.bytes) << c.body;
}

TEST(Assembler, EncodesTypedConstantsOfEveryType) {
  struct Case {
    const char* body;
    Bytes bytes;
  };
  const Case cases[] = {
      {".integer -2", {1, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
      {".integer null", {1, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
      {".real 1.5", {2, 0, 0, 0, 0xC0, 0x3F}},
      {".real null", {2, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
      {".text \"ab\"", {3, 0, 2, 0, 'a', 'b'}},
      {".text null", {3, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
      // Day numbers: 29 February 1988 is 2,186,766; 1 January 1 AD 1,460,971;
      // 31 December 1 BC 1,460,604.
      {".date 1988-02-29", {4, 0, 0x0E, 0x5E, 0x21, 0}},
      {".date 1-01-01", {4, 0, 0xEB, 0x4A, 0x16, 0}},
      {".date 1-12-31 BC", {4, 0, 0x7C, 0x49, 0x16, 0}},
      {".date day 7", {4, 0, 7, 0, 0, 0}},
      {".time 13:45:07", {5, 0, 0x63, 0xC1, 0, 0}},
      {".time 0:01", {5, 0, 60, 0, 0, 0}},
      // 123045.67 at two decimals is N = 12,304,567: digits 4567, 1230, 0, 0.
      {".currency 123045.67", {6, 0, 0xD7, 0x11, 0xCE, 0x04, 0, 0, 0, 0}},
      {".currency -0.05", {6, 0, 0xFB, 0xFF, 0, 0, 0, 0, 0, 0}},
      {".currency digits 1 -1 0 0", {6, 0, 1, 0, 0xFF, 0xFF, 0, 0, 0, 0}},
      {".currency null", {6, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}},
      {".double -2", {7, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0}},
      {".double null", {7, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}},
      {".note \"x\"", {8, 0, 1, 0, 'x'}},
      {".note null", {8, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
      {".menu 1 \"T\" \"a\" \"bc\"", {0, 1, 1, 'T', 2, 0, 1, 'a', 2, 'b', 'c'}},
      {".menu 1 \"T\" {\n  \"a\",\n\n  \"bc\"\n}", {0, 1, 1, 'T', 2, 0, 1, 'a', 2, 'b', 'c'}},
  };
  for (const Case& c : cases) EXPECT_EQ(block_bytes(c.body, c.bytes.size()), c.bytes) << c.body;
  // The decimals setting applies to the amounts after it.
  tools::Image image = assemble_text(".decimals 0\n" + in_block(".currency 17"), "t.asm");
  EXPECT_EQ(Bytes(image.code.begin(), image.code.begin() + 4), (Bytes{6, 0, 17, 0}));
}

TEST(Assembler, LabelOnAConstantNamesItsPayload) {
  // The constant starts at 3, but t is 5, past the type word, both in the CONSTA operand and in
  // the .word. The items take 3 + 6 + 2 = 11 bytes; the twelfth is padding.
  EXPECT_EQ(block_bytes("CONSTA t\nt: .text \"hi\"\n.word t", 12),
            (Bytes{101, 5, 0, 3, 0, 2, 0, 'h', 'i', 5, 0, 0}));
}

TEST(Assembler, LaysOutSectionsBlocksAndTheDirectory) {
  // The 17 filled bytes take 32 after padding, and the menu and the text take 16 each, giving 64
  // in all.
  tools::Image image = assemble_text(
      ".application \"SALES.APP\"\n.scratch 2000\n.textcopy -1\n"
      ".section \"SALES.APP\"\n.block \"SALES\"\n.fill 17\n.end\n"
      ".menublock \"OPTS\"\n.menu 1 \"T\" \"a\" \"bc\"\n.end\n"
      ".section \"PLA\"\n.textblock \"HELP\"\n.screentext \"x\", \"y\"\n.end\n",
      "t.asm");
  const Descriptor& d = image.descriptor;
  EXPECT_EQ(d.application, "SALES.APP");
  EXPECT_EQ(d.scratch_size, 2000);
  EXPECT_EQ(d.text_copy, -1);
  // Only the first block counts here, with its padding; the menu block in the same section does
  // not.
  EXPECT_EQ(d.main_length, 32);
  EXPECT_EQ(d.main_frame_length, 32);
  // A section's entry comes before those of its blocks and spans them: 32 + 16 = 48. The list ends
  // with a nameless section of length 0 at the end of the code.
  const std::vector<DescriptorEntry> expected = {
      {1, "SALES.APP", 0, 48}, {2, "SALES", 0, 32}, {16, "OPTS", 32, 16},
      {1, "PLA", 48, 16},      {8, "HELP", 48, 16}, {1, "", 64, 0},
  };
  ASSERT_EQ(d.entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(d.entries[i].kind, expected[i].kind) << i;
    EXPECT_EQ(d.entries[i].name, expected[i].name) << i;
    EXPECT_EQ(d.entries[i].offset, expected[i].offset) << i;
    EXPECT_EQ(d.entries[i].length, expected[i].length) << i;
  }
  ASSERT_EQ(image.code.size(), 64u);
  // The title and the items are stored as a length byte and their characters; the word 2 between
  // them matches the two items.
  EXPECT_EQ(Bytes(image.code.begin() + 32, image.code.begin() + 43), (Bytes{0, 1, 1, 'T', 2, 0, 1, 'a', 2, 'b', 'c'}));
  // The two strings are joined by a carriage return, and the length word 3 counts it.
  EXPECT_EQ(Bytes(image.code.begin() + 48, image.code.begin() + 54), (Bytes{0, 3, 0, 'x', '\r', 'y'}));
  // The result is an index into entries, where blocks count too, so PLA is 3 and not 1.
  EXPECT_EQ(find_section(d, "PLA"), 3);
  EXPECT_EQ(find_section(d, "SALES.APP"), 0);
  // The written record reads back as the same descriptor.
  EXPECT_EQ(parse_descriptor(serialise_descriptor(d)), d);
}

TEST(Assembler, SectionsOfOneHashShareAChain) {
  // "AB" and "BA" have the same byte sum.
  tools::Image image = assemble_text(".section \"AB\"\n.section \"BA\"\n.section \"D\"\n", "t.asm");
  const Descriptor& d = image.descriptor;
  // The chain starts at the first section defined, entry 0, goes on to entry 1 and ends there. "D"
  // has another byte sum and stays off it.
  EXPECT_EQ(d.chain_heads[size_t(directory_hash("AB"))], 0);
  EXPECT_EQ(d.entries[0].next, 1);
  EXPECT_EQ(d.entries[1].next, kNoDirectoryEntry);
  EXPECT_EQ(find_section(d, "BA"), 1);
  // Sections without blocks are accepted, and the main length is then zero.
  EXPECT_EQ(d.main_length, 0);
}

TEST(Assembler, ErrorsNameTheLineAndTheFault) {
  struct Case {
    std::string source;
    std::string message;
  };
  const std::string b = ".section \"A\"\n.block \"M\"\n";  // lines 1 and 2
  const Case cases[] = {
      {b + "FROB\n.end", "t.asm:3: unknown instruction FROB"},
      {b + "JMP nowhere\n.end", "t.asm:3: unknown label nowhere in block M"},
      {b + "x: NOP\nx: NOP\n.end", "t.asm:4: label x is defined twice"},
      {b + "INT8 256\n.end", "t.asm:3: the byte operand 256 is outside -128..255"},
      {b + "RET 1\n.end", "t.asm:3: unexpected '1' after the item"},
      {b + "DATA {\nNOP\n.end", "t.asm:3: '{' is not closed before .end"},
      {b + "NOP\n", "t.asm:4: the block is not closed with .end"},
      {b + ".menu 0 \"T\" {\n\"a\"\n.end", "t.asm:5: expected a menu item"},
      {b + ".menu 0 \"T\" {\n\"a\"\n", "t.asm:3: '{' is not closed"},
      {b + "STATS 0 {\n.fill 4096\n}\n.end", "t.asm:3: the block operand holds 4096 bytes"},
      {b + ".date 1900-02-29\n.end", "t.asm:3: no such date"},
      {b + ".currency 1.005\n.end", "t.asm:3: the amount 1.005 does not fit a CURRENCY at 2 decimals"},
      {b + ".time 24:00\n.end", "t.asm:3: an hour must be between 0 and 23"},
      {b + ".text \"open\n.end", "t.asm:3: the text is not closed on its line"},
      {b + "STATS 0 {\n.where \"A NOT > 1\"\n}\n.end", "t.asm:4: the condition does not compile: A NOT > 1"},
      {b + ".fill 65535\n.fill 20\n.end", "t.asm:4: the block is longer than 64 KiB"},
      {[&] {
         std::string deep = b;
         for (int i = 0; i < 65; ++i) deep += "DATA {\n";
         return deep;
       }(),
       "t.asm:67: groups are nested more than 64 deep"},
      {".block \"M\"\n.end", "t.asm:1: a block must follow a .section"},
      {".section \"A\"\n.section \"A\"\n", "t.asm:2: section A is defined twice"},
      {".section \"A\"\n.block \"NAME-TOO-LONG\"\n.end", "t.asm:2: the block name is longer than 12"},
      {".slots 70000\n", "t.asm:1: the number of value slots must be between 0 and 65535"},
      {"NOP\n", "t.asm:1: expected a directive such as .section or .block"},
  };
  for (const Case& c : cases) {
    std::string got = error_of(c.source);
    EXPECT_EQ(got.substr(0, c.message.size()), c.message) << c.source << "\n got: " << got;
  }
}

}  // namespace
}  // namespace marlin::assembler
