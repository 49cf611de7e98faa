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

}  // namespace marlin
