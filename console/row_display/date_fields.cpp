/*
 * Keeps formatted date fields in a direct-mapped table: a day number selects one entry, a match is
 * copied out, and a miss is formatted and replaces what the entry held.
 */
#include "console/row_display/date_fields.h"

#include <cstring>

#include "base/little_endian.h"
#include "console/format_width.h"
#include "values/type_code.h"

namespace marlin {

void DateFields::write(const FormContext& forms, std::span<const uint8_t> data, DatePicture& dates,
                       std::span<char> field) {
  const size_t w = field.size();
  if (w == 0 || w > kMaxWidth || data.size() < 4) {
    format_in_width_into(forms, kDate, data, false, true, dates, field);
    return;
  }
  if (entries_.empty() || format_ != forms.settings.date_format) {
    // First use, or another date format: nothing kept holds.
    entries_.assign(kEntries, Entry{});
    format_ = forms.settings.date_format;
  }
  const int32_t day = le32s(data.data());
  // The low 12 bits choose the entry, so days 5 and 4101 share one and the stored day must be
  // compared. The unsigned cast keeps negative days in range: -1 lands on 4095.
  Entry& e = entries_[uint32_t(day) & (kEntries - 1)];
  if (e.width == w && e.day == day) {
    std::memcpy(field.data(), e.text, w);
    return;
  }
  format_in_width_into(forms, kDate, data, false, true, dates, field);
  e.day = day;
  e.width = uint8_t(w);
  std::memcpy(e.text, field.data(), w);
}

}  // namespace marlin
