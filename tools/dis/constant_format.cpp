/*
 * Turns one typed constant, a type word followed by its payload, into a directive name and an
 * operand. The calls have an order: constant_size checks the type word and that the payload fits,
 * and format_constant then reads through raw pointers without any check of its own. Values without
 * a readable form, such as NaNs or dates out of range, fall back to raw bits, digit words or plain
 * counts. Text bytes go through quoted, which the listing also uses for names.
 */
#include "tools/dis/constant_format.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/little_endian.h"
#include "tools/common/currency_text.h"
#include "values/currency.h"
#include "values/day_number.h"
#include "values/type_code.h"

namespace marlin::disassembler {
namespace {

std::string hex(uint64_t v, int digits) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%0*" PRIX64, digits, v);
  return buf;
}

// The shortest decimal spelling that reads back to the same bits, or nothing
// for infinities and NaNs (written as bit patterns).
std::optional<std::string> float_text(double v, bool single) {
  if (!std::isfinite(v)) return std::nullopt;
  // Nine significant digits are enough for any float and seventeen for any double, so a finite
  // value is sure to match before the loop ends. The float nearest to 1/3 fails at 6 and 7 digits
  // and comes out as 0.33333334.
  for (int precision = single ? 6 : 15; precision <= (single ? 9 : 17); ++precision) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    // Zero and minus zero compare equal, so the sign bit is compared as well; without it a lost
    // sign would go unnoticed.
    bool same = single ? std::strtof(buf, nullptr) == float(v) && std::signbit(std::strtof(buf, nullptr)) == std::signbit(v)
                       : std::strtod(buf, nullptr) == v && std::signbit(std::strtod(buf, nullptr)) == std::signbit(v);
    if (same) return std::string(buf);
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint32_t> constant_size(std::span<const uint8_t> data) {
  if (data.size() < 2) return std::nullopt;
  uint16_t type = le16(data.data());
  if (!is_data_type(type)) return std::nullopt;
  uint32_t size;
  if (val_is_text(type)) {
    if (data.size() < 4) return std::nullopt;
    // The length word counts only the text bytes; the 4 is the type word plus the length word
    // itself. The sum reaches at most 65539, which needs the 32-bit type.
    size = 4u + le16(data.data() + 2);
  } else {
    size = 2u + fixed_payload_size(type);
  }
  if (size > data.size()) return std::nullopt;
  return size;
}

std::string quoted(std::span<const uint8_t> bytes) {
  std::string out = "\"";
  for (uint8_t c : bytes) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Every byte outside printable ASCII takes this form with exactly two hex digits, so 0x07
        // becomes \x07.
        if (c < 0x20 || c >= 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        } else {
          out += char(c);
        }
    }
  }
  return out + "\"";
}

std::string format_constant(std::span<const uint8_t> data, int decimals) {
  const uint16_t type = le16(data.data());
  const uint8_t* p = data.data() + 2;
  // A text is null only when it is exactly four bytes long and those bytes are the marker. The
  // length is tested first, so a shorter text is never read past its end.
  const bool marker = val_is_text(type) ? le16(p) == 4 && le32(p + 2) == kNullMarker : le32(p) == kNullMarker;
  const bool wide = type == kCurrency || type == kDouble;
  const std::string name = std::string(".") + [&] {
    switch (type) {
      case kInteger: return "integer";
      case kReal: return "real";
      case kText: return "text";
      case kDate: return "date";
      case kTime: return "time";
      case kCurrency: return "currency";
      case kDouble: return "double";
      default: return "note";
    }
  }();
  // In an eight-byte value the marker fills only the low half, so the high half must be zero too;
  // otherwise this is an ordinary number and is formatted below.
  if (marker && (!wide || le32(p + 4) == 0)) return name + " null";

  switch (type) {
    case kInteger: return name + " " + std::to_string(le32s(p));
    case kReal: {
      if (auto t = float_text(le_float(p), true)) return name + " " + *t;
      return name + " bits " + hex(le32(p), 8);
    }
    case kDouble: {
      if (auto t = float_text(le_double(p), false)) return name + " " + *t;
      return name + " bits " + hex(le64(p), 16);
    }
    case kCurrency: {
      CurrencyDigits d = read_currency(std::span<const uint8_t>(p, 8));
      int64_t n = currency_scaled(d);
      auto back = currency_from_scaled(n);
      // The amount is written only if converting it back yields the same four digit words. Any
      // other digit pattern is listed word by word, so that no digits are lost.
      if (back && *back == d) return name + " " + tools::currency_scaled_to_amount(n, decimals);
      return name + " digits " + std::to_string(d.w[0]) + " " + std::to_string(d.w[1]) + " " +
             std::to_string(d.w[2]) + " " + std::to_string(d.w[3]);
    }
    case kDate: {
      int32_t n = le32s(p);
      if (n < kFirstDayNumber || n > kLastDayNumber) return name + " day " + std::to_string(n);
      CalendarDate c = date_decode(n);
      char buf[40];
      std::snprintf(buf, sizeof buf, "%d-%02d-%02d%s", c.year, c.month, c.day, c.bc ? " BC" : "");
      return name + " " + buf;
    }
    case kTime: {
      int32_t s = le32s(p);
      if (s < 0 || s > kTimeMax) return name + " seconds " + std::to_string(s);
      char buf[16];
      // For s = 3725: 3725 / 3600 is 1, 3725 / 60 % 60 is 62 % 60 = 2 and 3725 % 60 is 5, giving
      // 01:02:05.
      std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
      return name + " " + buf;
    }
    default: return name + " " + quoted(std::span<const uint8_t>(p + 2, le16(p)));
  }
}

}  // namespace marlin::disassembler
