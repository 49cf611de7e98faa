/*
 * Lays out the shared constants in emulated memory, and turns host numbers and bytes into
 * temporaries or reads them back. The constructor writes each constant as a type word followed by
 * its payload and keeps a pointer to the payload. A computed result that turns out null reuses one
 * of these constants and takes no arena space. Other values pass through new_value, which checks
 * type and size before the arena places them. Readers choose the payload size from the type word
 * in front of it, so a reference must point at the payload.
 */
#include "values/value.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/errors.h"
#include "platform/clock.h"

namespace marlin {
namespace {

// The null payloads. CURRENCY and DOUBLE carry the marker in their first four
// bytes and zeros after it; TEXT and NOTE have length 4 and the marker.
constexpr uint8_t kNull4[4] = {0xFF, 0xFF, 0xFF, 0x7F};
constexpr uint8_t kNull8[8] = {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0};
constexpr uint8_t kNullText[6] = {4, 0, 0xFF, 0xFF, 0xFF, 0x7F};
constexpr uint8_t kZero8[8] = {};
constexpr uint8_t kTrue[2] = {1, 0};
constexpr uint8_t kFalse[2] = {0, 0};

// The constructor uses 106 of these bytes: 60 for nulls, 32 for zeros, 8 for the two conditions
// and 6 for the interpreter's zero. place_constant keeps no limit of its own, so count any added
// constant against this size.
constexpr uint16_t kConstantTableBytes = 128;

}  // namespace

bool val_fix_double(double& x) {
  // Every non-finite double (both infinities and every NaN, not only the two
  // patterns a coprocessor produces) is the null DOUBLE.
  if (!std::isfinite(x)) {
    // The pattern reads as 0x000000007FFFFFFF, which is itself a finite double. A second call
    // would therefore return false and clear its low bit, so callers must act on the first result.
    uint64_t null_bits = le64(kNull8);
    std::memcpy(&x, &null_bits, 8);
    return true;
  }
  uint64_t bits;
  std::memcpy(&bits, &x, 8);
  bits &= ~uint64_t(1);
  std::memcpy(&x, &bits, 8);
  return false;
}

bool data_is_null(std::span<const uint8_t> data) { return data.size() >= 4 && le32(data.data()) == kNullMarker; }

void write_null_marker(std::span<uint8_t> data) {
  std::fill(data.begin(), data.end(), 0);
  for (size_t i = 0; i < 4 && i < data.size(); ++i) data[i] = kNull4[i];
}

ValueSpace::ValueSpace(AddressSpace& mem, Settings& settings, const platform::Clock& clock)
    : mem_(mem), raw_(mem.bytes(0u, AddressSpace::kSize).data()), settings_(settings), arena_(mem), current_year_(clock.now().date.year) {
  auto seg = mem_.allocate_bytes(kConstantTableBytes);
  if (!seg) throw RunFailure("not enough memory for the value constants");
  const_seg_ = *seg;
  uint16_t off = 0;
  for (TypeCode t = kInteger; t <= kNote; ++t) {
    std::span<const uint8_t> p = val_is_text(t) ? std::span<const uint8_t>(kNullText)
                                 : fixed_payload_size(t) == 8 ? std::span<const uint8_t>(kNull8)
                                                              : std::span<const uint8_t>(kNull4);
    nulls_[t] = place_constant(off, t, p);
  }
  for (TypeCode t : {kInteger, kReal, kCurrency, kDouble})
    zeros_[t] = place_constant(off, t, std::span<const uint8_t>(kZero8, fixed_payload_size(t)));
  true_ = place_constant(off, kCondition, kTrue);
  false_ = place_constant(off, kCondition, kFalse);
  // Same bytes as zeros_[kInteger], but at its own address, so the two references stay distinct.
  interpreter_zero_ = place_constant(off, kInteger, std::span<const uint8_t>(kZero8, 4));
  const_bytes_ = off;
}

ValueSpace::~ValueSpace() = default;

FarPtr ValueSpace::place_constant(uint16_t& off, TypeCode t, std::span<const uint8_t> payload) {
  FarPtr at{const_seg_, off};
  mem_.write16(at, t);
  mem_.copy_in(at.linear() + 2, payload);
  // Odd sizes are rounded up to keep type words at even offsets: a payload of 5 bytes would
  // advance off by 2 + 6.
  off = uint16_t(off + 2 + ((payload.size() + 1) & ~size_t(1)));
  return at.plus(2);
}

FarPtr ValueSpace::null_value(unsigned t) const {
  val_check_type(t);
  return nulls_[t];
}

FarPtr ValueSpace::zero_value(unsigned t) const { return val_is_numeric(t) ? zeros_[t] : FarPtr{}; }

// Compares segment and offset as place_constant made them; the same linear address written with
// another segment is not recognised.
bool ValueSpace::is_constant(FarPtr ref) const { return ref.seg == const_seg_ && ref.off < const_bytes_; }

FarPtr ValueSpace::new_value(unsigned t, std::span<const uint8_t> bytes) {
  val_check_type(t);
  // The arena moves the bytes into place before it writes the words in front
  // of them, so they may be a released operand's, where the temporary goes.
  if (val_is_text(t)) return arena_.place_text(TypeCode(t), bytes.data(), bytes.size());
  if (bytes.size() != fixed_payload_size(t)) throw FatalError(1);
  return arena_.place_fixed(TypeCode(t), bytes.data(), uint32_t(bytes.size()));
}

FarPtr ValueSpace::copy(FarPtr ref) {
  TypeCode t = type_of(ref);
  // new_value makes no conditions, so the copy is one of the two shared constants and may be ref
  // itself.
  if (t == kCondition) return condition(read_condition(ref));
  // The source lies below top (or outside the arena), so the copy written at
  // top never overlaps it.
  return new_value(t, data(ref));
}

FarPtr ValueSpace::new_real(float v) {
  uint8_t b[4];
  put_le_float(b, v);
  return new_value(kReal, b);
}

FarPtr ValueSpace::new_double(double v) {
  uint8_t b[8];
  put_le_double(b, v);
  return new_value(kDouble, b);
}

FarPtr ValueSpace::double_result(double v) {
  if (val_fix_double(v)) return null_value(kDouble);
  // val_fix_double has changed v in place: one third, 0x3FD5555555555555, is stored ending in 54.
  return new_double(v);
}

FarPtr ValueSpace::real_result(float v) {
  // No bit needs clearing here, because the marker read as a float, 0x7FFFFFFF, is a NaN and no
  // finite REAL can equal it.
  if (!std::isfinite(v)) return null_value(kReal);
  return new_real(v);
}

uint16_t ValueSpace::length(FarPtr ref) const {
  TypeCode t = type_of(ref);
  if (val_is_text(t)) return mem_.read16(ref);
  return fixed_payload_size(t);
}

// Nulls are not singled out: a null INTEGER comes back as 2147483647.0, so callers that care must
// test is_null first.
double ValueSpace::to_double(FarPtr ref) const {
  switch (type_of(ref)) {
    case kInteger: return double(read_int32(ref));
    case kReal: return double(read_real(ref));
    case kCurrency: return currency_to_double(read_currency(ref), settings_.currency_decimals).value_or(0.0);
    case kDouble: return read_double(ref);
    default: return 0.0;
  }
}

float ValueSpace::read_real(FarPtr ref) const { return le_float(mem_.bytes(ref, 4).data()); }
double ValueSpace::read_double(FarPtr ref) const { return le_double(mem_.bytes(ref, 8).data()); }

std::string ValueSpace::text_string(FarPtr ref) const {
  auto c = text_chars(ref);
  return std::string(c.begin(), c.end());
}

std::span<const uint8_t> ValueSpace::payload(FarPtr ref) const {
  TypeCode t = type_of(ref);
  if (val_is_text(t)) return mem_.bytes(ref, 2u + mem_.read16(ref));
  return mem_.bytes(ref, fixed_payload_size(t));
}

}  // namespace marlin
