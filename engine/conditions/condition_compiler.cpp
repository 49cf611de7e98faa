#include "engine/conditions/condition_compiler.h"

#include <array>
#include <map>

#include "base/little_endian.h"
#include "core/opcode_info.h"
#include "engine/conditions/condition_code.h"
#include "engine/conditions/condition_scanner.h"
#include "values/character_case.h"
#include "values/function_names.h"
#include "values/operator_tables.h"
#include "values/conversion.h"
#include "values/parse.h"
#include "values/type_code.h"

namespace marlin {
namespace {

using namespace condop;

// Thrown anywhere in a compilation; caught at its start, which discards
// everything made so far.
struct CompileFailed {};
[[noreturn]] void fail() { throw CompileFailed{}; }

std::span<const uint8_t> bytes_of(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// --- keywords ---------------------------------------------------------------

enum class Kw {
  kNone, kAnd, kOr, kNot, kBetween, kIn, kIs, kNull, kExists, kFails, kContains, kLike, kEq, kNe, kGe, kGt, kLt, kLe,
  kEqa, kNea, kGea, kGta, kLta, kLea, kLimit, kCount, kLast, kSelect, kFrom, kWhere
};

struct KeywordName {
  Kw kw;
  std::string_view word;
};
constexpr std::array<KeywordName, 29> kKeywords = {{
    {Kw::kAnd, "AND"},     {Kw::kOr, "OR"},         {Kw::kNot, "NOT"},       {Kw::kBetween, "BETWEEN"},
    {Kw::kIn, "IN"},       {Kw::kIs, "IS"},         {Kw::kNull, "NULL"},     {Kw::kExists, "EXISTS"},
    {Kw::kFails, "FAILS"}, {Kw::kContains, "CONTAINS"}, {Kw::kLike, "LIKE"}, {Kw::kEq, "EQ"},
    {Kw::kNe, "NE"},       {Kw::kGe, "GE"},         {Kw::kGt, "GT"},         {Kw::kLt, "LT"},
    {Kw::kLe, "LE"},       {Kw::kEqa, "EQA"},       {Kw::kNea, "NEA"},       {Kw::kGea, "GEA"},
    {Kw::kGta, "GTA"},     {Kw::kLta, "LTA"},       {Kw::kLea, "LEA"},       {Kw::kLimit, "LIMIT"},
    {Kw::kCount, "COUNT"}, {Kw::kLast, "LAST"},     {Kw::kSelect, "SELECT"}, {Kw::kFrom, "FROM"},
    {Kw::kWhere, "WHERE"},
}};

// A word is a keyword when it is the keyword or a prefix of at least three
// letters of it; any further letter makes it no keyword.
const KeywordName* keyword_entry(const Token& t) {
  if (t.kind != TokenKind::kWord || t.text.empty() || t.text.size() > 8) return nullptr;
  std::string up;
  for (char c : t.text) up.push_back(char(fold_ascii_upper(uint8_t(c))));
  for (const KeywordName& k : kKeywords) {
    if (up == k.word) return &k;
    if (up.size() >= 3 && up.size() < k.word.size() && k.word.substr(0, up.size()) == up) return &k;
  }
  return nullptr;
}
Kw keyword_of(const Token& t) {
  const KeywordName* k = keyword_entry(t);
  return k ? k->kw : Kw::kNone;
}

// The comparison a token names: the opcode, or 0.
uint8_t comparison_opcode(const Token& t) {
  if (t.kind == TokenKind::kSymbol) {
    if (t.text == "=") return op_byte(Op::EQ);
    if (t.text == "<>") return op_byte(Op::NE);
    if (t.text == ">=") return op_byte(Op::GE);
    if (t.text == ">") return op_byte(Op::GT);
    if (t.text == "<") return op_byte(Op::LT);
    if (t.text == "<=") return op_byte(Op::LE);
    return 0;
  }
  const KeywordName* k = keyword_entry(t);
  if (!k) return 0;
  switch (k->kw) {
    case Kw::kLike: case Kw::kEq: case Kw::kNe: case Kw::kGe: case Kw::kGt: case Kw::kLt: case Kw::kLe:
    case Kw::kContains: case Kw::kEqa: case Kw::kNea: case Kw::kGea: case Kw::kGta: case Kw::kLta: case Kw::kLea: {
      const OperatorWord* w = find_operator_word(k->word);
      return w ? w->opcode : 0;
    }
    default:
      return 0;
  }
}

// COUNT comparisons by the relation of the plain comparison they mirror.
uint8_t count_opcode(uint8_t comparison) {
  switch (comparison) {
    case op_byte(Op::EQ): return op_byte(Op::RCEQ);
    case op_byte(Op::NE): return op_byte(Op::RCNE);
    case op_byte(Op::GE): return op_byte(Op::RCGE);
    case op_byte(Op::GT): return op_byte(Op::RCGT);
    case op_byte(Op::LT): return op_byte(Op::RCLT);
    case op_byte(Op::LE): return op_byte(Op::RCLE);
    default: return 0;
  }
}

// --- code -------------------------------------------------------------------

// Code with references to constants that are placed once the level's code
// is complete. `fixups` are the code positions of 101 operands, each with the
// constant's position in the level's constant area.
struct Fragment {
  std::vector<uint8_t> code;
  std::vector<std::pair<size_t, size_t>> fixups;

  void op(uint8_t opcode) { code.push_back(opcode); }
  void op_byte(uint8_t opcode, uint8_t b) {
    code.push_back(opcode);
    code.push_back(b);
  }
  void op_word(uint8_t opcode, uint16_t w) {
    code.push_back(opcode);
    code.push_back(uint8_t(w));
    code.push_back(uint8_t(w >> 8));
  }
  void constant(size_t at) {
    code.push_back(kSegmentConstant);
    fixups.push_back({code.size(), at});
    code.push_back(0);
    code.push_back(0);
  }
  void append(const Fragment& f) {
    size_t base = code.size();
    code.insert(code.end(), f.code.begin(), f.code.end());
    for (auto [at, c] : f.fixups) fixups.push_back({base + at, c});
  }
};

// The constants of one level: a TypeCode word then the payload each, every
// one starting even. Names and equal constants are shared.
class Constants {
 public:
  size_t add(TypeCode t, std::span<const uint8_t> payload) {
    std::string key(1, char(t));
    key.append(reinterpret_cast<const char*>(payload.data()), payload.size());
    if (auto it = seen_.find(key); it != seen_.end()) return it->second;
    if (bytes_.size() % 2) bytes_.push_back(0);
    bytes_.push_back(uint8_t(t));
    bytes_.push_back(uint8_t(t >> 8));
    size_t at = bytes_.size();
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
    if (bytes_.size() > cond::kCompileArea) fail();
    seen_.emplace(std::move(key), at);
    return at;
  }
  size_t text(std::string_view s) {
    if (s.size() > cond::kMaxTextOperand) fail();
    std::vector<uint8_t> p(2 + s.size());
    put_le16(p.data(), uint16_t(s.size()));
    std::copy(s.begin(), s.end(), p.begin() + 2);
    return add(kText, p);
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  std::map<std::string, size_t> seen_;
};

// The code block of one level: length word, code, constants (even).
std::vector<uint8_t> finish_block(const Fragment& code, const Constants& consts) {
  size_t const_base = 2 + code.code.size();
  if (const_base % 2) ++const_base;
  size_t total = const_base + consts.bytes().size();
  if (total - 2 > cond::kCompileArea) fail();
  std::vector<uint8_t> block(total, 0);
  put_le16(block.data(), uint16_t(total - 2));
  std::copy(code.code.begin(), code.code.end(), block.begin() + 2);
  for (auto [at, c] : code.fixups) put_le16(block.data() + 2 + at, uint16_t(const_base + c));
  std::copy(consts.bytes().begin(), consts.bytes().end(), block.begin() + long(const_base));
  return block;
}

// --- the parser ---------------------------------------------------------------

// One item of a condition list with the connective written before it (0 for
// the first item) and whether a NOT stands before it.
struct ListItem {
  Fragment code;
  uint8_t connective = 0;  // AND to ORNOT
  bool negated = false;    // a leading NOT, or the NOT of AND NOT / OR NOT
  bool count = false;      // a COUNT or LIMIT item
  bool limit = false;
};

class Compiler {
 public:
  Compiler(std::span<const uint8_t> text, const FormContext& forms, int level)
      : scan_(text, forms.settings), forms_(forms), level_(level) {}

  CompiledCondition condition() {
    CompiledCondition out;
    std::vector<ListItem> items = list(false, out);
    if (scan_.next(false).kind != TokenKind::kEnd) fail();
    out.block = two_parts(items);
    return out;
  }

  // A WHERE nested in a sub-selection: its list up to the ")" that closes
  // the IN list, which stays unread. The caller's scanner is shared.
  static std::vector<uint8_t> nested(Compiler& outer) {
    Compiler inner(outer, 2);
    CompiledCondition c;
    std::vector<ListItem> items = inner.list(true, c);
    // The nested selection has no condition block of its own: it cannot hold
    // IN lists or the header bits of LIMIT and COUNT = LAST.
    if (!c.in_lists.empty() || c.has_limit || c.count_last) fail();
    outer.scan_.seek(inner.scan_.position());
    return inner.two_parts(items);
  }

  std::vector<uint8_t> expressions() {
    Fragment code;
    bool single_text = false;
    expression(code, &single_text);
    // More than one expression would need an instruction that returns
    // several values, which this run-time has not: such a text does not
    // compile (and FETCHX takes it as the text it is).
    if (scan_.next(true).kind != TokenKind::kEnd) fail();
    if (single_text) code.op(kConvertByContext);
    code.op(kReturnTop);
    return finish_block(code, consts_);
  }

 private:
  Compiler(Compiler& outer, int level) : scan_(outer.scan_), forms_(outer.forms_), level_(level) {
    scan_.seek(outer.scan_.position());
  }

  // --- condition lists ---

  // [NOT] item { connective item }, up to the end or (inside a group) up to
  // the closing ")", which is left unread.
  std::vector<ListItem> list(bool in_group, CompiledCondition& out) {
    std::vector<ListItem> items;
    for (;;) {
      ListItem it;
      Token t = scan_.peek(false);
      if (!items.empty()) {
        if (t.kind == TokenKind::kEnd || t.is(")")) break;
        Kw k = keyword_of(t);
        if (k != Kw::kAnd && k != Kw::kOr) fail();
        scan_.next(false);
        it.connective = k == Kw::kAnd ? kAnd : kOr;
        if (keyword_of(scan_.peek(false)) == Kw::kNot) {
          scan_.next(false);
          it.connective = k == Kw::kAnd ? kAndNot : kOrNot;
          it.negated = true;
        }
      } else if (keyword_of(t) == Kw::kNot) {
        scan_.next(false);
        it.negated = true;
      }
      item(it, in_group, out);
      items.push_back(std::move(it));
      if (++item_count_ > cond::kMaxItemsPerLevel) fail();
    }
    if (items.empty()) fail();
    return items;
  }

  // One part: the first item's code, every further item followed by its
  // connective, then the instruction that decides by the first item.
  static Fragment part(const std::vector<const ListItem*>& items) {
    Fragment f;
    if (items.empty()) {
      f.op(kSatisfied);
      return f;
    }
    for (size_t k = 0; k < items.size(); ++k) {
      f.append(items[k]->code);
      if (k > 0) f.op(items[k]->connective);
    }
    f.op(items[0]->negated ? kNegate : kReturnUnlessFalse);
    return f;
  }

  std::vector<uint8_t> two_parts(std::vector<ListItem>& items) {
    std::vector<const ListItem*> row, count;
    for (ListItem& it : items) (it.count ? count : row).push_back(&it);
    // LIMIT pushes the value that lets its connective go on: FALSE after OR
    // and AND NOT, TRUE otherwise (and FALSE as a negated first item), so
    // that the LIMIT item never decides a row itself.
    for (size_t k = 0; k < count.size(); ++k) {
      ListItem& it = const_cast<ListItem&>(*count[k]);
      if (!it.limit) continue;
      bool push_false = k == 0 ? it.negated : (it.connective == kOr || it.connective == kAndNot);
      it.code.code.back() = push_false ? kLimitAfterOr : kLimit;
    }
    Fragment rows = part(row), counts = part(count);
    Fragment f;
    uint16_t c = uint16_t(3 + rows.code.size());
    f.code.push_back(uint8_t(c));
    f.code.push_back(uint8_t(c >> 8));
    uint8_t jump = row.empty() ? kJumpCountOnly : count.empty() ? kJumpRowOnly : kJumpBoth;
    f.op_word(jump, row.empty() ? c : cond::kRowPartJump);
    f.append(rows);
    f.append(counts);
    return finish_block(f, consts_);
  }

  void item(ListItem& it, bool in_group, CompiledCondition& out) {
    Token t = scan_.next(false);
    if (t.is("(")) {
      // Each group is compiled by recursion: a bound keeps a text of many
      // "(" from using up the stack. A condition nested this deep could not
      // run anyway: each group is one more nested evaluation.
      if (++group_depth_ > 40) fail();
      std::vector<ListItem> inner = list(true, out);
      --group_depth_;
      if (!scan_.next(false).is(")")) fail();
      for (const ListItem& i : inner)
        if (i.count) fail();  // COUNT and LIMIT belong to the top level only
      std::vector<const ListItem*> ptrs;
      for (const ListItem& i : inner) ptrs.push_back(&i);
      Fragment body = part(ptrs);
      if (body.code.size() > 0xFFFF) fail();
      it.code.op_word(kInlineData, uint16_t(body.code.size()));
      it.code.append(body);
      it.code.op(kEvalCondition);
      return;
    }
    Kw k = keyword_of(t);
    if (k == Kw::kLimit) {
      if (in_group || out.has_limit) fail();
      if (!scan_.next(false).is("=")) fail();
      Token n = scan_.next(false);
      if (n.kind != TokenKind::kWord || n.text.empty() || n.text.size() > 20) fail();
      if (n.text[0] != '.' && n.text[0] != '&') {
        if (!is_integer_literal(n.text)) fail();
      } else if (n.text.size() < 2) {
        fail();
      }
      out.has_limit = true;
      out.limit_text = n.text;
      it.count = it.limit = true;
      it.code.op(kLimit);
      return;
    }
    if (k == Kw::kCount) {
      if (in_group) fail();
      Token rel = scan_.next(false);
      uint8_t cmp = comparison_opcode(rel);
      if (cmp == 0 || cmp > op_byte(Op::LE)) fail();
      it.count = true;
      Token n = scan_.peek(false);
      if (cmp == op_byte(Op::EQ) && keyword_of(n) == Kw::kLast) {
        scan_.next(false);
        out.count_last = true;
        it.code.op(kCountLast);
        return;
      }
      value(it.code, false);
      it.code.op(count_opcode(cmp));
      return;
    }
    if (t.kind != TokenKind::kWord || k != Kw::kNone) fail();
    column_item(it, t.text, out);
  }

  // column NOT? operator ...
  void column_item(ListItem& it, const std::string& column, CompiledCondition& out) {
    Fragment& f = it.code;
    column_value(f, column);
    Token t = scan_.next(false);
    bool negated = false;
    if (keyword_of(t) == Kw::kNot) {
      negated = true;
      t = scan_.next(false);
    }
    Kw k = keyword_of(t);
    if (k == Kw::kIs) {
      if (negated) fail();
      Token n = scan_.next(false);
      bool is_not = false;
      if (keyword_of(n) == Kw::kNot) {
        is_not = true;
        n = scan_.next(false);
      }
      if (keyword_of(n) != Kw::kNull) fail();
      f.op(kSeparator);
      f.op(is_not ? kExists : kFails);
      return;
    }
    if (k == Kw::kExists || k == Kw::kFails) {
      if (negated) fail();
      f.op(kSeparator);
      f.op(k == Kw::kExists ? kExists : kFails);
      return;
    }
    if (k == Kw::kBetween) {
      f.op(kTypeContext);
      f.op(kSeparator);
      value(f, false);
      if (keyword_of(scan_.next(false)) != Kw::kAnd) fail();
      value(f, false);
      f.op(negated ? kNotBetween : kBetween);
      return;
    }
    if (k == Kw::kIn) {
      f.op(kSeparator);
      in_list(out);
      if (out.in_lists.size() > 255) fail();
      f.op_byte(negated ? kNotIn : kIn, uint8_t(out.in_lists.size()));
      return;
    }
    uint8_t cmp = comparison_opcode(t);
    if (cmp == 0) fail();
    if (cmp >= op_byte(Op::EQA)) {  // the column-to-column operators
      if (negated) fail();
      f.op(kSeparator);
      Token other = scan_.next(false);
      if (other.kind != TokenKind::kWord || keyword_of(other) != Kw::kNone) fail();
      column_value(f, other.text);
      f.op(cmp);
      return;
    }
    if (negated) {
      if (cmp == kEqual) cmp = kNotEqual;
      else if (cmp == kContains) cmp = kNotContains;
      else fail();
    }
    f.op(kTypeContext);
    f.op(kSeparator);
    value(f, false);
    f.op(cmp);
  }

  void column_value(Fragment& f, const std::string& name) {
    if (name.empty() || name.size() > cond::kMaxTextOperand) fail();
    f.constant(consts_.text(name));
    f.op(kColumn);
  }

  // ( value, ... ) or ( SELECT column FROM table [WHERE list] )
  void in_list(CompiledCondition& out) {
    if (!scan_.next(false).is("(")) fail();
    InListSource src;
    Token t = scan_.next(false);
    if (keyword_of(t) == Kw::kSelect) {
      if (level_ > 1) fail();  // one nested sub-selection at most
      Token column = scan_.next(false);
      if (column.kind != TokenKind::kWord || keyword_of(column) != Kw::kNone) fail();
      if (keyword_of(scan_.next(false)) != Kw::kFrom) fail();
      Token table = scan_.next(false);
      if (table.kind != TokenKind::kWord || keyword_of(table) != Kw::kNone) fail();
      src.sub_selection = true;
      src.column = column.text;
      src.table = table.text;
      Token w = scan_.peek(false);
      if (keyword_of(w) == Kw::kWhere) {
        scan_.next(false);
        src.nested = nested(*this);
      }
      if (!scan_.next(false).is(")")) fail();
    } else {
      for (;; t = scan_.next(false)) {
        if (t.is(")")) break;
        if (t.kind == TokenKind::kWord || t.kind == TokenKind::kQuoted) {
          if (t.text.size() > cond::kMaxTextOperand || t.text.find('\0') != std::string::npos) fail();
          src.values.push_back(t.text);
          if (src.values.size() > 255) fail();
          continue;
        }
        fail();
      }
      if (src.values.empty()) fail();
    }
    out.in_lists.push_back(std::move(src));
  }

  // --- values ---

  bool is_integer_literal(const std::string& s) {
    uint8_t buf[4];
    return parse_integer(forms_, bytes_of(s), buf) >= 1;
  }

  // A literal, a variable reference, or a parenthesised expression (in
  // arithmetic, `arithmetic` is set: words end at the arithmetic characters).
  // A whole operand that is plain text is converted to the type context.
  void value(Fragment& f, bool arithmetic) {
    Token t = scan_.next(arithmetic);
    if (t.is("(")) {
      expression(f, nullptr);
      if (!scan_.next(true).is(")")) fail();
      return;
    }
    if (t.kind == TokenKind::kQuoted) {
      f.constant(consts_.text(t.text));
      f.op(kConvertByContext);
      return;
    }
    if (t.kind != TokenKind::kWord || keyword_of(t) != Kw::kNone) fail();
    if (!literal(f, t.text)) {
      f.constant(consts_.text(t.text));
      f.op(kConvertByContext);
    }
  }

  // Numbers, dates, times, currency and variable references: true when the
  // word was one of these (its code is emitted). The null literal and plain
  // text are left to the caller.
  bool literal(Fragment& f, const std::string& word) {
    auto chars = bytes_of(word);
    if (is_null_text(forms_.settings, chars)) return false;
    // Decimal literals are DOUBLE, so that a DOUBLE column compares with
    // exactly the number written.
    for (TypeCode t : {kInteger, kDouble, kDate, kTime, kCurrency}) {
      uint8_t buf[8] = {};
      std::span<uint8_t> out(buf, fixed_payload_size(t));
      if (convert_value(kText, t).parse(forms_, chars, out) >= 1) {
        f.constant(consts_.add(t, out));
        return true;
      }
    }
    if (word.size() >= 2 && (word[0] == '.' || word[0] == '&')) {
      f.constant(consts_.text(word.substr(1)));
      f.op(word[0] == '.' ? kFetch : kFetchEvaluated);
      return true;
    }
    return false;
  }

  // --- arithmetic expressions: sum := product { (+ - &) product } ---

  void node() {
    if (++nodes_ * cond::kNodeSize > cond::kNodeArea) fail();
  }

  struct BinaryOp {
    const char* symbol;
    uint8_t opcode;
  };
  static constexpr BinaryOp kSumOps[] = {{"+", op_byte(Op::ADD)}, {"-", op_byte(Op::SUB)}, {"&", op_byte(Op::CAT)}};
  static constexpr BinaryOp kProductOps[] = {{"*", op_byte(Op::MUL)}, {"/", op_byte(Op::DIV)}, {"%", op_byte(Op::PCT)}};

  // One left-associative level: operand { op operand }. `single_text` tells
  // whether the whole level was one text literal.
  template <class Operand>
  void binary_level(Fragment& f, bool* single_text, std::span<const BinaryOp> ops, Operand operand) {
    bool text = false;
    operand(f, &text);
    for (;;) {
      Token t = scan_.peek(true);
      const BinaryOp* found = nullptr;
      for (const BinaryOp& o : ops)
        if (t.is(o.symbol)) found = &o;
      if (!found) break;
      scan_.next(true);
      operand(f, nullptr);
      f.op(found->opcode);
      node();
      text = false;
    }
    if (single_text) *single_text = text;
  }

  void expression(Fragment& f, bool* single_text) {
    if (++nesting_ > 40) fail();
    binary_level(f, single_text, kSumOps, [this](Fragment& g, bool* t) { product(g, t); });
    --nesting_;
  }

  void product(Fragment& f, bool* single_text) {
    binary_level(f, single_text, kProductOps, [this](Fragment& g, bool* t) { power(g, t); });
  }

  void power(Fragment& f, bool* single_text) {
    bool text = false;
    unary(f, &text);
    if (scan_.peek(true).is("**")) {
      scan_.next(true);
      if (++nesting_ > 40) fail();
      power(f, nullptr);
      --nesting_;
      f.op(op_byte(Op::POW));
      node();
      text = false;
    }
    if (single_text) *single_text = text;
  }

  void unary(Fragment& f, bool* single_text) {
    if (scan_.peek(true).is("-")) {
      scan_.next(true);
      if (++nesting_ > 40) fail();
      unary(f, nullptr);
      --nesting_;
      f.op(op_byte(Op::NEG));
      node();
      return;
    }
    primary(f, single_text);
  }

  void primary(Fragment& f, bool* single_text) {
    node();
    Token t = scan_.next(true);
    if (t.is("(")) {
      expression(f, nullptr);
      if (!scan_.next(true).is(")")) fail();
      return;
    }
    if (t.kind == TokenKind::kQuoted) {
      f.constant(consts_.text(t.text));
      if (single_text) *single_text = true;
      return;
    }
    if (t.is("&")) {  // &NAME: the Variable's contents as text
      Token n = scan_.next(true);
      if (n.kind != TokenKind::kWord || !n.glued || n.text.empty()) fail();
      f.constant(consts_.text(n.text));
      f.op(kFetchEvaluated);
      return;
    }
    if (t.kind != TokenKind::kWord) fail();
    if (auto fn = find_function(t.text)) {
      function_call(f, *fn);
      return;
    }
    if (literal(f, t.text)) return;
    if (is_null_text(forms_.settings, bytes_of(t.text))) {
      f.constant(consts_.text(t.text));
      if (single_text) *single_text = true;
      return;
    }
    // A name in an expression: a column of the row, else a Variable, else
    // the word itself as text.
    f.constant(consts_.text(t.text));
    f.op(kNameColumnOrVariable);
  }

  void function_call(Fragment& f, uint8_t opcode) {
    const OpcodeInfo& info = opcode_info(opcode);
    bool listed = info.stack_in == kStackFromByte;
    int wanted = listed ? -1 : info.stack_in;
    if (!scan_.peek(true).is("(")) {
      if (wanted != 0) fail();
      f.op(opcode);
      return;
    }
    scan_.next(true);
    int count = 0;
    while (!scan_.peek(true).is(")")) {
      if (scan_.peek(true).kind == TokenKind::kEnd) fail();
      expression(f, nullptr);
      if (++count > 255) fail();
    }
    scan_.next(true);
    if (listed ? count == 0 : count != wanted) fail();
    if (listed) f.op_byte(opcode, uint8_t(count));
    else f.op(opcode);
  }

  ConditionScanner scan_;
  const FormContext& forms_;
  int level_;
  Constants consts_;
  uint32_t item_count_ = 0;
  uint32_t nodes_ = 0;
  int nesting_ = 0;
  int group_depth_ = 0;
};

}  // namespace

std::optional<CompiledCondition> compile_condition(std::span<const uint8_t> text, const FormContext& forms,
                                                  CompileMode mode) {
  try {
    Compiler c(text, forms, 1);
    if (mode == CompileMode::kExpressions) {
      CompiledCondition out;
      out.block = c.expressions();
      return out;
    }
    return c.condition();
  } catch (const CompileFailed&) {
    return std::nullopt;
  }
}

std::vector<uint8_t> condition_block_bytes(const CompiledCondition& c, bool no_replay) {
  std::vector<uint8_t> d(2, 0);  // the header word, filled last
  auto even = [&] {
    if (d.size() % 2) d.push_back(0);
  };
  auto text = [&](std::string_view s) {
    d.insert(d.end(), s.begin(), s.end());
    d.push_back(0);
  };
  d.push_back(uint8_t(c.in_lists.size()));
  for (const InListSource& l : c.in_lists) {
    even();
    if (l.sub_selection) {
      d.push_back(0);
      text(l.column);
      text(l.table);
      even();
      if (l.nested.empty()) {
        d.push_back(0);
        d.push_back(0);
      } else {
        d.insert(d.end(), l.nested.begin(), l.nested.end());
      }
    } else {
      d.push_back(uint8_t(l.values.size()));
      size_t bytes = 0;
      for (const std::string& v : l.values) bytes += v.size() + 1;
      d.push_back(uint8_t(bytes));
      d.push_back(uint8_t(bytes >> 8));
      for (const std::string& v : l.values) text(v);
    }
  }
  even();
  if (c.has_limit) {
    text(c.limit_text);
    even();
  }
  d.insert(d.end(), c.block.begin(), c.block.end());
  uint16_t header = uint16_t((d.size() - 2) & cond::kLengthMask);
  if (no_replay) header |= cond::kNoReplay;
  if (c.count_last) header |= cond::kCountLast;
  if (c.has_limit) header |= cond::kHasLimit;
  put_le16(d.data(), header);
  return d;
}

std::optional<std::vector<uint8_t>> compile_condition_block(std::span<const uint8_t> text, const FormContext& forms) {
  auto c = compile_condition(text, forms, CompileMode::kCondition);
  if (!c) return std::nullopt;
  std::vector<uint8_t> b = condition_block_bytes(*c);
  if (b.size() - 2 > cond::kLengthMask) return std::nullopt;
  return b;
}

}  // namespace marlin
