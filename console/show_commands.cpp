#include "console/show_commands.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "base/little_endian.h"
#include "console/colours.h"
#include "console/format_width.h"
#include "console/variable_expansion.h"
#include "core/code_pool.h"
#include "core/control_flow.h"
#include "core/interpreter.h"
#include "core/messages.h"
#include "core/variables.h"
#include "values/conversion.h"
#include "values/value.h"

namespace marlin {

namespace {

constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCtrlZ = 26;
constexpr size_t kColourNameLength = 30;
constexpr size_t kFileLineLength = 256;
constexpr uint32_t kBlockHeaderBytes = 3;
// A variable's name as it is looked up and reported (8 characters count).
constexpr size_t kVariableNameText = 80;

// The width a value is converted to text within when it is written.
constexpr std::array<int, 9> kWriteWidth = {0, 10, 8, 0, 30, 20, 26, 22, 0};
// The column a variable is shown in when no width is given.
constexpr std::array<int, 9> kShowWidth = {0, 10, 8, 26, 30, 20, 26, 22, 30};

int width_of(const std::array<int, 9>& table, TypeCode t) { return t < table.size() ? table[t] : 0; }

// A DOS text file read as the C library's text mode reads it: carriage
// return and line feed become a line feed, and a Ctrl-Z ends the file.
class DosTextReader {
 public:
  DosTextReader(platform::DosFiles& files, int handle) : files_(files), handle_(handle) {}

  // The next character; nothing at the end.
  std::optional<uint8_t> next() {
    std::optional<uint8_t> c = raw();
    if (c == kCarriageReturn) {
      std::optional<uint8_t> d = raw();
      if (d == kLineFeed) return kLineFeed;
      held_ = d;  // at the end nothing is held: the reader has ended
    }
    return c;
  }

 private:
  std::optional<uint8_t> raw() {
    if (held_) {
      const uint8_t c = *held_;
      held_.reset();
      return c;
    }
    if (ended_) return std::nullopt;
    if (pos_ == fill_) {
      auto got = files_.read(handle_, buffer_);
      fill_ = got.ok() ? got.value : 0;
      pos_ = 0;
      if (fill_ == 0) {
        ended_ = true;
        return std::nullopt;
      }
    }
    uint8_t c = buffer_[pos_++];
    if (c == kCtrlZ) {
      ended_ = true;
      return std::nullopt;
    }
    return c;
  }

