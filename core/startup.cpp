#include "core/startup.h"

#include <array>
#include <exception>

#include "base/errors.h"
#include "platform/dos_file.h"
#include "values/parse.h"

namespace marlin {
namespace {

// The low byte of a key code is its character and the high byte its scan code, so 0x1C0D carries
// character 0x0D. read_plain_line depends on this when it narrows a key to uint8_t.
constexpr uint16_t kKeyEnter = 0x1C0D;
constexpr uint16_t kKeyEsc = 0x011B;
constexpr uint16_t kKeyBackspace = 0x0E08;

// Only spaces are trimmed, so tabs stay. For "  AB " b is 2 and e is 3, which keeps 3 - 2 + 1 = 2
// characters; text of blanks alone has to return before that subtraction.
std::string trim_blanks(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

// start_up calls this without an else branch and then uses the memory, so it must leave by the
// exception of terminate and not return.
[[noreturn]] void not_enough_memory(ConsolePort& console) {
  console.put_string(kTextNotEnoughMemory);
  console.new_line();
  terminate(1, std::string(kTextNotEnoughMemory));
}

// Opens the code file, asking once for another name when the companion file
// is not there.
std::unique_ptr<CompanionCodeFile> open_code_file(StartupServices& s, std::string_view argument0,
                                                  std::string& opened_name) {
  opened_name = companion_file_name(argument0, kCodeFileExtension);
  int handle = open_companion_file(s.files, argument0, kCodeFileExtension);
  if (handle == platform::kNoHandle) {
    ConsolePort& con = s.console;
    con.put_string(kTextCannotFindOverlay);
    con.put_string(opened_name);
    con.new_line();
    std::string typed;
    if (s.ask_line) {
      typed = trim_blanks(s.ask_line(kTextEnterFileSpec));
    } else {
      con.set_cursor(con.cursor_row(), 0);
      con.put_string(kTextEnterFileSpec);
      typed = trim_blanks(read_plain_line(con, 80 - kTextEnterFileSpec.size() - 1));
      con.new_line();
    }
    auto r = s.files.open(typed, platform::kReadOnlyDenyNone);
    if (!r) {
      con.put_string(kTextCannotOpenFile);
      con.put_string(typed);
      con.new_line();
      // The screen shows the system's words; the reason on standard error
      // also says which file it was and why the host refused it.
      const std::string& wanted = typed.empty() ? opened_name : typed;
      terminate(1, std::string(kTextCannotOpenFile) + typed + " (code file " + wanted + ", " +
                       platform::open_failure_reason(s.files.paths(), wanted) + ")");
    }
    handle = r.value;
    opened_name = typed;
  }
  return std::make_unique<CompanionCodeFile>(s.files, handle);
}

void set_argument(VariableStore& variables, const FormContext& forms, const std::string& name,
                  std::string_view text) {
  TypedArgument a = type_argument(forms, text);
  variables.set_variable(0, name, a.type, a.data);
}

}  // namespace

void terminate(int exit_code, const std::string& reason) { throw Termination(exit_code, reason); }

int end_run(const RunEndHooks& hooks, int exit_code) {
  // Both closes are tried; the first failure is passed on afterwards.
  std::exception_ptr failure;
  try {
    if (hooks.close_database) hooks.close_database();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    if (hooks.close_output_file) hooks.close_output_file();
  } catch (...) {
    // When both hooks throw, the database's exception is kept and this one is dropped.
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
  return exit_code;
}

TypedArgument type_argument(const FormContext& forms, std::string_view text) {
  using Parser = int16_t (*)(const FormContext&, std::span<const uint8_t>, std::span<uint8_t>);
  struct Candidate {
    TypeCode type;
    Parser parse;
    size_t size;
  };
  // The order decides the type when several parsers accept the same text: the earliest entry wins.
  // No size may exceed the 8-byte payload buffer below.
  static constexpr std::array<Candidate, 5> kCandidates = {{
      {kInteger, &parse_integer, 4},
      {kDouble, &parse_double, 8},
      {kCurrency, &parse_currency, 8},
      {kDate, &parse_date, 4},
      {kTime, &parse_time, 4},
  }};
  std::span<const uint8_t> chars(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  for (const Candidate& c : kCandidates) {
    // Zeroed afresh for each candidate, so bytes written by a parser that then refused the text
    // cannot reach the next one's payload.
    std::array<uint8_t, 8> payload{};
    int16_t status = 0;
    try {
      status = c.parse(forms, chars, std::span<uint8_t>(payload.data(), c.size));
    } catch (const std::logic_error&) {
      // A parser that is not built yet accepts nothing: the argument falls
      // through to the next type and, in the end, to TEXT.
      status = 0;
    }
    // Only the type's own size is copied out, 4 of the 8 bytes for an INTEGER.
    if (status >= 1) return TypedArgument{c.type, std::vector<uint8_t>(payload.begin(), payload.begin() + c.size)};
  }
  return TypedArgument{kText, std::vector<uint8_t>(chars.begin(), chars.end())};
}

std::string read_plain_line(ConsolePort& console, size_t limit) {
  std::string line;
  for (;;) {
    console.place_hardware_cursor();
    uint16_t key = console.read_key();
    // Esc drops whatever was typed, so the caller cannot tell it from Enter on an empty line.
    if (key == kKeyEsc) return {};
    uint8_t c = uint8_t(key);
    if (key == kKeyEnter || c == '\r') return line;
    if (key == kKeyBackspace || c == 8) {
      if (line.empty()) continue;
      line.pop_back();
      int row = console.cursor_row(), column = console.cursor_column();
      // Writing the blank moves the cursor forward again, hence the second set_cursor. At column 0
      // the character leaves the line but the screen is not touched.
      if (column > 0) {
        console.set_cursor(row, column - 1);
        console.put_string(" ");
        console.set_cursor(row, column - 1);
      }
      continue;
    }
    // Keys without a character, such as function keys, have a low byte of 0 and end here with the
    // bell. Bytes from 0x80 up are accepted as text.
    if (c < 0x20 || c == 0x7F || line.size() >= limit) {
      console.sound_bell();
      continue;
    }
    line += char(c);
    console.put_text(&c, 1);
  }
}

StartupResult start_up(StartupServices& s, const DescriptorSource& source, std::span<const std::string> arguments,
                       ApplicationImage& image) {
  if (arguments.empty()) throw RunFailure("start-up: no argument 0");
  const std::string& argument0 = arguments[0];

  // The descriptor, read field by field and checked before anything is sized
  // from it.
  image.descriptor = parse_descriptor(source.record);
  const Descriptor& d = image.descriptor;
  image.bound_layout = !d.uses_code_file();
  if (image.bound_layout) {
    if (!source.bound)
      throw RunFailure("application descriptor (" + source.origin +
                       "): its blocks are to be bound into the runtime, but none are");
    check_descriptor_code(d, source.bound_blocks.size());
    image.bound_blocks = source.bound_blocks;
  }
  s.pool.set_directory(d);

  // The bound blocks stand for part of the program image: they take their
  // memory before any table does.
  CodeAddress main{};
  // With bound blocks this is the final main address; otherwise main stays empty until
  // load_main_block sets it.
  if (image.bound_layout) main = s.pool.place_bound_blocks(image.bound_blocks);

  // The run-time tables. A table of size 0 is a damaged descriptor, not a
  // shortage of memory, and is said so.
  if (d.value_slots == 0 || d.text_blocks == 0 || d.scratch_size == 0)
    throw RunFailure("application descriptor (" + source.origin + "): " +
                     (d.scratch_size == 0 ? "the scratch arena" : "the VariableStore") + " has no room at all");
  VariableStoreSizes sizes{d.value_slots, d.text_blocks, uint32_t(d.text_heap) + 4};
  if (!s.variables.allocate(sizes)) not_enough_memory(s.console);
  if (!s.values.arena().allocate(d.scratch_size)) not_enough_memory(s.console);
  const uint16_t main_length = d.effective_main_length();
  s.control.frames().frame(0).block_length = d.main_frame_length;

  // The message file; without one, messages show as numbers.
  image.message_file_name = companion_file_name(argument0, kMessageFileExtension);
  int message_handle = open_companion_file(s.files, argument0, kMessageFileExtension);
  if (message_handle != platform::kNoHandle) {
    s.messages.set_file(std::make_unique<DosMessageFile>(s.files, message_handle));
    image.message_file_open = true;
  }

  if (s.allocate_output_buffer && !s.allocate_output_buffer()) not_enough_memory(s.console);

  // Called even when no code file is used, because the engine takes its own buffers in this step.
  // The tables and the output buffer are already allocated, so the split sees what they left.
  uint32_t pool_size = s.engine.split_memory(d.memory_reserve, main_length) + 32;

  if (main_length != 0) {
    image.code_file = open_code_file(s, argument0, image.code_file_name);
    auto code_size = open_file_size(s.files, image.code_file->handle());
    if (!code_size) throw RunFailure("code file " + image.code_file_name + ": its size cannot be read");
    // The descriptor's code positions are checked against the real file size before the pool reads
    // anything through them.
    check_descriptor_code(d, *code_size);
    s.pool.allocate(pool_size, *image.code_file);
    main = s.pool.load_main_block(d.main_frame_length);
  }

  // The argument variables.
  const FormContext forms = s.values.forms();
  set_argument(s.variables, forms, argument_variable_name(0, 0), argument0);
  StartupResult result;
  size_t first = 1;
  // A leading "!" is a switch and takes no number: for P ! A, first is 2, so A becomes argument 1
  // and #ARGC is 3 - 1 = 2, program name included.
  if (arguments.size() > 1 && arguments[1] == "!") {
    result.retrace_sync = true;
    first = 2;
  }
  for (size_t i = first; i < arguments.size(); ++i)
    set_argument(s.variables, forms, argument_variable_name(unsigned(i - first + 1), 0), arguments[i]);
  s.variables.assign_integer("#ARGC", int32_t(arguments.size()) - (result.retrace_sync ? 1 : 0));

  CallFrames& frames = s.control.frames();
  // Taken after the argument variables are set, so frame 0 records the arena as start-up leaves
  // it.
  frames.frame(0).arena = s.values.arena().state();
  frames.set_type_context(CallFrames::kNoTypeContext);
  result.main = main;
  return result;
}

}  // namespace marlin
