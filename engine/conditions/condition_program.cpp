#include "engine/conditions/condition_program.h"

// What the interpreter does for each decoded instruction, and how the host
// form gives the same outcome:
//
//   entry jump 90/94/95  its operand word is written before every run and
//                        read only by the jump itself; a host run writes
//                        nothing.
//   the nested run       `evaluate` enters a depth (its frame, the inherited
//                        type context, the arena state, a stack region) and
//                        puts all of it back on return. The host run enters
//                        none; the caller hands the row to the interpreter
//                        when that depth (and one more per group) would not
//                        fit, so the fatal error stays the interpreter's.
//   101, 100, 211, 213   push a constant (213 a new INTEGER temporary);
//                        decoded once here.
//   234                  plain mode: looks the name up among the table's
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
//   156                  sets the type context of the run's own depth, which
//                        the next entry to that depth sets afresh; only 174
//                        in the same item reads it.
//   174                  converts a TEXT constant into the context's type: a
//                        function of the text, the column's type and the
//                        settings, so it is converted once here.
//   255                  nothing.
//   114-119              set the depth's type context to none and compare,
//                        converting (ComparePrep); here the same relation
//                        functions on the slot and the prepared constant.
//                        Pairs whose comparison could refuse its operands
//                        (pending ErrorCode 2179) or go through a display
//                        form or a parse get no compiled form.
//   121-126              the plain comparison of two columns, which refuses
//                        two types (pending ErrorCode 2179): only columns of
//                        one type get a compiled form.
//   120, 240             CONTAINS on a text, its part a TEXT constant; any
//                        other type is the type error and gets no compiled form.
//   241, 242             IN compares the value with each of the clause's
//                        list's values in order (built once at preparation);
//                        here the same comparison over the same list.
//   238, 239             BETWEEN converts each bound of another type into
//                        the value's type by convert_to_slot: once here.
//   112, 113             the null test of the column's value.
//   127-131, 76          the ordinal against an INTEGER constant; any other
//                        operand aborts with ErrorCode 2044 and gets no host
//                        form.
//   164, 165, 132        push TRUE or FALSE.
//   189 ... 243          a group: its code run in a nested evaluation, TRUE
//                        for result 2, FALSE for 1.
//   108-111, 88, 173, 89 drop the item's result and return early, or end the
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
#include <utility>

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

using TestKind = ProgramTestKind;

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

}  // namespace program_detail

