#include "console/paging.h"

#include <algorithm>
#include <string>

#include "core/control_flow.h"

namespace marlin {

namespace {
constexpr uint8_t kFormFeed = 12;
}

uint16_t listing_page_length(const RunSwitches& switches) {
  return switches.page_length > 0 ? uint16_t(switches.page_length) : kUnpagedLength;
}

uint16_t listing_line_width(const RunSwitches& switches) {
  return (switches.line_width >= 40 && switches.line_width <= 256) ? uint16_t(switches.line_width)
                                                                   : kDefaultLineWidth;
}

std::string expand_tabs(const uint8_t* text, size_t n) {
  std::string line;
  for (size_t i = 0; i < n && line.size() < kLineBufferSize; ++i) {
    if (text[i] == '\t') {
      size_t stop = std::min(kLineBufferSize, (line.size() / 8 + 1) * 8);
      line.append(stop - line.size(), ' ');
    } else {
      line.push_back(char(text[i]));
    }
  }
  return line;
}

void Paging::start_listing() {
  page_.interrupted = 0;
  page_.page_length = listing_page_length(switches_);
  page_.line_width = listing_line_width(switches_);
  page_.lines_on_page = 0;
}

bool Paging::key_interrupt() {
  if (!switches_.interrupt_check || con_.waiting_key() == 0) return false;
  con_.read_key();
  page_.interrupted = 1;
  return true;
}

KeyCode Paging::paging_prompt() {
  if (page_.interrupted) {
    con_.message(kInterruptQuestion);
    KeyCode key = con_.read_key();
    con_.message_end_line();
    if (key == keys::kEsc)
      control_.request_abort();
    else
      page_.interrupted = 0;
    return key;
  }
  con_.message(kMoreOutputQuestion);
  KeyCode key = con_.read_key();
  con_.message_end_line();
  return key;
}

KeyCode Paging::page_line(const uint8_t* text, size_t n) {
  const std::string line = expand_tabs(text, n);

  KeyCode key = 0;
  const bool page_full = page_.lines_on_page >= page_.page_length;
  if (page_full || key_interrupt()) {
    // A full page on the printer or the file alone passes without a
    // question; an interruption always asks, on the screen.
    if (con_.state().to_screen || !page_full) key = paging_prompt();
    if (key != keys::kEsc && page_full) page_.lines_on_page = 0;
  }
  if (key == keys::kEsc) return key;

  ConsoleState& st = con_.state();
  const size_t shown = std::min<size_t>(line.size(), page_.line_width);
  const uint16_t row = st.cursor_row;
  const size_t end_column = st.cursor_column + shown;
  con_.put_text(reinterpret_cast<const uint8_t*>(line.data()), shown);
  // A line that exactly fills the screen width has moved the cursor to the
  // next row already; putting the row back keeps the new line from leaving
  // an empty row. On the bottom row that move scrolled the screen, so the
  // line now stands one row higher. A line wider than the screen keeps its
  // wrapped rows, so the next line does not overwrite them.
  if (end_column <= ConsoleState::kColumns) {
    const bool filled = st.to_screen && shown > 0 && end_column == ConsoleState::kColumns;
    st.cursor_row = (filled && st.cursor_row == row) ? uint16_t(row - 1) : row;
  }
  con_.new_line();
  ++page_.lines_on_page;
  return key;
}

void new_page(Console& con) {
  if (con.state().to_screen) {
    con.clear_screen();
    con.set_cursor(0, 0);
  }
  if (con.state().to_printer) {
    con.put_printer_byte(kFormFeed);
    con.flush_printer();
  }
  if (con.state().to_file) con.put_file_byte(kFormFeed);
}

}  // namespace marlin
