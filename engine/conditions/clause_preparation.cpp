// prepare_clause: from a condition block to the working clause, with the
// condition records of the index analysis and the IN value lists.
#include <algorithm>

#include "base/little_endian.h"
#include "core/control_flow.h"
#include "core/opcode_info.h"
#include "core/variables.h"
#include "engine/catalog.h"
#include "engine/conditions/condition_code.h"
#include "engine/conditions/condition_engine.h"
#include "engine/conditions/row_columns.h"
#include "engine/engine_reporter.h"
#include "engine/buffer_arena.h"
#include "engine/row_cursor.h"
#include "values/conversion.h"
#include "values/parse.h"
#include "values/value.h"

namespace marlin {

namespace {

// Reads a condition block's data; every read is checked against its end.
class BlockReader {
 public:
  // The span is borrowed, so the block's bytes must outlive the reader and any span that bytes()
  // returns.
  explicit BlockReader(std::span<const uint8_t> d) : d_(d) {}
  bool ok() const { return ok_; }
  size_t pos() const { return p_; }
  // May step one past the end of a block of odd length; the next read then fails on its own bound
  // test.
  void even() {
    if (p_ % 2) ++p_;
  }
  uint8_t byte() {
    if (p_ + 1 > d_.size()) return fail<uint8_t>();
    return d_[p_++];
  }
  uint16_t word() {
    if (p_ + 2 > d_.size()) return fail<uint16_t>();
    uint16_t v = le16(&d_[p_]);
    p_ += 2;
    return v;
  }
  // The text must end with a zero byte inside the block, and reading goes on behind that byte.
  std::string text() {
    size_t e = p_;
    while (e < d_.size() && d_[e] != 0) ++e;
    if (e >= d_.size()) return fail<std::string>();
    std::string s(reinterpret_cast<const char*>(&d_[p_]), e - p_);
    p_ = e + 1;
    return s;
  }
  std::span<const uint8_t> bytes(size_t n) {
    if (p_ + n > d_.size()) return fail<std::span<const uint8_t>>();
    auto s = d_.subspan(p_, n);
    p_ += n;
    return s;
  }

 private:
  template <class T>
  T fail() {
    // A failure sticks: with the position at the end, later reads of at least one byte fail too
    // and give zero or empty values. Callers can therefore make several reads and test ok() once.
    ok_ = false;
    p_ = d_.size();
    return T{};
  }
  std::span<const uint8_t> d_;
  size_t p_ = 0;
  bool ok_ = true;
};

std::span<const uint8_t> as_bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

std::string trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}

}  // namespace

