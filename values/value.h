#pragma once
// Values. A Value is handled through the FarPtr of its payload; its TypeCode
// is the 16-bit word just before the payload (there is no other header), so a
// payload is copied byte for byte between the operand stack, the variables and
// the value slots of rows. Payloads:
//   INTEGER, DATE, TIME  signed 32-bit        REAL      IEEE single
//   CURRENCY             four digit words     DOUBLE    IEEE double
//   TEXT, NOTE           16-bit length, then the characters
//   condition (254)      16-bit word, 1 true, 0 false
// Every type has one null: the bytes FF FF FF 7F at the start of its data (for
// TEXT and NOTE, after the length word).
//
// ValueSpace owns, for one runtime, the ScratchArena and the table of shared
// constants (nulls, zeros, TRUE, FALSE, the interpreter's INTEGER zero), all
// of them in the emulated address space. Constants are never written and
// never released.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/address_space.h"
#include "base/little_endian.h"
#include "values/currency.h"
#include "values/form_context.h"
#include "values/scratch_arena.h"
#include "values/settings.h"
#include "values/type_code.h"

namespace marlin {

namespace platform { class Clock; }

// Non-finite results are null. A double is null after this when it is not
// finite (infinities and every NaN); it is then overwritten with the null
// DOUBLE's pattern and the result is true. Otherwise the lowest bit of its
// least significant byte is cleared, so that no computed DOUBLE can carry the
// null marker, and the result is false.
bool val_fix_double(double& x);

// The marker test on raw data: the first four bytes are FF FF FF 7F. Data
// shorter than 4 bytes is never null.
bool data_is_null(std::span<const uint8_t> data);
// Makes data the null of a fixed-size type: the marker, then zeros (as much of
// it as fits when the data is shorter than 4 bytes).
void write_null_marker(std::span<uint8_t> data);

class ValueSpace {
 public:
  // Allocates the constant table in conventional memory (RunFailure when it
  // has no room). The arena is allocated separately by start-up
  // (arena().allocate). The clock is read once, here: its year is the default
  // year of typed dates for the whole run.
  ValueSpace(AddressSpace& mem, Settings& settings, const platform::Clock& clock);
  ~ValueSpace();
  ValueSpace(const ValueSpace&) = delete;
  ValueSpace& operator=(const ValueSpace&) = delete;

  AddressSpace& mem() { return mem_; }
  const AddressSpace& mem() const { return mem_; }
  Settings& settings() { return settings_; }
  const Settings& settings() const { return settings_; }
  ScratchArena& arena() { return arena_; }
  const ScratchArena& arena() const { return arena_; }
  int32_t current_year() const { return current_year_; }
  // What the display and parse routines need; a capture turns on pattern mode.
  FormContext forms(PatternCapture* pattern = nullptr) const { return FormContext{settings_, current_year_, pattern}; }

  // --- shared constants ---
  // The null of type t (fatal error 1 unless 1..8).
  FarPtr null_value(unsigned t) const;
  // The zero of a numeric type; the null FarPtr for every other type.
  FarPtr zero_value(unsigned t) const;
  FarPtr true_value() const { return true_; }
  FarPtr false_value() const { return false_; }
  FarPtr condition(bool b) const { return b ? true_ : false_; }
  FarPtr interpreter_zero() const { return interpreter_zero_; }
  FarPtr null_text() const { return nulls_[kText]; }
  bool is_constant(FarPtr ref) const;

  // --- temporaries ---
  // A temporary of type t. Fixed-size types: `bytes` is the payload and must
  // have the type's size (fatal error 1 otherwise). TEXT and NOTE: `bytes`
  // are the characters (any length, even 0: new_value makes no null of it).
  // The condition type is not created here (its two Values are constants).
  FarPtr new_value(unsigned t, std::span<const uint8_t> bytes);
  // A TEXT temporary; no characters gives the null TEXT constant. Inline, as
  // new_value's text case: every text function makes its result so.
  FarPtr new_text(std::span<const uint8_t> chars) {
    if (chars.empty()) return nulls_[kText];
    return arena_.place_text(kText, chars.data(), chars.size());
  }
  FarPtr new_text(std::string_view chars) {
    return new_text(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(chars.data()), chars.size()));
  }
  // A new temporary with the same type and payload.
  FarPtr copy(FarPtr ref);
  // The release rule of the arena (the most recent temporary only).
  void release(FarPtr ref) { arena_.release(ref); }

  FarPtr new_integer(int32_t v) { return new_int32(kInteger, v); }
  FarPtr new_real(float v);
  FarPtr new_double(double v);  // stored as given
  FarPtr new_currency(const CurrencyDigits& d) {
    // Straight into the arena, as new_int32 does: the bytes come from the host.
    FarPtr ref = arena_.reserve(kCurrency, 8);
    put_le64(raw_ + ref.linear(), currency_words(d));  // inside the arena's block
    return ref;
  }
  FarPtr new_date(int32_t day_number) { return new_int32(kDate, day_number); }
  FarPtr new_time(int32_t seconds) { return new_int32(kTime, seconds); }
  // A computed DOUBLE: through val_fix_double; the null DOUBLE constant when
  // that makes it null.
  FarPtr double_result(double v);
  // A computed REAL: the null REAL constant when it is not finite.
  FarPtr real_result(float v);
  // The digits, or the null CURRENCY constant for nothing.
  FarPtr currency_result(const std::optional<CurrencyDigits>& d) {
    return d ? new_currency(*d) : nulls_[kCurrency];
  }

