/*
 * Chooses the type of a typed value by trial. The null text is tested first; then the candidate
 * types are parsed in table order and the first clean result becomes the value, with a TEXT of the
 * same characters as the fallback.
 */
#include "values/text_to_value.h"

#include <array>

#include "values/conversion.h"
#include "values/parse.h"
#include "values/value.h"

namespace marlin {
namespace {

// Candidate types per context type: a count and up to five TypeCodes.
constexpr std::array<std::array<uint8_t, 6>, 9> kCandidates = {{
    {0},
    {5, kInteger, kDouble, kCurrency, kDate, kTime},
    {3, kReal, kDouble, kCurrency},
    {0},
    {2, kDate, kInteger},
    {2, kTime, kInteger},
    {2, kCurrency, kDouble},
    {2, kDouble, kCurrency},
    {0},
}};
// The order decides: "010203" is already a clean INTEGER here, while a DATE context tries DATE
// first.
constexpr std::array<uint8_t, 6> kAutoDetect = {5, kInteger, kDouble, kCurrency, kDate, kTime};

FarPtr first_clean_parse(ValueSpace& vs, std::span<const uint8_t> chars, const std::array<uint8_t, 6>& candidates) {
  FormContext cx = vs.forms();
  for (int i = 1; i <= candidates[0]; ++i) {
    unsigned t = candidates[size_t(i)];
    uint8_t buf[8] = {};
    std::span<uint8_t> out(buf, fixed_payload_size(t));
    // A status of -1 is passed over like a failure, so "5-3" stays a TEXT under the default
    // settings.
    if (convert_value(kText, t).parse(cx, chars, out) >= 1) return vs.new_value(t, out);
  }
  return vs.new_text(chars);
}

}  // namespace

FarPtr text_to_value(ValueSpace& vs, std::span<const uint8_t> chars) {
  if (is_null_text(vs.settings(), chars)) return vs.null_text();
  return first_clean_parse(vs, chars, kAutoDetect);
}

FarPtr text_to_value_in_context(ValueSpace& vs, std::span<const uint8_t> chars, unsigned context_type) {
  // This test also keeps context_type within the rows of kCandidates.
  if (!is_data_type(context_type)) return text_to_value(vs, chars);
  if (is_null_text(vs.settings(), chars)) return vs.null_value(context_type);
  // The text stays what it came as: a TEXT, in a NOTE context too.
  if (val_is_text(context_type)) return vs.new_text(chars);
  return first_clean_parse(vs, chars, kCandidates[context_type]);
}

}  // namespace marlin
