/*
 * Carries out the SET instruction, which changes one setting named by an option byte. The handler
 * takes as many stack entries as operand_count gives for that byte, and set_option sends them to
 * the setter of the option's class. Each setter changes the live settings at once, marks those
 * kept in the database, and reports through an Outcome whether it refused or changed something.
 * From that, set_option decides whether to clear the pending error and whether to save
 * immediately.
 */
#include "console/settings_command.h"

#include <optional>

#include "console/console.h"
#include "core/control_flow.h"
#include "core/interpreter.h"
#include "core/opcode_table.h"
#include "core/run_switches.h"
#include "engine/database.h"
#include "engine/permissions.h"
#include "values/character_case.h"
#include "values/conversion.h"
#include "values/value.h"

namespace marlin {

namespace {

enum OptionClass { kCharacters = 1, kSwitches = 2, kFormats = 3, kNumbers = 4 };

// The byte holds the class in its top three bits, the item in the next four and the variant in the
// lowest. 0x47 is class 2, item 3, variant 1: case sensitivity switched off.
constexpr int option_class(uint8_t b) { return b >> 5; }
constexpr int option_item(uint8_t b) { return (b >> 1) & 15; }
constexpr bool option_variant(uint8_t b) { return (b & 1) != 0; }

// Items of class 3.
constexpr int kCurrencyItem = 2, kDateItem = 3, kTimeItem = 4, kPasswordItem = 5, kEditConflictItem = 6;
// Shared by operand_count and the setters, which must accept the same items.
constexpr int kLastCharacterItem = 7, kLastNumberItem = 5;

// Lengths the text operands are cut to.
constexpr size_t kOrderTextLimit = 40;
constexpr size_t kDateFormatLimit = 30;
constexpr size_t kTimeFormatLimit = 20;
constexpr size_t kPasswordTextLimit = 10;
// An exact width, not just a limit: shorter null texts are padded with blanks.
constexpr size_t kNullTextWidth = 4;
constexpr size_t kCurrencySymbolLimit = 4;

// The largest value the int16_t page length can hold.
constexpr int32_t kPageLengthLimit = 32767;
constexpr int32_t kLineWidthLow = 40, kLineWidthHigh = 256;
constexpr int32_t kCurrencyDecimalsLimit = 23;

// The component order a text spells: "M", "D", and "Y", or "Z" where four Y
// stand in a row, for dates; "H", "M", "S" for times. Each item is taken
// once (Y and Z count as one); every other character is skipped.
std::string order_of(const std::string& text, bool date) {
  // Folded to upper case first, so "mm/dd/yyyy" and "MM/DD/YYYY" both give "MDZ", while "dd-mm-yy"
  // gives "DMY".
  std::string t;
  for (char c : text) t += fold_ascii_upper(c);
  std::string order;
  auto has = [&](char item) {
    for (char o : order)
      if (o == item || (date && (item == 'Y' || item == 'Z') && (o == 'Y' || o == 'Z'))) return true;
    return false;
  };
  for (size_t i = 0; i < t.size(); ++i) {
    char item = 0;
    if (date) {
      if (t[i] == 'M' || t[i] == 'D') item = t[i];
      // The first Y decides between the two forms; later ones are skipped because has() treats Y
      // and Z as the same item.
      if (t[i] == 'Y') item = t.compare(i, 4, "YYYY") == 0 ? 'Z' : 'Y';
    } else if (t[i] == 'H' || t[i] == 'M' || t[i] == 'S') {
      item = t[i];
    }
    if (item && !has(item)) order += item;
  }
  return order;
}

// A picture given in a pair of quote characters loses them.
std::string picture_of(std::string text, uint8_t quote) {
  // The length test keeps a lone quote character from being taken for a pair. Only the outer pair
  // is removed.
  if (text.size() >= 2 && uint8_t(text.front()) == quote && uint8_t(text.back()) == quote)
    text = text.substr(1, text.size() - 2);
  return text;
}

// The decimal character of a currency convention.
uint8_t decimal_char_of(CurrencyConvention c) {
  // Asks a scratch Settings object, so a convention can be examined without disturbing the live
  // settings.
  Settings probe;
  probe.set_convention(c);
  return probe.decimal_char;
}

// Either case of the letter works; any other character, and the 0 passed for an empty text,
// selects comma groups.
CurrencyConvention convention_of_letter(uint8_t letter) {
  switch (fold_ascii_upper(letter)) {
    case 'A': return CurrencyConvention::kPointGroups;
    case 'C': return CurrencyConvention::kBlankGroups;
    default: return CurrencyConvention::kCommaGroups;
  }
}

bool op_set_option(Interpreter& in, void* context) {
  auto& command = *static_cast<SettingsCommand*>(context);
  const uint8_t option = in.fetch_u8();
  in.run_command(guard::kNone, [&] {
    // Too few entries for the item is the stack fault of any damaged statement.
    command.set_option(option, in.top_entries(SettingsCommand::operand_count(option)));
  });
  return false;
}

}  // namespace

// Must cover every operand the setters read for the option, as entries_ holds no more than this
// number. Items and classes that are not known take none.
uint32_t SettingsCommand::operand_count(uint8_t option) {
  const int item = option_item(option);
  const bool v = option_variant(option);
  switch (option_class(option)) {
    case kCharacters: return (v && item >= 1 && item <= kLastCharacterItem) ? 1 : 0;
    case kFormats:
      if (item == kCurrencyItem) return 3;
      if (item == kDateItem || item == kTimeItem) return 1;
      // Only the variant that supplies a password has an operand; the other one prompts for it.
      if (item == kPasswordItem) return v ? 1 : 0;
      return 0;
    case kNumbers: return (item >= 1 && item <= kLastNumberItem) ? 1 : 0;
    default: return 0;
  }
}

std::string SettingsCommand::operand_text(size_t k, size_t limit) const {
  // A text over the limit is shortened without an error.
  std::string t = display_text(s_.values, operand(k));
  if (t.size() > limit) t.resize(limit);
  return t;
}

// The refused mark matters as much as the code: without it set_option would clear the error again.
void SettingsCommand::refuse(Outcome& o, int16_t code) {
  s_.control.set_pending_error(code);
  o.refused = true;
}

void SettingsCommand::mark_stored(std::initializer_list<StoredItem> items) {
  // A user without this right still changes the setting for the run; it is just not marked for
  // storing. An error left pending by the check is cleared in set_option, as the item is not
  // refused.
  if (!s_.permissions.may_change_stored_settings()) return;
  for (StoredItem item : items) s_.database.settings_flags().mark(item);
}

void SettingsCommand::set_option(uint8_t option, std::span<const uint32_t> entries) {
  // The entries are only borrowed for this call and dropped at its end, so operand() may be used
  // by the setters alone.
  entries_ = entries;
  Outcome o;
  const int item = option_item(option);
  const bool v = option_variant(option);
  switch (option_class(option)) {
    case kCharacters: set_character(item, v, o); break;
    // The variant bit means "off" for switches, hence the negation.
    case kSwitches: set_switch(item, !v, o); break;
    case kFormats: set_format(item, v, o); break;
    case kNumbers: set_number(item, o); break;
    default: break;
  }
  // Done after the setter, so that errors left by steps that do not refuse the item are wiped as
  // well.
  if (!o.refused) s_.control.set_pending_error(0);
  if (o.changed && s_.database.switches().save_settings_immediately) s_.database.save_settings_now();
  entries_ = {};
  s_.database.end_command(false);
}

void SettingsCommand::set_character(int item, bool v, Outcome& o) {
  if (item < 1 || item > kLastCharacterItem) return;
  uint8_t c = 0;
  if (v) {
    const std::string t = operand_text(1, 1);
    // Without the variant, or with an empty text, the character becomes 0.
    c = t.empty() ? 0 : uint8_t(t[0]);
  }
  Settings& st = s_.values.settings();
  switch (item) {
    case 1: st.blank_char = c; mark_stored({StoredItem::kBlankChar}); break;
    case 2:
      // Delimiter and decimal character must differ; set_currency guards the same rule from the
      // other side.
      if (c == st.decimal_char) return refuse(o, kErrorDelimiterIsDecimal);
      st.delimiter_char = c;
      mark_stored({StoredItem::kDelimiterChar});
      break;
    case 3: st.plus_char = c; mark_stored({StoredItem::kPlusChar}); break;
    case 4: st.quote_char = c; mark_stored({StoredItem::kQuoteChar}); break;
    case 5: st.semicolon_char = c; mark_stored({StoredItem::kSemicolonChar}); break;
    // The wildcards are not marked as stored, yet they still count as a change.
    case 6: st.single_wildcard = c; break;
    case 7: st.multi_wildcard = c; break;
  }
  o.changed = true;
}

void SettingsCommand::set_switch(int item, bool on, Outcome& o) {
  Settings& st = s_.values.settings();
  RunSwitches& sw = s_.switches;
  DatabaseSwitches& db = s_.database.switches();
  // A stored flag: changed for the run, marked, and the database's settings
  // changed.
  auto stored = [&](bool& flag, StoredItem item) {
    flag = on;
    mark_stored({item});
    o.changed = true;
  };
  switch (item) {
    case 1: stored(st.flag_1101, StoredItem::kFlag1101); break;
    case 2: stored(st.bell, StoredItem::kBell); break;
    case 3: stored(st.case_sensitive, StoredItem::kCaseSensitive); break;
    // Does not count as a change itself, so switching it on saves nothing until the next changed
    // setting.
    case 4: db.save_settings_immediately = on; break;
    case 5: sw.spare_flag_5 = on; break;
    case 6: sw.interrupt_check = on; break;
    case 7: sw.notice_messages = on; break;
    case 8:
      // The open database keeps its mode until it is closed.
      if (s_.database.is_open() && db.multi_user != on && sw.notice_messages) {
        s_.console.put_string_until_nul(kTextMultiUserNextOpen);
        s_.console.new_line();
      }
      db.multi_user = on;
      break;
    case 9: stored(st.flag_1103, StoredItem::kFlag1103); break;
    case 10:
      // Not stored, but only the owner of an open database may change it;
      // the check leaves 93 or 186 as the refusal.
      if (!s_.permissions.may_change_stored_settings()) {
        o.refused = true;
        return;
      }
      sw.rules_checking = on;
      o.changed = true;
      break;
    case 11: db.temporary_directory = on ? 1 : 0; break;
    case 12: stored(st.zero_on_domain_error, StoredItem::kZeroOnDomainError); break;
    case 13: sw.show_headings = on; break;
    case 14: sw.spare_flag_14 = on; break;
    default: break;
  }
}

void SettingsCommand::set_format(int item, bool v, Outcome& o) {
  Settings& st = s_.values.settings();
  switch (item) {
    case kCurrencyItem: return set_currency(v, o);
    case kDateItem:
    case kTimeItem: {
      const bool date = item == kDateItem;
      // The variant replaces only the component order, the plain form only the display picture;
      // neither touches the other.
      if (v) {
        (date ? st.date_order : st.time_order) = order_of(operand_text(1, kOrderTextLimit), date);
        mark_stored({date ? StoredItem::kDateOrder : StoredItem::kTimeOrder});
      } else {
        const size_t limit = date ? kDateFormatLimit : kTimeFormatLimit;
        (date ? st.date_format : st.time_format) = picture_of(operand_text(1, limit), st.quote_char);
        mark_stored({date ? StoredItem::kDateFormat : StoredItem::kTimeFormat});
      }
      o.changed = true;
      return;
    }
    case kPasswordItem:
      // Three ways in: typed at the prompt, a null operand, or a text operand. None of them counts
      // as a changed setting, so no immediate save follows.
      if (!v) {
        Console& con = s_.console;
        s_.permissions.set_user_password(PasswordKeys{[&con](std::string_view prompt) { con.message(prompt); },
                                                    [&con] { return uint16_t(con.read_key()); }});
        con.message_end_line();
      } else if (s_.values.is_null(operand(1))) {
        s_.permissions.set_user_password_null(st.null_text);
      } else {
        // The text is the password in its stored, scrambled form.
        const std::string t = operand_text(1, kPasswordTextLimit);
        s_.permissions.set_user_password(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(t.data()), t.size()));
      }
      return;
    case kEditConflictItem: s_.switches.edit_conflict_option = v; return;
    default: return;
  }
}

