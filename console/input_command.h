#pragma once
// Opcode 135: ask the user for a value with the field editor and store it in
// a named variable, converted to the variable's type.
//
// Operands. Inline: one flag byte; its low four bits count the position
// operands (0 none; 2 row and column; 1 one list entry holding the row and
// the column), any of its high four bits says a width operand is present.
// Stack, from the top: [column, row], the prompt, [width], the variable name;
// in source order: name, width, prompt, row, column.
//
// Rows count from 1 to 25 and columns from 1 to 80. A position off the screen
// sets ErrorCode 561 (row) or 562 (column) and nothing is asked; a value that
// does not convert to the variable's type sets 480 and leaves the variable as
// it was.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "core/control_flow.h"
#include "core/opcode_table.h"
#include "core/variables.h"
#include "values/form_context.h"
#include "values/settings.h"
#include "values/type_code.h"
#include "values/value.h"

namespace marlin {

inline constexpr int16_t kErrorValueNotConverted = 480;

// Characters of the prompt that are shown; the rest is cut.
inline constexpr size_t kInputPromptLimit = 510;
// The buffer the command hands to the field editor.
inline constexpr size_t kInputBufferSize = 512;

// What the command works on; must outlive the table's use.
struct InputCommandServices {
  Console& console;
  ValueSpace& values;
  VariableStore& variables;
  ControlFlow& control;
};

void install_input_command(OpcodeTable& table, InputCommandServices& services);

// The service behind the opcode, once the operands are read: asks with the
// field editor (inside the screen-only bracket) and stores the entry. row and
// column are 0-based; -1 starts at the logical cursor. width < 0: none.
void input_into_variable(InputCommandServices& s, std::string_view name, std::string_view prompt, int width,
                         int row = -1, int column = -1);

// True when the entry stands for null: nothing typed, or at most four
// characters equal to the null text without its trailing blanks (one
// character at least), letters compared without regard to case. Unlike the
// general null-text test the entry itself is not trimmed: " -0-" is a text.
bool is_empty_entry(const Settings& settings, std::span<const uint8_t> chars);

// The payload of `chars` in type t (not TEXT or NOTE), by t's own parser;
// failing that, CURRENCY takes a DOUBLE number and TIME takes an hour of one
// or two digits alone ("9" is nine o'clock). Nothing when no rule accepts it.
std::optional<std::vector<uint8_t>> parse_entry(const FormContext& forms, TypeCode t,
                                                std::span<const uint8_t> chars);

}  // namespace marlin
