#pragma once
// The field editor: the one line editor of the system. It writes a prompt,
// lets the user type one line in the field that starts right after it and
// hands the text back. With a width of 0 it reads a single keystroke instead
// and gives back the character, or the printable name of the key.
//
// Invariants while a field is edited:
//  - the insertion index is always cursor column - start column;
//  - 0 <= text length <= limit, and the limit never reaches past column 78,
//    so the field never wraps and the line below it is never touched;
//  - the buffer holds spaces beyond the text length (79 of them at the start;
//    Backspace blanks the screen cell, not the buffer, so a character can
//    come back when the cursor moves right over it again).
// There is no insert mode: typing overwrites, Ins opens a blank.
//
// The caller brackets a call with screen_only_begin / screen_only_end
// so that prompt and echo reach the screen alone (read_field_line does it).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "console/console.h"
#include "values/settings.h"
#include "values/type_code.h"

namespace marlin {

// The smallest buffer field_edit takes: 79 characters and room for one more.
inline constexpr size_t kFieldBufferMinimum = 80;
// The characters of the buffer that the editor fills with spaces.
inline constexpr size_t kFieldBufferSpaces = 79;

// A width that means "no limit but the screen edge".
inline constexpr int kFieldNoWidth = -1;
// The width that selects single-keystroke mode.
inline constexpr int kFieldSingleKey = 0;

// What the editor and its key actions share during one call.
struct FieldEditState {
  uint16_t field_row = 0;
  uint16_t cursor_column = 0;
  uint16_t text_length = 0;
};

// Edits one field and returns n: the text is the first n bytes of `buffer`
// (no terminator is written). The buffer must hold at least
// kFieldBufferMinimum bytes; a smaller one is a programming error
// (std::invalid_argument).
//  - prompt: written first with put_string_until_nul (it stops at a NUL byte);
//  - row, column: where the prompt starts, 0-based; a position off the
//    screen (negative, row > 24, column > 79) starts at the logical cursor;
//  - width: > 0 limits the text length, 0 reads a single keystroke, < 0 no
//    limit but the screen edge;
//  - type: the TypeCode of the value being entered, 0 when there is none; in
//    single-keystroke mode only 0, TEXT and NOTE get key names.
// On return the logical cursor is at the start of the line below the field.
size_t field_edit(Console& con, const Settings& settings, std::span<uint8_t> buffer, std::string_view prompt,
                  int row, int column, int width, TypeCode type);

// Asks for one line of text the way start-up asks for a file name: the
// prompt at column 0 of the cursor's row, no width, type TEXT, inside the
// screen-only bracket. Esc gives the empty text.
std::string read_field_line(Console& con, const Settings& settings, std::string_view prompt);

}  // namespace marlin