void SettingsCommand::set_currency(bool symbol_after, Outcome& o) {
  Settings& st = s_.values.settings();
  const std::string letter = operand_text(1, 1);
  const CurrencyConvention convention = convention_of_letter(letter.empty() ? 0 : uint8_t(letter[0]));
  // Checked before the first assignment, so a refusal leaves the whole currency format as it was.
  if (decimal_char_of(convention) == st.delimiter_char) return refuse(o, kErrorDelimiterIsDecimal);
  const FarPtr decimals = operand(2);
  const int32_t d = s_.values.is_null(decimals) ? 0 : operand_integer(s_.values, decimals).value_or(0);
  // Null, non-numeric and out-of-range counts all become 0: 23 is kept, 24 gives 0.
  st.currency_decimals = int16_t((d >= 0 && d <= kCurrencyDecimalsLimit) ? d : 0);
  // Also changes the decimal character, which is why the delimiter was compared first.
  st.set_convention(convention);
  st.currency_symbol = operand_text(3, kCurrencySymbolLimit);
  st.currency_symbol_after = symbol_after;
  mark_stored({StoredItem::kCurrencyConvention, StoredItem::kCurrencyDecimals, StoredItem::kCurrencySymbol,
               StoredItem::kCurrencySymbolAfter});
  o.changed = true;
}