  platform::DosFiles& files_;
  int handle_;
  std::array<uint8_t, 4096> buffer_{};
  uint32_t pos_ = 0, fill_ = 0;
  std::optional<uint8_t> held_;
  bool ended_ = false;
};

OutputCommands& commands(void* context) { return *static_cast<OutputCommands*>(context); }

bool op_route(Interpreter& in, void* context) {
  uint8_t flags = in.fetch_u8();
  in.run_command(guard::kNone, [&] { commands(context).route_output(in, flags); });
  return false;
}

bool op_new_page(Interpreter& in, void* context) {
  in.run_command(guard::kNone, [&] { new_page(commands(context).console()); });
  return false;
}

bool op_write(Interpreter& in, void* context) {
  uint8_t flags = in.fetch_u8();
  in.run_command(guard::kNone, [&] { commands(context).write_value(in, flags); });
  return false;
}

bool op_show(Interpreter& in, void* context) {
  uint8_t flags = in.fetch_u8();
  in.run_command(guard::kNone, [&] { commands(context).show_variable(in, flags); });
  return false;
}

bool op_screen_block(Interpreter& in, void* context) {
  uint8_t flags = in.fetch_u8();
  in.run_command(guard::kNone, [&] { commands(context).show_screen_block(in, flags); });
  return false;
}

bool op_type_file(Interpreter& in, void* context) {
  in.run_command(guard::kNone, [&] { commands(context).show_file(in); });
  return false;
}

}  // namespace

OutputCommands::OutputCommands(const OutputServices& services)
    : s_(services),
      file_(services.console, services.files),
      routing_(services.console, file_, services.control, services.messages),
      paging_(services.console, services.control, services.switches) {}

std::string OutputCommands::operand_text(FarPtr ref, size_t limit) const {
  std::string s = display_text(s_.values, ref);
  if (s.size() > limit) s.resize(limit);
  return s;
}

// A number operand as an INTEGER: numbers convert, texts are parsed; a null,
// a text that is no number or a type with no conversion gives 0.
int32_t OutputCommands::operand_integer(FarPtr ref) const {
  return marlin::operand_integer(s_.values, ref).value_or(0);
}

OutputCommands::Position OutputCommands::take_position(std::span<const uint32_t> entries) {
  std::vector<FarPtr> pair;
  if (entries.size() == 2) {
    pair = {FarPtr::unpack(entries[0]), FarPtr::unpack(entries[1])};
  } else if (entries.size() == 1 && is_list_entry(s_.values, FarPtr::unpack(entries[0]))) {
    pair = list_entry_values(s_.values, FarPtr::unpack(entries[0]));
  }
  if (pair.size() != 2) {
    s_.control.set_pending_error(kErrorColumnOffScreen);
    return {};
  }
  int32_t row = operand_integer(pair[0]);
  int32_t column = operand_integer(pair[1]);
  if (row < 1 || row > ConsoleState::kRows) {
    s_.control.set_pending_error(kErrorRowOffScreen);
    return {};
  }
  if (column < 1 || column > ConsoleState::kColumns) {
    s_.control.set_pending_error(kErrorColumnOffScreen);
    return {};
  }
  return {true, row - 1, column - 1};
}

void OutputCommands::route_output(Interpreter& in, uint8_t flags) {
  auto entries = in.top_entries(flags ? 2 : 1);  // the first target is on top
  std::string first = operand_text(FarPtr::unpack(entries.back()), kOutputFileNameLength);
  if (!flags) return routing_.route(first, std::nullopt);
  std::string second = operand_text(FarPtr::unpack(entries.front()), kOutputFileNameLength);
  routing_.route(first, second);
}

void OutputCommands::write_value(Interpreter& in, uint8_t flags) {
  const uint32_t value_and_position = flags & 0x0F;
  const bool with_colour = (flags & 0xF0) != 0;
  if (value_and_position == 0) return;  // no value to write
  std::vector<uint32_t> entries;
  {
    auto view = in.top_entries(value_and_position + (with_colour ? 1 : 0));
    entries.assign(view.begin(), view.end());
  }
  Console& con = s_.console;
  ConsoleState& st = con.state();
  const uint16_t row_before = st.cursor_row, column_before = st.cursor_column;

  if (with_colour) {
    con_colour_push(st);
    con_apply_colour_name(st, operand_text(FarPtr::unpack(entries.back()), kColourNameLength));
  }
  const bool positioned = value_and_position > 1;
  if (positioned) {
    Position at = take_position(std::span<const uint32_t>(entries).subspan(1, value_and_position - 1));
    if (!at.valid) {
      if (with_colour) con_colour_pop(st);
      return;
    }
    st.cursor_row = uint16_t(at.row);
    st.cursor_column = uint16_t(at.column);
  }

  const FarPtr value = FarPtr::unpack(entries.front());
  const TypeCode type = s_.values.type_of(value);
  if (s_.values.is_null(value)) {
    con.put_text(s_.values.settings().null_text);
  } else if (val_is_text(type)) {
    auto chars = s_.values.text_chars(value);
    con.put_text(chars.data(), chars.size());
  } else {
    std::string text = display_text(s_.values, value, width_of(kWriteWidth, type));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    con.put_text(text);
  }

  if (!positioned) {
    con.new_line();
  } else {
    // The screen shows the value at its place; the file receives it as a
    // line of its own; the printer receives the characters alone.
    if (st.to_file) {
      con.put_file_byte(kCarriageReturn);
      con.put_file_byte(kLineFeed);
    }
    st.cursor_row = row_before;
    st.cursor_column = column_before;
  }
  if (with_colour) con_colour_pop(st);
}

void OutputCommands::show_variable(Interpreter& in, uint8_t flags) {
  const uint32_t positions = flags / 4;
  const bool with_width = (flags & 2) != 0;
  std::vector<uint32_t> entries;
  {
    auto view = in.top_entries(1 + (with_width ? 1 : 0) + positions);
    entries.assign(view.begin(), view.end());
  }
  Console& con = s_.console;
  if (positions > 0) {
    Position at = take_position(std::span<const uint32_t>(entries).last(positions));
    if (!at.valid) return;
    con.state().cursor_row = uint16_t(at.row);
    con.state().cursor_column = uint16_t(at.column);
  }
  const std::string name = operand_text(FarPtr::unpack(entries.front()), kVariableNameText);
  FarPtr value = s_.variables.variable_value(name);
  if (value.is_null()) {
    s_.messages.set_message_parameter(name, 0);
    s_.control.set_pending_error(kErrorNoSuchVariable);
    return;
  }
  const TypeCode type = s_.values.type_of(value);
  int width = with_width ? int(operand_integer(FarPtr::unpack(entries[1]))) : width_of(kShowWidth, type);
  // No text is longer than this, so a wider column shows a text no
  // differently; for a number it would only add blanks before it, and a
  // width near a billion would write that many.
  width = std::min(width, int(kMaxTextLength));
  show_in_width(con, s_.values, value, width, false);
  con.new_line();
}

void OutputCommands::show_file(Interpreter& in) {
  show_file_named(operand_text(in.peek_ptr(0), kShownFileNameLength));
}

void OutputCommands::show_file_named(std::string_view name) {
  paging_.start_listing();
  auto opened = s_.files.open(name, platform::kReadOnlyDenyNone);
  if (!opened) {
    // The name is insert 1 as for the output file, for a message that
    // names it.
    s_.messages.set_message_parameter(name, 0);
    s_.control.set_pending_error(kErrorFileNotShown);
    return;
  }
  DosTextReader reader(s_.files, opened.value);
  std::string line;
  for (bool ended = false; !ended;) {
    // A line is at most 256 characters, its line feed included; a longer one
    // goes on as the next line.
    line.clear();
    while (line.size() < kFileLineLength) {
      const std::optional<uint8_t> c = reader.next();
      if (!c) {
        ended = true;
        break;
      }
      line.push_back(char(*c));
      if (*c == kLineFeed) break;
    }
    if (line.empty()) break;
    if (line.back() == char(kLineFeed)) line.pop_back();
    if (paging_.page_line(line) == keys::kEsc) break;
  }
  s_.files.close(opened.value);
  paging_.end_listing();
}

void OutputCommands::show_screen_block(Interpreter& in, uint8_t flags) {
  const bool with_row = (flags & 2) != 0;
  const bool with_section = (flags & 1) != 0;
  std::vector<uint32_t> entries;
  {
    auto view = in.top_entries(1 + (with_section ? 1 : 0) + (with_row ? 1 : 0));
    entries.assign(view.begin(), view.end());
  }
  Console& con = s_.console;
  int row = con.state().cursor_row;
  if (with_row) {
    int32_t given = operand_integer(FarPtr::unpack(entries.back()));
    if (given < 1 || given > ConsoleState::kRows) return s_.control.set_pending_error(kErrorRowOffScreen);
    row = given - 1;
  }
  const std::string name = CodePool::block_name(s_.values, FarPtr::unpack(entries[0]));
  CodeAddress found;
  if (with_section) {
    const std::string section = CodePool::block_name(s_.values, FarPtr::unpack(entries[1]));
    found = s_.code_pool.resolve_block(block_kind::kText, section, name, true);
  } else {
    found = s_.code_pool.resolve_block(block_kind::kText, name);
  }
  if (found == kBlockNotFound) {
    con.set_cursor(row, 0);
    return show_file_named(name);
  }

  paging_.start_listing();
  con.set_cursor(row, 0);
  const DescriptorEntry& entry = s_.code_pool.entry(s_.code_pool.current_entry());
  if (!s_.code_pool.bound() && s_.code_file && entry.length >= kStreamedBlockLength) {
    stream_block_lines(entry.offset, entry.length);
  } else {
    std::vector<uint8_t> block = s_.code_pool.read_current_entry();
    if (block.size() >= kBlockHeaderBytes) {
      uint32_t n = std::min<uint32_t>(le16(block.data() + 1), uint32_t(block.size()) - kBlockHeaderBytes);
      list_block_lines(std::span<const uint8_t>(block).subspan(kBlockHeaderBytes, n));
    }
  }
  paging_.end_listing();
}

// The lines of a block in memory, split at carriage returns. A last line
// without its carriage return is shown too, as when the block is streamed,
// so that both ways of reading a block show the same text.
void OutputCommands::list_block_lines(std::span<const uint8_t> text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != kCarriageReturn) ++end;
    if (paging_.page_line(text.data() + start, end - start) == keys::kEsc) return;
    start = end + 1;
  }
}

