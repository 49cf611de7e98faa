/*
 * Turns the tokens of one source file into the ProgramSource tree of settings, sections, blocks
 * and items that the assembler works from. It is a recursive descent: top_level takes the
 * directives outside blocks, items_until_end and group collect lists of items, and item sends each
 * line on to the operand or data readers. Labels stay names inside expressions, while typed
 * constants, texts, menus and conditions become bytes here. A Parser serves a single file, but
 * sections and decimals are kept in the ProgramSource, so the next file goes on where the last one
 * stopped. The first error throws SourceError and ends the parse.
 */
#include "tools/asm/parser.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/little_endian.h"
#include "core/opcode_info.h"
#include "engine/conditions/condition_compiler.h"
#include "tools/asm/lexer.h"
#include "tools/common/currency_text.h"
#include "values/currency.h"
#include "values/day_number.h"
#include "values/type_code.h"

namespace marlin::assembler {
namespace {

// Directory names are 13 bytes with their terminator; the application name 14.
constexpr size_t kMaxBlockName = 12;
constexpr size_t kMaxApplicationName = 13;
// Far deeper than any program nests its inline code; it bounds the recursion
// of the parser and of the layout.
constexpr int kMaxGroupDepth = 64;

// Ignores ASCII case by folding only `a`, so `b` must be given in lower case: a capital in `b`
// could never match. The folding is done by hand and so does not depend on the locale.
bool same_word(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
    if (c != b[i]) return false;
  }
  return true;
}

// Reads the tokens through a cursor that only moves forward; choices are made by looking ahead,
// never by going back. It relies on tokenize ending the list with an End token, since the loops
// below stop there.
class Parser {
 public:
  // The file name is kept by reference, so the caller's string must outlive the parser.
  Parser(std::vector<Token> tokens, const std::string& file) : t_(std::move(tokens)), file_(file) {}

  void run(ProgramSource& program) {
    // The decimals are copied in here and back at the end, so a .decimals in one file still holds
    // in the next.
    decimals_ = program.decimals;
    while (true) {
      skip_newlines();
      if (peek().kind == TokenKind::End) break;
      const Token& d = peek();
      if (d.kind != TokenKind::Word || d.text.empty() || d.text[0] != '.')
        fail("expected a directive such as .section or .block, found " + describe(d));
      std::string word = next().text;
      top_level(program, word);
    }
    program.decimals = decimals_;
  }

 private:
  // --- tokens ---------------------------------------------------------------

  const Token& peek(size_t ahead = 0) const { return t_[std::min(p_ + ahead, t_.size() - 1)]; }
  // Stays on the last token instead of running past it, so callers may go on reading at the end of
  // the text without a bounds check. The references handed out remain valid because the token list
  // is not changed after construction.
  const Token& next() { return t_[p_ < t_.size() - 1 ? p_++ : p_]; }
  bool at_punct(char c, size_t ahead = 0) const {
    const Token& t = peek(ahead);
    return t.kind == TokenKind::Punct && t.text[0] == c;
  }
  // A '}' counts as a line end so that a group can close on the line of its last item, as in `{
  // .byte 1 }`.
  bool at_line_end() const { return peek().kind == TokenKind::Newline || at_punct('}'); }
  void skip_newlines() {
    while (peek().kind == TokenKind::Newline) next();
  }
  // Commas between operands are optional: `1 2` and `1, 2` read the same. Only one is skipped, so
  // `1,,2` fails at the second comma.
  void skip_comma() {
    if (at_punct(',')) next();
  }
  // Reports the line of the token not yet read. Where the cursor may have moved on to a later
  // line, such as for an unclosed group, fail_at is given the line noted earlier.
  [[noreturn]] void fail(const std::string& what) const { throw SourceError(file_, peek().line, what); }
  [[noreturn]] void fail_at(int line, const std::string& what) const { throw SourceError(file_, line, what); }

