#include "console/console.h"

#include <cstring>

namespace marlin {

namespace {
constexpr uint32_t kScreenBytes = ConsoleState::kRows * ConsoleState::kColumns * 2;
constexpr uint8_t kCtrlS = 0x13;
}  // namespace

Console::Console(ConsoleDevices devices) : dev_(devices) {
  fill_cells(0, 0, ConsoleState::kLastRow, ConsoleState::kLastColumn);
  last_present_ms_ = dev_.clock.monotonic_ms();
}

bool Console::allocate_output_buffer() {
  if (!state_.output_buffer.is_null()) return true;
  auto seg = dev_.memory.allocate_bytes(ConsoleState::kOutputBufferSize);
  if (!seg) return false;
  state_.output_buffer = FarPtr{*seg, 0};
  return true;
}

// ---- the screen -----------------------------------------------------------

uint32_t Console::cell_address(int row, int column) const {
  // The offset is 16 bits, as in the video segment: a cursor placed off the
  // screen writes video memory that is not shown, never outside the segment.
  return video_base() + uint16_t((row * ConsoleState::kColumns + column) * 2);
}

uint8_t Console::cell_character(int row, int column) const { return dev_.memory.read8(cell_address(row, column)); }
uint8_t Console::cell_attribute(int row, int column) const {
  return dev_.memory.read8(cell_address(row, column) + 1);
}

void Console::store_cell(uint8_t c) {
  uint32_t at = cell_address(state_.cursor_row, state_.cursor_column);
  dev_.memory.write8(at, c);
  dev_.memory.write8(at + 1, uint8_t(state_.attribute));
  screen_dirty_ = true;
}

void Console::fill_cells(int top, int left, int bottom, int right) {
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      uint32_t at = cell_address(r, c);
      dev_.memory.write8(at, ' ');
      dev_.memory.write8(at + 1, uint8_t(state_.attribute));
    }
  screen_dirty_ = true;
}

void Console::present() {
  auto cells = dev_.memory.bytes(video_base(), kScreenBytes);
  dev_.display.present(cells.data(), state_.hardware_row, state_.hardware_column);
  screen_dirty_ = false;
  last_present_ms_ = dev_.clock.monotonic_ms();
}

void Console::note_screen_changed() {
  if (!screen_dirty_) return;
  if (dev_.clock.monotonic_ms() - last_present_ms_ >= kPresentIntervalMs) present();
}

// Advancing one line: below the last row the row grows; on it the screen
// moves up one row and the last row is blanked in the current attribute.
// (With retrace_sync the original used the BIOS for the same scroll; the
// result in video memory is identical, so both take this path.)
void Console::advance_line() {
  if (state_.cursor_row < ConsoleState::kLastRow) {
    ++state_.cursor_row;
    return;
  }
  uint32_t base = video_base();
  constexpr uint32_t kRowBytes = ConsoleState::kColumns * 2;
  dev_.memory.move(base, base + kRowBytes, kRowBytes * ConsoleState::kLastRow);
  fill_cells(ConsoleState::kLastRow, 0, ConsoleState::kLastRow, ConsoleState::kLastColumn);
  state_.cursor_row = ConsoleState::kLastRow;
}

// ---- output -----------------------------------------------------------------

void Console::put_char(uint8_t c) {
  if (state_.to_screen) {
    // Every byte is a glyph here: carriage return, line feed, tab and bell
    // are stored like any other character; only new_line ends a line.
    store_cell(c);
    if (state_.cursor_column == ConsoleState::kLastColumn) {
      state_.cursor_column = 0;
      advance_line();
    } else {
      ++state_.cursor_column;
    }
  }
  if (state_.to_printer) dev_.printer.put(c);  // a printer that fails reports nothing
  if (state_.to_file) file_byte(c);
}

