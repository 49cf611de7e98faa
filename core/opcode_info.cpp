/*
 * Builds the table that describes all 256 opcodes and answers questions from it. The table is made
 * once, on first use: build marks every opcode absent, overwrites the rows that have a name, and
 * finally adds guard flags to some of the absent ones. That order matters, because a later write
 * to a row replaces what the earlier one put there. find_opcode searches the finished table by
 * mnemonic, while operand_length takes an opcode's form from it and then reads the length fields
 * in the code itself.
 */
#include "core/opcode_info.h"

#include <initializer_list>

#include "base/little_endian.h"

namespace marlin {
namespace {

using F = OperandForm;
using K = OpcodeKind;

struct Builder {
  std::array<OpcodeInfo, 256> t{};

  // Sets only the four fields given here. Guard, stack counts and selector keep what the row held
  // before, which for a fresh row is the defaults of OpcodeInfo.
  OpcodeInfo& at(int n, std::string_view name, F form, K kind) {
    OpcodeInfo& e = t[n];
    e.number = uint8_t(n);
    e.mnemonic = name;
    e.form = form;
    e.kind = kind;
    return e;
  }
  // The stack counts stay 0 on these rows because they are recorded for expressions only; the 0
  // says nothing about what a control opcode does to the stack.
  void control(int n, std::string_view name, F form = F::None) { at(n, name, form, K::Control); }
  // Unless told otherwise, an expression pushes one result, has no selector and has no inline
  // operand. The counts are narrowed to int8_t, which also holds the -1 of kStackFromByte.
  void expr(int n, std::string_view name, int in, int sel = -1, F form = F::None, int out = 1) {
    OpcodeInfo& e = at(n, name, form, K::Expression);
    e.stack_in = int8_t(in);
    e.stack_out = int8_t(out);
    e.selector = int8_t(sel);
  }
  // The guard is a set of bits, so 3 means both flags. By default a command has no guard and
  // empties the stack.
  void command(int n, std::string_view name, F form = F::None, int guard = 0, bool empties = true) {
    OpcodeInfo& e = at(n, name, form, K::Command);
    e.guard = uint8_t(guard);
    e.empties_stack = empties;
  }
};

// Mnemonics of the absent commands: "X" and the number, so that they are
// recognisable in a listing and never mistaken for a working instruction.
struct AbsentName {
  // Room for "X", three digits and the terminating NUL, as in "X255".
  char text[5];
};

std::array<AbsentName, 256> make_absent_names() {
  std::array<AbsentName, 256> a{};
  for (int n = 0; n < 256; ++n) {
    a[n].text[0] = 'X';
    int i = 1;
    // Leading zeros are left out: 7 gives "X7" and 42 gives "X42". For 205 the digits are 205 /
    // 100 = 2, 205 / 10 % 10 = 0 and 205 % 10 = 5.
    if (n >= 100) a[n].text[i++] = char('0' + n / 100);
    if (n >= 10) a[n].text[i++] = char('0' + n / 10 % 10);
    a[n].text[i++] = char('0' + n % 10);
    a[n].text[i] = 0;
  }
  return a;
}

// The table keeps string_views into these names and owns no text, so the names need static
// storage; a local array in build would leave the views dangling.
const std::array<AbsentName, 256>& absent_name_storage() {
  static const std::array<AbsentName, 256> names = make_absent_names();
  return names;
}

std::array<OpcodeInfo, 256> build() {
  Builder b;

  // Anything not named below is an absent command; the guard flags of those
  // that have one are filled in further down.
  for (int n = 0; n < 256; ++n) b.at(n, absent_name_storage()[n].text, F::None, K::Absent);

  // Control and stack opcodes.
  b.control(0, "TYPEERR");
  // The first element spells out std::pair so that the type of the list can be deduced; the braced
  // ones after it are converted to that type.
  for (auto [n, name] : {std::pair{90, "JMP"}, {94, "JMP2"}, {95, "JMP3"}}) b.control(n, name, F::Jump);
  b.control(106, "GOTO", F::Jump);
  b.control(254, "TEST", F::Jump);
  b.control(100, "CONST", F::Word);
  b.control(101, "CONSTA", F::Word);
  b.control(189, "DATA", F::InlineData);
  b.control(250, "DATAE", F::InlineDataEven);
  b.control(132, "TRUE");
  b.control(164, "TRUE2");
  b.control(165, "FALSE");
  b.control(211, "ZERO");
  b.control(214, "NULLT");
  b.control(213, "INT8", F::Byte);
  b.control(193, "POPRET");
  b.control(191, "RET");
  b.control(232, "RET2");
  b.control(79, "EVALRET");
  b.control(167, "PAIR");
  b.control(173, "NOT");
  b.control(88, "COND");
  b.control(89, "SAT");
  b.control(244, "SAT2");
  b.control(108, "AND");
  b.control(109, "OR");
  b.control(110, "ANDNOT");
  b.control(111, "ORNOT");
  b.control(243, "EVAL");
  b.control(255, "NOP");
  b.control(83, "EOS");
  b.control(231, "END");
  b.control(91, "BAD");
  b.control(168, "BAD2");

  // Variables: fetches and type context are expressions (they replace or keep
  // the top entry); assignment, clearing and declaring are commands.
  b.expr(102, "FETCH", 1);
  b.expr(194, "FETCHX", 1);
  // Neither pops nor pushes an entry, hence the explicit 0 for the result count, which would
  // otherwise default to 1.
  b.expr(156, "CTXV", 0, -1, F::None, 0);
  b.expr(103, "CTXN", 0, -1, F::None, 0);
  b.expr(174, "CTXCONV", 1);
  b.expr(176, "AUTOCONV", 1);
  b.command(169, "ASSIGN");
  b.command(140, "ASSIGNX");
  b.command(82, "CLEAR", F::Byte);
  b.command(139, "DECLARE", F::Byte);

  // Built-in functions.
  struct Fn {
    int n;
    const char* name;
    int in;
    // Unique only within a group of rows: EXP, DIM and AINT all carry 0. The comparisons follow a
    // common numbering, with 2 for both LTA and RCLT and 8 more, 10, for LT.
    int sel;
  };
  for (Fn f : std::initializer_list<Fn>{
           {3, "EXP", 1, 0},     {4, "LOG", 1, 1},     {5, "LOG10", 1, 2},   {6, "SQRT", 1, 3},
           {12, "ACOS", 1, 4},   {13, "ASIN", 1, 5},   {14, "ATAN", 1, 6},   {16, "COS", 1, 7},
           {17, "SIN", 1, 8},    {18, "TAN", 1, 9},    {19, "COSH", 1, 10},  {20, "SINH", 1, 11},
           {21, "TANH", 1, 12},  {2, "DIM", 2, 0},     {10, "MOD", 2, 1},    {11, "SIGN", 2, 2},
           {22, "AINT", 1, 0},   {23, "ANINT", 1, 1},  {24, "INT", 1, 2},    {25, "NINT", 1, 3},
           {26, "FLOAT", 1, 4},  {1, "ABS", 1, -1},    {15, "ATAN2", 2, -1}, {27, "CTXT", 1, -1},
           {28, "ICHAR", 1, -1}, {29, "CHAR", 1, -1},  {30, "SFIL", 2, -1},  {31, "SGET", 3, -1},
           {32, "SLEN", 1, -1},  {33, "SLOC", 2, -1},  {34, "SMOVE", 5, -1}, {35, "SPUT", 3, -1},
           {36, "STRIM", 1, -1}, {44, "RDATE", 3, -1}, {45, "RTIME", 3, -1}, {37, "ULC", 1, 0},
           {38, "LUC", 1, 1},    {39, "ICAP1", 1, 2},  {40, "ICAP2", 1, 3},  {41, "CTR", 2, 0},
           {42, "LJS", 2, 1},    {43, "RJS", 2, 2},    {46, "JDATE", 1, 0},  {47, "IDAY", 1, 1},
           {48, "IDWK", 1, 2},   {49, "TDWK", 1, 3},   {50, "IMON", 1, 4},   {51, "TMON", 1, 5},
           {52, "IYR", 1, 6},    {53, "IHR", 1, 0},    {54, "IMIN", 1, 1},   {55, "ISEC", 1, 2},
           {56, "FV1", 3, 0},    {57, "FV2", 3, 1},    {58, "PV1", 3, 2},    {59, "PV2", 3, 3},
           {60, "PMT1", 3, 4},   {61, "PMT2", 3, 5},   {62, "RATE1", 3, 0},  {63, "RATE2", 3, 1},
           {64, "RATE3", 3, 2},  {65, "TERM1", 3, 3},  {66, "TERM2", 3, 4},  {67, "TERM3", 3, 5},
           {68, "IFEQ", 4, 0},   {69, "IFLT", 4, 1},   {70, "IFGT", 4, 2},   {215, "DRIVE", 0, -1},
           {216, "PATH", 0, -1}, {217, "DISKSP", 1, -1}, {218, "FILE", 1, -1},
       })
    b.expr(f.n, f.name, f.in, f.sel);
  // The number of entries is known only from the instruction, so the row holds kStackFromByte: the
  // bytes 7, 3 are an AVE over three entries.
  b.expr(7, "AVE", kStackFromByte, 0, F::CountByte);
  b.expr(8, "MAX", kStackFromByte, 1, F::CountByte);
  b.expr(9, "MIN", kStackFromByte, 2, F::CountByte);

  // Operators and comparisons.
  for (Fn f : std::initializer_list<Fn>{
           {71, "ADD", 2, -1},      {72, "SUB", 2, -1},       {73, "MUL", 2, 0},       {74, "DIV", 2, 1},
           {75, "POW", 2, 2},       {77, "PCT", 2, 3},        {104, "CAT", 2, -1},     {84, "NEG", 1, -1},
           {127, "RCEQ", 1, 1},     {128, "RCGE", 1, 5},      {129, "RCGT", 1, 4},     {130, "RCLT", 1, 2},
           {131, "RCLE", 1, 3},     {76, "RCNE", 1, 6},       {112, "EXISTS", 1, 1},   {113, "FAILS", 1, 0},
           {121, "EQA", 2, 1},      {122, "NEA", 2, 6},       {123, "GEA", 2, 5},      {124, "GTA", 2, 4},
           {125, "LTA", 2, 2},      {126, "LEA", 2, 3},       {114, "EQ", 2, 9},       {115, "NE", 2, 14},
           {116, "GE", 2, 13},      {117, "GT", 2, 12},       {118, "LT", 2, 10},      {119, "LE", 2, 11},
           {120, "CONTAINS", 2, -1}, {240, "NCONTAINS", 2, -1}, {238, "BETWEEN", 3, -1}, {239, "NBETWEEN", 3, -1},
           {230, "LISTN", 1, 0},    {228, "LISTNV", 1, 1},    {229, "LISTNVS", 1, 2},  {227, "LISTND", 1, 3},
       })
    b.expr(f.n, f.name, f.in, f.sel);
  // The byte here is a plain operand and not a count, so the number of entries popped is fixed at
  // 1.
  b.expr(241, "IN", 1, -1, F::Byte);
  b.expr(242, "NOTIN", 1, -1, F::Byte);

  // Name references: one operand replaced by the Value it names.
  for (auto [n, name] : {std::pair{233, "VAR"}, {81, "VARZ"}, {133, "VARQ"}, {234, "COL"}, {160, "COLZ"},
                         {192, "COLVAR"}, {86, "SECVAR"}, {85, "SEC"}})
    b.expr(n, name, 1);

  // Commands served by other folders.
  b.command(87, "ROUTE", F::Byte);
  b.command(135, "INPUT", F::Byte);
  b.command(141, "SET", F::Byte);
  b.command(142, "MSGCTL", F::Byte);
  b.command(145, "SHOW", F::Byte);
  // One of the three commands, with PAGE and WAITKEY, that leave the stack as it is; the false has
  // to be passed because emptying is the default.
  b.command(150, "BELL", F::None, 0, false);
  b.command(153, "MENU", F::Byte);
  b.command(175, "ERASE");
  b.command(178, "PAGE", F::None, 0, false);
  b.command(179, "OPENDB", F::Byte, 2);
  b.command(180, "WAITKEY", F::None, 0, false);
  b.command(195, "RUN", F::Byte);
  b.command(196, "TYPE");
  b.command(197, "SCREEN", F::Byte);
  b.command(198, "WRITE", F::Byte);
  b.command(200, "EXEC", F::Byte);
  b.command(210, "CLS", F::Byte);
  b.command(212, "ROWS", F::Rows, 2);
  b.command(237, "CHOOSE", F::Byte, 2);
  b.command(248, "STATS", F::ByteBlock, 2);

  // Guards of the absent commands. Their inline operands are not known, so they
  // are taken to have none: an absent command ends the run anyway. 247 has a
  // guard but no service anywhere, so it is absent like the others.
  for (int n : {97,  98,  99,  107, 137, 144, 148, 151, 152, 154, 161, 162, 163, 172, 181,
                182, 185, 186, 188, 190, 201, 204, 207, 235, 236, 245, 246, 251, 252, 253})
    b.t[n].guard = 3;
  // The flag is written straight into the row. Going through command() would change the kind from
  // Absent and ask for a name.
  for (int n : {96, 105, 136, 138, 143, 149, 159, 171, 183, 184, 187, 202, 203, 206, 209, 222, 224, 225, 247})
    b.t[n].guard = 2;
  return b.t;
}

}  // namespace

// The table is built during the first call and never changes afterwards, so references and
// mnemonics taken from it stay valid while the program runs.
const std::array<OpcodeInfo, 256>& opcode_table_info() {
  static const std::array<OpcodeInfo, 256> table = build();
  return table;
}

std::optional<uint8_t> find_opcode(std::string_view mnemonic) {
  // Only the argument is folded, and only a to z, independent of the locale; a table mnemonic with
  // a lower-case letter could therefore never match.
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
  for (const OpcodeInfo& e : opcode_table_info()) {
    // Equal lengths keep the index below within both strings. Absent commands are found as well:
    // "x96" gives 96.
    if (e.mnemonic.size() != mnemonic.size()) continue;
    bool same = true;
    for (size_t i = 0; i < mnemonic.size() && same; ++i) same = upper(mnemonic[i]) == e.mnemonic[i];
    if (same) return e.number;
  }
  return std::nullopt;
}

std::optional<uint32_t> operand_length(const uint8_t* code, uint32_t available) {
  // Must come first: it keeps the subtraction below from wrapping and the opcode byte from being
  // read when there is none.
  if (available == 0) return std::nullopt;
  const uint32_t have = available - 1;  // bytes after the opcode
  const uint8_t* p = code + 1;
  uint32_t need = 0;
  switch (opcode_info(code[0]).form) {
    case F::None: need = 0; break;
    case F::Byte:
    case F::CountByte: need = 1; break;
    case F::Word:
    case F::Jump: need = 2; break;
    case F::ThreeBytes: need = 3; break;
    case F::Block:
      if (have < 2) return std::nullopt;
      // Only the low 12 bits are the length: a header of 0x3005 means 5 data bytes, so 7 operand
      // bytes in all.
      need = 2 + (le16(p) & 0x0FFF);
      break;
    case F::ByteBlock:
      if (have < 3) return std::nullopt;
      need = 3 + (le16(p + 1) & 0x0FFF);
      break;
    case F::InlineData:
    case F::InlineDataEven:
      if (have < 2) return std::nullopt;
      // All 16 bits count here, unlike in the block forms, so the result can reach 65537 and needs
      // more than 16 bits.
      need = 2 + le16(p);
      break;
    case F::Rows: {
      if (have < 2) return std::nullopt;
      // With B2 = 3 the header word stands at 2 + 3 + 2 = 7. If its low 12 bits are 20, the
      // operands take 7 + 2 + 20 = 29 bytes.
      uint32_t at = 2 + p[1] + 2;  // B1 B2, the B2 flag bytes, the word
      if (have < at + 2) return std::nullopt;
      need = at + 2 + (le16(p + at) & 0x0FFF);
      break;
    }
  }
  // The checks in the switch cover only the length fields; this one covers the data behind them
  // and the fixed forms. A CONST with 2 bytes available has 1 operand byte but needs 2, so there
  // is no result.
  if (need > have) return std::nullopt;
  return need;
}

std::string_view operand_form_name(OperandForm form) {
  switch (form) {
    case F::None: return "";
    case F::Byte: return "B";
    case F::Word: return "W";
    case F::Jump: return "J";
    case F::ThreeBytes: return "BBB";
    case F::Block: return "L";
    case F::ByteBlock: return "B L";
    case F::InlineData: return "W data";
    case F::InlineDataEven: return "W data even";
    case F::Rows: return "B B bytes w L";
    case F::CountByte: return "B count";
  }
  // Reached only by a value that is none of the enumerators, such as one cast from a number.
  return "?";
}

}  // namespace marlin
