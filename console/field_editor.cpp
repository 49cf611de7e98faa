#include "console/field_editor.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

#include "console/bell.h"
#include "console/drawing.h"
#include "console/key_names.h"

namespace marlin {
namespace {

// Keys that are no text and that the editor gives no action: typing one
// sounds the bell. Esc, Enter, Backspace, Left, Right, Ins and Del are on the
// list too but never reach it: the editor handles them before looking.
constexpr std::array<KeyCode, 37> kNonInputKeys = {
    keys::kEsc,       keys::kTab,      keys::kShiftTab, keys::kEnter, keys::kHome,      keys::kPgUp,
    keys::kEnd,       keys::kPgDn,     keys::kUp,       keys::kLeft,  keys::kRight,     keys::kDown,
    keys::kCtrlLeft,  keys::kCtrlRight, keys::kBackspace, keys::kIns, keys::kDel,
    0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00, 0x4000, 0x4100, 0x4200, 0x4300, 0x4400,  // F1..F10
    0x5400, 0x5500, 0x5600, 0x5700, 0x5800, 0x5900, 0x5A00, 0x5B00, 0x5C00, 0x5D00,  // Shift-F1..F10
};

bool is_non_input_key(KeyCode key) {
  return std::find(kNonInputKeys.begin(), kNonInputKeys.end(), key) != kNonInputKeys.end();
}

bool on_screen(int row, int column) {
  return row >= 0 && row <= ConsoleState::kLastRow && column >= 0 && column <= ConsoleState::kLastColumn;
}

class FieldEditor {
 public:
  FieldEditor(Console& con, const Settings& settings, std::span<uint8_t> buffer, int width, TypeCode type)
      : con_(con), settings_(settings), buffer_(buffer), width_(width), type_(type) {}

  size_t run(std::string_view prompt, int row, int column) {
    open_field(prompt, row, column);
    for (;;) {
      KeyCode key = con_.read_key();
      std::optional<size_t> done = act(key);
      if (done) return *done;
      longest_ = std::max(longest_, state_.text_length);
    }
  }

 private:
  int index() const { return state_.cursor_column - start_column_; }

  void open_field(std::string_view prompt, int row, int column) {
    if (on_screen(row, column)) con_.set_cursor(row, column);
    con_.put_string_until_nul(prompt);
    // The prompt may have wrapped: the field starts where it ended.
    const ConsoleState& s = con_.state();
    state_.field_row = s.cursor_row;
    state_.cursor_column = s.cursor_column;
    state_.text_length = 0;
    start_column_ = s.cursor_column;
    std::fill(buffer_.begin(), buffer_.begin() + kFieldBufferSpaces, uint8_t(' '));
    redraw(0);
    limit_ = uint16_t(ConsoleState::kLastColumn - start_column_);
    if (width_ > 0 && width_ <= limit_) limit_ = uint16_t(width_);
  }

  // The first `length` bytes of the buffer from the start of the field in
  // one chunk, then the cursor back on its cell.
  void redraw(uint16_t length) {
    con_write_wrapped(con_, state_.field_row, start_column_, length, buffer_.data(), length);
    con_.set_cursor(state_.field_row, state_.cursor_column);
  }

  void move_cursor(int delta) {
    state_.cursor_column = uint16_t(state_.cursor_column + delta);
    con_.set_cursor(state_.field_row, state_.cursor_column);
  }

  size_t finish(size_t n) {
    con_.new_line();
    return n;
  }

  void bell() { con_bell(con_, settings_); }