  static std::string describe(const Token& t) {
    switch (t.kind) {
      case TokenKind::Newline: return "the end of the line";
      case TokenKind::End: return "the end of the file";
      case TokenKind::String: return "a text";
      default: return "'" + t.text + "'";
    }
  }

  // Consumes a newline but leaves a '}' in place, because group still has to see it to close.
  void end_of_line() {
    if (!at_line_end()) fail("unexpected " + describe(peek()) + " after the item");
    if (peek().kind == TokenKind::Newline) next();
  }

  void expect_punct(char c) {
    if (!at_punct(c)) fail(std::string("expected '") + c + "', found " + describe(peek()));
    next();
  }

  // --- numbers and names ----------------------------------------------------

  int64_t integer(int64_t lo, int64_t hi, const char* what) {
    bool negative = false;
    if (at_punct('-') || at_punct('+')) negative = next().text[0] == '-';
    if (peek().kind != TokenKind::Number) fail(std::string("expected ") + what + ", found " + describe(peek()));
    int64_t v = next().number;
    // The sign is a token of its own and is applied before the range check, so -5 against 0 to 255
    // is refused rather than wrapped to 251 by the caller's cast. Both bounds are allowed values.
    if (negative) v = -v;
    if (v < lo || v > hi)
      fail(std::string(what) + " must be between " + std::to_string(lo) + " and " + std::to_string(hi));
    return v;
  }

  // Accepts a quoted text or a bare word. The length is counted in bytes without the terminator,
  // and a NUL is refused because it would end the stored name early.
  std::string name(size_t max, const char* what) {
    const Token& t = peek();
    if (t.kind != TokenKind::String && t.kind != TokenKind::Word) fail(std::string("expected ") + what);
    std::string n = next().text;
    if (n.size() > max) fail(std::string(what) + " is longer than " + std::to_string(max) + " characters");
    if (n.find('\0') != std::string::npos) fail(std::string(what) + " cannot hold a NUL byte");
    return n;
  }

  std::string string_literal(const char* what) {
    if (peek().kind != TokenKind::String) fail(std::string("expected ") + what + " in double quotes");
    return next().text;
  }

  // Adjacent texts are joined, so long texts can be split over several pieces.
  std::string joined_strings(const char* what) {
    // "ab", "cd" gives abcd. A newline token ends the run, so the pieces must stand on one line.
    std::string s = string_literal(what);
    while (true) {
      skip_comma();
      if (peek().kind != TokenKind::String) return s;
      s += next().text;
    }
  }

  // Reads a sum of signed terms without working it out, since labels have no value yet: `end -
  // start + 2` becomes the terms +end, -start and +2.
  Expr expr() {
    Expr e;
    bool negative = false;
    if (at_punct('-') || at_punct('+')) negative = next().text[0] == '-';
    while (true) {
      Expr::Term term;
      term.negative = negative;
      const Token& t = peek();
      if (t.kind == TokenKind::Number) {
        term.number = next().number;
      } else if (t.kind == TokenKind::Word && t.text[0] != '.') {
        term.label = next().text;
      } else {
        fail("expected a number or a label, found " + describe(t));
      }
      e.terms.push_back(term);
      // `a - b` and `a-b` are both a difference; a sign after a space begins the
      // next operand only where the form takes several (the flag list of ROWS
      // separates with commas or spaces, so write `-1` without a gap there).
      if (!(at_punct('+') || at_punct('-'))) return e;
      // In a list, `4 -1` has a space before the sign and none after it, so the expression ends
      // and -1 becomes the next entry. `4 - 1` and `4-1` stay one entry. Outside a list all three
      // are a difference.
      if (peek().spaced && !peek(1).spaced && in_list_) return e;
      negative = next().text[0] == '-';
    }
  }

  // --- top level ------------------------------------------------------------

