#include "engine/conditions/condition_program.h"

// What the interpreter does for each decoded instruction (named as in
// base/opcodes.h), and how the host form gives the same outcome:
//
//   JMP, JMP2, JMP3      the entry jump: its operand word is written before
//                        every run and read only by the jump itself; a host
//                        run writes nothing.
//   the nested run       `evaluate` enters a depth (its frame, the inherited
//                        type context, the arena state, a stack region) and
//                        puts all of it back on return. The host run enters
//                        none; the caller hands the row to the interpreter
//                        when that depth (and one more per group) would not
//                        fit, so the fatal error stays the interpreter's.
//   CONSTA, CONST, ZERO, INT8
//                        push a constant (INT8 a new INTEGER temporary);
//                        decoded once here.
//   COL                  plain mode: looks the name up among the table's
//                        columns, ErrorCode 94 and an abort when it is none;
//                        replay mode: takes the recorded column (the record
//                        array's read position is rewound before every run);
//                        record mode: appends the column (record runs stay
//                        with the interpreter); with the watch on it marks
//                        the column as seen (the caller does not use the host
//                        form then). Either way the value is a temporary of
//                        the slot, the null of the type for a null slot, and
//                        an abort without ErrorCode when the slot (for a NOTE
//                        also the note) lies beyond the row; a NOTE's value
//                        takes as many arena bytes as its note, which the
//                        caller's room test counts with the row's length.
//                        Here the name is resolved once as plain
//                        mode resolves it (a name that does not resolve gets
//                        no compiled form), the slot is read in place, and a null
//                        slot or a short row goes to the interpreter.
//   CTXV                 sets the type context of the run's own depth, which
//                        the next entry to that depth sets afresh; only CTXCONV
//                        in the same item reads it.
//   CTXCONV              converts a TEXT constant into the context's type: a
//                        function of the text, the column's type and the
//                        settings, so it is converted once here.
//   NOP                  nothing.
//   EQ to LE             set the depth's type context to none and compare,
//                        converting (ComparePrep); here the same relation
//                        functions on the slot and the prepared constant.
//                        Pairs whose comparison could refuse its operands
//                        (pending ErrorCode 2179) or go through a display
//                        form or a parse get no compiled form.
//   EQA to LEA           the plain comparison of two columns, which refuses
//                        two types (pending ErrorCode 2179): only columns of
//                        one type get a compiled form.
//   CONTAINS, NCONTAINS  on a text, its part a TEXT constant; any
//                        other type is the type error and gets no compiled form.
//   IN, NOTIN            compare the value with each of the clause's
//                        list's values in order (built once at preparation);
//                        here the same comparison over the same list.
//   BETWEEN, NBETWEEN    convert each bound of another type into
//                        the value's type by convert_to_slot: once here.
//   EXISTS, FAILS        the null test of the column's value.
//   RCEQ to RCLE, RCNE   the ordinal against an INTEGER constant; any other
//                        operand aborts with ErrorCode 2044 and gets no host
//                        form.
//   TRUE2, FALSE, TRUE   push TRUE or FALSE.
//   DATA ... EVAL        a group: its code run in a nested evaluation, TRUE
//                        for result 2, FALSE for 1.
//   AND to ORNOT, COND, NOT, SAT
//                        drop the item's result and return early, or end the
//                        part by the first item's result.
//
// The compiled form decides nothing the interpreter would not: every test reads
// the same slot bytes with the same functions of the comparison services,
// and the settings they read are read at each row. Constants prepared here
// depend on the currency decimals and, where a conversion read them (a text
// constant converted into the column's type, a bound of another type, a
// name shown as text), on the null text and the date, time and number forms;
// the caller runs the interpreter at a row where any of these is no longer
// what it was here. The limits an interpreted run could meet (nesting
// depth, arena temporaries and bytes, operand stack entries) are bounded
// from above here; the caller hands a row to the interpreter wherever one
// of them might not fit, so that a fatal error stays the interpreter's.
//
// Constants and column names are read once, so only those inside the
// block's own code bytes behind the entry jump's operand are taken: the
// operand word is written before every run, and memory outside the block
// belongs to others and may change between rows.

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/errors.h"
#include "base/little_endian.h"
#include "core/control_flow.h"
#include "core/opcode_info.h"
#include "engine/catalog.h"
#include "engine/conditions/condition_code.h"
#include "engine/conditions/in_list_search.h"
#include "engine/conditions/row_columns.h"
#include "engine/conditions/text_slot_tests.h"
#include "engine/conditions/where_clause.h"
#include "engine/name_references.h"
#include "values/comparison.h"
#include "values/conversion.h"
#include "values/currency.h"
#include "values/operator_tables.h"
#include "values/operators_support.h"
#include "values/settings.h"
#include "values/text_to_value.h"
#include "values/character_case.h"
#include "values/parse.h"
#include "values/value.h"
#include "values/wildcard.h"

namespace marlin {

using namespace program_tests;

// --- the per-row path: the parts' loop and the common tests inline in
// decide's frame ---------------------------------------------------------------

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

// The position of a kind of test among the payload's alternatives, for the
// switches on a test's kind.
template <class T, class Variant>
struct PayloadIndex;
template <class T, class... Kinds>
struct PayloadIndex<T, std::variant<Kinds...>> {
  static constexpr size_t value = [] {
    size_t i = 0;
    ((std::is_same_v<T, Kinds> ? false : (++i, true)) && ...);
    return i;
  }();
};
template <class T>
inline constexpr size_t kKind = PayloadIndex<T, Payload>::value;

inline TestResult truth(bool b) { return b ? TestResult::kTrue : TestResult::kFalse; }

}  // namespace program_detail