// The same as put_char for each byte in turn, a line's run at a time:
// the screen takes the bytes up to the end of the cursor's row in one copy,
// the output file up to the end of its 128-byte buffer. The devices are
// independent, so filling each for the whole text is what the byte-by-byte
// order leaves behind. A text that lies in the screen or the buffer itself
// would see its own bytes rewritten as it goes, so it takes the byte path.
void Console::put_text(const uint8_t* text, size_t n) {
  if (n != 0) {
    if (text_overlaps_outputs(text, n)) {
      for (size_t i = 0; i < n; ++i) put_char(text[i]);
    } else {
      if (state_.to_screen) screen_run(text, n);
      if (state_.to_printer)
        for (size_t i = 0; i < n; ++i) dev_.printer.put(text[i]);  // a printer that fails reports nothing
      if (state_.to_file) file_run(text, n);
    }
  }
  pause_check();
  note_screen_changed();
}

bool Console::text_overlaps_outputs(const uint8_t* text, size_t n) const {
  auto overlaps = [&](std::span<const uint8_t> area) {
    auto begin = reinterpret_cast<uintptr_t>(text);
    auto area_begin = reinterpret_cast<uintptr_t>(area.data());
    return begin < area_begin + area.size() && area_begin < begin + n;
  };
  if (overlaps(dev_.memory.bytes(video_base(), kScreenBytes))) return true;
  return !state_.output_buffer.is_null() &&
         overlaps(dev_.memory.bytes(state_.output_buffer.linear(), ConsoleState::kOutputBufferSize));
}

void Console::screen_run(const uint8_t* text, size_t n) {
  while (n != 0) {
    // A cursor placed off the screen stores where cell_address says and
    // only wraps at the last column: the byte path handles it.
    if (state_.cursor_row > ConsoleState::kLastRow || state_.cursor_column > ConsoleState::kLastColumn) {
      store_cell(*text);
      if (state_.cursor_column == ConsoleState::kLastColumn) {
        state_.cursor_column = 0;
        advance_line();
      } else {
        ++state_.cursor_column;
      }
      ++text;
      --n;
      continue;
    }
    size_t room = size_t(ConsoleState::kColumns - state_.cursor_column);
    size_t run = n < room ? n : room;
    auto cells = dev_.memory.bytes(cell_address(state_.cursor_row, state_.cursor_column), uint32_t(run * 2));
    uint8_t attribute = uint8_t(state_.attribute);
    for (size_t i = 0; i < run; ++i) {
      cells[2 * i] = text[i];
      cells[2 * i + 1] = attribute;
    }
    screen_dirty_ = true;
    if (run == room) {
      state_.cursor_column = 0;
      advance_line();
    } else {
      state_.cursor_column = uint16_t(state_.cursor_column + run);
    }
    text += run;
    n -= run;
  }
}

void Console::file_run(const uint8_t* text, size_t n) {
  if (state_.output_buffer.is_null() || state_.output_file < 0) return;
  while (n != 0) {
    size_t room = size_t(ConsoleState::kOutputBufferSize - state_.buffer_fill);
    size_t run = n < room ? n : room;
    auto buffer = dev_.memory.bytes(state_.output_buffer.linear() + state_.buffer_fill, uint32_t(run));
    std::memcpy(buffer.data(), text, run);
    state_.buffer_fill = uint16_t(state_.buffer_fill + run);
    if (state_.buffer_fill == ConsoleState::kOutputBufferSize) flush_output_buffer();
    text += run;
    n -= run;
  }
}