  // One key; the text length when the call is over, nothing to go on.
  std::optional<size_t> act(KeyCode key) {
    if (width_ == kFieldSingleKey && (type_ == 0 || val_is_text(type_))) {
      if (const std::optional<int> entry = key_name_index(key)) {
        std::string name = key_name_of_entry(*entry);
        std::copy(name.begin(), name.end(), buffer_.begin());
        return finish(name.size());
      }
    }
    switch (key) {
      case keys::kEsc:
        // What was typed stays on the screen; the entry is empty.
        state_.text_length = 0;
        return finish(0);
      case keys::kEnter: {
        // The text ends at the cursor: whatever stood right of it is dropped
        // from the buffer and from the screen.
        const uint16_t n = uint16_t(index());
        std::fill(buffer_.begin() + n, buffer_.begin() + kFieldBufferSpaces, uint8_t(' '));
        redraw(longest_);
        state_.text_length = n;
        return finish(n);
      }
      case keys::kBackspace:
        if (index() > 0) {
          move_cursor(-1);
          con_.put_spaces(1);  // the screen cell only; the buffer keeps it
          con_.set_cursor(state_.field_row, state_.cursor_column);
        }
        return std::nullopt;
      case keys::kLeft:
        if (index() > 0) move_cursor(-1);
        return std::nullopt;
      case keys::kRight:
        if (index() < state_.text_length) {
          con_.put_text(&buffer_[size_t(index())], 1);
          move_cursor(1);
        }
        return std::nullopt;
      case keys::kIns:
        insert_blank();
        return std::nullopt;
      case keys::kDel:
        delete_at_cursor();
        return std::nullopt;
      default:
        break;
    }
    // A key with no character (Alt and Ctrl combinations, function keys not
    // in the list) would store a NUL byte: it is refused like a non-input key.
    if (is_non_input_key(key) || (key & 0xFF) == 0) {
      bell();
      return std::nullopt;
    }
    const uint8_t c = uint8_t(key & 0xFF);
    if (width_ == kFieldSingleKey) {
      buffer_[0] = c;
      return finish(1);
    }
    if (index() >= limit_) {
      bell();
      return std::nullopt;
    }
    buffer_[size_t(index())] = c;
    con_.put_text(&c, 1);
    move_cursor(1);
    state_.text_length = std::max<uint16_t>(state_.text_length, uint16_t(index()));
    return std::nullopt;
  }

  void insert_blank() {
    const int at = index();
    // Nothing can open at the limit. Like typing there, the refused key rings
    // the bell, so the user hears why nothing moved.
    if (at >= limit_) return bell();
    // Everything from the cursor moves one place right; at the limit the
    // last character falls off.
    const bool full = state_.text_length >= limit_;
    const int last = full ? limit_ - 1 : state_.text_length;
    for (int i = last; i > at; --i) buffer_[size_t(i)] = buffer_[size_t(i - 1)];
    buffer_[size_t(at)] = ' ';
    if (!full) ++state_.text_length;
    redraw(state_.text_length);
  }

  void delete_at_cursor() {
    const int at = index();
    if (at >= state_.text_length) return;
    for (int i = at; i + 1 < state_.text_length; ++i) buffer_[size_t(i)] = buffer_[size_t(i + 1)];
    buffer_[size_t(state_.text_length - 1)] = ' ';
    redraw(state_.text_length);  // the old last cell is blanked
    --state_.text_length;
  }

  Console& con_;
  const Settings& settings_;
  std::span<uint8_t> buffer_;
  const int width_;
  const TypeCode type_;

  FieldEditState state_{};
  uint16_t start_column_ = 0;
  uint16_t limit_ = 0;
  uint16_t longest_ = 0;
};

}  // namespace

size_t field_edit(Console& con, const Settings& settings, std::span<uint8_t> buffer, std::string_view prompt,
                  int row, int column, int width, TypeCode type) {
  if (buffer.size() < kFieldBufferMinimum) throw std::invalid_argument("field_edit: buffer below 80 bytes");
  return FieldEditor(con, settings, buffer, width, type).run(prompt, row, column);
}

std::string read_field_line(Console& con, const Settings& settings, std::string_view prompt) {
  std::array<uint8_t, kFieldBufferMinimum> buffer{};
  ScreenOnlyScope screen_only(con);
  const size_t n = field_edit(con, settings, buffer, prompt, con.state().cursor_row, 0, kFieldNoWidth, kText);
  return std::string(reinterpret_cast<const char*>(buffer.data()), n);
}

}  // namespace marlin