  void top_level(ProgramSource& program, const std::string& word) {
    // A setting given twice keeps the later value, also across files. The bounds passed to integer
    // match the type of each cast below, so no cast can cut a value; a widened bound needs a wider
    // field.
    Descriptor& s = program.settings.fields;
    int line = peek().line;
    if (same_word(word, ".application")) {
      s.application = name(kMaxApplicationName, "the application name");
    } else if (same_word(word, ".codefile")) {
      s.code_file_flags = uint8_t(integer(0, 255, "the code-file flags"));
    } else if (same_word(word, ".textcopy")) {
      s.text_copy = int8_t(integer(-128, 127, "the text-copy flag"));
    } else if (same_word(word, ".slots")) {
      s.value_slots = uint16_t(integer(0, 65535, "the number of value slots"));
    } else if (same_word(word, ".textblocks")) {
      s.text_blocks = uint16_t(integer(0, 65535, "the number of text blocks"));
    } else if (same_word(word, ".heap")) {
      s.text_heap = uint16_t(integer(0, 65535, "the text heap size"));
    } else if (same_word(word, ".scratch")) {
      s.scratch_size = uint16_t(integer(0, 65535, "the scratch arena size"));
    } else if (same_word(word, ".reserve")) {
      s.memory_reserve = uint32_t(integer(0, 0xFFFFFFFF, "the memory reserve"));
    } else if (same_word(word, ".mainlength")) {
      program.settings.main_length = uint16_t(integer(0, 65535, "the main-block length"));
    } else if (same_word(word, ".framelength")) {
      program.settings.main_frame_length = uint16_t(integer(0, 65535, "the main-block frame length"));
    } else if (same_word(word, ".reserved")) {
      // Exactly eight bytes are required; a shorter list fails at the end of the line.
      for (int i = 0; i < 8; ++i) {
        skip_comma();
        s.reserved[size_t(i)] = uint8_t(integer(0, 255, "a reserved byte"));
      }
    } else if (same_word(word, ".decimals")) {
      // Holds from this line on: amounts and conditions already read keep the decimals they were
      // converted with.
      decimals_ = int(integer(0, kMaxCurrencyDecimals, "the currency decimals"));
    } else if (same_word(word, ".section")) {
      SectionSource section;
      // Sections and blocks each carry their own file and line, because one program may come from
      // several files.
      section.file = file_;
      section.line = line;
      section.name = name(kMaxBlockName, "the section name");
      program.sections.push_back(std::move(section));
    } else if (same_word(word, ".block") || same_word(word, ".textblock") || same_word(word, ".menublock")) {
      // Tests the whole program, not just this file: a second source may begin with a block, which
      // then joins the last section of the first.
      if (program.sections.empty()) fail_at(line, "a block must follow a .section");
      BlockSource block;
      block.file = file_;
      block.line = line;
      block.name = name(kMaxBlockName, "the block name");
      block.kind = same_word(word, ".textblock") ? 8 : same_word(word, ".menublock") ? 16 : 2;
      end_of_line();
      block.items = items_until_end();
      program.sections.back().blocks.push_back(std::move(block));
      // items_until_end has already taken the .end and the rest of its line, so the shared
      // end_of_line below must not run again.
      return;
    } else {
      fail_at(line, "unknown directive " + word);
    }
    end_of_line();
  }

  std::vector<Item> items_until_end() {
    std::vector<Item> out;
    while (true) {
      skip_newlines();
      const Token& t = peek();
      if (t.kind == TokenKind::End) fail("the block is not closed with .end");
      if (t.kind == TokenKind::Word && same_word(t.text, ".end")) {
        next();
        end_of_line();
        return out;
      }
      // An item leaves a '}' unread, so a surplus one turns up here, outside any group.
      if (at_punct('}')) fail("'}' without a matching '{'");
      item(out);
    }
  }

