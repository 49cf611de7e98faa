#pragma once
// Conversions between the types: the table of routines indexed
// [from TypeCode][to TypeCode], the action tables for stores into typed
// targets and into fixed-size slots, and the services built on them.
//
// Every routine works on host bytes: the source data (the characters for TEXT
// and NOTE, else the payload) and, for fixed-size targets, a destination of
// the target payload's size. A null source never reaches a routine: callers
// test for null first and give the target's null.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "values/form_context.h"
#include "values/type_code.h"

namespace marlin {

class ValueSpace;

enum class ConvertKind : uint8_t {
  kNone,     // no conversion exists
  kSame,     // from and to are the same representation (no work)
  kNumeric,  // fixed-size to fixed-size
  kDisplay,  // into text, for a width
  kParse,    // from text, with a status
};

// Writes the target payload; a value that does not fit the target gives the
// target's null.
using NumericConvertFn = void (*)(const FormContext&, std::span<const uint8_t> src, std::span<uint8_t> dst);
// Replaces `out` with the display text for width w (see the width convention
// in display.h).
using DisplayFn = void (*)(const FormContext&, std::span<const uint8_t> src, int width, std::string& out);
// Parses the characters into the payload; returns the status (>= 1 success,
// -1 recognised but not clean, 0 failure with the null marker written).
using ParseFn = int16_t (*)(const FormContext&, std::span<const uint8_t> chars, std::span<uint8_t> dst);

struct ConvertRoutine {
  ConvertKind kind = ConvertKind::kNone;
  NumericConvertFn numeric = nullptr;
  DisplayFn display = nullptr;
  ParseFn parse = nullptr;
};

// The entry [from][to]; the kNone entry for anything outside 0..8.
const ConvertRoutine& convert_value(unsigned from, unsigned to);

// The store actions, as stored in the action tables.
enum class StoreAction : uint8_t {
  kRefuse = 0,
  kAsIs = 1,
  kCopy = 2,
  kConvert = 3,
  kToText = 4,
  kParse = 5,
};

// Action for storing a Value of type s into a variable or row slot of type t.
StoreAction assign_action(unsigned s, unsigned t);
// Action of convert_to_slot: like assign_action, but numbers, dates and times
// convert into one another.
StoreAction slot_action(unsigned s, unsigned t);

// Converts the Value `src` for a store into type t and leaves the target
// payload in `payload` (TEXT and NOTE: length word and characters). A null
// source gives the target's null (the null TEXT for the to-text action).
// False when the store is refused (assign_action refuses or a parse fails):
// the caller sets ErrorCode 2178.
bool convert_for_store(const ValueSpace& vs, FarPtr src, unsigned t, std::vector<uint8_t>& payload);

// A command's number operand (a row, a column, a width) as an INTEGER, the
// way a store would convert it: numbers convert, texts are parsed. Nothing
// for a null, a text that is no number, or a type with no conversion.
std::optional<int32_t> operand_integer(const ValueSpace& vs, FarPtr src);

// Places a value, in type t, into a fixed-size slot: the bounds of BETWEEN,
// the right operand of an index condition, the results of the statistics
// command. s and t are taken as absolute values; `source` is the data (the
// characters for TEXT and NOTE); `dest` has |slot_size| bytes. Returns 0, or
// -1 when a parse failed (dest then holds the null marker and zeros).
int convert_to_slot(const FormContext& cx, int s, int t, std::span<const uint8_t> source, std::span<uint8_t> dest,
                    int slot_size);

// The display text of a Value for width w: the null text for any null, the
// characters themselves for TEXT and NOTE, else the type's display form.
std::string display_text(const ValueSpace& vs, FarPtr ref, int width = 0);

// Converts a Value into type t as a new temporary (or a shared null). For
// text sources a parse status below 1 counts as failure. Returns the null
// FarPtr when no conversion exists or the parse fails.
FarPtr convert_to_type(ValueSpace& vs, FarPtr src, unsigned t);

}  // namespace marlin
