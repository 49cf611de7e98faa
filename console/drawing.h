#pragma once
// Drawing helpers over the output primitives: framed boxes, text wrapped in
// a column, and text in reverse video. All of them write through
// put_text, so the output switches and the Ctrl-S pause apply.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console.h"

namespace marlin {

// Frames the rectangle with double lines, the title centred in the top
// border, and blanks the inside; each line goes through set_cursor to
// its first cell and put_text. A rectangle with no inside (right <= left
// or bottom <= top) draws nothing.
void con_draw_box(Console& con, int top, int left, int bottom, int right, std::string_view title);

// Writes the text from (row, column) in chunks of at most width bytes, each
// next chunk one row lower at the same column; on the last row a
// new_line scrolls the screen first and the chunk goes on the last row.
// A width below 1 writes the text as one chunk.
void con_write_wrapped(Console& con, int row, int column, int width, const uint8_t* text, size_t length);
inline void con_write_wrapped(Console& con, int row, int column, int width, std::string_view text) {
  con_write_wrapped(con, row, column, width, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// con_write_wrapped in reverse video (on) or plain colours, after which the
// attribute is background * 16 + foreground again.
void con_write_reversed(Console& con, int row, int column, int width, const uint8_t* text, size_t length,
                        bool on);

}  // namespace marlin