  // Reads a braced list over as many lines as it takes, calling item, which may call group again.
  // The 64th level is accepted and the 65th refused. The depth is lowered only on a proper close,
  // which is enough because an error ends the whole parse.
  std::shared_ptr<Group> group() {
    auto g = std::make_shared<Group>();
    g->line = peek().line;
    expect_punct('{');
    if (++group_depth_ > kMaxGroupDepth)
      fail_at(g->line, "groups are nested more than " + std::to_string(kMaxGroupDepth) + " deep");
    while (true) {
      skip_newlines();
      if (peek().kind == TokenKind::End) fail_at(g->line, "'{' is not closed");
      if (at_punct('}')) {
        next();
        --group_depth_;
        return g;
      }
      // Without this test .end would reach item and be reported as an unknown directive, not as
      // the brace left open.
      if (peek().kind == TokenKind::Word && same_word(peek().text, ".end"))
        fail_at(g->line, "'{' is not closed before .end");
      item(g->items);
    }
  }

  // One line's item (a label may stand before it on the same line).
  void item(std::vector<Item>& out) {
    const Token& t = peek();
    int line = t.line;
    // Only the ':' after the word tells a label from an instruction. `here: .byte 1` appends two
    // items, the label first, so that it stands before the data it names. A label may also stand
    // alone on its line.
    if (t.kind == TokenKind::Word && t.text[0] != '.' && at_punct(':', 1)) {
      Item label;
      label.kind = ItemKind::Label;
      label.line = line;
      label.name = next().text;
      next();
      out.push_back(std::move(label));
      if (at_line_end()) {
        if (peek().kind == TokenKind::Newline) next();
        return;
      }
    }
    // One label per line: a second `name:` is read as an instruction here and fails.
    const Token& w = peek();
    if (w.kind != TokenKind::Word) fail("expected an instruction, a directive or a label, found " + describe(w));
    std::string word = next().text;
    Item it;
    it.line = line;
    if (word[0] == '.') {
      if (same_word(word, ".op")) {
        it.kind = ItemKind::Instruction;
        // The number chooses the operand form just as a mnemonic does, so .op needs the same
        // operands as the named instruction.
        it.opcode = uint8_t(integer(0, 255, "the opcode number"));
        instruction_operands(it);
      } else {
        data_directive(it, word);
      }
    } else {
      auto op = find_opcode(word);
      if (!op) fail_at(line, "unknown instruction " + word);
      it.kind = ItemKind::Instruction;
      it.opcode = *op;
      instruction_operands(it);
    }
    out.push_back(std::move(it));
    end_of_line();
  }

  // --- instructions ---------------------------------------------------------

  Operand expr_operand() {
    skip_comma();
    Operand o;
    o.expr = expr();
    return o;
  }

  // Collects the flags before the '{' in any order, as words, numbers or both: `var limit {` gives
  // 0x1000 | 0x8000 = 0x9000, the same as writing 0x9000.
  Operand block_operand() {
    skip_comma();
    uint16_t flags = 0;
    while (!at_punct('{')) {
      const Token& t = peek();
      if (t.kind == TokenKind::Word) {
        if (same_word(t.text, "var")) flags |= 0x1000;
        else if (same_word(t.text, "norecord")) flags |= 0x2000;
        else if (same_word(t.text, "countlast")) flags |= 0x4000;
        else if (same_word(t.text, "limit")) flags |= 0x8000;
        else fail("unknown block flag " + t.text + " (var, norecord, countlast, limit, or a number)");
        next();
      } else if (t.kind == TokenKind::Number) {
        int64_t v = next().number;
        // Only the top four bits may come from the source: 0x9000 passes, 0x9001 is refused.
        if (v < 0 || v > 0xFFFF || (v & 0x0FFF) != 0)
          fail("block flags are the top four bits of the header word (0x1000 to 0xF000)");
        flags |= uint16_t(v);
      } else {
        fail("expected the '{' of the block, found " + describe(t));
      }
      skip_comma();
    }
    Operand o;
    // A .where inside the group leaves its header bits in where_flags_. Saving and clearing the
    // field gives each block only its own bits; otherwise a condition in a nested block would also
    // mark the block around it. Groups of .seq and inline data do not save it, so a .where there
    // counts for the nearest enclosing block operand.
    uint16_t outer_where = where_flags_;
    where_flags_ = 0;
    o.group = group();
    o.group->flags = uint16_t(flags | where_flags_);
    where_flags_ = outer_where;
    return o;
  }

