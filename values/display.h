#pragma once
// Display forms: the text of a payload for a width. Width convention:
//   w > 0  exactly w characters (REAL and DOUBLE right-aligned, the other
//          numbers left-aligned and blank-filled);
//   w = 0  the type's default width is the limit, no filling (REAL and
//          DOUBLE lose their leading blanks);
//   w < 0  |w| is the limit, no filling.
// REAL and DOUBLE widths above 100 count as 100. A value that does not fit is
// marked with "*"; display never fails.
#include <cstdint>
#include <string>

#include "values/currency.h"
#include "values/display_text.h"
#include "values/settings.h"

namespace marlin {

// Default display widths by TypeCode.
inline constexpr int kDefaultDisplayWidth[9] = {0, 10, 8, 8, 8, 8, 15, 15, 15};
// The widths the CTXT function converts with.
inline constexpr int kConversionWidthInteger = 10;
inline constexpr int kConversionWidthReal = 8;
inline constexpr int kConversionWidthCurrency = 26;
inline constexpr int kConversionWidthDouble = 15;

std::string display_integer(int32_t v, int width);
// The float display form itself: decimals -1 is automatic, field width 0
// means 30. The field is right-aligned in exactly field_width characters.
std::string display_float(double x, int decimals, int field_width, const Settings& s);
// REAL and DOUBLE under the width convention (automatic decimals).
std::string display_real(float x, int width, const Settings& s);
std::string display_double(double x, int width, const Settings& s);
std::string display_currency(const CurrencyDigits& d, int width, const Settings& s);
std::string display_date(int32_t day_number, int width, const Settings& s);
std::string display_time(int32_t seconds, int width, const Settings& s);

struct CalendarDate;

// A date picture taken apart into the pieces its display is made of, so
// that a caller showing many dates reads the picture once.
class DatePicture {
 public:
  // Takes `picture` apart, unless it is the picture already held.
  void hold(const std::string& picture);
  const std::string& text() const { return text_; }
  // The pieces for one date, appended to `out` (std::string or DisplayText).
  template <class Text>
  void show(const CalendarDate& d, Text& out) const;

 private:
  enum class Kind : uint8_t { kLiteral, kEra, kDay, kMonth, kMonthName, kWeekdayName, kYear4, kYear2 };
  struct Piece {
    Kind kind;
    uint32_t from;   // a literal's first character in the picture
    uint32_t count;  // a literal's length; for a name, 1 for the whole name
  };
  // Each of the seven codes is taken at its first occurrence only and the
  // characters between codes make one literal piece, so a picture of any
  // length comes to at most 7 codes and 8 literals.
  static constexpr uint32_t kMaxPieces = 15;

  void take_apart(const std::string& text);
  void add(Kind kind, uint32_t from = 0, uint32_t count = 0);

  std::string text_;
  bool held_ = false;
  uint32_t size_ = 0;
  Piece pieces_[kMaxPieces];
};

// The same forms built without allocating, for the row listing's fields;
// `out` reports overflowed() when the form would not fit in it. The date
// takes the settings' picture through `picture`, which keeps it taken apart
// from one call to the next.
void display_integer(int32_t v, int width, DisplayText& out);
void display_currency(const CurrencyDigits& d, int width, const Settings& s, DisplayText& out);
void display_date(int32_t day_number, int width, const Settings& s, DatePicture& picture, DisplayText& out);
void display_time(int32_t seconds, int width, const Settings& s, DisplayText& out);

}  // namespace marlin
