#pragma once
// The layout of compiled row-selection conditions, shared by the compiler, the
// assembler and the engine.
//
// Condition code block. It always travels with its length word in front:
// in the compiler's output, in the cursor's code area, inside a condition
// block and inside a sub-selection's IN-list definition. Offsets below count
// from that length word; the area a block runs in starts on a paragraph with
// the length word at offset 0, and every constant the code pushes (CONSTA)
// is addressed by its offset counted the same way.
//
//   0  word  L: the bytes that follow this word (code and constants)
//   2  word  c: from the entry jump to the COUNT part (3 + the row part's size)
//   4  byte  entry jump: 90 both parts, 94 row part only, 95 COUNT part only
//   5  word  its operand, written before each run (3: the row part, c: the
//            COUNT part)
//   7  ...   row part: items, connectives, then 88 (or 173 when its first item
//            is negated); only 89 when there are no row items
//      ...   COUNT part, the same shape
//      ...   constants: a TypeCode word, then the payload (101 points at the
//            payload)
//
// An expression block (mode 0) is the length word, then the expression's code
// ending with 193, then its constants; it is entered at offset 2.
//
// Condition block (an L operand, or compile_condition_block's result): a header
// word, then data whose parts each start at an even offset:
//   byte   number of IN lists
//   lists  per list, starting even: byte n; n > 0: a value list (a word with
//          the bytes of the texts, then n zero-terminated texts); n = 0: a
//          sub-selection (column name and table name zero-terminated, then,
//          starting even, a nested code block, or a zero word without WHERE)
//   text   with the LIMIT bit: the LIMIT operand, zero-terminated
//   block  the condition code block with its length word
#include <cstdint>

#include "base/opcodes.h"

namespace marlin {

namespace cond {

// Header word of a condition block.
inline constexpr uint16_t kLengthMask = 0x0FFF;
inline constexpr uint16_t kHeldInVariable = 0x1000;
inline constexpr uint16_t kNoReplay = 0x2000;
inline constexpr uint16_t kCountLast = 0x4000;
inline constexpr uint16_t kHasLimit = 0x8000;

// Offsets in a code block (from its length word).
inline constexpr uint16_t kCountOffsetField = 2;
inline constexpr uint16_t kEntryJump = 4;
inline constexpr uint16_t kEntryOperand = 5;
inline constexpr uint16_t kRowPart = 7;
inline constexpr uint16_t kExpressionEntry = 2;
inline constexpr uint16_t kRowPartJump = 3;  // the entry operand that runs the row part

// Areas.
inline constexpr uint32_t kCompileArea = 3000;    // code and constants of one level
inline constexpr uint32_t kNodeArea = 1200;       // expression nodes, 12 bytes each
inline constexpr uint32_t kNodeSize = 12;
inline constexpr uint32_t kMaxTextOperand = 1500;
inline constexpr uint32_t kMaxItemsPerLevel = 20;
inline constexpr uint32_t kMaxCodeLength = 2000;  // of a prepared clause's code
inline constexpr uint32_t kCodeArea = 2002;       // the code with its length word
inline constexpr uint32_t kMaxInLists = 10;
inline constexpr uint32_t kInValueArea = 5120;
inline constexpr uint32_t kMaxRecords = 20;
inline constexpr uint32_t kMaxNoteInValue = 4092;

}  // namespace cond

// Opcodes that conditions are made of, by their part in a condition.
namespace condop {
inline constexpr uint8_t kNotEqualCount = op_byte(Op::RCNE);
inline constexpr uint8_t kNameColumnOrVariable = op_byte(Op::COLVAR);
inline constexpr uint8_t kReturnUnlessFalse = op_byte(Op::COND);
inline constexpr uint8_t kSatisfied = op_byte(Op::SAT);
inline constexpr uint8_t kJumpBoth = op_byte(Op::JMP);
inline constexpr uint8_t kJumpRowOnly = op_byte(Op::JMP2);
inline constexpr uint8_t kJumpCountOnly = op_byte(Op::JMP3);
inline constexpr uint8_t kSegmentConstant = op_byte(Op::CONSTA);
inline constexpr uint8_t kEntryConstant = op_byte(Op::CONST);
inline constexpr uint8_t kZero = op_byte(Op::ZERO);
inline constexpr uint8_t kSmallInteger = op_byte(Op::INT8);
inline constexpr uint8_t kLessOrEqualColumn = op_byte(Op::LEA);
inline constexpr uint8_t kFetch = op_byte(Op::FETCH);
inline constexpr uint8_t kAnd = op_byte(Op::AND);
inline constexpr uint8_t kOr = op_byte(Op::OR);
inline constexpr uint8_t kAndNot = op_byte(Op::ANDNOT);
inline constexpr uint8_t kOrNot = op_byte(Op::ORNOT);
inline constexpr uint8_t kExists = op_byte(Op::EXISTS);
inline constexpr uint8_t kFails = op_byte(Op::FAILS);
inline constexpr uint8_t kEqual = op_byte(Op::EQ);
inline constexpr uint8_t kNotEqual = op_byte(Op::NE);
inline constexpr uint8_t kContains = op_byte(Op::CONTAINS);
inline constexpr uint8_t kEqualColumn = op_byte(Op::EQA);
inline constexpr uint8_t kCountEqual = op_byte(Op::RCEQ);
inline constexpr uint8_t kCountLast = op_byte(Op::TRUE);
inline constexpr uint8_t kTypeContext = op_byte(Op::CTXV);
inline constexpr uint8_t kLimit = op_byte(Op::TRUE2);
inline constexpr uint8_t kLimitAfterOr = op_byte(Op::FALSE);
inline constexpr uint8_t kNegate = op_byte(Op::NOT);
inline constexpr uint8_t kConvertByContext = op_byte(Op::CTXCONV);
inline constexpr uint8_t kInlineData = op_byte(Op::DATA);
inline constexpr uint8_t kReturnTop = op_byte(Op::POPRET);
inline constexpr uint8_t kFetchEvaluated = op_byte(Op::FETCHX);
inline constexpr uint8_t kColumn = op_byte(Op::COL);
inline constexpr uint8_t kBetween = op_byte(Op::BETWEEN);
inline constexpr uint8_t kNotBetween = op_byte(Op::NBETWEEN);
inline constexpr uint8_t kNotContains = op_byte(Op::NCONTAINS);
inline constexpr uint8_t kIn = op_byte(Op::IN);
inline constexpr uint8_t kNotIn = op_byte(Op::NOTIN);
inline constexpr uint8_t kEvalCondition = op_byte(Op::EVAL);
inline constexpr uint8_t kSeparator = op_byte(Op::NOP);
}  // namespace condop

}  // namespace marlin