  void instruction_operands(Item& it) {
    // The opcode's form fixes the number and order of the operands, and the later stages find them
    // by position. A new form needs its case here.
    const OpcodeInfo& info = opcode_info(it.opcode);
    switch (info.form) {
      case OperandForm::None: break;
      case OperandForm::Byte:
      case OperandForm::CountByte:
      case OperandForm::Word:
      // The value is not checked against the operand's width here, because it may depend on a
      // label.
      case OperandForm::Jump: it.operands.push_back(expr_operand()); break;
      case OperandForm::ThreeBytes:
        for (int i = 0; i < 3; ++i) it.operands.push_back(expr_operand());
        break;
      case OperandForm::Block: it.operands.push_back(block_operand()); break;
      case OperandForm::ByteBlock:
        it.operands.push_back(expr_operand());
        it.operands.push_back(block_operand());
        break;
      case OperandForm::InlineData:
      case OperandForm::InlineDataEven: {
        skip_comma();
        Operand o;
        // Calls group directly, so inline data takes no block flags.
        o.group = group();
        it.operands.push_back(std::move(o));
        break;
      }
      // Yields four operands: the mode, the flag list, the word and the block. Only the second
      // uses `list`.
      case OperandForm::Rows: {
        it.operands.push_back(expr_operand());
        skip_comma();
        expect_punct('[');
        Operand flags;
        // Set only between the brackets, so that expr treats a spaced sign as the start of a new
        // flag there and nowhere else.
        in_list_ = true;
        while (!at_punct(']')) {
          if (at_line_end()) fail("the column flags are not closed with ']'");
          flags.list.push_back(expr());
          skip_comma();
        }
        in_list_ = false;
        next();
        it.operands.push_back(std::move(flags));
        it.operands.push_back(expr_operand());
        it.operands.push_back(block_operand());
        break;
      }
    }
  }

  // --- data -----------------------------------------------------------------

  void exprs_list(Item& it) {
    // At least one value is needed, and a trailing comma is an error because another expression
    // must follow it.
    it.exprs.push_back(expr());
    while (!at_line_end()) {
      skip_comma();
      it.exprs.push_back(expr());
    }
  }

  // Low byte first: 0x1234 is stored as 34 12.
  static void append16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  }
  static void append32(std::vector<uint8_t>& b, uint32_t v) {
    append16(b, uint16_t(v));
    append16(b, uint16_t(v >> 16));
  }

  bool at_word(const char* w) const { return peek().kind == TokenKind::Word && same_word(peek().text, w); }

  // The spelling of a possibly signed number, for the float and amount parsers.
  std::string signed_number_text(const char* what) {
    // Returns the spelling and not a value, so the digits reach the float and currency conversions
    // unrounded. Hexadecimal is refused by its second character, x or X.
    std::string text;
    if (at_punct('-') || at_punct('+')) text = next().text;
    if (peek().kind != TokenKind::Number && peek().kind != TokenKind::Float)
      fail(std::string("expected ") + what + ", found " + describe(peek()));
    const Token& n = next();
    if (n.kind == TokenKind::Number && n.text.size() > 1 && (n.text[1] == 'x' || n.text[1] == 'X'))
      fail(std::string(what) + " is written in decimal");
    return text + n.text;
  }