std::unique_ptr<WhereClause> ConditionEngine::prepare_clause(uint16_t header, std::span<const uint8_t> data,
                                                           int16_t table) {
  std::vector<uint8_t> compiled;
  if (header & cond::kHeldInVariable) {
    // The data names a Variable whose text is the condition.
    std::string name(data.begin(), std::find(data.begin(), data.end(), uint8_t(0)));
    name = trim(name);
    if (!name.empty() && (name[0] == '.' || name[0] == '&')) name.erase(0, 1);
    FarPtr v = variables_.variable_value(name);
    if (v.is_null() || !val_is_text(values_.type_of(v))) return nullptr;
    auto chars = values_.text_chars(v);
    bool blank = values_.is_null(v) || std::all_of(chars.begin(), chars.end(), [](uint8_t c) { return c == ' '; });
    if (blank) {
      // An empty condition selects every row: a row part that is satisfied.
      compiled = {0, 0, 0, 0, 7, 0, 4, 0, condop::kJumpRowOnly, 3, 0, condop::kSatisfied, condop::kSatisfied};
      put_le16(compiled.data(), uint16_t(compiled.size() - 2));
    } else {
      auto block = compile_condition_block(chars, values_.forms());
      if (!block) return nullptr;
      compiled = std::move(*block);
    }
    header = le16(compiled.data());
    data = std::span<const uint8_t>(compiled).subspan(2);
  }
  data = data.first(std::min<size_t>(data.size(), header & cond::kLengthMask));

  auto clause = std::make_unique<WhereClause>(values_.mem());
  BlockReader r(data);
  uint8_t lists = r.byte();
  if (lists > cond::kMaxInLists) throw FatalError(kFatalTooManyInLists);
  for (uint8_t k = 0; k < lists && r.ok(); ++k) {
    r.even();
    InListSource src;
    uint8_t n = r.byte();
    if (n == 0) {
      src.sub_selection = true;
      src.column = r.text();
      src.table = r.text();
      r.even();
      uint16_t len = r.word();
      if (len > 0) {
        src.nested.resize(2 + len);
        put_le16(src.nested.data(), len);
        auto code = r.bytes(len);
        std::copy(code.begin(), code.end(), src.nested.begin() + 2);
      }
    } else {
      r.word();  // the bytes of the texts: the texts end themselves
      for (uint8_t v = 0; v < n && r.ok(); ++v) src.values.push_back(r.text());
    }
    clause->in_definitions.push_back(std::move(src));
  }
  r.even();
  std::string limit_text;
  if (header & cond::kHasLimit) {
    limit_text = r.text();
    r.even();
  }
  uint16_t length = r.word();
  if (!r.ok()) return nullptr;
  if (length > cond::kMaxCodeLength) throw FatalError(kFatalCodeTooLong);
  auto code = r.bytes(length);
  if (!r.ok() || length < 6) return nullptr;
  values_.mem().write16(clause->code, length);
  values_.mem().copy_in(clause->code.plus(2).linear(), code);
  clause->count_offset = le16(&code[0]);
  clause->entry_jump = code[2];
  if (clause->entry_jump != condop::kJumpBoth && clause->entry_jump != condop::kJumpRowOnly &&
      clause->entry_jump != condop::kJumpCountOnly)
    return nullptr;

  clause->replay_allowed = !(header & cond::kNoReplay);
  clause->count_last = header & cond::kCountLast;
  clause->has_limit = header & cond::kHasLimit;
  if (clause->has_limit) {
    // A number, or the value of a Variable taken as an integer.
    std::string t = trim(limit_text);
    FarPtr value;
    std::string digits = t;
    if (!t.empty() && (t[0] == '.' || t[0] == '&')) {
      value = variables_.variable_value(t.substr(1));
      if (value.is_null()) return nullptr;
      digits = values_.type_of(value) == kInteger ? std::string() : trim(display_text(values_, value));
    }
    int32_t limit = 0;
    if (digits.empty() && !value.is_null()) {
      limit = values_.read_int32(value);
    } else {
      uint8_t buf[4];
      if (parse_integer(values_.forms(), as_bytes(digits), buf) < 1) return nullptr;
      limit = le32s(buf);
    }
    if (limit == int32_t(kNullMarker)) return nullptr;
    // kNoRowLimit and kCountLast are marks of the counter, not counts: a
    // negative LIMIT delivers nothing.
    clause->remaining = std::max(limit, 0);
  }
  // COUNT = LAST is taken from its header bit, whatever the LIMIT says.
  if (clause->count_last) clause->remaining = kCountLast;

  clause->records = find_records(*clause);
  if (table >= 0 && table < catalog_.table_count()) {
    TableInfo t = catalog_.get_table_info(table);
    clause->index_column = choose_index_condition(*clause, t);
  }
  if (!clause->in_definitions.empty() && !build_in_lists(*clause, table)) return nullptr;
  return clause;
}

// The items of the row part whose left operand is one column, when the row
// part is a plain conjunction; a part with OR or a negation gives none, since
// no single item's index condition could then stand for the whole condition.
std::vector<ConditionRecord> ConditionEngine::find_records(const WhereClause& clause) const {
  std::vector<ConditionRecord> out;
  if (clause.entry_jump == condop::kJumpCountOnly) return out;
  const AddressSpace& mem = values_.mem();
  const uint16_t length = mem.read16(clause.code);
  const uint32_t end = std::min<uint32_t>(uint32_t(cond::kEntryJump) + clause.count_offset, 2u + length);
  std::vector<uint8_t> code(2 + length);
  mem.copy_out(clause.code.linear(), code);

  auto op_length = [&](uint32_t at) -> uint32_t {
    auto n = operand_length(&code[at], uint32_t(code.size() - at));
    return n ? 1 + *n : uint32_t(code.size());
  };
  auto constant_text = [&](uint16_t at) -> std::string {
    if (at < 4 || at + 0u > code.size() || le16(&code[at - 2]) != kText) return {};
    uint16_t n = le16(&code[at]);
    if (at + 2u + n > code.size()) return {};
    return std::string(reinterpret_cast<const char*>(&code[at + 2]), n);
  };
  bool conjunction = true;
  int items = 0;
  uint32_t p = cond::kRowPart;
  while (p < end && conjunction) {
    uint8_t op = code[p];
    if (op == condop::kInlineData) {  // a group: one item, not looked into
      p += 3 + le16(&code[p + 1]);
      ++items;
      continue;
    }
    if (op >= condop::kAnd && op <= condop::kOrNot) {
      if (op != condop::kAnd) conjunction = false;
      p += 1;
      continue;
    }
    if (op == condop::kNegate) conjunction = false;
    if (op == condop::kSegmentConstant && p + 3 < end && code[p + 3] == condop::kColumn) {
      ConditionRecord rec;
      rec.column = constant_text(le16(&code[p + 1]));
      rec.code_start = uint16_t(p);
      uint32_t q = p + 4;
      if (q < end && code[q] == condop::kTypeContext) ++q;
      if (q < end && code[q] == condop::kSeparator) {
        ++q;
        rec.right_start = uint16_t(q);
        while (q < end) {
          uint8_t o = code[q];
          if ((o >= condop::kExists && o <= condop::kLessOrEqualColumn) || (o >= condop::kBetween && o <= condop::kNotIn)) break;
          q += op_length(q);
        }
        if (q < end) {
          rec.opcode = code[q];
          rec.right_length = uint16_t(q - rec.right_start);
          if (!rec.column.empty() && out.size() < cond::kMaxRecords) out.push_back(rec);
          p = q + op_length(q);
          ++items;
          continue;
        }
      }
    }
    p += op_length(p);
  }
  if (!conjunction) out.clear();
  return out;
}

