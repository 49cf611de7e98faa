#include "console/format_width.h"

#include <algorithm>

#include "base/little_endian.h"
#include "values/conversion.h"
#include "values/currency.h"
#include "values/display.h"

namespace marlin {

namespace {

// CURRENCY text too long for its field: thousands separators go from the
// right-hand end first (the sign stays before the first digit, as the
// separators are never next to it).
std::string drop_currency_separators(std::string s, uint8_t separator, size_t width) {
  while (s.size() > width) {
    size_t at = s.rfind(char(separator));
    if (at == std::string::npos) break;
    s.erase(at, 1);
  }
  return s;
}

// The display form of a value of the types that have an allocation-free
// one, for at most -limit characters (the width convention's limit without
// filling); false for the other types and for a form too long for the
// buffer, which take the general conversion.
bool bounded_display(const FormContext& forms, TypeCode type, std::span<const uint8_t> data, int limit,
                     DatePicture& dates, DisplayText& out) {
  switch (type) {
    case kInteger: display_integer(le32s(data.data()), limit, out); break;
    case kCurrency: display_currency(read_currency(data), limit, forms.settings, out); break;
    case kDate: display_date(le32s(data.data()), limit, forms.settings, dates, out); break;
    case kTime: display_time(le32s(data.data()), limit, forms.settings, out); break;
    default: return false;
  }
  return !out.overflowed();
}

// Lays the display text `s` of a non-null value out in `field` (already
// blank): what fits as it stands, else the type's own shortening.
void lay_out(const FormContext& forms, TypeCode type, std::string_view s, bool left_align, std::span<char> field) {
  const size_t w = field.size();
  if (s.size() <= w) {
    const bool right = val_is_numeric(type) && !left_align;
    std::copy(s.begin(), s.end(), field.begin() + std::ptrdiff_t(right ? w - s.size() : 0));
    return;
  }
  switch (type) {
    case kInteger:
      field[0] = '*';
      std::copy(s.end() - std::ptrdiff_t(w - 1), s.end(), field.begin() + 1);
      break;
    case kDate:
    case kTime:
      std::fill(field.begin(), field.end(), '*');
      break;
    case kCurrency: {
      std::string t = drop_currency_separators(std::string(s), forms.settings.thousands_char, w);
      if (t.size() <= w) {
        std::copy(t.begin(), t.end(), field.begin() + std::ptrdiff_t(w - t.size()));
      } else {
        std::copy(t.end() - std::ptrdiff_t(w), t.end(), field.begin());
        field[0] = '*';
      }
      break;
    }
    case kReal:
    case kDouble:
      break;  // a number that cannot be shown right is not shown at all
    default:
      std::copy_n(s.begin(), w, field.begin());
      break;
  }
}

}  // namespace

void format_in_width_into(const FormContext& forms, TypeCode type, std::span<const uint8_t> data, bool left_align,
                          bool null_shows_text, DatePicture& dates, std::span<char> field) {
  const size_t w = field.size();
  std::fill(field.begin(), field.end(), ' ');
  if (w == 0) return;
  if (data_is_null(data)) {
    if (null_shows_text) {
      const std::string& null_text = forms.settings.null_text;
      std::copy_n(null_text.begin(), std::min(w, null_text.size()), field.begin());
    }
    return;
  }
  if (val_is_text(type)) {
    lay_out(forms, type, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), left_align, field);
    return;
  }
  // A negative width is a limit without filling: the routine shortens what
  // does not fit in its own way.
  const int limit = -int(w);
  DisplayText bounded;
  if (bounded_display(forms, type, data, limit, dates, bounded)) {
    lay_out(forms, type, bounded.view(), left_align, field);
    return;
  }
  std::string s;
  const ConvertRoutine& r = convert_value(type, kText);
  if (r.kind == ConvertKind::kDisplay) r.display(forms, data, limit, s);
  lay_out(forms, type, s, left_align, field);
}

std::string format_in_width(const FormContext& forms, TypeCode type, std::span<const uint8_t> data, int width,
                            bool left_align, bool null_shows_text) {
  if (width < 1) return {};
  std::string field(size_t(width), ' ');
  DatePicture dates;
  format_in_width_into(forms, type, data, left_align, null_shows_text, dates, field);
  return field;
}

std::string format_in_width(const ValueSpace& values, FarPtr value, int width, bool left_align,
                            bool null_shows_text) {
  return format_in_width(values.forms(), values.type_of(value), values.data(value), width, left_align,
                         null_shows_text);
}

void show_in_width(Console& con, const FormContext& forms, TypeCode type, std::span<const uint8_t> data, int width,
                   bool left_align) {
  const bool text = val_is_text(type);
  // A null text keeps its four marker bytes as its "length": the null text
  // setting (at most 4 characters) then fits.
  const int length = text ? int(data.size()) : width;
  if (width < 1 || length < 1) return;

  std::string s = format_in_width(forms, type, data, length, left_align, true);
  while (!s.empty() && s.back() == ' ') s.pop_back();

  const size_t w = size_t(width);
  const int column = con.state().cursor_column;
  int row = con.state().cursor_row;
  size_t pos = 0;
  bool first = true;
  while (pos < s.size()) {
    if (!first) {
      if (text)
        while (s.size() - pos > 1 && s[pos] == ' ') ++pos;
      if (row >= ConsoleState::kLastRow) {
        con.new_line();
        row = ConsoleState::kLastRow;
      } else {
        ++row;
      }
      con.set_cursor(row, column);
    }
    const size_t left = s.size() - pos;
    size_t chunk = std::min(left, w);
    // A blank is looked for only when the rest does not fit: a value that
    // fits is written as it stands, blanks and all.
    if (left > w) {
      size_t blank = s.rfind(' ', pos + w - 1);
      if (blank != std::string::npos && blank >= pos && blank + 1 - pos > 3) chunk = blank + 1 - pos;
    }
    con.put_text(reinterpret_cast<const uint8_t*>(s.data() + pos), chunk);
    pos += chunk;
    first = false;
  }
}

void show_in_width(Console& con, const ValueSpace& values, FarPtr value, int width, bool left_align) {
  show_in_width(con, values.forms(), values.type_of(value), values.data(value), width, left_align);
}

}  // namespace marlin
