#include "core/opcode_info.h"

#include <initializer_list>

#include "base/little_endian.h"
#include "base/opcodes.h"
#include "values/character_case.h"

namespace marlin {
namespace {

using F = OperandForm;
using K = OpcodeKind;

// An opcode and its mnemonic, which is the name of its Op.
#define OP(name) Op::name, #name

struct Builder {
  std::array<OpcodeInfo, 256> t{};

  OpcodeInfo& at(Op op, std::string_view name, F form, K kind) {
    OpcodeInfo& e = t[op_byte(op)];
    e.number = op_byte(op);
    e.mnemonic = name;
    e.form = form;
    e.kind = kind;
    return e;
  }
  void control(Op n, std::string_view name, F form = F::None) { at(n, name, form, K::Control); }
  void expr(Op n, std::string_view name, int in, int sel = -1, F form = F::None, int out = 1) {
    OpcodeInfo& e = at(n, name, form, K::Expression);
    e.stack_in = int8_t(in);
    e.stack_out = int8_t(out);
    e.selector = int8_t(sel);
  }
  void command(Op n, std::string_view name, F form = F::None, int guard = 0, bool empties = true) {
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
  for (int n = 0; n < 256; ++n) b.at(Op(n), absent_name_storage()[n].text, F::None, K::Absent);

  // Control and stack opcodes.
  b.control(OP(TYPEERR));
  for (auto [n, name] : {std::pair{OP(JMP)}, {OP(JMP2)}, {OP(JMP3)}}) b.control(n, name, F::Jump);
  b.control(OP(GOTO), F::Jump);
  b.control(OP(TEST), F::Jump);
  b.control(OP(CONST), F::Word);
  b.control(OP(CONSTA), F::Word);
  b.control(OP(DATA), F::InlineData);
  b.control(OP(DATAE), F::InlineDataEven);
  b.control(OP(TRUE));
  b.control(OP(TRUE2));
  b.control(OP(FALSE));
  b.control(OP(ZERO));
  b.control(OP(NULLT));
  b.control(OP(INT8), F::Byte);
  b.control(OP(POPRET));
  b.control(OP(RET));
  b.control(OP(RET2));
  b.control(OP(EVALRET));
  b.control(OP(PAIR));
  b.control(OP(NOT));
  b.control(OP(COND));
  b.control(OP(SAT));
  b.control(OP(SAT2));
  b.control(OP(AND));
  b.control(OP(OR));
  b.control(OP(ANDNOT));
  b.control(OP(ORNOT));
  b.control(OP(EVAL));
  b.control(OP(NOP));
  b.control(OP(EOS));
  b.control(OP(END));
  b.control(OP(BAD));
  b.control(OP(BAD2));

  // Variables: fetches and type context are expressions (they replace or keep
  // the top entry); assignment, clearing and declaring are commands.
  b.expr(OP(FETCH), 1);
  b.expr(OP(FETCHX), 1);
  b.expr(OP(CTXV), 0, -1, F::None, 0);
  b.expr(OP(CTXN), 0, -1, F::None, 0);
  b.expr(OP(CTXCONV), 1);
  b.expr(OP(AUTOCONV), 1);
  b.command(OP(ASSIGN));
  b.command(OP(ASSIGNX));
  b.command(OP(CLEAR), F::Byte);
  b.command(OP(DECLARE), F::Byte);

  // Built-in functions.
  struct Fn {
    Op op;
    const char* name;
    int in;
    int sel;
  };
  for (Fn f : std::initializer_list<Fn>{
           {OP(EXP), 1, 0},     {OP(LOG), 1, 1},     {OP(LOG10), 1, 2},   {OP(SQRT), 1, 3},
           {OP(ACOS), 1, 4},   {OP(ASIN), 1, 5},   {OP(ATAN), 1, 6},   {OP(COS), 1, 7},
           {OP(SIN), 1, 8},    {OP(TAN), 1, 9},    {OP(COSH), 1, 10},  {OP(SINH), 1, 11},
           {OP(TANH), 1, 12},  {OP(DIM), 2, 0},     {OP(MOD), 2, 1},    {OP(SIGN), 2, 2},
           {OP(AINT), 1, 0},   {OP(ANINT), 1, 1},  {OP(INT), 1, 2},    {OP(NINT), 1, 3},
           {OP(FLOAT), 1, 4},  {OP(ABS), 1, -1},    {OP(ATAN2), 2, -1}, {OP(CTXT), 1, -1},
           {OP(ICHAR), 1, -1}, {OP(CHAR), 1, -1},  {OP(SFIL), 2, -1},  {OP(SGET), 3, -1},
           {OP(SLEN), 1, -1},  {OP(SLOC), 2, -1},  {OP(SMOVE), 5, -1}, {OP(SPUT), 3, -1},
           {OP(STRIM), 1, -1}, {OP(RDATE), 3, -1}, {OP(RTIME), 3, -1}, {OP(ULC), 1, 0},
           {OP(LUC), 1, 1},    {OP(ICAP1), 1, 2},  {OP(ICAP2), 1, 3},  {OP(CTR), 2, 0},
           {OP(LJS), 2, 1},    {OP(RJS), 2, 2},    {OP(JDATE), 1, 0},  {OP(IDAY), 1, 1},
           {OP(IDWK), 1, 2},   {OP(TDWK), 1, 3},   {OP(IMON), 1, 4},   {OP(TMON), 1, 5},
           {OP(IYR), 1, 6},    {OP(IHR), 1, 0},    {OP(IMIN), 1, 1},   {OP(ISEC), 1, 2},
           {OP(FV1), 3, 0},    {OP(FV2), 3, 1},    {OP(PV1), 3, 2},    {OP(PV2), 3, 3},
           {OP(PMT1), 3, 4},   {OP(PMT2), 3, 5},   {OP(RATE1), 3, 0},  {OP(RATE2), 3, 1},
           {OP(RATE3), 3, 2},  {OP(TERM1), 3, 3},  {OP(TERM2), 3, 4},  {OP(TERM3), 3, 5},
           {OP(IFEQ), 4, 0},   {OP(IFLT), 4, 1},   {OP(IFGT), 4, 2},   {OP(DRIVE), 0, -1},
           {OP(PATH), 0, -1}, {OP(DISKSP), 1, -1}, {OP(FILE), 1, -1},
       })
    b.expr(f.op, f.name, f.in, f.sel);
  b.expr(OP(AVE), kStackFromByte, 0, F::CountByte);
  b.expr(OP(MAX), kStackFromByte, 1, F::CountByte);
  b.expr(OP(MIN), kStackFromByte, 2, F::CountByte);

  // Operators and comparisons.
  for (Fn f : std::initializer_list<Fn>{
           {OP(ADD), 2, -1},      {OP(SUB), 2, -1},       {OP(MUL), 2, 0},       {OP(DIV), 2, 1},
           {OP(POW), 2, 2},       {OP(PCT), 2, 3},        {OP(CAT), 2, -1},     {OP(NEG), 1, -1},
           {OP(RCEQ), 1, 1},     {OP(RCGE), 1, 5},      {OP(RCGT), 1, 4},     {OP(RCLT), 1, 2},
           {OP(RCLE), 1, 3},     {OP(RCNE), 1, 6},       {OP(EXISTS), 1, 1},   {OP(FAILS), 1, 0},
           {OP(EQA), 2, 1},      {OP(NEA), 2, 6},       {OP(GEA), 2, 5},      {OP(GTA), 2, 4},
           {OP(LTA), 2, 2},      {OP(LEA), 2, 3},       {OP(EQ), 2, 9},       {OP(NE), 2, 14},
           {OP(GE), 2, 13},      {OP(GT), 2, 12},       {OP(LT), 2, 10},      {OP(LE), 2, 11},
           {OP(CONTAINS), 2, 0}, {OP(NCONTAINS), 2, 1}, {OP(BETWEEN), 3, 0}, {OP(NBETWEEN), 3, 1},
           {OP(LISTN), 1, 0},    {OP(LISTNV), 1, 1},    {OP(LISTNVS), 1, 2},  {OP(LISTND), 1, 3},
       })
    b.expr(f.op, f.name, f.in, f.sel);
  b.expr(OP(IN), 1, -1, F::Byte);
  b.expr(OP(NOTIN), 1, -1, F::Byte);

  // Name references: one operand replaced by the Value it names.
  for (auto [n, name] : {std::pair{OP(VAR)}, {OP(VARZ)}, {OP(VARQ)}, {OP(COL)}, {OP(COLZ)},
                         {OP(COLVAR)}, {OP(SECVAR)}, {OP(SEC)}})
    b.expr(n, name, 1);

  // Commands served by other folders.
  b.command(OP(ROUTE), F::Byte);
  b.command(OP(INPUT), F::Byte);
  b.command(OP(SET), F::Byte);
  b.command(OP(MSGCTL), F::Byte);
  b.command(OP(SHOW), F::Byte);
  b.command(OP(BELL), F::None, 0, false);
  b.command(OP(MENU), F::Byte);
  b.command(OP(ERASE));
  b.command(OP(PAGE), F::None, 0, false);
  b.command(OP(OPENDB), F::Byte, 2);
  b.command(OP(WAITKEY), F::None, 0, false);
  b.command(OP(RUN), F::Byte);
  b.command(OP(TYPE));
  b.command(OP(SCREEN), F::Byte);
  b.command(OP(WRITE), F::Byte);
  b.command(OP(EXEC), F::Byte);
  b.command(OP(CLS), F::Byte);
  b.command(OP(ROWS), F::Rows, 2);
  b.command(OP(CHOOSE), F::Byte, 2);
  b.command(OP(STATS), F::ByteBlock, 2);

  // Guards of the absent commands. Their inline operands are not known, so they
  // are taken to have none: an absent command ends the run anyway. 247 has a
  // guard but no service anywhere, so it is absent like the others.
  for (Op op : {Op::X97, Op::X98, Op::X99, Op::X107, Op::X137, Op::X144, Op::X148, Op::X151, Op::X152, Op::X154, Op::X161, Op::X162, Op::X163, Op::X172, Op::X181, Op::X182, Op::X185, Op::X186, Op::X188, Op::X190, Op::X201, Op::X204, Op::X207, Op::X235, Op::X236, Op::X245, Op::X246, Op::X251, Op::X252, Op::X253})
    b.t[op_byte(op)].guard = 3;
  for (Op op : {Op::X96, Op::X105, Op::X136, Op::X138, Op::X143, Op::X149, Op::X159, Op::X171, Op::X183, Op::X184, Op::X187, Op::X202, Op::X203, Op::X206, Op::X209, Op::X222, Op::X224, Op::X225, Op::X247})
    b.t[op_byte(op)].guard = 2;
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
  for (const OpcodeInfo& e : opcode_table_info()) {
    if (e.mnemonic.size() != mnemonic.size()) continue;
    bool same = true;
    for (size_t i = 0; i < mnemonic.size() && same; ++i) same = fold_ascii_upper(mnemonic[i]) == e.mnemonic[i];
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