// A value is stored as a length word and its bytes, so one of 4 bytes takes 6 of the area that all
// lists of the clause share. When it does not fit, nothing is added and the list stays as it was.
bool ConditionEngine::add_value(InValueLists& lists, InValueList& list, std::span<const uint8_t> bytes) {
  if (lists.area.size() + 2 + bytes.size() > cond::kInValueArea) return false;
  uint8_t len[2];
  put_le16(len, uint16_t(bytes.size()));
  lists.area.insert(lists.area.end(), len, len + 2);
  lists.area.insert(lists.area.end(), bytes.begin(), bytes.end());
  ++list.count;
  return true;
}

// The left operands of the IN items, in code order: the column pushed right
// before each IN instruction.
std::vector<std::string> ConditionEngine::in_left_operands(const WhereClause& clause) const {
  std::vector<std::string> left;
  {
    const AddressSpace& mem = values_.mem();
    uint16_t length = mem.read16(clause.code);
    std::vector<uint8_t> code(2 + length);
    mem.copy_out(clause.code.linear(), code);
    uint32_t p = cond::kRowPart;
    uint32_t end = std::min<uint32_t>(cond::kEntryJump + clause.count_offset, 2u + length);
    std::string last_column;
    while (p < end) {
      uint8_t op = code[p];
      if (op == condop::kSegmentConstant && p + 3 < code.size() && code[p + 3] == condop::kColumn) {
        uint16_t at = le16(&code[p + 1]);
        if (at >= 2 && at + 2u <= code.size() && at + 2u + le16(&code[at]) <= code.size())
          last_column.assign(reinterpret_cast<const char*>(&code[at + 2]), le16(&code[at]));
      }
      if (op == condop::kIn || op == condop::kNotIn) left.push_back(last_column);
      if (op == condop::kInlineData) {  // groups hold IN items too
        p += 3;
        continue;
      }
      auto n = operand_length(&code[p], uint32_t(code.size() - p));
      if (!n) break;
      p += 1 + *n;
    }
  }
  return left;
}

bool ConditionEngine::build_in_lists(WhereClause& clause, int16_t table) {
  InValueLists& lists = clause.in_values;
  lists.area.clear();
  lists.area.reserve(cond::kInValueArea);
  lists.lists.clear();
  const std::vector<std::string> left = in_left_operands(clause);

  bool warned = false;
  auto warn = [&] {
    if (!warned && warn_too_many_) warn_too_many_();
    warned = true;
  };
  for (size_t k = 0; k < clause.in_definitions.size(); ++k) {
    const InListSource& src = clause.in_definitions[k];
    InValueList list;
    list.first = uint32_t(lists.area.size());

    // The list's type: that of the IN item's left operand. The compiler
    // makes it a single column, so its type is the column's, which is what
    // evaluating it on the table's sample row gives; a left operand that is
    // not a column of the table is fatal error 1 either way. A text list
    // holds texts of any length, as NOTE.
    if (k >= left.size()) throw FatalError(1);
    ColumnLookup lc = catalog_.find_column(std::string_view(left[k]), table);
    if (!lc.found) throw FatalError(1);
    const uint16_t type = catalog_.get_column_info(lc.column).abs_type();
    if (src.sub_selection ? !gather_sub_selection(src, lists, list, warn) : !add_written_values(src, type, lists, list, warn))
      return false;
    lists.lists.push_back(list);
  }
  return true;
}