inline uint32_t ConditionProgram::run(size_t part, const ProgramRow& row) const {
  const Part& p = parts_[part];
  const Test* t = p.tests.data();
  const Test* const end = t + p.tests.size();
  if (t == end) return kConditionSatisfied;
  const TestResult first = test(*t, row);
  if (first == TestResult::kUndecided) return kPartUndecided;
  for (++t; t != end; ++t) {
    const TestResult r = test(*t, row);
    if (r == TestResult::kUndecided) return kPartUndecided;
    if (r == t->decides_on) return t->decision;
  }
  return first == p.first_rejects ? kConditionNotSatisfied : kConditionSatisfied;
}

// The common tests on fixed-size slots here; everything else in `other`.
[[gnu::always_inline]] inline TestResult ConditionProgram::test(const Test& t, const ProgramRow& row) const {
  using namespace program_detail;
  switch (t.payload.index()) {
    case kKind<IntBetween>: {
      const IntBetween& b = *std::get_if<IntBetween>(&t.payload);
      if (b.col.end > row.length) return TestResult::kUndecided;
      const uint32_t v = le32(row.bytes + b.col.offset);
      if (v == kNullMarker) return TestResult::kUndecided;
      return truth((int32_t(v) >= b.low && int32_t(v) <= b.high) != b.negated);
    }
    case kKind<IntRelation>: {
      const IntRelation& r = *std::get_if<IntRelation>(&t.payload);
      if (r.col.end > row.length) return TestResult::kUndecided;
      const uint32_t v = le32(row.bytes + r.col.offset);
      if (v == kNullMarker) return TestResult::kUndecided;
      return truth((relation_of_ints(int32_t(v), r.constant) & r.mask) != 0);
    }
    case kKind<IntThreshold>: {
      const IntThreshold& r = *std::get_if<IntThreshold>(&t.payload);
      if (r.col.end > row.length || !values_.settings().tolerance_is_zero) break;
      const uint32_t v = le32(row.bytes + r.col.offset);
      if (v == kNullMarker) return TestResult::kUndecided;
      return truth((threshold_relation(int32_t(v), r.lower, r.upper) & r.mask) != 0);
    }
    case kKind<ScaledThreshold>: {
      const ScaledThreshold& r = *std::get_if<ScaledThreshold>(&t.payload);
      if (r.col.end > row.length || !values_.settings().tolerance_is_zero) break;
      const uint8_t* slot = row.bytes + r.col.offset;
      if (le32(slot) == kNullMarker) return TestResult::kUndecided;
      std::optional<int64_t> n = exact_scaled(slot);
      if (!n) break;
      return truth((threshold_relation(*n, r.lower, r.upper) & r.mask) != 0);
    }
    case kKind<TextEqual>: {
      const TextEqual& r = *std::get_if<TextEqual>(&t.payload);
      if (r.col.end > row.length) return TestResult::kUndecided;
      const Settings& s = values_.settings();
      // Another wildcard character could make the constant a pattern.
      if (s.multi_wildcard != r.multi || s.single_wildcard != r.single) break;
      const uint8_t* slot = row.bytes + r.col.offset;
      // A null is equal to no text.
      const bool equal =
          le32(slot) != kNullMarker &&
          (s.case_sensitive
               ? text_tests::slot_equals(slot, r.col.size, r.text.data(), uint32_t(r.text.size()), true)
               : text_tests::slot_equals(slot, r.col.size, r.folded.data(), uint32_t(r.folded.size()), false));
      return truth(equal == (r.mask == kSelEq));
    }
    case kKind<TextOrder>: {
      const TextOrder& r = *std::get_if<TextOrder>(&t.payload);
      if (r.col.end > row.length) return TestResult::kUndecided;
      const uint8_t* slot = row.bytes + r.col.offset;
      // A null satisfies no ordering relation.
      if (le32(slot) == kNullMarker) return TestResult::kFalse;
      return truth((text_tests::slot_order(slot, r.col.size, r.folded.data(), uint32_t(r.folded.size())) & r.mask) != 0);
    }
    case kKind<FixedResult>: return truth(std::get_if<FixedResult>(&t.payload)->value);
    case kKind<CountRelation>: {
      const CountRelation& r = *std::get_if<CountRelation>(&t.payload);
      return truth((relation_of_ints(row.ordinal, r.operand) & r.mask) != 0);
    }
    case kKind<Group>: return group(*std::get_if<Group>(&t.payload), row);
    default: break;
  }
  return other(t, row);
}

RowDecision ConditionProgram::decide(const ProgramRow& row) const {
  if (row_ >= 0) {
    uint32_t r = run(size_t(row_), row);
    if (r == kPartUndecided) return RowDecision::kInterpret;
    if (r == kConditionNotSatisfied) return RowDecision::kRejected;
  }
  if (count_ < 0) return RowDecision::kAccepted;
  uint32_t r = run(size_t(count_), row);
  if (r == kPartUndecided) return RowDecision::kInterpret;
  return r == kConditionSatisfied ? RowDecision::kAccepted : RowDecision::kCountRejected;
}

