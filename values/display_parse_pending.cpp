// Stand-ins for the display forms and parsers until they are written. Each
// fails loudly so that nothing mistakes it for a result.
#include <stdexcept>

#include "values/display.h"
#include "values/parse.h"

namespace marlin {
namespace {
// Being [[noreturn]], this lets the non-void functions below end without a return statement. The
// name passed in starts the exception text, so the failing call can be told from the message.
[[noreturn]] void pending(const char* what) { throw std::logic_error(std::string(what) + ": not built yet"); }
}  // namespace

std::string display_integer(int32_t, int) { pending("display_integer"); }
std::string display_float(double, int, int, const Settings&) { pending("display_float"); }
std::string display_real(float, int, const Settings&) { pending("display_real"); }
std::string display_double(double, int, const Settings&) { pending("display_double"); }
std::string display_currency(const CurrencyDigits&, int, const Settings&) { pending("display_currency"); }
std::string display_date(int32_t, int, const Settings&) { pending("display_date"); }
std::string display_time(int32_t, int, const Settings&) { pending("display_time"); }
// The exception leaves before any status is returned or a byte of the output span is written.
int16_t parse_integer(const FormContext&, std::span<const uint8_t>, std::span<uint8_t>) { pending("parse_integer"); }
int16_t parse_real(const FormContext&, std::span<const uint8_t>, std::span<uint8_t>) { pending("parse_real"); }
int16_t parse_double(const FormContext&, std::span<const uint8_t>, std::span<uint8_t>) { pending("parse_double"); }
int16_t parse_currency(const FormContext&, std::span<const uint8_t>, std::span<uint8_t>) { pending("parse_currency"); }
int16_t parse_date(const FormContext&, std::span<const uint8_t>, std::span<uint8_t>) { pending("parse_date"); }
int16_t parse_time(const FormContext&, std::span<const uint8_t>, std::span<uint8_t>) { pending("parse_time"); }
// Throws for every input, so no caller can take a default true or false for an answer.
bool is_null_text(const Settings&, std::span<const uint8_t>) { pending("is_null_text"); }

}  // namespace marlin