  // Builds the 16-bit type code followed by the value in the layout of that type. The
  // typed_constant mark sets these bytes apart from plain .bytes data, which has no type code in
  // front.
  void typed_constant(Item& it, TypeCode type) {
    it.kind = ItemKind::Bytes;
    it.typed_constant = true;
    std::vector<uint8_t>& b = it.bytes;
    append16(b, type);
    if (at_word("null")) {
      next();
      // The null marker takes four bytes. Text and note put a length of 4 before it, and the
      // eight-byte types pad it with four zero bytes, so a null fills the same space as any other
      // currency or double.
      if (val_is_text(type)) append16(b, 4);
      append32(b, kNullMarker);
      if (type == kCurrency || type == kDouble) append32(b, 0);
      return;
    }
    switch (type) {
      case kInteger: append32(b, uint32_t(int32_t(integer(INT32_MIN, INT32_MAX, "an integer")))); break;
      case kReal:
      case kDouble: {
        if (at_word("bits")) {
          next();
          if (type == kReal) {
            append32(b, uint32_t(integer(0, 0xFFFFFFFF, "the bit pattern")));
          } else {
            if (peek().kind != TokenKind::Number) fail("expected the bit pattern");
            // Taken straight from the token, without a sign or a range check, so that the 64 bits
            // pass unchanged. The low half goes first: 0x3FF0000000000000 is stored as 0, then
            // 0x3FF00000.
            uint64_t bits = uint64_t(next().number);
            append32(b, uint32_t(bits));
            append32(b, uint32_t(bits >> 32));
          }
          break;
        }
        std::string text = signed_number_text("a number");
        char* end = nullptr;
        // The conversions set errno only on trouble, so an old value must be cleared first. ERANGE
        // may also mean a result too small, hence the test for infinity: 1e60 is refused as a
        // REAL, while 1e-60 is accepted and becomes 0.
        errno = 0;
        if (type == kReal) {
          float f = std::strtof(text.c_str(), &end);
          if (errno == ERANGE && std::isinf(f)) fail("the number is too large for a REAL");
          uint8_t raw[4];
          put_le_float(raw, f);
          b.insert(b.end(), raw, raw + 4);
        } else {
          double d = std::strtod(text.c_str(), &end);
          if (errno == ERANGE && std::isinf(d)) fail("the number is too large for a DOUBLE");
          uint8_t raw[8];
          put_le_double(raw, d);
          b.insert(b.end(), raw, raw + 8);
        }
        break;
      }
      case kCurrency: {
        CurrencyDigits digits;
        if (at_word("digits")) {
          next();
          for (int i = 0; i < 4; ++i) {
            skip_comma();
            // The wide range lets a word be written signed or unsigned: -1 and 0xFFFF store the
            // same bits.
            digits.w[size_t(i)] = int16_t(uint16_t(integer(-32768, 65535, "a digit word")));
          }
        } else {
          std::string text = signed_number_text("an amount");
          auto scaled = tools::currency_amount_to_scaled(text, decimals_);
          if (!scaled)
            fail("the amount " + text + " does not fit a CURRENCY at " + std::to_string(decimals_) +
                 " decimals (see .decimals)");
          // Dereferenced without a test, so this relies on currency_amount_to_scaled giving only
          // amounts that currency_from_scaled accepts.
          digits = *currency_from_scaled(*scaled);
        }
        uint8_t raw[8];
        write_currency(std::span<uint8_t>(raw, 8), digits);
        b.insert(b.end(), raw, raw + 8);
        break;
      }
      case kDate: {
        // A raw day number skips the calendar check and may be negative.
        if (at_word("day")) {
          next();
          append32(b, uint32_t(int32_t(integer(INT32_MIN, INT32_MAX, "a day number"))));
          break;
        }
        int64_t y = integer(0, 9999, "a year");
        expect_punct('-');
        int64_t m = integer(1, 12, "a month");
        expect_punct('-');
        int64_t d = integer(1, 31, "a day");
        bool bc = false;
        if (at_word("bc")) {
          next();
          bc = true;
        } else if (at_word("ad")) {
          next();
        }
        // The bounds above check each part alone; this checks them together, so that February 30
        // is refused. Without an era word the year counts as AD.
        if (!date_is_valid(int32_t(y), int(m), int(d), bc)) fail("no such date");
        append32(b, uint32_t(date_encode(int32_t(y), int(m), int(d), bc)));
        break;
      }
      case kTime: {
        if (at_word("seconds")) {
          next();
          append32(b, uint32_t(int32_t(integer(INT32_MIN, INT32_MAX, "a number of seconds"))));
          break;
        }
        int64_t h = integer(0, 23, "an hour");
        expect_punct(':');
        int64_t m = integer(0, 59, "a minute");
        int64_t s = 0;
        if (at_punct(':')) {
          next();
          s = integer(0, 59, "a second");
        }
        // 13:45:07 gives 46800 + 2700 + 7 = 49507. The seconds may be left out and count as 0, and
        // the largest value is 86399. The `seconds` form above has no such limit.
        append32(b, uint32_t(h * 3600 + m * 60 + s));
        break;
      }
      case kText:
      case kNote: {
        std::string s = joined_strings("the text");
        if (s.size() > 0xFFFF) fail("the text is longer than 65535 characters");
        // The length is stored in 16 bits, hence the limit above. "Hi" becomes 02 00 48 69 after
        // the type code, with no terminator.
        append16(b, uint16_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        break;
      }
    }
  }

  void data_directive(Item& it, const std::string& word) {
    // A new constant type needs an entry here and a case in typed_constant; with the entry alone
    // only the type code would be written.
    static const std::pair<const char*, TypeCode> types[] = {
        {".integer", kInteger}, {".real", kReal},         {".text", kText},     {".date", kDate},
        {".time", kTime},       {".currency", kCurrency}, {".double", kDouble}, {".note", kNote}};
    for (auto [w, type] : types) {
      if (same_word(word, w)) {
        typed_constant(it, type);
        return;
      }
    }
    if (same_word(word, ".byte")) {
      // The kind records the width of the values. They stay expressions, so labels may be used in
      // them.
      it.kind = ItemKind::ByteExprs;
      exprs_list(it);
    } else if (same_word(word, ".word")) {
      it.kind = ItemKind::WordExprs;
      exprs_list(it);
    } else if (same_word(word, ".long")) {
      it.kind = ItemKind::LongExprs;
      exprs_list(it);
    } else if (same_word(word, ".bytes")) {
      it.kind = ItemKind::Bytes;
      std::string s = joined_strings("the bytes");
      it.bytes.assign(s.begin(), s.end());
    } else if (same_word(word, ".asciz")) {
      it.kind = ItemKind::Bytes;
      std::string s = joined_strings("the text");
      // The terminator is added below: "AB" is stored as 41 42 00. A NUL inside would make a
      // reader stop too soon.
      if (s.find('\0') != std::string::npos) fail("a zero-terminated text cannot hold a NUL byte");
      it.bytes.assign(s.begin(), s.end());
      it.bytes.push_back(0);
    } else if (same_word(word, ".even")) {
      // Carries no bytes, because the padding depends on where the item ends up.
      it.kind = ItemKind::Even;
    } else if (same_word(word, ".fill")) {
      it.kind = ItemKind::Fill;
      it.count = uint32_t(integer(0, 65535, "the count"));
      if (!at_line_end()) {
        skip_comma();
        it.fill = uint8_t(integer(0, 255, "the fill byte"));
      }
    } else if (same_word(word, ".seq")) {
      it.kind = ItemKind::Seq;
      it.group = group();
    } else if (same_word(word, ".where")) {
      // The whole data of a condition block, compiled by the engine's
      // condition compiler; its LIMIT and COUNT = LAST bits go to the header
      // word of the enclosing block.
      std::string text = string_literal("the condition");
      Settings settings;
      // Compiles the condition with the decimals in force at this line, the same ones .currency
      // uses.
      settings.currency_decimals = int16_t(decimals_);
      FormContext forms{settings};
      auto block = compile_condition_block({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, forms);
      if (!block) fail_at(it.line, "the condition does not compile: " + text);
      it.kind = ItemKind::Bytes;
      // The compiled block starts with its own two-byte header word. It is dropped, as the
      // enclosing block has a header of its own, and only its top four bits are kept: a header of
      // 0x8024 passes on 0x8000. block_operand adds them to the flags once the group is closed.
      it.bytes.assign(block->begin() + 2, block->end());
      where_flags_ |= uint16_t(le16(block->data()) & 0xF000);
    } else if (same_word(word, ".screentext")) {
      it.kind = ItemKind::Bytes;
      std::string text = string_literal("a line");
      while (!at_line_end()) {
        skip_comma();
        text += '\r';
        text += string_literal("a line");
      }
      if (text.size() > 0xFFFF) fail("the screen text is longer than 65535 characters");
      // A zero byte, the 16-bit length, then the lines with a carriage return between them and
      // none at the end: "AB", "C" becomes 00 04 00 41 42 0D 43.
      it.bytes.push_back(0);
      append16(it.bytes, uint16_t(text.size()));
      it.bytes.insert(it.bytes.end(), text.begin(), text.end());
    } else if (same_word(word, ".menu")) {
      it.kind = ItemKind::Bytes;
      uint8_t style = uint8_t(integer(0, 255, "the menu style"));
      skip_comma();
      std::string title = string_literal("the menu title");
      if (title.size() > 255) fail("the menu title is longer than 255 characters");
      std::vector<std::string> entries;
      // Shared by the braced and the one-line form. The limit of 255 comes from the single length
      // byte stored before each item.
      auto menu_item = [&] {
        entries.push_back(string_literal("a menu item"));
        if (entries.back().size() > 255) fail("a menu item is longer than 255 characters");
      };
      if (at_punct('{')) {
        // The items over as many lines as needed, up to the closing '}'.
        const int open_line = peek().line;
        next();
        for (;;) {
          while (peek().kind == TokenKind::Newline || at_punct(',')) next();
          // Newlines and any number of commas have been skipped by now, so `{}` gives a menu
          // without items, and a comma before the '}' does no harm.
          if (at_punct('}')) break;
          if (peek().kind == TokenKind::End) fail_at(open_line, "'{' is not closed");
          menu_item();
        }
        next();
      } else {
        while (!at_line_end()) {
          skip_comma();
          menu_item();
        }
      }
      // Style 1, title "Go" and items "A", "BC" become 00 01 02 47 6F 02 00 01 41 02 42 43: zero,
      // style, title with its length, 16-bit item count, then each item with its length.
      it.bytes.push_back(0);
      it.bytes.push_back(style);
      it.bytes.push_back(uint8_t(title.size()));
      it.bytes.insert(it.bytes.end(), title.begin(), title.end());
      append16(it.bytes, uint16_t(entries.size()));
      for (const std::string& e : entries) {
        it.bytes.push_back(uint8_t(e.size()));
        it.bytes.insert(it.bytes.end(), e.begin(), e.end());
      }
    } else {
      fail_at(it.line, "unknown directive " + word);
    }
  }

  std::vector<Token> t_;
  const std::string& file_;
  size_t p_ = 0;
  // Replaced by the program's value when run starts.
  int decimals_ = 2;
  bool in_list_ = false;
  int group_depth_ = 0;
  uint16_t where_flags_ = 0;  // header bits of the .where compiled in the current block
};

}  // namespace

// Adds to what the program already holds. If it throws, the program may be partly filled and
// should not be assembled.
void parse_into(ProgramSource& program, const std::string& text, const std::string& file) {
  Parser(tokenize(text, file), file).run(program);
}

// Starts from an empty program, so the settings have their defaults and the text must open its own
// section.
ProgramSource parse_source(const std::string& text, const std::string& file) {
  ProgramSource program;
  parse_into(program, text, file);
  return program;
}

}  // namespace marlin::assembler
