#pragma once
// The compiled form of a prepared clause's condition code: the row part and the
// COUNT part decoded once into tests that read the row's slots directly, so
// that a row is decided without the interpreter. Only code made of the
// instructions decoded here gets a compiled form (a part with anything else runs
// through the interpreter as before), and a row the compiled form cannot decide
// exactly as the interpreter would (a null column value, a row too short for
// a column) is handed back: the caller then runs the part through the
// interpreter, before anything has been changed. See condition_program.cpp
// for what each decoded instruction does to the interpreter's state and how
// the compiled form matches it.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "base/little_endian.h"
#include "core/control_flow.h"
#include "engine/conditions/condition_context.h"
#include "engine/conditions/text_slot_tests.h"
#include "values/operator_tables.h"
#include "values/settings.h"
#include "values/type_code.h"
#include "values/value.h"
#include "values/wildcard.h"

namespace marlin {

class Catalog;
class WhereClause;

// What one decoded test does.
enum class ProgramTestKind : uint8_t {
  kIntRelation,      // INTEGER, DATE, TIME against a 4-byte integer constant
  kDoubleRelation,   // both operands as doubles
  kRealRelation,     // a REAL column
  kTextRelation,     // TEXT against TEXT
  kTextEqual,        // = and <> of a TEXT slot, a constant without wildcards
  kTextOrder,        // <, <=, >, >= of a TEXT slot
  kTextPattern,      // = and <> of a TEXT slot, a constant with wildcards
  kNullResult,       // any comparison against a null constant
  kIntThreshold,     // INTEGER against a number compared as doubles
  kScaledThreshold,  // CURRENCY against a number compared as doubles
  kIntBetween,       // BETWEEN on INTEGER, DATE, TIME
  kBetween,          // BETWEEN on the other types, by relation_by_type
  kNullTest,         // EXISTS, FAILS
  kColumnPair,       // EQA to LEA: two columns of one type
  kContains,         // CONTAINS and NOT CONTAINS on a text
  kInList,           // IN and NOT IN: the clause's value list
  kCount,            // the ordinal against an INTEGER
  kConstant,         // LIMIT and COUNT = LAST
  kGroup,            // a parenthesised group: its own part, TRUE when satisfied
};

// The row a part is run for, as evaluate_condition has it.
struct ProgramRow {
  // The data part's bytes in memory; nullptr (and length 0) when they are
  // not one run of bytes inside memory.
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  int32_t ordinal = 0;  // the cursor's ordinal before this row is counted

  // A data part that lies inside memory and does not wrap at its segment's
  // end is read as one run of bytes; any other is left to the interpreter,
  // which reads (and faults on) its slots one by one. `memory` is the
  // address space's storage, which never moves.
  static ProgramRow of(const uint8_t* memory, FarPtr row, int16_t data_length, int32_t ordinal) {
    ProgramRow r;
    r.ordinal = ordinal;
    if (data_length > 0 && row.off + uint32_t(data_length) <= 0x10000u &&
        row.linear() + uint32_t(data_length) <= AddressSpace::kSize) {
      r.bytes = memory + row.linear();
      r.length = uint32_t(data_length);
    }
    return r;
  }
};

class ConditionProgram {
 public:
  // The compiled form of the clause's code for rows of table `table`, or nothing
  // when neither part can have one. `values` is used for the constants'
  // conversions, whose temporaries are released before this returns.
  static std::unique_ptr<ConditionProgram> build(ValueSpace& values, const Catalog& catalog,
                                                 const WhereClause& clause, int16_t table);
  ~ConditionProgram();

  int16_t table() const { return table_; }
  // The row as the parts read it.
  ProgramRow row(FarPtr data, int16_t data_length, int32_t ordinal) const {
    return ProgramRow::of(memory_, data, data_length, ordinal);
  }
  bool has_row_part() const { return row_ >= 0; }
  bool has_count_part() const { return count_ >= 0; }

  // The interpreter's result of the part for the row: 2 satisfied, 1 not
  // satisfied; 0 when the interpreter has to run it.
  uint32_t run_row_part(const ProgramRow& row) const { return run(size_t(row_), row); }
  uint32_t run_count_part(const ProgramRow& row) const { return run(size_t(count_), row); }
  // Whether every part the clause has got a compiled form.
  bool complete() const { return complete_; }
  // Both parts of a complete program for the row: 0 rejected by the row
  // part, 1 counted and accepted, 2 counted and rejected by the COUNT part;
  // -1 when the interpreter has to evaluate the row.
  inline int decide(const ProgramRow& row) const;