  // --- reading a reference ---
  // Inline: every operator and variable access reads these.
  TypeCode type_of(FarPtr ref) const {
    // The word before the payload, by linear address: a payload at offset 0
    // or 1 of a segment cannot be a Value, and reading below address 0 faults.
    uint32_t lin = ref.linear();
    if (lin < 2) return mem_.read16(AddressSpace::kSize);  // out of bounds: faults
    return mem_.read16(lin - 2);
  }
  // True when `ref` is an INTEGER whose 4 payload bytes lie inside memory,
  // with those bytes in `bits`; false sends the caller to its general path,
  // which reads (and faults on) anything else.
  bool integer_bits(FarPtr ref, uint32_t& bits) const {
    const uint32_t lin = ref.linear();
    if (lin < 2 || lin > AddressSpace::kSize - 4 || le16(raw_ + lin - 2) != kInteger) return false;
    bits = le32(raw_ + lin);
    return true;
  }
  // True when `ref`'s TypeCode word and 8 bytes from the payload on lie
  // inside memory, with the type in `t` and the payload at `payload`: the
  // direct forms of the operators read a fixed-size operand so. False sends
  // the caller to its general path.
  bool fixed_operand(FarPtr ref, TypeCode& t, const uint8_t*& payload) const {
    const uint32_t lin = ref.linear();
    if (lin - 2 > AddressSpace::kSize - 10) return false;  // lin < 2 wraps
    t = le16(raw_ + lin - 2);
    payload = raw_ + lin;
    return true;
  }
  // True when `ref` is a TEXT whose length word and characters lie inside
  // memory, with the characters in `chars`; false sends the caller to its
  // general path, as integer_bits does.
  bool text_bytes(FarPtr ref, std::span<const uint8_t>& chars) const {
    const uint32_t lin = ref.linear();
    if (lin < 2 || lin > AddressSpace::kSize - 2 || le16(raw_ + lin - 2) != kText) return false;
    const uint32_t n = le16(raw_ + lin);
    if (n > AddressSpace::kSize - 2 - lin) return false;
    chars = {raw_ + lin + 2, n};
    return true;
  }
  // The marker test; a TEXT or NOTE shorter than 4 characters is not null.
  bool is_null(FarPtr ref) const {
    TypeCode t = type_of(ref);
    if (val_is_text(t)) {
      // A text shorter than the marker cannot carry it; its bytes after the
      // characters are not part of it.
      return mem_.read16(ref) >= 4 && mem_.read32(ref.linear() + 2) == kNullMarker;
    }
    if (t == kCondition) return false;
    return mem_.read32(ref) == kNullMarker;
  }
  // 4 for INTEGER, REAL, DATE, TIME; 8 for CURRENCY, DOUBLE; the length word
  // for TEXT and NOTE; 2 for the condition type; 0 otherwise.
  uint16_t length(FarPtr ref) const;
  // INTEGER and REAL exactly, CURRENCY at the current decimals, DOUBLE itself;
  // every other type, and a CURRENCY whose amount is not representable, 0.0.
  double to_double(FarPtr ref) const;

  int32_t read_int32(FarPtr ref) const { return int32_t(mem_.read32(ref)); }
  float read_real(FarPtr ref) const;
  double read_double(FarPtr ref) const;
  // Inline: every CURRENCY operand is read so. The 8 bytes are checked once.
  CurrencyDigits read_currency(FarPtr ref) const {
    const uint8_t* p = mem_.bytes(ref, 8).data();
    return CurrencyDigits{{le16s(p), le16s(p + 2), le16s(p + 4), le16s(p + 6)}};
  }
  bool read_condition(FarPtr ref) const { return mem_.read16(ref) != 0; }
  // The characters of a TEXT or NOTE (after the length word).
  std::span<const uint8_t> text_chars(FarPtr ref) const {
    return mem_.bytes(ref.linear() + 2, mem_.read16(ref));
  }
  std::string text_string(FarPtr ref) const;
  // The data bytes: the characters for TEXT and NOTE, else the payload.
  std::span<const uint8_t> data(FarPtr ref) const {
    TypeCode t = type_of(ref);
    if (val_is_text(t)) return text_chars(ref);
    return mem_.bytes(ref, fixed_payload_size(t));
  }
  // The whole payload as stored: for TEXT and NOTE the length word and the
  // characters, else the fixed-size payload.
  std::span<const uint8_t> payload(FarPtr ref) const;

 private:
  // A temporary of a 4-byte type (INTEGER, DATE, TIME, REAL bits) straight
  // from the arena: t is the caller's own constant, so it needs no check.
  FarPtr new_int32(TypeCode t, int32_t v) {
    FarPtr ref = arena_.reserve(t, 4);
    put_le32(raw_ + ref.linear(), uint32_t(v));  // inside the arena's block
    return ref;
  }
  FarPtr place_constant(uint16_t& off, TypeCode t, std::span<const uint8_t> payload);

  AddressSpace& mem_;
  uint8_t* const raw_;  // the address space's bytes, which never move
  Settings& settings_;
  ScratchArena arena_;
  int32_t current_year_;
  uint16_t const_seg_ = 0;
  uint16_t const_bytes_ = 0;
  FarPtr nulls_[9]{};
  FarPtr zeros_[9]{};
  FarPtr true_{}, false_{}, interpreter_zero_{};
};

}  // namespace marlin