uint32_t ConditionProgram::run_row_part(const ProgramRow& row) const { return run(size_t(row_), row); }
uint32_t ConditionProgram::run_count_part(const ProgramRow& row) const { return run(size_t(count_), row); }


ConditionProgram::ConditionProgram(const ValueSpace& values) : values_(values) {}
ConditionProgram::~ConditionProgram() = default;

ConditionProgram::Forms::Forms(const Settings& s)
    : null_text(s.null_text), date_format(s.date_format), date_order(s.date_order), time_format(s.time_format),
      time_order(s.time_order), currency_symbol(s.currency_symbol), currency_symbol_after(s.currency_symbol_after),
      thousands_char(s.thousands_char), decimal_char(s.decimal_char) {}

bool ConditionProgram::Forms::same_as(const Settings& s) const {
  if (null_text_only) return null_text == s.null_text;
  return null_text == s.null_text && date_format == s.date_format && date_order == s.date_order &&
         time_format == s.time_format && time_order == s.time_order && currency_symbol == s.currency_symbol &&
         currency_symbol_after == s.currency_symbol_after && thousands_char == s.thousands_char &&
         decimal_char == s.decimal_char;
}

namespace {

using program_detail::relation_of_ints;
using program_detail::kExactDoubles;

bool is_int_type(unsigned t) { return t == kInteger || t == kDate || t == kTime; }

// A constant operand as the interpreter would have it on the stack.
struct Constant {
  TypeCode type = kNoType;
  bool null = false;
  std::vector<uint8_t> data;  // characters for TEXT and NOTE, else the payload
};

// The relation a comparison tests, from its selector in the opcode table: for
// EQ to LE (converting), for EQA to LEA (plain) and for the COUNT opcodes;
// 0 for any other opcode.
uint8_t relation_between(uint8_t op, Op first, Op last) {
  if (op < op_byte(first) || op > op_byte(last)) return 0;
  return uint8_t(opcode_info(op).selector & kRelMask);
}
uint8_t comparison_mask(uint8_t op) { return relation_between(op, Op::EQ, Op::LE); }
uint8_t plain_mask(uint8_t op) { return relation_between(op, Op::EQA, Op::LEA); }
uint8_t count_mask(uint8_t op) {
  return op == condop::kNotEqualCount ? uint8_t(opcode_info(op).selector & kRelMask) : relation_between(op, Op::RCEQ, Op::RCLE);
}

// A payload as operand_double reads it.
double payload_double(const Settings& settings, unsigned type, std::span<const uint8_t> data) {
  switch (type) {
    case kInteger: return le32s(data.data());
    case kReal: return le_float(data.data());
    case kDouble: return le_double(data.data());
    case kCurrency: return currency_to_double(read_currency(data), settings.currency_decimals).value_or(0.0);
    default: return 0.0;
  }
}

}  // namespace

// Decodes the clause's code into a program; any instruction or shape it does
// not know makes the part it is in undecodable.
class ProgramDecoder {
 public:
  ProgramDecoder(ValueSpace& values, const Catalog& catalog, ConditionProgram& program, const WhereClause& clause,
                 int16_t table)
      : values_(values), catalog_(catalog), p_(program), clause_(clause), seg_(clause.code.seg),
        base_(clause.code.off), table_(table) {
    uint16_t length = values.mem().read16(clause.code);
    code_.resize(2u + length);
    values.mem().copy_out(clause.code.linear(), code_);
  }

  // The part from `start` to `end` (exclusive; the end of the code when 0),
  // entered at the entry jump. -1 when it cannot be decoded.
  int top_part(size_t start, size_t end) {
    uint32_t temps = p_.temporaries_, bytes = p_.temporary_bytes_;
    int nesting = p_.nesting_;
    const bool had_forms = p_.forms_.has_value();
    size_t at = start;
    int part = -1;
    try {
      part = decode_part(at, end ? end : code_.size(), uint16_t(base_ + cond::kEntryJump), 0);
      if (end && at != end) part = -1;
    } catch (const NotDecodable&) {
      part = -1;
    } catch (const RunFailure&) {
      // A constant that does not lie in memory: the interpreter meets it
      // only if it gets there.
      part = -1;
    } catch (const FatalError&) {
      part = -1;
    } catch (const AbortEvaluation&) {
      // A conversion that refused its operand: the interpreter meets the
      // same refusal at the row, where it is an aborted run.
      part = -1;
    }
    if (part < 0) {
      p_.temporaries_ = temps;
      p_.temporary_bytes_ = bytes;
      p_.nesting_ = nesting;
      if (!had_forms) p_.forms_.reset();
    }
    return part;
  }

 private:
  struct NotDecodable {};
  [[noreturn]] static void refuse() { throw NotDecodable{}; }

  void uses_forms() {
    if (!p_.forms_) p_.forms_.emplace(values_.settings());
    p_.forms_->null_text_only = false;
  }
  void uses_null_text() {
    if (p_.forms_) return;
    p_.forms_.emplace(values_.settings());
    p_.forms_->null_text_only = true;
  }

