#include "console/input_command.h"

#include <algorithm>
#include <array>

#include "base/little_endian.h"
#include "console/field_editor.h"
#include "console/screen_opcodes.h"
#include "core/interpreter.h"
#include "core/startup.h"
#include "values/character_case.h"
#include "values/conversion.h"
#include "values/currency.h"
#include "values/parse.h"

namespace marlin {
namespace {

constexpr int16_t kColumnOffScreen = 562;

InputCommandServices& services(void* context) { return *static_cast<InputCommandServices*>(context); }

std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The text of an operand as it is shown; a null shows as nothing here.
std::string operand_text(const ValueSpace& values, FarPtr ref, size_t limit) {
  if (values.is_null(ref)) return {};
  std::string text = val_is_text(values.type_of(ref)) ? values.text_string(ref) : display_text(values, ref);
  if (text.size() > limit) text.resize(limit);
  return text;
}

std::string variable_name(const ValueSpace& values, FarPtr ref) {
  std::string name = val_is_text(values.type_of(ref)) ? values.text_string(ref) : display_text(values, ref);
  if (name.size() > kNameSignificant) name.resize(kNameSignificant);
  return name;
}

struct ScreenPosition {
  int row = -1;  // 0-based
  int column = -1;
};

// Row and column counted from 1, checked against the screen. Sets the
// pending ErrorCode and gives nothing when either is off the screen.
std::optional<ScreenPosition> checked_position(InputCommandServices& s, FarPtr row_ref, FarPtr column_ref) {
  std::optional<int32_t> row = operand_integer(s.values, row_ref);
  if (!row || *row < 1 || *row > ConsoleState::kRows) {
    s.control.set_pending_error(kRowOutsideScreen);
    return std::nullopt;
  }
  std::optional<int32_t> column = operand_integer(s.values, column_ref);
  if (!column || *column < 1 || *column > ConsoleState::kColumns) {
    s.control.set_pending_error(kColumnOffScreen);
    return std::nullopt;
  }
  return ScreenPosition{*row - 1, *column - 1};
}

// The position as one list entry: exactly two Values, the row first.
std::optional<ScreenPosition> listed_position(InputCommandServices& s, FarPtr list) {
  AddressSpace& mem = s.values.mem();
  if (s.values.type_of(list) != kListMark || mem.read16(list) != 2) {
    s.control.set_pending_error(kColumnOffScreen);
    return std::nullopt;
  }
  FarPtr row = FarPtr::unpack(mem.read32(list.linear() + 2));
  FarPtr column = FarPtr::unpack(mem.read32(list.linear() + 6));
  return checked_position(s, row, column);
}

void run_input(Interpreter& in, InputCommandServices& s, uint8_t flags) {
  const unsigned positions = flags & 0x0F;
  const bool has_width = (flags & 0xF0) != 0;
  std::optional<ScreenPosition> at = ScreenPosition{};
  uint32_t depth = 0;
  switch (positions) {
    case 0:
      break;
    case 1:
      at = listed_position(s, in.peek_ptr(0));
      depth = 1;
      break;
    case 2:
      at = checked_position(s, in.peek_ptr(1), in.peek_ptr(0));
      depth = 2;
      break;
    default:
      // No compiler writes another count; where the prompt lies is then
      // unknown, so the instruction is refused like a bad position.
      s.control.set_pending_error(kColumnOffScreen);
      return;
  }
  if (!at) return;
  const std::string prompt = operand_text(s.values, in.peek_ptr(depth), kInputPromptLimit);
  int width = kFieldNoWidth;
  if (has_width) {
    ++depth;
    // A width that is no number means no width: 0 would turn the field into
    // a single keystroke, which the application did not ask for.
    width = operand_integer(s.values, in.peek_ptr(depth)).value_or(kFieldNoWidth);
  }
  const std::string name = variable_name(s.values, in.peek_ptr(depth + 1));
  input_into_variable(s, name, prompt, width, at->row, at->column);
}

bool op_input(Interpreter& in, void* context) {
  const uint8_t flags = in.fetch_u8();
  InputCommandServices& s = services(context);
  in.run_command(guard::kNone, [&] {
    run_input(in, s, flags);
    s.control.release_statement_temporaries();
  });
  return false;
}

std::string_view trimmed(std::span<const uint8_t> chars) {
  size_t b = 0, e = chars.size();
  while (b < e && chars[b] == ' ') ++b;
  while (e > b && chars[e - 1] == ' ') --e;
  return {reinterpret_cast<const char*>(chars.data()) + b, e - b};
}

using Parser = int16_t (*)(const FormContext&, std::span<const uint8_t>, std::span<uint8_t>);

Parser parser_of(TypeCode t) {
  switch (t) {
    case kInteger: return &parse_integer;
    case kReal: return &parse_real;
    case kDate: return &parse_date;
    case kTime: return &parse_time;
    case kCurrency: return &parse_currency;
    case kDouble: return &parse_double;
    default: return nullptr;
  }
}

// Only a clean parse counts, as for every other conversion of typed text.
std::optional<std::vector<uint8_t>> parse_clean(const FormContext& forms, TypeCode t, std::span<const uint8_t> chars) {
  Parser parse = parser_of(t);
  if (!parse) return std::nullopt;
  std::vector<uint8_t> payload(fixed_payload_size(t));
  if (parse(forms, chars, payload) < 1) return std::nullopt;
  return payload;
}

}  // namespace

bool is_empty_entry(const Settings& settings, std::span<const uint8_t> chars) {
  if (chars.empty()) return true;
  if (chars.size() > 4) return false;
  std::string_view null_text = settings.null_text;
  size_t n = null_text.find_last_not_of(' ');
  n = (n == std::string_view::npos) ? 0 : n + 1;
  // A null text of blanks alone still compares its first character.
  n = std::max<size_t>(n, 1);
  if (chars.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t want = i < null_text.size() ? uint8_t(null_text[i]) : uint8_t(' ');
    if (fold_ascii_upper(chars[i]) != fold_ascii_upper(want)) return false;
  }
  return true;
}

std::optional<std::vector<uint8_t>> parse_entry(const FormContext& forms, TypeCode t,
                                                std::span<const uint8_t> chars) {
  if (auto payload = parse_clean(forms, t, chars)) return payload;
  if (t == kCurrency) {
    // An amount the currency parser refuses (an exponent, say) may still be
    // a plain number.
    auto number = parse_clean(forms, kDouble, chars);
    if (!number) return std::nullopt;
    auto digits = double_to_currency(le_double(number->data()),
                                     effective_currency_decimals(forms.settings.currency_decimals));
    if (!digits) return std::nullopt;
    std::vector<uint8_t> payload(8);
    write_currency(payload, *digits);
    return payload;
  }
  if (t == kTime) {
    // An hour alone: "9" is nine o'clock.
    std::string_view hour = trimmed(chars);
    if (hour.empty() || hour.size() > 2 || !std::all_of(hour.begin(), hour.end(), [](char c) {
          return c >= '0' && c <= '9';
        }))
      return std::nullopt;
    std::string full = std::string(hour) + ":00:00";
    return parse_clean(forms, kTime, as_bytes(full));
  }
  return std::nullopt;
}

void input_into_variable(InputCommandServices& s, std::string_view name, std::string_view prompt, int width,
                         int row, int column) {
  ScreenOnlyScope screen_only(s.console);
  const FarPtr existing = s.variables.variable_value(name);
  const TypeCode type = existing.is_null() ? kNoType : s.values.type_of(existing);

  std::array<uint8_t, kInputBufferSize> buffer{};
  const size_t n = field_edit(s.console, s.values.settings(), buffer, prompt, row, column, width, type);
  const std::span<const uint8_t> entry(buffer.data(), n);
  const bool empty = is_empty_entry(s.values.settings(), entry);

  if (type == kNoType) {
    if (empty) {
      s.variables.assign(name, s.values.null_text());
      return;
    }
    TypedArgument typed = type_argument(s.values.forms(), std::string_view(reinterpret_cast<const char*>(entry.data()), n));
    s.variables.set_variable(0, name, typed.type, typed.data);
    return;
  }
  if (!is_data_type(type)) return;  // nothing a variable can hold
  if (empty) {
    s.variables.assign(name, s.values.null_value(type));
    return;
  }
  if (val_is_text(type)) {
    // With the variable's own type, so that a NOTE stays a NOTE.
    s.variables.set_variable(0, name, type, entry);
    return;
  }
  auto payload = parse_entry(s.values.forms(), type, entry);
  if (!payload) {
    s.control.set_pending_error(kErrorValueNotConverted);
    return;
  }
  s.variables.set_variable(0, name, type, *payload);
}

void install_input_command(OpcodeTable& table, InputCommandServices& s) { table.install(Op::INPUT, op_input, &s); }

}  // namespace marlin