void Console::put_string_until_nul(std::string_view text) {
  size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  put_text(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void Console::new_line() {
  if (state_.to_screen) {
    state_.cursor_column = 0;
    advance_line();
    state_.hardware_row = state_.cursor_row;
    state_.hardware_column = 0;
    screen_dirty_ = true;
  }
  if (state_.to_printer) {
    dev_.printer.put('\r');
    dev_.printer.put('\n');
    dev_.printer.flush();
  }
  if (state_.to_file) {
    file_byte('\r');
    file_byte('\n');
  }
  note_screen_changed();
}

void Console::put_spaces(int n) {
  for (int i = 0; i < n; ++i) put_char(' ');
}

void Console::set_cursor(int row, int column) {
  state_.cursor_row = uint16_t(row);
  state_.cursor_column = uint16_t(column);
  place_hardware_cursor();
}

void Console::place_hardware_cursor() {
  state_.hardware_row = state_.cursor_row;
  state_.hardware_column = state_.cursor_column;
  screen_dirty_ = true;
}

void Console::clear_screen() {
  fill_cells(0, 0, ConsoleState::kLastRow, ConsoleState::kLastColumn);
  state_.hardware_row = 0;
  state_.hardware_column = 0;
  note_screen_changed();
}

void Console::scroll_window(int lines, int top, int left, int bottom, int right) {
  if (top < 0) top = 0;
  if (left < 0) left = 0;
  if (bottom > ConsoleState::kLastRow) bottom = ConsoleState::kLastRow;
  if (right > ConsoleState::kLastColumn) right = ConsoleState::kLastColumn;
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) {
    fill_cells(top, left, bottom, right);
  } else {
    uint32_t width_bytes = uint32_t(right - left + 1) * 2;
    for (int r = top; r + lines <= bottom; ++r)
      dev_.memory.move(cell_address(r, left), cell_address(r + lines, left), width_bytes);
    fill_cells(bottom - lines + 1, left, bottom, right);
  }
  note_screen_changed();
}

// ---- the output file buffer ---------------------------------------------

void Console::file_byte(uint8_t c) {
  // No buffer or no file: output routing has not opened one, the byte has
  // nowhere to go.
  if (state_.output_buffer.is_null() || state_.output_file < 0) return;
  dev_.memory.write8(state_.output_buffer.linear() + state_.buffer_fill, c);
  if (++state_.buffer_fill == ConsoleState::kOutputBufferSize) flush_output_buffer();
}

bool Console::flush_output_buffer() {
  uint16_t fill = state_.buffer_fill;
  state_.buffer_fill = 0;
  if (fill == 0 || state_.output_file < 0 || state_.output_buffer.is_null()) return true;
  auto written = dev_.files.write(state_.output_file, dev_.memory.bytes(state_.output_buffer.linear(), fill));
  const bool whole = written.ok() && written.value == fill;
  if (!whole && output_file_write_error_ == platform::kDosOk)
    output_file_write_error_ = written.ok() ? uint16_t(platform::kDosDiskFull) : written.error;
  return whole;
}

void Console::write_out_output_file_when_dying() const {
  if (state_.output_file < 0 || state_.output_buffer.is_null()) return;
  uint8_t tail[ConsoleState::kOutputBufferSize + 1];
  const uint16_t fill = state_.buffer_fill < ConsoleState::kOutputBufferSize ? state_.buffer_fill : 0;
  // The buffer was allocated inside the address space: the check holds.
  const uint8_t* buffer = dev_.memory.bytes(state_.output_buffer.linear(), ConsoleState::kOutputBufferSize).data();
  for (uint16_t k = 0; k < fill; ++k) tail[k] = buffer[k];
  tail[fill] = 26;  // the Ctrl-Z of a closed output file
  dev_.files.write_out_when_dying(state_.output_file, std::span<const uint8_t>(tail, size_t(fill) + 1));
}

void Console::attach_output_file(int handle) {
  state_.output_file = int16_t(handle);
  state_.buffer_fill = 0;
  output_file_write_error_ = platform::kDosOk;
}

int Console::detach_output_file() {
  flush_output_buffer();
  int handle = state_.output_file;
  state_.output_file = -1;
  state_.to_file = 0;
  return handle;
}

// ---- routing ------------------------------------------------------------------

// The bracket has one save slot. An open inside an open bracket (a message
// written while a prompt has the bracket open) only counts: overwriting the
// slot there would lose the printer and file switches for good.
void Console::screen_only_begin() {
  if (screen_only_depth_++ > 0) return;
  state_.routing_save = RoutingSlot{state_.to_screen, state_.to_printer, state_.to_file};
  state_.to_screen = 2;
  state_.to_printer = 0;
  state_.to_file = 0;
}

void Console::screen_only_end() {
  if (screen_only_depth_ == 0) return;  // an end without a begin changes nothing
  if (--screen_only_depth_ > 0) return;
  state_.to_screen = state_.routing_save.to_screen;
  state_.to_printer = state_.routing_save.to_printer;
  state_.to_file = state_.routing_save.to_file;
}

void Console::route_to_screen_only() {
  state_.to_screen = 1;
  state_.to_printer = 0;
  state_.to_file = 0;
  state_.routing_save = RoutingSlot{1, 0, 0};
}

void Console::message(std::string_view text) {
  screen_only_begin();
  put_string_until_nul(text);
  screen_only_end();
}

void Console::message_text(const uint8_t* text, size_t n) {
  screen_only_begin();
  put_text(text, n);
  screen_only_end();
}

void Console::message_end_line() {
  screen_only_begin();
  new_line();
  screen_only_end();
}

// ---- keyboard -----------------------------------------------------------------

std::optional<KeyCode> Console::peek_key() {
  unsigned interval = dev_.keyboard.min_peek_interval_ms();
  if (interval == 0) return dev_.keyboard.peek();
  uint64_t now = dev_.clock.monotonic_ms();
  if (!peek_valid_ || now - last_peek_ms_ >= interval) {
    cached_peek_ = dev_.keyboard.peek();
    last_peek_ms_ = now;
    peek_valid_ = true;
  }
  return cached_peek_;
}

KeyCode Console::waiting_key() {
  if (!state_.break_pending && dev_.keyboard.take_break()) state_.break_pending = 1;
  // Output that no key wait has shown yet becomes visible within a few
  // milliseconds, as each statement ends here. (Tested here first: the poll
  // runs at every end of statement, and the screen is mostly unchanged.)
  if (screen_dirty_) note_screen_changed();
  if (state_.break_pending) return keys::kEsc;
  auto k = peek_key();
  if (!k) {
    // Until a key is read, the next polls would find the same: the end of
    // statement may take that answer without asking (ConsolePort).
    keys_quiet_ = dev_.keyboard.answers_change_only_by_reads();
    return 0;
  }
  KeyCode code = *k < 0x100 ? key_code_of_character(uint8_t(*k)) : *k;
  return code ? code : 1;  // a key is waiting even when its code is 0
}

bool Console::key_waiting() { return waiting_key() != 0; }

KeyCode Console::read_key() {
  if (state_.break_pending || dev_.keyboard.take_break()) {
    state_.break_pending = 0;
    return keys::kEsc;
  }
  present();
  KeyCode k = dev_.keyboard.read();
  peek_valid_ = false;
  keys_quiet_ = false;
  // A Ctrl-Break that ends the wait comes back as 0 with the flag set.
  if (k == 0 && dev_.keyboard.take_break()) return keys::kEsc;
  return k < 0x100 ? key_code_of_character(uint8_t(k)) : k;
}

// Ctrl-S waiting after a piece of output: take it and hold the output until
// one more key, which is taken and dropped. Any other key stays waiting. A
// Ctrl-Break ends the hold and stays pending, so the listing then stops.
void Console::pause_check() {
  if (state_.break_pending) return;
  auto k = peek_key();
  if (!k || (*k & 0xFF) != kCtrlS) return;
  dev_.keyboard.read();
  peek_valid_ = false;
  keys_quiet_ = false;
  present();
  if (dev_.keyboard.take_break()) {
    state_.break_pending = 1;
    return;
  }
  KeyCode resume = dev_.keyboard.read();
  peek_valid_ = false;
  keys_quiet_ = false;
  if (resume == 0 && dev_.keyboard.take_break()) state_.break_pending = 1;
}

void Console::sound_bell() { dev_.display.bell(); }

}  // namespace marlin