  // The constant (or name) at `ref` when all of it, TypeCode word and
  // payload, lies in the block's code bytes after the entry jump's operand.
  void check_inside_block(FarPtr ref) const {
    if (ref.seg != seg_) refuse();
    const int64_t at = int64_t(ref.off) - base_;
    if (at - 2 < int64_t(cond::kRowPart) || size_t(at) + 2 > code_.size()) refuse();
    const uint16_t type = word(size_t(at) - 2);
    const size_t payload = val_is_text(type) ? 2u + word(size_t(at)) : fixed_payload_size(type);
    if (size_t(at) + payload > code_.size()) refuse();
  }

  uint8_t byte(size_t at) const {
    if (at >= code_.size()) refuse();
    return code_[at];
  }
  uint16_t word(size_t at) const { return uint16_t(byte(at) | byte(at + 1) << 8); }

  // A column's value as COL makes it; a NOTE's length is the row's, which
  // the caller adds at each row.
  void column_temporary(const Column& c) {
    temporary(c.type == kText ? 2u + c.size : c.type == kNote ? 2u : c.size);
  }

  void temporary(uint32_t payload_bytes) {
    ++p_.temporaries_;
    p_.temporary_bytes_ += 2 + ((payload_bytes + 1) & ~1u);
  }

  int decode_part(size_t& at, size_t end, uint16_t entry, int depth) {
    Part part;
    for (;;) {
      if (at >= end) refuse();
      uint8_t op = code_[at];
      if (part.tests.empty() && op == condop::kSatisfied) {
        ++at;
        break;
      }
      if (!part.tests.empty() && (op == condop::kReturnUnlessFalse || op == condop::kNegate)) {
        // COND returns 1 for FALSE, NOT for TRUE.
        part.first_rejects = op == condop::kNegate ? TestResult::kTrue : TestResult::kFalse;
        ++at;
        break;
      }
      Test t{item(at, end, entry, depth)};
      if (!part.tests.empty()) {
        uint8_t c = byte(at);
        if (c < condop::kAnd || c > condop::kOrNot) refuse();
        // AND: FALSE rejects; OR: TRUE accepts; AND NOT: TRUE rejects; OR
        // NOT: FALSE accepts.
        t.decides_on = c == condop::kAnd || c == condop::kOrNot ? TestResult::kFalse : TestResult::kTrue;
        t.decision = c == condop::kAnd || c == condop::kAndNot ? kConditionNotSatisfied : kConditionSatisfied;
        ++at;
      }
      part.tests.push_back(std::move(t));
    }
    p_.parts_.push_back(std::move(part));
    return int(p_.parts_.size() - 1);
  }

  Payload item(size_t& at, size_t end, uint16_t entry, int depth) {
    uint8_t op = byte(at);
    if (op == condop::kLimit || op == condop::kCountLast || op == condop::kLimitAfterOr) {
      ++at;
      return FixedResult{op != condop::kLimitAfterOr};
    }
    if (op == condop::kInlineData) {
      uint16_t length = word(at + 1);
      size_t body = at + 3, body_end = body + length;
      if (body_end > end) refuse();
      size_t inner = body;
      if (depth + 1 > p_.nesting_) p_.nesting_ = depth + 1;
      int group = decode_part(inner, body_end, uint16_t(base_ + body), depth + 1);
      if (inner != body_end || byte(body_end) != condop::kEvalCondition) refuse();
      at = body_end + 1;
      return Group{uint16_t(group)};
    }
    if (op == condop::kSegmentConstant && byte(at + 3) == condop::kColumn) return column_item(at, entry);
    // A COUNT comparison: an INTEGER constant, then the opcode.
    Constant c = constant(at, entry, kNoType);
    uint8_t mask = count_mask(byte(at));
    if (mask == 0 || c.type != kInteger || c.null) refuse();
    ++at;
    return CountRelation{mask, le32s(c.data.data())};
  }

  // CONSTA name, COL, then NOP and a null test, or CTXV, NOP, operands and a
  // comparison or BETWEEN.
  Payload column_item(size_t& at, uint16_t entry) {
    const Column col = column(word(at + 1));
    column_temporary(col);
    at += 4;
    uint8_t op = byte(at);
    if (op == condop::kSeparator) {
      uint8_t test = byte(at + 1);
      if (test == condop::kSegmentConstant && byte(at + 4) == condop::kColumn) {
        // EQA to LEA: the plain comparison, which refuses two types.
        ColumnPair pair;
        pair.col = col;
        pair.second = column(word(at + 2));
        column_temporary(pair.second);
        pair.mask = plain_mask(byte(at + 5));
        if (pair.mask == 0 || pair.second.type != col.type) refuse();
        at += 6;
        return pair;
      }
      if (test == condop::kIn || test == condop::kNotIn) {
        InList in;
        in.col = col;
        in.list = &in_list(byte(at + 2));
        in.negated = test == condop::kNotIn;
        at += 3;
        return in;
      }
      if (test != condop::kExists && test != condop::kFails) refuse();
      at += 2;
      NullTest null_test;
      null_test.col = col;
      null_test.exists = test == condop::kExists;
      return null_test;
    }
    if (op != condop::kTypeContext || byte(at + 1) != condop::kSeparator) refuse();
    at += 2;
    Constant first = constant(at, entry, col.type);
    op = byte(at);
    if (uint8_t mask = comparison_mask(op)) {
      ++at;
      return comparison(col, mask, first);
    }
    if (op == condop::kContains || op == condop::kNotContains) {
      // Both operands must be texts, else the type error.
      if (!val_is_text(col.type) || !val_is_text(first.type)) refuse();
      ++at;
      return contains(col, op == condop::kNotContains, first);
    }
    Constant second = constant(at, entry, col.type);
    op = byte(at);
    if (op != condop::kBetween && op != condop::kNotBetween) refuse();
    ++at;
    return between(col, op == condop::kNotBetween, first, second);
  }

