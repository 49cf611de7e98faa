#pragma once
// A prepared row-selection condition: the working clause one selection runs.
//
// The clause owns the area its code runs in: a length word at offset 0 of a
// paragraph, then the code (at most 2000 bytes), so that the constants the
// code addresses by segment offset lie where the compiler put them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "engine/conditions/condition_compiler.h"
#include "engine/conditions/condition_context.h"
#include "engine/row_cursor.h"

namespace marlin {

class ConditionProgram;

// One comparison item of the row part whose left operand is a single column:
// what the index analysis looks at. Offsets count from the length word.
struct ConditionRecord {
  std::string column;
  uint8_t opcode = 0;
  uint16_t code_start = 0;
  uint16_t right_start = 0;
  uint16_t right_length = 0;
};

// The index condition chosen for the selection: = or BETWEEN by its
// operator word's code, and the keys of its values (the converted slot
// bytes).
inline constexpr uint8_t kIndexEqual = 3;
inline constexpr uint8_t kIndexBetween = 19;
struct IndexCondition {
  uint8_t operator_code = 0;  // kIndexEqual or kIndexBetween
  std::vector<uint8_t> low, high;
};

class WhereClause {
 public:
  // Allocates the code area; RunFailure when memory is exhausted is the
  // caller's (fatal error 58).
  explicit WhereClause(AddressSpace& mem);
  ~WhereClause();
  WhereClause(const WhereClause&) = delete;
  WhereClause& operator=(const WhereClause&) = delete;

  int32_t remaining = kNoRowLimit;  // the LIMIT value or a mark (kCountLast); 0: done
  FarPtr code;             // the length word of the code block
  uint8_t entry_jump = 0;
  uint16_t count_offset = 0;

  int16_t index_column = -1;
  IndexCondition index;
  std::vector<ConditionRecord> records;

  std::vector<InListSource> in_definitions;
  InValueLists in_values;

  bool replay_allowed = true;
  bool count_last = false;
  bool has_limit = false;

  // Record and replay of this selection.
  bool replay_requested = false;
  bool evaluated_any = false;
  ReplayMode mode = ReplayMode::kPlain;
  RecordArray record;

  // The compiled form of the code, built at the first evaluation (after the
  // record run, when there is one); null when the code has none.
  std::unique_ptr<ConditionProgram> program;
  bool program_built = false;

 private:
  AddressSpace& mem_;
};

}  // namespace marlin