void SettingsCommand::set_number(int item, Outcome& o) {
  if (item < 1 || item > kLastNumberItem) return;
  // An integer operand: a null counts as 0; a text that is no number, or a
  // type that is no number, gives nothing.
  auto integer = [&]() -> std::optional<int32_t> {
    const FarPtr ref = operand(1);
    if (s_.values.is_null(ref)) return 0;
    const TypeCode t = s_.values.type_of(ref);
    // Ruled out by type before operand_integer is asked, so dates and times count as no number.
    if (t == kDate || t == kTime) return std::nullopt;
    return operand_integer(s_.values, ref);
  };
  switch (item) {
    case 1: {
      const std::optional<int32_t> n = integer();
      // A null operand arrives as 0 and is accepted here, while the line width below refuses it as
      // under 40.
      if (!n || *n < 0 || *n > kPageLengthLimit) return refuse(o, kErrorPageLength);
      s_.switches.page_length = int16_t(*n);
      return;
    }
    case 2: {
      std::string t = operand_text(1, kNullTextWidth);
      // "-" becomes a dash and three blanks.
      t.resize(kNullTextWidth, ' ');
      s_.values.settings().null_text = t;
      mark_stored({StoredItem::kNullText});
      o.changed = true;
      return;
    }
    case 3: return set_tolerance(o);
    // Kept as twice the operand: 5 is stored as 10, and an operand that is no number gives 0.
    case 4: s_.switches.lock_wait_limit = uint16_t(integer().value_or(0) * 2); return;
    case 5: {
      const std::optional<int32_t> n = integer();
      if (!n || *n < kLineWidthLow || *n > kLineWidthHigh) return refuse(o, kErrorLineWidth);
      s_.switches.line_width = int16_t(*n);
      return;
    }
  }
}

void SettingsCommand::set_tolerance(Outcome& o) {
  const FarPtr ref = operand(1);
  const TypeCode t = s_.values.type_of(ref);
  // Made a REAL: numbers converted, texts parsed; a null, a text that is no
  // number and every other type are refused.
  float tolerance = -1.0f;
  // The tolerance starts at -1, so a path that fails to produce a number ends in the refusal
  // below.
  if ((val_is_numeric(t) || val_is_text(t)) && !s_.values.is_null(ref)) {
    const FarPtr real = convert_to_type(s_.values, ref, kReal);
    if (!real.is_null() && !s_.values.is_null(real)) tolerance = s_.values.read_real(real);
  }
  // Written as a negated comparison so that a NaN is refused together with negative values.
  if (!(tolerance >= 0.0f)) return refuse(o, kErrorTolerance);
  s_.values.settings().set_compare_tolerance(tolerance);
  mark_stored({StoredItem::kCompareTolerance});
  o.changed = true;
}

void install_settings_command(OpcodeTable& table, SettingsCommand& command) {
  // The command is held as a bare context pointer and must outlive the table's use.
  table.install(Op::SET, &op_set_option, &command);
}

}  // namespace marlin