  // The column a name constant resolves to in plain mode.
  Column column(uint16_t name_offset) {
    FarPtr operand{seg_, name_offset};
    check_inside_block(operand);
    // A name given as a number, a date or a null is its display text.
    if (!val_is_text(values_.type_of(operand)) || values_.is_null(operand)) uses_forms();
    std::string name;
    if (!is_data_type(values_.type_of(operand)) || !reference_name(values_, operand, name)) refuse();
    ColumnLookup found = catalog_.find_column(std::string_view(name), table_);
    if (!found.found || found.column < 0 || found.column >= catalog_.column_count()) refuse();
    const ColumnDescriptor& d = catalog_.columns[size_t(found.column)];
    Column c;
    c.type = uint16_t(d.type < 0 ? -d.type : d.type);
    if (!is_data_type(c.type) || d.position < 1) refuse();
    c.offset = uint16_t(2 * d.position - 2);
    c.size = c.type == kText   ? uint16_t(d.length > 0 ? d.length : 0)
             : c.type == kNote ? uint16_t(4)
                               : fixed_payload_size(c.type);
    if (c.type == kNote) ++p_.note_references_;
    c.end = uint32_t(2 * d.position - 2) + c.size;
    return c;
  }

  // A constant operand: CONSTA, CONST, ZERO or INT8, and for a TEXT after
  // CONSTA or CONST an optional CTXCONV in the context `context`.
  Constant constant(size_t& at, uint16_t entry, unsigned context) {
    uint8_t op = byte(at);
    Constant c;
    FarPtr ref;
    if (op == condop::kSegmentConstant || op == condop::kEntryConstant) {
      uint16_t w = word(at + 1);
      ref = FarPtr{seg_, op == condop::kEntryConstant ? uint16_t(w + entry) : w};
      check_inside_block(ref);
      at += 3;
    } else if (op == condop::kZero) {
      ref = values_.interpreter_zero();
      at += 1;
    } else if (op == condop::kSmallInteger) {
      c.type = kInteger;
      c.data.resize(4);
      put_le32(c.data.data(), byte(at + 1));
      temporary(4);
      at += 2;
      return c;
    } else {
      refuse();
    }
    c.type = values_.type_of(ref);
    if (!is_data_type(c.type)) refuse();
    if (byte(at) == condop::kConvertByContext) {
      ++at;
      if (val_is_text(c.type)) {
        if (context == kNoType) refuse();
        converted(c, ref, context);
        return c;
      }
    }
    auto data = values_.data(ref);
    c.data.assign(data.begin(), data.end());
    c.null = values_.is_null(ref);
    return c;
  }

  // What CTXCONV makes of a TEXT constant in the column's context, taken out of
  // the arena again.
  void converted(Constant& c, FarPtr text, unsigned context) {
    ScratchArena& arena = values_.arena();
    struct Restore {
      ScratchArena& arena;
      ArenaState state;
      ~Restore() { arena.restore(state); }
    } restore{arena, arena.state()};
    auto chars = values_.text_chars(text);
    // Room for the converted constant, so that preparing it cannot be the
    // one temporary too many.
    if (arena.count() + 1 >= ScratchArena::kMaxLive || arena.used_bytes() + 16u + chars.size() >= arena.size())
      refuse();
    std::vector<uint8_t> copy(chars.begin(), chars.end());
    // Into a text type only the null test reads the settings, and only for
    // the few lengths the null text can have.
    if (!val_is_text(context))
      uses_forms();
    else if (null_text_test_reads_settings(copy.size()))
      uses_null_text();
    FarPtr v = text_to_value_in_context(values_, copy, context);
    c.type = values_.type_of(v);
    auto data = values_.data(v);
    c.data.assign(data.begin(), data.end());
    c.null = values_.is_null(v);
    if (!is_data_type(c.type)) refuse();
    temporary(val_is_text(c.type) ? 2u + uint32_t(c.data.size()) : fixed_payload_size(c.type));
  }

  // IN, NOTIN: list `number` (1-based) of the clause's IN value lists. A value
  // too short for the list's type would be the type error when reached.
  const InValueList& in_list(uint8_t number) {
    const InValueLists& lists = clause_.in_values;
    if (number == 0 || number > lists.lists.size()) refuse();
    const InValueList& l = lists.lists[number - 1];
    const TypeCode compared = val_is_text(l.type) ? kText : l.type;
    uint32_t at = l.first;
    for (uint16_t k = 0; k < l.count; ++k) {
      if (at + 2 > lists.area.size()) refuse();
      const uint16_t n = le16(&lists.area[at]);
      if (at + 2 + n > lists.area.size() || n < fixed_payload_size(compared)) refuse();
      at += 2 + n;
    }
    if (!is_data_type(compared)) refuse();
    return l;
  }