  // What an interpreted run of either part could need at most: nested
  // evaluations below the part's own, and temporaries with their bytes in
  // the scratch arena. Where these do not fit, only the interpreter gives
  // the exact outcome (a fatal error).
  int nesting() const { return nesting_; }
  uint32_t temporaries() const { return temporaries_; }
  uint32_t temporary_bytes() const { return temporary_bytes_; }
  // References to NOTE columns, whose temporaries take up to the row's
  // length and a pad byte each besides temporary_bytes().
  uint32_t note_references() const { return note_references_; }
  // Operand stack entries an interpreted run of either part could take at
  // most: at each level of groups the first item's result under the
  // current item's at most three operands (a column and two bounds).
  uint32_t stack_entries() const { return 4u * uint32_t(nesting_ + 1); }
  // The currency decimals the constants were prepared with.
  int16_t currency_decimals() const { return currency_decimals_; }
  // Whether the settings' forms are those that text constants were
  // converted with (the null text, the date, time and number forms); true
  // when no constant was converted through them.
  bool forms_hold(const Settings& settings) const { return !forms_ || forms_->same_as(settings); }

  // A column as plain-mode 234 resolves it; `end` is where its slot ends
  // in the data part (row_column's bound).
  struct Column {
    uint16_t offset = 0;
    uint16_t type = 0;  // absolute TypeCode
    uint16_t size = 0;  // bytes read: the declared length for TEXT, 4 for a NOTE's slot, else the payload
    uint32_t end = 0;
  };
  struct Test {
    ProgramTestKind kind = ProgramTestKind::kConstant;
    uint8_t connective = 0;  // 108-111; 0 for a part's first item
    int8_t decides_on = -1;  // the item's result on which its connective returns
    uint8_t decision = 0;    // and the result code it returns
    uint8_t mask = 0;        // relation mask: comparisons, COUNT
    bool flag = false;       // BETWEEN, CONTAINS, IN: negated; null test: EXISTS; constant: TRUE
    Column col;
    Column second;  // the right column of EQA to LEA
    uint16_t group = 0;
    int32_t low = 0, high = 0;  // integer constant or bounds; COUNT operand
    double number = 0;          // prepared double or narrowed REAL constant
    // Thresholds: the column's integer (INTEGER, or CURRENCY's N) is below
    // `lower` for Less, below `upper` for Equal, else Greater.
    int64_t lower = 0, upper = 0;
    bool low_null = false, high_null = false;
    // CONTAINS: the part is null or empty, so it is found in no row that
    // has the column.
    bool finds_nothing = false;
    std::vector<uint8_t> text, low_data, high_data;
    const InValueList* list = nullptr;  // IN: the clause's list
    // Texts: `text` without trailing blanks and folded a-z to A-Z, and the
    // wildcard characters it was examined under; a constant with wildcards
    // taken apart (CONTAINS: wrapped in the multi wildcard).
    std::vector<uint8_t> folded;
    uint8_t multi = 0, single = 0;
    std::optional<WildcardPattern> pattern;
  };
  struct Part {
    std::vector<Test> tests;
    int first_rejects = 0;  // the first item's result that makes the part not satisfied
  };

 private:
  explicit ConditionProgram(const ValueSpace& values);
  uint32_t run(size_t part, const ProgramRow& row) const;
  int test(const Test& t, const ProgramRow& row) const;
  int group(const Test& t, const ProgramRow& row) const;
  int other(const Test& t, const ProgramRow& row) const;
  int general(const Test& t, std::span<const uint8_t> slot) const;

