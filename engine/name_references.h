#pragma once
// The name-reference instructions: each replaces the name on top of the stack
// by the Value of the Variable or of the column of the current row that bears
// it.
//
//   opcode  looks in                       zero for null  nothing found
//   VAR     Variables                      no             ErrorCode 20, abort
//   VARZ    Variables                      yes            ErrorCode 20, abort
//   VARQ    Variables                      yes            the name itself
//   COL     columns of the current row     no             abort (94 for a name
//   COLZ    columns of the current row     yes              that is no column)
//   COLVAR  columns, then Variables        yes            the name itself
//   SECVAR  secondary row, then Variables  yes            the name itself
//   SEC     secondary row                  no             abort, no ErrorCode
//
// In record mode the recording instructions append what they found to the
// selection's record array, and in replay mode they read it back instead of
// looking the name up. VARQ and SECVAR never replay, so they stay out of the
// record altogether. No command sets a secondary row context: its lookups
// find nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/address_space.h"
#include "engine/conditions/condition_context.h"

namespace marlin {

class Catalog;
class ControlFlow;
class EngineReporter;
class Interpreter;
class OpcodeTable;
class ValueSpace;
class VariableStore;

inline constexpr int16_t kErrorVariableNotFound = 20;

// The name a name-reference operand stands for: a TEXT or NOTE's characters
// (the null text of the settings for a null), any other Value's display
// text, cut to 8 characters. False when the operand is no name: a TEXT of
// more than 8 characters.
bool reference_name(const ValueSpace& values, FarPtr operand, std::string& name);

class NameReferences {
 public:
  NameReferences(ValueSpace& values, VariableStore& variables, ControlFlow& control, EngineReporter& reporter,
                 const Catalog& catalog, ConditionContext& context);

  void variable_reference(Interpreter& in, bool zero_for_null);  // VAR, VARZ
  void variable_or_name(Interpreter& in);                        // VARQ
  void column_reference(Interpreter& in, bool zero_for_null);    // COL, COLZ
  void column_variable_or_name(Interpreter& in);                 // COLVAR
  void secondary_column_variable_or_name(Interpreter& in);       // SECVAR
  void secondary_column_reference(Interpreter& in);              // SEC

  ConditionContext& context() { return cx_; }
  // The descriptor's text-copy flag: outside record mode a TEXT or NOTE
  // Variable is then handed out as a copy, as the plain fetch does.
  void set_text_copy(bool on) { text_copy_ = on; }

 private:
  bool name_of(FarPtr operand, std::string& name) const { return reference_name(values_, operand, name); }
  // A Variable's payload, zero for a null number when asked; null when none.
  FarPtr find_variable(const std::string& name, bool zero_for_null, bool& replaced);
  // What a found Variable gives outside record mode.
  FarPtr handed_out(FarPtr v, bool replaced);
  // The directory index of the column, if there is one; reports 94 when asked.
  std::optional<int16_t> find_column(const std::string& name, bool report);
  FarPtr column_value(int16_t column, bool zero_for_null);
  void record(Interpreter& in, uint32_t entry);
  bool replay_entry(Interpreter& in, uint32_t& entry);
  uint16_t instruction_offset(Interpreter& in) const;

  ValueSpace& values_;
  VariableStore& variables_;
  ControlFlow& control_;
  EngineReporter& reporter_;
  const Catalog& catalog_;
  ConditionContext& cx_;
  bool text_copy_ = false;
};

void install_name_reference_opcodes(OpcodeTable& table, NameReferences& refs);

}  // namespace marlin