  // EQ to LE: the converting comparison of the column's value with `c`.
  Payload comparison(const Column& col, uint8_t mask, const Constant& c) {
    const uint8_t prep = comparison_prep(col.type, c.type);
    const Settings& settings = values_.settings();
    // The operands' null test comes before the preparation: against a null
    // constant only <> holds, whatever the types (the column's own null goes
    // to the interpreter).
    bool accepted = false;
    switch (prep) {
      case kPrepInteger: accepted = is_int_type(col.type) && is_int_type(c.type); break;
      case kPrepReal: accepted = col.type == kReal && val_is_numeric(c.type); break;
      case kPrepDouble6:
      case kPrepDouble7:
      case kPrepDouble100:
      case kPrepDoubleCurrency: accepted = val_is_numeric(col.type) && val_is_numeric(c.type); break;
      case kPrepText: accepted = val_is_text(col.type) && val_is_text(c.type); break;
      default: break;  // refused, shown as text, parsed, or a date or time pattern
    }
    if (!accepted) refuse();
    if (c.null) return relation<NullResult>(col, mask);
    switch (prep) {
      case kPrepInteger: {
        auto r = relation<IntRelation>(col, mask);
        r.constant = le32s(c.data.data());
        return r;
      }
      case kPrepReal: {
        auto r = relation<RealRelation>(col, mask);
        r.number = double(narrow_to_float(payload_double(settings, c.type, c.data)));
        return r;
      }
      case kPrepText: {
        auto r = relation<TextRelation>(col, mask);
        r.text = c.data;
        while (!r.text.empty() && r.text.back() == ' ') r.text.pop_back();
        return text_comparison(std::move(r));
      }
      default: {
        auto r = relation<DoubleRelation>(col, mask);
        r.number = payload_double(settings, c.type, c.data);
        if (col.type == kInteger || col.type == kCurrency) {
          if (auto t = thresholds(r)) return *t;
        }
        return r;
      }
    }
  }

  template <class Kind>
  static Kind relation(const Column& col, uint8_t mask) {
    Kind r;
    r.col = col;
    r.mask = mask;
    return r;
  }

  // A TEXT slot of at least four bytes (whose null is its marker) against
  // a text: decided on the slot, the constant examined once.
  Payload text_comparison(TextRelation r) {
    if (r.col.type != kText || r.col.size < 4) return r;
    auto examined = [&](auto e) {
      static_cast<TextRelation&>(e) = std::move(r);
      examine(e.text, e.folded, e.multi, e.single);
      return e;
    };
    if (r.mask != kSelEq && r.mask != kSelNe) return examined(TextOrder{});
    const uint8_t multi = values_.settings().multi_wildcard, single = values_.settings().single_wildcard;
    if (!has_wildcard(r.text, multi, single)) return examined(TextEqual{});
    TextPattern p = examined(TextPattern{});
    p.pattern = WildcardPattern(p.text, p.multi);
    return p;
  }

  // A text constant examined under the settings' wildcard characters: folded a-z to A-Z.
  void examine(const std::vector<uint8_t>& text, std::vector<uint8_t>& folded, uint8_t& multi,
               uint8_t& single) const {
    const Settings& settings = values_.settings();
    multi = settings.multi_wildcard;
    single = settings.single_wildcard;
    folded = text;
    for (uint8_t& ch : folded) ch = fold_ascii_upper(ch);
  }
  static bool has_wildcard(const std::vector<uint8_t>& text, uint8_t multi, uint8_t single) {
    return std::any_of(text.begin(), text.end(), [&](uint8_t ch) { return ch == multi || ch == single; });
  }

  // CONTAINS, NCONTAINS: the part `c` (a text), negated for NOT CONTAINS.
  Contains contains(const Column& col, bool negated, const Constant& c) {
    Contains t;
    t.col = col;
    t.negated = negated;
    t.text = c.data;
    while (!t.text.empty() && t.text.back() == ' ') t.text.pop_back();
    t.finds_nothing = c.null || t.text.empty();
    examine(t.text, t.folded, t.multi, t.single);
    if (has_wildcard(t.text, t.multi, t.single)) {
      std::vector<uint8_t> wrapped{t.multi};
      wrapped.insert(wrapped.end(), t.text.begin(), t.text.end());
      wrapped.push_back(t.multi);
      t.pattern.emplace(wrapped, t.multi);
    }
    return t;
  }

