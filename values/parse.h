#pragma once
// Parsing typed text into payloads. Every parser returns a status: 4 (or 8
// for CURRENCY and DOUBLE) for a clean success, -1 for text that was
// recognised but not in clean form (the payload is still written), 0 for a
// failure, with the null marker written into the destination. The value
// services accept only statuses >= 1.
//
// The destination has the target payload's size (4, or 8 for CURRENCY and
// DOUBLE); when it is smaller nothing is written and the status is 0.
#include <cstddef>
#include <cstdint>
#include <span>

#include "values/form_context.h"
#include "values/settings.h"

namespace marlin {

int16_t parse_integer(const FormContext& cx, std::span<const uint8_t> chars, std::span<uint8_t> dst);
int16_t parse_real(const FormContext& cx, std::span<const uint8_t> chars, std::span<uint8_t> dst);
int16_t parse_double(const FormContext& cx, std::span<const uint8_t> chars, std::span<uint8_t> dst);
int16_t parse_currency(const FormContext& cx, std::span<const uint8_t> chars, std::span<uint8_t> dst);
// In pattern mode (cx.pattern set) the components are also left in the capture.
int16_t parse_date(const FormContext& cx, std::span<const uint8_t> chars, std::span<uint8_t> dst);
int16_t parse_time(const FormContext& cx, std::span<const uint8_t> chars, std::span<uint8_t> dst);

// True when the text stands for null: empty, or at most 4 characters equal
// to the null text with trailing blanks cut on both sides and a-z folded.
bool is_null_text(const Settings& s, std::span<const uint8_t> chars);
// Whether that answer, for a text of `length` characters, depends on the
// settings' null text at all (1 to 4 characters).
bool null_text_test_reads_settings(size_t length);

}  // namespace marlin