// A list filled from a column of another table's rows, the rows that the
// nested condition keeps; a full list keeps what was gathered so far.
bool ConditionEngine::gather_sub_selection(const InListSource& src, InValueLists& lists, InValueList& list,
                                           const std::function<void()>& warn) {
  if (!selections_) return false;
  std::vector<uint8_t> table_name(src.table.begin(), src.table.end());
  TableRef ref = selections_->resolve_table_ref(table_name);
  if (ref.kind == TableKind::kNone) return false;
  std::vector<uint8_t> column_name(src.column.begin(), src.column.end());
  const std::optional<int16_t> found = selections_->resolve_column_ref(column_name, ref.table);
  if (!found) return false;
  const int16_t column = *found;
  ColumnInfo ci = catalog_.get_column_info(column);
  const uint16_t type = ci.abs_type();
  list.type = type == kText ? kNote : type;
  TableInfo sub = catalog_.get_table_info(ref.table);
  if (sub.row_count > 0 || sub.is_view()) {
    // The nested selection runs in plain mode, with a clause of its own.
    std::vector<uint8_t> block;
    if (!src.nested.empty()) {
      block.assign({0, 0, 0, 0});  // header, no IN lists, pad
      block.insert(block.end(), src.nested.begin(), src.nested.end());
      put_le16(block.data(), uint16_t((block.size() - 2) & cond::kLengthMask));
    }
    std::unique_ptr<WhereClause> nested;
    if (!block.empty()) {
      nested = prepare_clause(le16(block.data()), std::span<const uint8_t>(block).subspan(2), ref.table);
      if (!nested) return false;
    }
    std::optional<ClauseRowCondition> condition;
    if (nested) condition.emplace(*this, *nested);
    // The work cursor's windows come from the buffer arena and go back
    // to it when the list is built.
    const uint32_t mark = arena_ ? arena_->mark() : 0;
    RowCursor cursor = selections_->make_work_cursor();
    struct CloseOnExit {
      Selections& s;
      RowCursor& c;
      BufferArena* arena;
      uint32_t mark;
      ~CloseOnExit() {
        s.close_cursor(c);
        if (arena) arena->release(mark);
      }
    } close{*selections_, cursor, arena_, mark};
    if (selections_->open_selection(ref.table, condition ? &*condition : nullptr, {}, cursor) == Opened::kRows) {
      FarPtr record;
      bool full = false;
      for (Fetch got; !full && (got = selections_->fetch_next(cursor, &record)) != Fetch::kEnd;) {
        if (got != Fetch::kRow) continue;
        ConditionContext row_cx;
        row_cx.table = &sub;
        row_cx.row = record.plus(int(dbfile::kRowHeaderSize));
        row_cx.data_length = int16_t(values_.mem().read16(record.plus(8)));
        auto slot = row_column(values_.mem(), catalog_, row_cx, column);
        if (!slot) continue;
        uint8_t null_marker[4];
        put_le32(null_marker, kNullMarker);
        auto bytes = slot->null ? std::span<const uint8_t>(null_marker)
                                : values_.mem().bytes(slot->slot, val_is_text(type) ? slot->length
                                                                                    : fixed_payload_size(type));
        if (!add_value(lists, list, bytes)) {
          // The list keeps what was gathered so far.
          warn();
          full = true;
        }
      }
    }
  }
  return true;
}

// A list of the values written in the condition: texts, variables' values
// (.name as displayed, &name as its text), nulls, each converted to the type.
bool ConditionEngine::add_written_values(const InListSource& src, uint16_t type, InValueLists& lists,
                                         InValueList& list, const std::function<void()>& warn) {
  const FormContext forms = values_.forms();
  list.type = type == kText ? kNote : type;
  for (const std::string& written : src.values) {
    std::string text = written;
    std::replace(text.begin(), text.end(), char(0xFF), char(0));
    if (!text.empty() && (text[0] == '.' || text[0] == '&')) {
      FarPtr v = variables_.variable_value(text.substr(1));
      if (!v.is_null()) {
        if (text[0] == '.') text = trim(display_text(values_, v));
        else if (val_is_text(values_.type_of(v))) text = values_.text_string(v);
      }
    }
    std::vector<uint8_t> bytes;
    if (text.empty() || is_null_text(values_.settings(), as_bytes(text))) {
      bytes = {0xFF, 0xFF, 0xFF, 0x7F};
      if (fixed_payload_size(list.type) == 8) bytes.resize(8, 0);
    } else if (list.type == kNote) {
      bytes.assign(text.begin(), text.begin() + long(std::min<size_t>(text.size(), cond::kMaxNoteInValue)));
    } else {
      if (list.type == kTime && text.size() <= 2) text += ":00:00";
      uint8_t buf[8] = {};
      std::span<uint8_t> out(buf, fixed_payload_size(list.type));
      ParseFn parse = convert_value(kText, list.type).parse;
      if (!parse || parse(forms, as_bytes(text), out) < 1) return false;
      bytes.assign(out.begin(), out.end());
    }
    if (!add_value(lists, list, bytes)) {
      warn();
      return false;
    }
  }
  return true;
}

}  // namespace marlin