  // An INTEGER column's double is the integer itself, and a CURRENCY
  // column's double (N / 10^D, its lowest bit cleared) is N's nearest and
  // rises with N while N is below 2^53. So, with no tolerance, comparing
  // that double with the constant's is comparing N with the first N whose
  // double reaches the constant's and the first whose double passes it,
  // found here with the comparison's own conversion. Nothing for a
  // constant that is not finite.
  std::optional<Payload> thresholds(const DoubleRelation& r) {
    const Column& col = r.col;
    const double b = clear_low_bit(r.number);
    if (!std::isfinite(b)) return std::nullopt;
    const int decimals = values_.settings().currency_decimals;
    auto as_double = [&](int64_t n) {
      if (col.type == kInteger) return clear_low_bit(double(n));
      return clear_low_bit(currency_to_double(*currency_from_scaled(n), decimals).value_or(0.0));
    };
    const int64_t low = col.type == kInteger ? INT32_MIN : -(kExactDoubles - 1);
    const int64_t high = col.type == kInteger ? INT32_MAX : kExactDoubles - 1;
    // The first n of [low, high] for which `reached` holds (high + 1 when
    // none does); `reached` goes from false to true once over the range.
    auto first = [&](auto reached) {
      int64_t a = low, z = high + 1;
      while (a < z) {
        int64_t m = a + (z - a) / 2;
        if (reached(m)) z = m;
        else a = m + 1;
      }
      return a;
    };
    auto with_thresholds = [&](auto t) -> Payload {
      static_cast<NumberRelation&>(t) = r;
      t.lower = first([&](int64_t n) { return as_double(n) >= b; });
      t.upper = first([&](int64_t n) { return as_double(n) > b; });
      return t;
    };
    if (col.type == kInteger) return with_thresholds(IntThreshold{});
    return with_thresholds(ScaledThreshold{});
  }

  // BETWEEN, NBETWEEN: each bound as op_between prepares it.
  Payload between(const Column& col, bool negate, const Constant& low,
                                    const Constant& high) {
    Between t;
    t.col = col;
    t.negated = negate;
    const TypeCode vt = col.type == kNote ? kText : col.type;
    FormContext cx = values_.forms();
    const Constant* bounds[2] = {&low, &high};
    std::vector<uint8_t>* data[2] = {&t.low, &t.high};
    bool* nulls[2] = {&t.low_null, &t.high_null};
    for (int k = 0; k < 2; ++k) {
      const Constant& b = *bounds[k];
      TypeCode bt = b.type == kNote ? kText : b.type;
      if (bt != vt) {
        uses_forms();
        std::array<uint8_t, 50> slot{};
        convert_to_slot(cx, bt, vt, b.data, slot, int(slot.size()));
        data[k]->assign(slot.begin(), slot.end());
        *nulls[k] = data_is_null(slot);
      } else {
        *data[k] = b.data;
        *nulls[k] = b.null;
      }
      if (data[k]->size() < fixed_payload_size(vt)) refuse();
    }
    if (!is_int_type(vt)) return t;
    IntBetween i;
    i.col = col;
    i.negated = negate;
    i.low = le32s(t.low.data());
    i.high = le32s(t.high.data());
    // A null bound is satisfied by no value: an empty range.
    if (t.low_null || t.high_null) {
      i.low = 1;
      i.high = 0;
    }
    return i;
  }

  ValueSpace& values_;
  const Catalog& catalog_;
  ConditionProgram& p_;
  const WhereClause& clause_;
  const uint16_t seg_, base_;
  const int16_t table_;
  std::vector<uint8_t> code_;
};

std::unique_ptr<ConditionProgram> ConditionProgram::build(ValueSpace& values, const Catalog& catalog,
                                                          const WhereClause& clause, int16_t table) {
  if (table < 0) return nullptr;
  std::unique_ptr<ConditionProgram> p(new ConditionProgram(values));
  p->memory_ = std::as_const(values.mem()).bytes(0u, AddressSpace::kSize).data();
  p->in_lists_ = &clause.in_values;
  p->table_ = table;
  p->currency_decimals_ = values.settings().currency_decimals;
  ProgramDecoder decoder(values, catalog, *p, clause, table);
  const size_t count_start = size_t(cond::kEntryJump) + clause.count_offset;
  if (clause.entry_jump == condop::kJumpRowOnly) p->row_ = decoder.top_part(cond::kRowPart, 0);
  if (clause.entry_jump == condop::kJumpBoth) {
    p->row_ = decoder.top_part(cond::kRowPart, count_start);
    p->count_ = decoder.top_part(count_start, 0);
  }
  if (clause.entry_jump == condop::kJumpCountOnly) p->count_ = decoder.top_part(count_start, 0);
  if (p->row_ < 0 && p->count_ < 0) return nullptr;
  p->complete_ = (clause.entry_jump == condop::kJumpCountOnly || p->row_ >= 0) &&
                 (clause.entry_jump == condop::kJumpRowOnly || p->count_ >= 0);
  return p;
}

namespace {

// A column's value as COL makes it: the characters of a TEXT without
// trailing blanks (all of them when all are blanks), a NOTE's characters the
// same way, else the payload; false when it lies beyond the row.
bool column_data(const Column& c, const ProgramRow& row, std::span<const uint8_t>& data,
                 bool& null) {
  if (c.end > row.length) return false;
  const uint8_t* slot = row.bytes + c.offset;
  uint32_t size = c.size;
  if (c.type == kNote) {
    const uint16_t word = le16(slot);
    const uint32_t at = word == 0 ? 0 : (uint32_t(word) - 1) * 2;
    size = word == 0 ? 0 : le16(slot + 2);
    if (at + size > row.length) return false;
    slot = row.bytes + at;
  }
  // A TEXT slot has at least 4 bytes: its null marker is there also where
  // the declared length is shorter.
  const bool text_null = c.type == kText && c.offset + 4u <= row.length && le32(slot) == kNullMarker;
  if (val_is_text(c.type)) size = trimmed_text_length({slot, size});
  data = {slot, size};
  null = text_null || (size >= 4 && le32(slot) == kNullMarker);
  return true;
}

}  // namespace

