// Assembling, disassembling and assembling again gives the same bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/descriptor.h"
#include "tools/asm/assembler.h"
#include "tools/asm/lexer.h"
#include "tools/dis/disassembler.h"

namespace marlin {
namespace {

// Every operand form, every constant type with its null and its edge values,
// inline code that addresses its own constants, the parity cases of 250,
// condition blocks, menu and text blocks, two sections.
const char kEveryForm[] = R"(
.application "ROUND.APP"
.codefile 1
.textcopy 1
.slots 64
.textblocks 32
.heap 1000
.scratch 2000
.reserve 40000
.reserved 1 2 3 4 5 6 7 8

.section "ROUND.APP"
.block "ROUND"
start:  CONST greet
        CONSTA when
        SHOW 0
        EOS
        FETCH
        AVE 3
        INT8 255
        .op 78
        X80
back:   DATA {
            CONST inner
            INT8 1
            EQ
            COND
inner:      .integer 42
        }
        EVAL
        DATAE {
            .bytes "odd start"
        }
        NOP
        DATAE {
            .bytes "even start"
        }
        DATA {
            SAT
        }
        TEST back
        JMP2 ahead
        JMP3 0xFFFD
ahead:  GOTO start
        STATS 0x20 limit norecord {
            .byte 0
            .even
            .asciz "10"
            .even
            .seq {
                VAR
                ZERO
                GT
                COND
            }
        }
        ROWS 1 [0 1 2] 0x0102 var {
            .byte 0
            .even
            .seq {
                SAT
            }
        }
        RUN 0x81
        JMP back
        RET
greet:  .text "Hello, \"world\"\\\x01"
when:   .date 1988-02-29
        .date 1-01-01
        .date 1-12-31 BC
        .date 0-12-31 BC
        .date 9999-12-31
        .date day 0
        .date null
        .time 23:59:59
        .time seconds 86400
        .time null
        .integer -999999999
        .integer null
        .real -0.1
        .real bits 0x7FC00000
        .real null
        .double 3.141592653589793
        .double bits 0x7FF0000000000000
        .double null
        .currency 123045.67
        .currency -0.01
        .currency digits 1 -1 0 0
        .currency null
        .note "a note"
        .note null
        .text null
.end

.menublock "OPTS"
        .menu 1 "Print to" "Screen" "Printer" ""
.end

.menublock "LONG"
        .menu 0 "A long menu" {
            "Questions, a report file and a long text, paged"
            "Procedures: a recursive factorial and a tally", "The demo database"
        }
.end

.textblock "HELP"
        .screentext "first line", "", "\x80 last"
.end

.section "LIB"
.block "PROC"
        RET
.end
)";

// Two descriptors are compared as serialised bytes, so a difference in a serialised field fails
// the test without an equality operator on the descriptor.
std::vector<uint8_t> descriptor_of(const tools::Image& image) { return serialise_descriptor(image.descriptor); }

// The listing is the sole input of the second assembly. Whatever the disassembler drops or
// misstates therefore shows up as a difference between the two images.
TEST(RoundTrip, ProgramWithEveryFormAndConstantType) {
  tools::Image first = assembler::assemble_text(kEveryForm, "every.asm");
  std::string listing = disassembler::disassemble(first);
  tools::Image second;
  try {
    second = assembler::assemble_text(listing, "listing.asm");
  } catch (const assembler::SourceError& e) {
    // FAIL leaves the test here, so the comparisons below never run on an image that was not
    // assembled. The listing is printed because the line number in the error refers to it.
    FAIL() << e.what() << "\n" << listing;
  }
  EXPECT_EQ(second.code, first.code) << listing;
  EXPECT_EQ(descriptor_of(second), descriptor_of(first)) << listing;
  // The text must be stable too: equal images have to give the same labels and the same choice of
  // operand forms.
  EXPECT_EQ(disassembler::disassemble(second), listing);

  // Constants come out by type and code as instructions, not as bytes.
  for (const char* expected :
       {"CONST C", "CONSTA C", ".text \"Hello, \\\"world\\\"\\\\\\x01\"", ".date 1988-02-29", ".date 0-12-31 BC",
        ".date day 0", ".time 23:59:59", ".time seconds 86400", ".real -0.1", ".real bits 0x7FC00000",
        ".double 3.141592653589793", ".currency 123045.67", ".currency digits 1 -1 0 0", ".currency null",
        ".note \"a note\"", ".integer 42", "STATS 0x20 norecord limit {", ".asciz \"10\"", "ROWS 1 [0 1 2] 258 var {",
        "JMP3 L0043", "X78", ".menu 1 \"Print to\" \"Screen\" \"Printer\" \"\"",
        ".menu 0 \"A long menu\" {\n            \"Questions, a report file and a long text, paged\"\n",
        ".screentext \"first line\", \"\", \"\\x80 last\"", ".reserved 1 2 3 4 5 6 7 8", ".section \"LIB\""})
    EXPECT_NE(listing.find(expected), std::string::npos) << expected << "\n" << listing;
  // The only plain bytes are the IN-list counts of the two condition blocks.
  size_t plain = 0;
  // The space in the pattern keeps .bytes lines out of the count. Stepping on by one character
  // from the last hit is enough, as a match cannot overlap itself.
  for (size_t at = listing.find(".byte "); at != std::string::npos; at = listing.find(".byte ", at + 1)) ++plain;
  EXPECT_EQ(plain, 2u) << listing;
}

// Arbitrary bytes in every kind of block still come back exactly: what cannot
// be an instruction or a constant is written as data.
TEST(RoundTrip, ArbitraryBlockContentComesBackExactly) {
  // The seed is fixed and the standard defines the generator's sequence, so a failing round number
  // leads back to the same image on the next run.
  std::mt19937 random(20261222);
  for (int round = 0; round < 200; ++round) {
    tools::Image image;
    Descriptor& d = image.descriptor;
    // The section comes first with length 0, since its real length is known only after its blocks
    // have been filled.
    d.entries.push_back({block_kind::kSection, "S", 0, 0});
    // The procedure has to stay first: entry 1 supplies the main lengths below.
    const uint8_t kinds[] = {block_kind::kProcedure, block_kind::kText, block_kind::kMenu};
    for (int b = 0; b < 3; ++b) {
      // Lengths are multiples of 16, from 16 to 96 bytes.
      uint16_t length = uint16_t(16 * (1 + random() % 6));
      // The offset is the code size before the block's own bytes are added, so the blocks lie end
      // to end. Lengths of 32, 16 and 96 give offsets 0, 32 and 48.
      d.entries.push_back({kinds[b], "B" + std::to_string(b), uint32_t(image.code.size()), length});
      for (int i = 0; i < length; ++i) {
        // Mostly small values and zero runs, so that lengths, type words and
        // padding are often plausible.
        uint32_t r = random() % 8;
        // Three draws in eight give a zero byte, two give a value from 0 to 7 and three give an
        // arbitrary byte.
        image.code.push_back(uint8_t(r < 3 ? 0 : r < 5 ? random() % 8 : random() % 256));
      }
    }
    // Three blocks of at most 96 bytes make 288, which fits the 16-bit length.
    d.entries[0].length = uint16_t(image.code.size());
    // The last entry starts where the code ends and covers no bytes.
    d.entries.push_back({block_kind::kSection, "", uint32_t(image.code.size()), 0});
    d.main_length = d.main_frame_length = d.entries[1].length;
    // The chains are linked last, when the entries have their final offsets and lengths.
    link_directory_chains(d);

    std::string listing = disassembler::disassemble(image);
    tools::Image back;
    try {
      back = assembler::assemble_text(listing, "listing.asm");
    } catch (const assembler::SourceError& e) {
      FAIL() << "round " << round << ": " << e.what() << "\n" << listing;
    }
    // ASSERT stops at the first bad round, where EXPECT could print up to 200 listings.
    ASSERT_EQ(back.code, image.code) << "round " << round << "\n" << listing;
    ASSERT_EQ(descriptor_of(back), descriptor_of(image)) << "round " << round;
  }
}

}  // namespace
}  // namespace marlin