inline uint32_t ConditionProgram::run(size_t part, const ProgramRow& row) const {
  const Part& p = parts_[part];
  const Test* t = p.tests.data();
  const Test* const end = t + p.tests.size();
  if (t == end) return kConditionSatisfied;
  const int first = test(*t, row);
  if (first < 0) return kPartUndecided;
  for (++t; t != end; ++t) {
    const int r = test(*t, row);
    if (r < 0) return kPartUndecided;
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

  // A column's value as 234 makes it; a NOTE's length is the row's, which
  // the caller adds at each row.
  void column_temporary(const ConditionProgram::Column& c) {
    temporary(c.type == kText ? 2u + c.size : c.type == kNote ? 2u : c.size);
  }

  void temporary(uint32_t payload_bytes) {
    ++p_.temporaries_;
    p_.temporary_bytes_ += 2 + ((payload_bytes + 1) & ~1u);
  }

  int decode_part(size_t& at, size_t end, uint16_t entry, int depth) {
    ConditionProgram::Part part;
    for (;;) {
      if (at >= end) refuse();
      uint8_t op = code_[at];
      if (part.tests.empty() && op == condop::kSatisfied) {
        ++at;
        break;
      }
      if (!part.tests.empty() && (op == condop::kReturnUnlessFalse || op == condop::kNegate)) {
        // 88 returns 1 for FALSE, 173 for TRUE.
        part.first_rejects = op == condop::kNegate ? 1 : 0;
        ++at;
        break;
      }
      ConditionProgram::Test t = item(at, end, entry, depth);
      if (!part.tests.empty()) {
        uint8_t c = byte(at);
        if (c < condop::kAnd || c > condop::kOrNot) refuse();
        t.connective = c;
        // AND: FALSE rejects; OR: TRUE accepts; AND NOT: TRUE rejects; OR
        // NOT: FALSE accepts.
        t.decides_on = c == condop::kAnd || c == condop::kOrNot ? 0 : 1;
        t.decision = c == condop::kAnd || c == condop::kAndNot ? kConditionNotSatisfied : kConditionSatisfied;
        ++at;
      }
      part.tests.push_back(std::move(t));
    }
    p_.parts_.push_back(std::move(part));
    return int(p_.parts_.size() - 1);
  }

  ConditionProgram::Test item(size_t& at, size_t end, uint16_t entry, int depth) {
    ConditionProgram::Test t;
    uint8_t op = byte(at);
    if (op == condop::kLimit || op == condop::kCountLast || op == condop::kLimitAfterOr) {
      ++at;
      t.kind = TestKind::kConstant;
      t.flag = op != condop::kLimitAfterOr;
      return t;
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
      t.kind = TestKind::kGroup;
      t.group = uint16_t(group);
      return t;
    }
    if (op == condop::kSegmentConstant && byte(at + 3) == condop::kColumn) return column_item(at, entry);
    // A COUNT comparison: an INTEGER constant, then the opcode.
    Constant c = constant(at, entry, kNoType);
    uint8_t mask = count_mask(byte(at));
    if (mask == 0 || c.type != kInteger || c.null) refuse();
    ++at;
    t.kind = TestKind::kCount;
    t.mask = mask;
    t.low = le32s(c.data.data());
    return t;
  }

  // 101 name, 234, then 255 and a null test, or 156, 255, operands and a
  // comparison or BETWEEN.
  ConditionProgram::Test column_item(size_t& at, uint16_t entry) {
    ConditionProgram::Test t;
    t.col = column(word(at + 1));
    const ConditionProgram::Column& col = t.col;
    column_temporary(col);
    at += 4;
    uint8_t op = byte(at);
    if (op == condop::kSeparator) {
      uint8_t test = byte(at + 1);
      if (test == condop::kSegmentConstant && byte(at + 4) == condop::kColumn) {
        // EQA to LEA: the plain comparison, which refuses two types.
        t.second = column(word(at + 2));
        column_temporary(t.second);
        t.mask = plain_mask(byte(at + 5));
        if (t.mask == 0 || t.second.type != col.type) refuse();
        at += 6;
        t.kind = TestKind::kColumnPair;
        return t;
      }
      if (test == condop::kIn || test == condop::kNotIn) {
        in_list(t, byte(at + 2));
        t.flag = test == condop::kNotIn;
        at += 3;
        return t;
      }
      if (test != condop::kExists && test != condop::kFails) refuse();
      at += 2;
      t.kind = TestKind::kNullTest;
      t.flag = test == condop::kExists;
      return t;
    }
    if (op != condop::kTypeContext || byte(at + 1) != condop::kSeparator) refuse();
    at += 2;
    Constant first = constant(at, entry, col.type);
    op = byte(at);
    if (uint8_t mask = comparison_mask(op)) {
      ++at;
      comparison(t, col, mask, first);
      return t;
    }
    if (op == condop::kContains || op == condop::kNotContains) {
      // Both operands must be texts, else the type error.
      if (!val_is_text(col.type) || !val_is_text(first.type)) refuse();
      ++at;
      t.flag = op == condop::kNotContains;
      t.text = first.data;
      while (!t.text.empty() && t.text.back() == ' ') t.text.pop_back();
      t.kind = TestKind::kContains;
      t.finds_nothing = first.null || t.text.empty();
      prepare_text(t);
      if (has_wildcard(t)) {
        std::vector<uint8_t> wrapped{t.multi};
        wrapped.insert(wrapped.end(), t.text.begin(), t.text.end());
        wrapped.push_back(t.multi);
        t.pattern.emplace(wrapped, t.multi);
      }
      return t;
    }
    Constant second = constant(at, entry, col.type);
    op = byte(at);
    if (op != condop::kBetween && op != condop::kNotBetween) refuse();
    ++at;
    between(t, col, op == condop::kNotBetween, first, second);
    return t;
  }

  // The column a name constant resolves to in plain mode.
  ConditionProgram::Column column(uint16_t name_offset) {
    FarPtr operand{seg_, name_offset};
    check_inside_block(operand);
    // A name given as a number, a date or a null is its display text.
    if (!val_is_text(values_.type_of(operand)) || values_.is_null(operand)) uses_forms();
    std::string name;
    if (!is_data_type(values_.type_of(operand)) || !reference_name(values_, operand, name)) refuse();
    ColumnLookup found = catalog_.find_column(std::string_view(name), table_);
    if (!found.found || found.column < 0 || found.column >= catalog_.column_count()) refuse();
    const ColumnDescriptor& d = catalog_.columns[size_t(found.column)];
    ConditionProgram::Column c;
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

  // A constant operand: 101, 100, 211 or 213, and for a TEXT after 101 or
  // 100 an optional 174 in the context `context`.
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

  // What 174 makes of a TEXT constant in the column's context, taken out of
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

  // 241, 242: list `number` (1-based) of the clause's IN value lists. A value
  // too short for the list's type would be the type error when reached.
  void in_list(ConditionProgram::Test& t, uint8_t number) {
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
    t.kind = TestKind::kInList;
    t.list = &l;
  }

  // 114-119: the converting comparison of the column's value with `c`.
  void comparison(ConditionProgram::Test& t, const ConditionProgram::Column& col, uint8_t mask, const Constant& c) {
    t.mask = mask;
    const uint8_t prep = comparison_prep(col.type, c.type);
    const Settings& settings = values_.settings();
    // The operands' null test comes before the preparation: against a null
    // constant only <> holds, whatever the types (the column's own null goes
    // to the interpreter).
    bool accepted = false;
    switch (prep) {
      case kPrepInteger:
        accepted = is_int_type(col.type) && is_int_type(c.type);
        t.kind = TestKind::kIntRelation;
        if (accepted && !c.null) t.low = le32s(c.data.data());
        break;
      case kPrepReal:
        accepted = col.type == kReal && val_is_numeric(c.type);
        t.kind = TestKind::kRealRelation;
        if (accepted && !c.null) t.number = double(narrow_to_float(payload_double(settings, c.type, c.data)));
        break;
      case kPrepDouble6:
      case kPrepDouble7:
      case kPrepDouble100:
      case kPrepDoubleCurrency:
        accepted = val_is_numeric(col.type) && val_is_numeric(c.type);
        t.kind = TestKind::kDoubleRelation;
        if (accepted && !c.null) t.number = payload_double(settings, c.type, c.data);
        break;
      case kPrepText:
        accepted = val_is_text(col.type) && val_is_text(c.type);
        t.kind = TestKind::kTextRelation;
        t.text = c.data;
        break;
      default:
        break;  // refused, shown as text, parsed, or a date or time pattern
    }
    if (!accepted) refuse();
    if (c.null) {
      t.kind = TestKind::kNullResult;
      return;
    }
    if (t.kind == TestKind::kTextRelation) text_comparison(t, col);
    if (t.kind == TestKind::kDoubleRelation && (col.type == kInteger || col.type == kCurrency)) thresholds(t, col);
  }

  // A TEXT slot of at least four bytes (whose null is its marker) against
  // a text: decided on the slot, the constant examined once.
  void text_comparison(ConditionProgram::Test& t, const ConditionProgram::Column& col) {
    while (!t.text.empty() && t.text.back() == ' ') t.text.pop_back();
    if (col.type != kText || col.size < 4) return;
    prepare_text(t);
    if (t.mask != kSelEq && t.mask != kSelNe) {
      t.kind = TestKind::kTextOrder;
    } else if (has_wildcard(t)) {
      t.kind = TestKind::kTextPattern;
      t.pattern.emplace(t.text, t.multi);
    } else {
      t.kind = TestKind::kTextEqual;
    }
  }

  void prepare_text(ConditionProgram::Test& t) const {
    const Settings& settings = values_.settings();
    t.multi = settings.multi_wildcard;
    t.single = settings.single_wildcard;
    t.folded = t.text;
    for (uint8_t& ch : t.folded) ch = fold_ascii_upper(ch);
  }
  static bool has_wildcard(const ConditionProgram::Test& t) {
    return std::any_of(t.text.begin(), t.text.end(), [&](uint8_t ch) { return ch == t.multi || ch == t.single; });
  }

  // An INTEGER column's double is the integer itself, and a CURRENCY
  // column's double (N / 10^D, its lowest bit cleared) is N's nearest and
  // rises with N while N is below 2^53. So, with no tolerance, comparing
  // that double with the constant's is comparing N with the first N whose
  // double reaches the constant's and the first whose double passes it,
  // found here with the comparison's own conversion.
  void thresholds(ConditionProgram::Test& t, const ConditionProgram::Column& col) {
    const double b = clear_low_bit(t.number);
    if (!std::isfinite(b)) return;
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
    t.lower = first([&](int64_t n) { return as_double(n) >= b; });
    t.upper = first([&](int64_t n) { return as_double(n) > b; });
    t.kind = col.type == kInteger ? TestKind::kIntThreshold : TestKind::kScaledThreshold;
  }

  // 238, 239: each bound as op_between prepares it.
  void between(ConditionProgram::Test& t, const ConditionProgram::Column& col, bool negate, const Constant& low,
               const Constant& high) {
    t.flag = negate;
    const TypeCode vt = col.type == kNote ? kText : col.type;
    FormContext cx = values_.forms();
    const Constant* bounds[2] = {&low, &high};
    std::vector<uint8_t>* data[2] = {&t.low_data, &t.high_data};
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
    if (is_int_type(vt)) {
      t.kind = TestKind::kIntBetween;
      t.low = le32s(t.low_data.data());
      t.high = le32s(t.high_data.data());
      // A null bound is satisfied by no value: an empty range.
      if (t.low_null || t.high_null) {
        t.low = 1;
        t.high = 0;
      }
    } else {
      t.kind = TestKind::kBetween;
    }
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

// A column's value as 234 makes it: the characters of a TEXT without
// trailing blanks (all of them when all are blanks), a NOTE's characters the
// same way, else the payload; false when it lies beyond the row.
bool column_data(const ConditionProgram::Column& c, const ProgramRow& row, std::span<const uint8_t>& data,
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

[[gnu::noinline]] int ConditionProgram::other(const Test& t, const ProgramRow& row) const {
  std::span<const uint8_t> data;
  bool null;
  if (!column_data(t.col, row, data, null)) return -1;
  switch (t.kind) {
    case TestKind::kNullTest: return null == t.flag ? 0 : 1;
    case TestKind::kContains: {
      if (null || t.finds_nothing) return t.flag;
      const Settings& settings = values_.settings();
      if (settings.multi_wildcard == t.multi && settings.single_wildcard == t.single) {
        // The part examined once: found as it stands, or matched as the
        // pattern it was wrapped into.
        const std::span<const uint8_t> text = without_trailing_blanks(data);
        const bool exact = settings.case_sensitive;
        const bool found = t.pattern ? t.pattern->matches(text, WildcardRules{t.multi, t.single, exact})
                                     : text_tests::contains_part(text, exact ? t.text : t.folded, exact);
        return found != t.flag;
      }
      std::string pattern;
      pattern.reserve(t.text.size() + 2);
      pattern.push_back(char(settings.multi_wildcard));
      pattern.append(t.text.begin(), t.text.end());
      pattern.push_back(char(settings.multi_wildcard));
      const WildcardRules rules{settings.multi_wildcard, settings.single_wildcard, settings.case_sensitive};
      return wildcard_match(without_trailing_blanks(data), bytes_of(pattern), rules) != t.flag;
    }
    case TestKind::kInList:
      return in_list_holds(values_.settings(), *in_lists_, *t.list, t.col.type, data, null) != t.flag;
    case TestKind::kColumnPair: {
      std::span<const uint8_t> right;
      bool right_null;
      if (null || !column_data(t.second, row, right, right_null) || right_null) return -1;
      const Settings& settings = values_.settings();
      const uint8_t relation =
          val_is_text(t.col.type)
              ? text_relation(data, right, (t.mask == kSelEq || t.mask == kSelNe) && settings.case_sensitive)
              : relation_by_type(settings, t.col.type, data, right);
      return (relation & t.mask) != 0;
    }
    case TestKind::kTextPattern: {
      const Settings& settings = values_.settings();
      if (settings.multi_wildcard != t.multi) break;
      if (null) return t.mask == kSelNe;
      const WildcardRules rules{t.multi, settings.single_wildcard, settings.case_sensitive};
      return t.pattern->matches(without_trailing_blanks(data), rules) == (t.mask == kSelEq);
    }
    default: break;
  }
  if (null) return -1;
  if (t.kind == TestKind::kNullResult) return t.mask == kSelNe;
  return general(t, data);
}

[[gnu::noinline]] int ConditionProgram::group(const Test& t, const ProgramRow& row) const {
  uint32_t r = run(t.group, row);
  if (r == kPartUndecided) return -1;
  return r == kConditionSatisfied;
}

int ConditionProgram::general(const Test& t, std::span<const uint8_t> slot) const {
  const Settings& settings = values_.settings();
  const Column& c = t.col;
  switch (t.kind) {
    case TestKind::kIntThreshold:
    case TestKind::kScaledThreshold:
    case TestKind::kDoubleRelation:
      return (relation_of_prepared_doubles(settings, payload_double(settings, c.type, slot), t.number) & t.mask) != 0;
    case TestKind::kRealRelation:
      return (relation_of_real_difference(settings, double(le_float(slot.data())) - t.number) & t.mask) != 0;
    case TestKind::kTextRelation:
    case TestKind::kTextEqual:
    case TestKind::kTextOrder:
    case TestKind::kTextPattern: return (converting_text_relation(settings, t.mask, slot, t.text) & t.mask) != 0;
    case TestKind::kBetween: {
      const TypeCode vt = c.type == kNote ? kText : c.type;
      const bool low_ok =
          !t.low_null && (relation_by_type(settings, vt, slot, t.low_data) & (kRelEqual | kRelGreater)) != 0;
      const bool inside =
          low_ok && !t.high_null && (relation_by_type(settings, vt, slot, t.high_data) & (kRelEqual | kRelLess)) != 0;
      return inside != t.flag;
    }
    default: return -1;
  }
}

}  // namespace marlin