  const ValueSpace& values_;
  const uint8_t* memory_ = nullptr;
  const InValueLists* in_lists_ = nullptr;  // the clause's IN value lists
  int16_t table_ = -1;
  int row_ = -1, count_ = -1;
  bool complete_ = false;
  int nesting_ = 0;
  uint32_t temporaries_ = 0, temporary_bytes_ = 0, note_references_ = 0;
  int16_t currency_decimals_ = 0;
  // The forms of the settings at building, kept once a constant's
  // conversion has read them; a text converted into a text column's type
  // reads only the null text.
  struct Forms {
    std::string null_text, date_format, date_order, time_format, time_order, currency_symbol;
    bool currency_symbol_after = false;
    uint8_t thousands_char = 0, decimal_char = 0;
    bool null_text_only = false;
    explicit Forms(const Settings& s);
    bool same_as(const Settings& s) const;
  };
  std::optional<Forms> forms_;
  std::vector<Part> parts_;
  friend class ProgramDecoder;
};

// --- the per-row path, inline so that evaluate_condition runs it in its own
// frame ---------------------------------------------------------------------

namespace program_detail {

inline constexpr int64_t kExactDoubles = int64_t(1) << 53;

inline uint8_t relation_of_ints(int64_t l, int64_t r) { return l == r ? kRelEqual : (l < r ? kRelLess : kRelGreater); }

inline uint8_t threshold_relation(int64_t v, int64_t lower, int64_t upper) {
  return v < lower ? kRelLess : (v < upper ? kRelEqual : kRelGreater);
}

// N of a CURRENCY payload while it is below 2^53 in magnitude; nothing
// otherwise. Below that bound every step of the amount's double sum is exact
// (the partial sums are integers below 2^53, their multiples of 10^4 lie
// below 2^57), whatever the words' signs.
inline std::optional<int64_t> exact_scaled(const uint8_t* p) {
  const int64_t n = int64_t(le16s(p)) + int64_t(le16s(p + 2)) * 10'000 + int64_t(le16s(p + 4)) * 100'000'000 +
                    int64_t(le16s(p + 6)) * 1'000'000'000'000;
  if (n <= -kExactDoubles || n >= kExactDoubles) return std::nullopt;
  return n;
}

}  // namespace program_detail

inline int ConditionProgram::decide(const ProgramRow& row) const {
  if (row_ >= 0) {
    uint32_t r = run(size_t(row_), row);
    if (r == 0) return -1;
    if (r == kConditionNotSatisfied) return 0;
  }
  if (count_ < 0) return 1;
  uint32_t r = run(size_t(count_), row);
  if (r == 0) return -1;
  return r == kConditionSatisfied ? 1 : 2;
}

inline uint32_t ConditionProgram::run(size_t part, const ProgramRow& row) const {
  const Part& p = parts_[part];
  const Test* t = p.tests.data();
  const Test* const end = t + p.tests.size();
  if (t == end) return kConditionSatisfied;
  const int first = test(*t, row);
  if (first < 0) return 0;
  for (++t; t != end; ++t) {
    const int r = test(*t, row);
    if (r < 0) return 0;
    if (r == t->decides_on) return t->decision;
  }
  return first == p.first_rejects ? kConditionNotSatisfied : kConditionSatisfied;
}

// 1 TRUE, 0 FALSE, -1 when the interpreter has to decide. The common tests
// on fixed-size slots here; everything else in `other`.
[[gnu::always_inline]] inline int ConditionProgram::test(const Test& t, const ProgramRow& row) const {
  using namespace program_detail;
  const Column& c = t.col;
  switch (t.kind) {
    case ProgramTestKind::kIntBetween: {
      if (c.end > row.length) return -1;
      const uint32_t v = le32(row.bytes + c.offset);
      if (v == kNullMarker) return -1;
      return (int32_t(v) >= t.low && int32_t(v) <= t.high) != t.flag;
    }
    case ProgramTestKind::kIntRelation: {
      if (c.end > row.length) return -1;
      const uint32_t v = le32(row.bytes + c.offset);
      if (v == kNullMarker) return -1;
      return (relation_of_ints(int32_t(v), t.low) & t.mask) != 0;
    }
    case ProgramTestKind::kIntThreshold: {
      if (c.end > row.length || !values_.settings().tolerance_is_zero) break;
      const uint32_t v = le32(row.bytes + c.offset);
      if (v == kNullMarker) return -1;
      return (threshold_relation(int32_t(v), t.lower, t.upper) & t.mask) != 0;
    }
    case ProgramTestKind::kScaledThreshold: {
      if (c.end > row.length || !values_.settings().tolerance_is_zero) break;
      const uint8_t* slot = row.bytes + c.offset;
      if (le32(slot) == kNullMarker) return -1;
      std::optional<int64_t> n = exact_scaled(slot);
      if (!n) break;
      return (threshold_relation(*n, t.lower, t.upper) & t.mask) != 0;
    }
    case ProgramTestKind::kTextEqual: {
      if (c.end > row.length) return -1;
      const Settings& s = values_.settings();
      // Another wildcard character could make the constant a pattern.
      if (s.multi_wildcard != t.multi || s.single_wildcard != t.single) break;
      const uint8_t* slot = row.bytes + c.offset;
      // A null is equal to no text.
      const bool equal = le32(slot) != kNullMarker &&
                         (s.case_sensitive ? text_tests::slot_equals(slot, c.size, t.text.data(), uint32_t(t.text.size()), true)
                                           : text_tests::slot_equals(slot, c.size, t.folded.data(),
                                                                     uint32_t(t.folded.size()), false));
      return equal == (t.mask == kSelEq);
    }
    case ProgramTestKind::kTextOrder: {
      if (c.end > row.length) return -1;
      const uint8_t* slot = row.bytes + c.offset;
      // A null satisfies no ordering relation.
      if (le32(slot) == kNullMarker) return 0;
      return (text_tests::slot_order(slot, c.size, t.folded.data(), uint32_t(t.folded.size())) & t.mask) != 0;
    }
    case ProgramTestKind::kConstant: return t.flag;
    case ProgramTestKind::kCount: return (relation_of_ints(row.ordinal, t.low) & t.mask) != 0;
    case ProgramTestKind::kGroup: return group(t, row);
    default: break;
  }
  return other(t, row);
}

}  // namespace marlin