// A long block read from the code file piece by piece: the header first,
// then the text, whose lines are kept to the line buffer's size.
void OutputCommands::stream_block_lines(uint32_t offset, uint32_t length) {
  std::array<uint8_t, kBlockHeaderBytes> header{};
  if (s_.code_file->read_at(offset, header) != header.size()) return;
  uint32_t n = std::min<uint32_t>(le16(header.data() + 1), length - kBlockHeaderBytes);
  std::array<uint8_t, 512> piece{};
  std::string line;
  bool pending = false;
  uint32_t at = 0;
  while (at < n) {
    uint32_t want = std::min<uint32_t>(uint32_t(piece.size()), n - at);
    uint32_t got = s_.code_file->read_at(offset + kBlockHeaderBytes + at, std::span<uint8_t>(piece).first(want));
    if (got == 0) break;
    at += got;
    for (uint32_t i = 0; i < got; ++i) {
      if (piece[i] == kCarriageReturn) {
        if (paging_.page_line(line) == keys::kEsc) return;
        line.clear();
        pending = false;
      } else {
        if (line.size() < kLineBufferSize) line.push_back(char(piece[i]));
        pending = true;
      }
    }
  }
  if (pending) paging_.page_line(line);
}

void install_output_opcodes(OpcodeTable& table, OutputCommands& commands) {
  table.install(Op::ROUTE, op_route, &commands);
  table.install(Op::SHOW, op_show, &commands);
  table.install(Op::PAGE, op_new_page, &commands);
  table.install(Op::TYPE, op_type_file, &commands);
  table.install(Op::SCREEN, op_screen_block, &commands);
  table.install(Op::WRITE, op_write, &commands);
}

}  // namespace marlin
