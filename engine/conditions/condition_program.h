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
#include <variant>
#include <vector>

#include "base/address_space.h"
#include "base/little_endian.h"
#include "engine/conditions/condition_context.h"
#include "values/settings.h"
#include "values/type_code.h"
#include "values/value.h"
#include "values/wildcard.h"

namespace marlin {

class Catalog;
class WhereClause;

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


// What a compiled part gives when it cannot decide the row itself: the
// interpreter's own results of a part are kConditionSatisfied and
// kConditionNotSatisfied.
inline constexpr uint32_t kPartUndecided = 0;

// What both parts of a compiled program make of a row.
enum class RowDecision : int8_t {
  kInterpret,     // the interpreter has to evaluate the row
  kRejected,      // the row part rejects it: not counted
  kAccepted,      // counted, and the COUNT part (if any) accepts it
  kCountRejected  // counted, but the COUNT part rejects it
};

// The decoded tests of a compiled condition, one payload per kind of test.
namespace program_tests {

// A column as COL resolves it in plain mode; `end` is where its slot ends
// in the data part (row_column's bound).
struct Column {
  uint16_t offset = 0;
  uint16_t type = 0;  // absolute TypeCode
  uint16_t size = 0;  // bytes read: the declared length for TEXT, 4 for a NOTE's slot, else the payload
  uint32_t end = 0;
};

// The payload of each kind of test, the parts that kinds share as bases.
struct ColumnTest {
  Column col;
};
struct Relation : ColumnTest {
  uint8_t mask = 0;  // the relations that make the test TRUE
};
// INTEGER, DATE, TIME against a 4-byte integer constant.
struct IntRelation : Relation {
  int32_t constant = 0;
};
// A prepared double or a narrowed REAL constant.
struct NumberRelation : Relation {
  double number = 0;
};
struct DoubleRelation : NumberRelation {};  // both operands as doubles
struct RealRelation : NumberRelation {};    // a REAL column
// The column's integer (INTEGER, or CURRENCY's N) is below `lower` for
// Less, below `upper` for Equal, else Greater; `number` serves where the
// integer cannot.
struct Threshold : NumberRelation {
  int64_t lower = 0, upper = 0;
};
struct IntThreshold : Threshold {};     // INTEGER against a number compared as doubles
struct ScaledThreshold : Threshold {};  // CURRENCY against a number compared as doubles
// TEXT against TEXT, the constant without trailing blanks.
struct TextRelation : Relation {
  std::vector<uint8_t> text;
};
// A TEXT slot against a constant examined once: folded a-z to A-Z under
// the wildcard characters of the time.
struct ExaminedText : TextRelation {
  std::vector<uint8_t> folded;
  uint8_t multi = 0, single = 0;
};
struct TextEqual : ExaminedText {};  // = and <>, a constant without wildcards
struct TextOrder : ExaminedText {};  // <, <=, >, >=
struct TextPattern : ExaminedText {  // = and <>, a constant with wildcards
  WildcardPattern pattern;
};
struct NullResult : Relation {};  // any comparison against a null constant
struct IntBetween : ColumnTest {  // BETWEEN on INTEGER, DATE, TIME
  int32_t low = 0, high = 0;
  bool negated = false;
};
struct Between : ColumnTest {  // BETWEEN on the other types, by relation_by_type
  std::vector<uint8_t> low, high;
  bool low_null = false, high_null = false;
  bool negated = false;
};
struct NullTest : ColumnTest {  // EXISTS, FAILS
  bool exists = false;
};
struct ColumnPair : Relation {  // EQA to LEA: two columns of one type
  Column second;
};
// CONTAINS and NOT CONTAINS on a text: the part without trailing blanks,
// folded, and taken apart when it has wildcards (wrapped in the multi
// wildcard).
struct Contains : ColumnTest {
  bool negated = false;
  // The part is null or empty, so it is found in no row that has the column.
  bool finds_nothing = false;
  std::vector<uint8_t> text, folded;
  uint8_t multi = 0, single = 0;
  std::optional<WildcardPattern> pattern;
};
struct InList : ColumnTest {  // IN and NOT IN: the clause's value list
  const InValueList* list = nullptr;
  bool negated = false;
};
struct CountRelation {  // the ordinal against an INTEGER
  uint8_t mask = 0;
  int32_t operand = 0;
};
struct FixedResult {  // LIMIT and COUNT = LAST
  bool value = false;
};
struct Group {  // a parenthesised group: its own part, TRUE when satisfied
  uint16_t part = 0;
};
using Payload = std::variant<IntRelation, DoubleRelation, RealRelation, TextRelation, TextEqual, TextOrder,
                             TextPattern, NullResult, IntThreshold, ScaledThreshold, IntBetween, Between, NullTest,
                             ColumnPair, Contains, InList, CountRelation, FixedResult, Group>;

// What a test makes of a row: TRUE, FALSE, or that only the interpreter
// can tell.
enum class TestResult : int8_t { kUndecided = -1, kFalse = 0, kTrue = 1 };

struct Test {
  Payload payload;
  // The item's result on which its connective returns (never, for a
  // part's first item), and the result code it returns.
  TestResult decides_on = TestResult::kUndecided;
  uint8_t decision = 0;
};
struct Part {
  std::vector<Test> tests;
  TestResult first_rejects = TestResult::kFalse;  // the first item's result that makes the part not satisfied
};

}  // namespace program_tests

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

  // The interpreter's result of the part for the row (kConditionSatisfied
  // or kConditionNotSatisfied), or kPartUndecided when the interpreter has
  // to run it.
  uint32_t run_row_part(const ProgramRow& row) const;
  uint32_t run_count_part(const ProgramRow& row) const;
  // Whether every part the clause has got a compiled form.
  bool complete() const { return complete_; }
  // Both parts of a complete program for the row.
  RowDecision decide(const ProgramRow& row) const;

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

  using Column = program_tests::Column;
  using Payload = program_tests::Payload;
  using TestResult = program_tests::TestResult;
  using Test = program_tests::Test;
  using Part = program_tests::Part;

 private:
  explicit ConditionProgram(const ValueSpace& values);
  uint32_t run(size_t part, const ProgramRow& row) const;
  TestResult test(const Test& t, const ProgramRow& row) const;
  TestResult group(const program_tests::Group& g, const ProgramRow& row) const;
  TestResult other(const Test& t, const ProgramRow& row) const;
  TestResult general(const Test& t, std::span<const uint8_t> slot) const;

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

}  // namespace marlin
