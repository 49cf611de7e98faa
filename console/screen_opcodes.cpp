/*
 * Handles the bell, key-wait and clear-screen instructions by passing them to the console.
 * Clearing reads a form byte, checks any row operands and blanks a window of full-width rows.
 * Handlers find the console and the values through the context pointer given at installation.
 */
#include "console/screen_opcodes.h"

#include <vector>

#include "base/little_endian.h"
#include "core/control_flow.h"
#include "core/interpreter.h"
#include "values/conversion.h"

namespace marlin {
namespace {

ConsoleOpcodeServices& services(void* context) { return *static_cast<ConsoleOpcodeServices*>(context); }

// A row operand as an integer; 0 (which no screen row is) when it has none.
int32_t row_operand(const ValueSpace& values, FarPtr ref) { return operand_integer(values, ref).value_or(0); }

// Operands count rows from 1 while the console counts from 0, hence the "- 1" after each check.
bool valid_row(int32_t row_from_1) { return row_from_1 >= 1 && row_from_1 <= ConsoleState::kRows; }

bool op_bell(Interpreter&, void* context) {
  services(context).console.sound_bell();
  return false;
}

bool op_wait_key(Interpreter&, void* context) {
  services(context).console.read_key();  // any key, Esc and Ctrl-Break included
  return false;
}

bool op_clear(Interpreter& in, void* context) {
  // Fetched before run_command, so the form byte is consumed first.
  uint8_t form = in.fetch_u8();
  Console& con = services(context).console;
  const ValueSpace& values = services(context).values;
  in.run_command(guard::kNone, [&] {
    constexpr int kLast = ConsoleState::kLastRow, kRight = ConsoleState::kLastColumn;
    switch (form) {
      case 0:
        // Only this form moves the cursor home; the others leave it in place.
        con.set_cursor(0, 0);
        con.scroll_window(0, 0, 0, kLast, kRight);
        break;
      case 1: {
        int32_t row = row_operand(values, in.peek_ptr(0));
        // A missing number has become 0 and is refused here too, before anything is cleared.
        if (!valid_row(row)) return in.control().set_pending_error(kRowOutsideScreen);
        con.scroll_window(0, row - 1, 0, kLast, kRight);
        break;
      }
      case 2: {
        auto rows = in.top_entries(2);  // first row pushed first
        int32_t first = row_operand(values, FarPtr::unpack(rows[0]));
        int32_t last = row_operand(values, FarPtr::unpack(rows[1]));
        // Both rows are checked before the window is touched; rows 3 and 5 clear screen rows 2 to
        // 4.
        if (!valid_row(first) || !valid_row(last)) return in.control().set_pending_error(kRowOutsideScreen);
        con.scroll_window(0, first - 1, 0, last - 1, kRight);
        break;
      }
      default:
        con.scroll_window(0, 0, 0, kLast, kRight);
        break;
    }
  });
  return false;
}

}  // namespace

void install_console_opcodes(OpcodeTable& table, ConsoleOpcodeServices& s) {
  table.install(Op::BELL, op_bell, &s);
  table.install(Op::WAITKEY, op_wait_key, &s);
  table.install(Op::CLS, op_clear, &s);
}

}  // namespace marlin
