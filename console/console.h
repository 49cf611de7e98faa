#pragma once
// The text console: the 25 x 80 screen kept in emulated video memory, the
// keyboard, the printer and the output file, behind the output primitives
// that every text for the user goes through.
//
// Invariants:
//  - The screen is the 4000 bytes at video_segment:0 of the AddressSpace,
//    cell (row, column) at byte (row * 80 + column) * 2: character, attribute.
//    The Display only ever shows those bytes; nothing else holds the screen.
//  - Output goes to every target whose switch is on. The screen-only bracket
//    and the message* operations keep prompts off the printer and file.
//  - The output file gets its bytes in 128-byte blocks through the buffer in
//    emulated memory; the file itself is opened and closed by output routing,
//    which hands the handle over with attach_output_file.
//  - The Display is shown before every wait for a key, on present(), and at
//    most every kPresentIntervalMs during output; never per character.
//  - waiting_key costs no system call per call: the keyboard is asked at
//    most every Keyboard::min_peek_interval_ms.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/address_space.h"
#include "console/console_state.h"
#include "console/key_names.h"
#include "core/console_port.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/host_console.h"
#include "platform/printer.h"

namespace marlin {

// What the console talks to. All references must outlive the Console.
struct ConsoleDevices {
  AddressSpace& memory;
  platform::Display& display;
  platform::Keyboard& keyboard;
  platform::Printer& printer;
  platform::DosFiles& files;
  const platform::Clock& clock;
};

class Console final : public ConsolePort {
 public:
  static constexpr uint64_t kPresentIntervalMs = 30;

  // The screen is blanked (spaces, attribute 7) and the cursor put at (0, 0).
  explicit Console(ConsoleDevices devices);

  ConsoleState& state() { return state_; }
  const ConsoleState& state() const { return state_; }
  AddressSpace& memory() { return dev_.memory; }
  platform::DosFiles& files() { return dev_.files; }

  // Allocates the 128-byte output buffer in emulated memory (start-up does
  // this once); false when no memory is left.
  bool allocate_output_buffer();

  // --- output primitives -------------------------------------------------
  void put_char(uint8_t c);
  // n bytes through put_char, then the Ctrl-S pause check.
  void put_text(const uint8_t* text, size_t n) override;
  void put_text(std::string_view text) {
    put_text(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  // A NUL-terminated string (or the whole view; it stops at a NUL byte).
  void put_string_until_nul(std::string_view text);
  void new_line() override;
  void put_spaces(int n);
  // Logical and hardware cursor; no range check (callers check rows/columns).
  void set_cursor(int row, int column) override;
  // All cells to spaces in the current attribute, hardware cursor to (0, 0);
  // the logical cursor stays (callers follow with set_cursor (0, 0)).
  void clear_screen();
  // Scrolls the rectangle up by lines, blanking the freed lines with the
  // current attribute; lines = 0 (or more than the height) blanks it all.
  // Corners are clipped to the screen; an empty rectangle does nothing.
  void scroll_window(int lines, int top, int left, int bottom, int right);

  void screen_only_begin() override;
  void screen_only_end() override;
  void message(std::string_view text);  // stops at a NUL byte
  void message_text(const uint8_t* text, size_t n);
  void message_end_line();

  // --- input ---------------------------------------------------------------
  // Waits for a key (showing the screen first); a pending Ctrl-Break is
  // cleared and read as Esc.
  KeyCode read_key() override;
  // 0 when no key is waiting, else the waiting key (left in the buffer);
  // 0x011B while Ctrl-Break is pending (the flag is not cleared).
  KeyCode waiting_key();

  void sound_bell() override;

  // --- the output file hook (opened and closed by output routing) ---------
  // From now on bytes for the file go through the buffer to this handle.
  void attach_output_file(int handle);
  // Writes the bytes waiting in the buffer; false when the write failed
  // (the bytes are dropped either way, as a full disk would drop them).
  bool flush_output_buffer();
  // Flushes, forgets the handle (-1) and returns it; to_file becomes 0.
  int detach_output_file();
  // The DOS error of the first write of the buffer to the file attached last
  // that failed or was cut short (kDosDiskFull), 0 when none did: the file
  // then lacks bytes that were written to it.
  uint16_t output_file_write_error() const { return output_file_write_error_; }
  // From the handler of a signal that ends the process: what the file holds
  // and the buffer's bytes written out, with the closing Ctrl-Z, by
  // async-signal-safe writes alone. Nothing changes in the console.
  void write_out_output_file_when_dying() const;
  // One byte to the output-file buffer alone, or to the printer alone,
  // whatever the switches (a form feed for a new page, the closing Ctrl-Z).
  void put_file_byte(uint8_t c) { file_byte(c); }
  void put_printer_byte(uint8_t c) { dev_.printer.put(c); }

  // --- the screen --------------------------------------------------------
  uint8_t cell_character(int row, int column) const;
  uint8_t cell_attribute(int row, int column) const;
  // Linear address of the cell in emulated memory.
  uint32_t cell_address(int row, int column) const;
  // Shows the screen now (before a wait, at the end of the run).
  void present();
  // Output wrote cells: show them when the last present is old enough.
  void note_screen_changed();
  // Hands buffered printer bytes to the printer (end of run, new page).
  void flush_printer() { dev_.printer.flush(); }

  // --- ConsolePort ---------------------------------------------------------
  void route_to_screen_only() override;
  bool key_waiting() override;  // waiting_key() != 0, with it inlined
  int cursor_row() const override { return state_.cursor_row; }
  int cursor_column() const override { return state_.cursor_column; }
  void place_hardware_cursor() override;

 private:
  void advance_line();
  void store_cell(uint8_t c);
  void fill_cells(int top, int left, int bottom, int right);
  void file_byte(uint8_t c);
  // put_text's runs: the screen part and the output-file part.
  bool text_overlaps_outputs(const uint8_t* text, size_t n) const;
  void screen_run(const uint8_t* text, size_t n);
  void file_run(const uint8_t* text, size_t n);
  void pause_check();
  std::optional<KeyCode> peek_key();
  uint32_t video_base() const { return uint32_t(state_.video_segment) * 16u; }

  ConsoleDevices dev_;
  ConsoleState state_{};
  int screen_only_depth_ = 0;  // the bracket counts nested opens, see screen_only_begin
  uint16_t output_file_write_error_ = 0;
  // screen_dirty_ is ConsolePort's, so that its key poll can see it.
  uint64_t last_present_ms_ = 0;
  // The keyboard poll cache: the last answer of Keyboard::peek and its time.
  std::optional<KeyCode> cached_peek_;
  uint64_t last_peek_ms_ = 0;
  bool peek_valid_ = false;
};

}  // namespace marlin