[[gnu::noinline]] TestResult ConditionProgram::other(const Test& t, const ProgramRow& row) const {
  using program_detail::kKind;
  using program_detail::truth;
  // Every kind that comes here reads one column first.
  const ColumnTest* tested = std::visit(
      [](const auto& p) -> const ColumnTest* {
        if constexpr (std::is_base_of_v<ColumnTest, std::decay_t<decltype(p)>>) return &p;
        return nullptr;
      },
      t.payload);
  std::span<const uint8_t> data;
  bool null;
  if (!tested || !column_data(tested->col, row, data, null)) return TestResult::kUndecided;
  switch (t.payload.index()) {
    case kKind<NullTest>: return truth(null != std::get_if<NullTest>(&t.payload)->exists);
    case kKind<Contains>: {
      const Contains& c = *std::get_if<Contains>(&t.payload);
      if (null || c.finds_nothing) return truth(c.negated);
      const Settings& settings = values_.settings();
      if (settings.multi_wildcard == c.multi && settings.single_wildcard == c.single) {
        // The part examined once: found as it stands, or matched as the
        // pattern it was wrapped into.
        const std::span<const uint8_t> text = without_trailing_blanks(data);
        const bool exact = settings.case_sensitive;
        const bool found = c.pattern ? c.pattern->matches(text, WildcardRules{c.multi, c.single, exact})
                                     : text_tests::contains_part(text, exact ? c.text : c.folded, exact);
        return truth(found != c.negated);
      }
      std::string pattern;
      pattern.reserve(c.text.size() + 2);
      pattern.push_back(char(settings.multi_wildcard));
      pattern.append(c.text.begin(), c.text.end());
      pattern.push_back(char(settings.multi_wildcard));
      const WildcardRules rules{settings.multi_wildcard, settings.single_wildcard, settings.case_sensitive};
      return truth(wildcard_match(without_trailing_blanks(data), bytes_of(pattern), rules) != c.negated);
    }
    case kKind<InList>: {
      const InList& in = *std::get_if<InList>(&t.payload);
      return truth(in_list_holds(values_.settings(), *in_lists_, *in.list, in.col.type, data, null) != in.negated);
    }
    case kKind<ColumnPair>: {
      const ColumnPair& pair = *std::get_if<ColumnPair>(&t.payload);
      std::span<const uint8_t> right;
      bool right_null;
      if (null || !column_data(pair.second, row, right, right_null) || right_null) return TestResult::kUndecided;
      const Settings& settings = values_.settings();
      const uint8_t relation =
          val_is_text(pair.col.type)
              ? text_relation(data, right, (pair.mask == kSelEq || pair.mask == kSelNe) && settings.case_sensitive)
              : relation_by_type(settings, pair.col.type, data, right);
      return truth((relation & pair.mask) != 0);
    }
    case kKind<TextPattern>: {
      const TextPattern& p = *std::get_if<TextPattern>(&t.payload);
      const Settings& settings = values_.settings();
      if (settings.multi_wildcard != p.multi) break;
      if (null) return truth(p.mask == kSelNe);
      const WildcardRules rules{p.multi, settings.single_wildcard, settings.case_sensitive};
      return truth(p.pattern.matches(without_trailing_blanks(data), rules) == (p.mask == kSelEq));
    }
    default: break;
  }
  if (null) return TestResult::kUndecided;
  if (const NullResult* n = std::get_if<NullResult>(&t.payload)) return truth(n->mask == kSelNe);
  return general(t, data);
}

[[gnu::noinline]] TestResult ConditionProgram::group(const Group& g, const ProgramRow& row) const {
  uint32_t r = run(g.part, row);
  if (r == kPartUndecided) return TestResult::kUndecided;
  return program_detail::truth(r == kConditionSatisfied);
}

// The comparisons as the comparison services make them, where a kind's own
// test could not decide.
TestResult ConditionProgram::general(const Test& t, std::span<const uint8_t> slot) const {
  using program_detail::truth;
  const Settings& settings = values_.settings();
  return std::visit(
      [&](const auto& p) {
        using Kind = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<Kind, RealRelation>) {
          return truth((relation_of_real_difference(settings, double(le_float(slot.data())) - p.number) & p.mask) != 0);
        } else if constexpr (std::is_base_of_v<NumberRelation, Kind>) {
          // Both as doubles; the thresholds' constant too.
          const double value = payload_double(settings, p.col.type, slot);
          return truth((relation_of_prepared_doubles(settings, value, p.number) & p.mask) != 0);
        } else if constexpr (std::is_base_of_v<TextRelation, Kind>) {
          return truth((converting_text_relation(settings, p.mask, slot, p.text) & p.mask) != 0);
        } else if constexpr (std::is_same_v<Kind, Between>) {
          const TypeCode vt = p.col.type == kNote ? kText : p.col.type;
          const bool low_ok =
              !p.low_null && (relation_by_type(settings, vt, slot, p.low) & (kRelEqual | kRelGreater)) != 0;
          const bool inside =
              low_ok && !p.high_null && (relation_by_type(settings, vt, slot, p.high) & (kRelEqual | kRelLess)) != 0;
          return truth(inside != p.negated);
        } else {
          return TestResult::kUndecided;
        }
      },
      t.payload);
}

}  // namespace marlin
