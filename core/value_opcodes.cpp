/*
 * Expression opcodes are run by unpacking their operand references from the interpreter's stack,
 * passing them to a service in values/ and leaving the result in their place.
 * install_value_opcodes fills a Binding for an opcode inside the ValueOpcodes object and installs
 * a handler whose context pointer is that Binding, so a handler finds the shared values and its
 * selector there without a lookup. The general handler is run_expression, which calls the service
 * stored in the Binding. run_direct, run_comparison and run_list call their functions by name
 * instead and read only the owner and, where needed, the selector.
 */
#include "core/value_opcodes.h"

#include <algorithm>

#include "core/control_flow.h"
#include "core/interpreter.h"
#include "core/opcode_info.h"
#include "values/comparison.h"
#include "values/direct_forms.h"
#include "values/functions.h"
#include "values/operators.h"
#include "values/value.h"

namespace marlin {
namespace {

// The largest operand count run_expression is instantiated for; SMOVE needs all five. Raising it
// also means adding instances to kRunExpression, since unlisted entries of that array would be
// null.
constexpr int kMaxFixedOperands = 5;

// One instance per operand count, so that the operands are taken from the
// stack without a loop.
template <uint32_t kOperands>
bool run_expression(Interpreter& in, void* context) {
  const ValueOpcodes::Binding& b = *static_cast<const ValueOpcodes::Binding*>(context);
  // Done before the service is called, so the service already runs with no type context. The
  // comparisons have a handler of their own, so here the flag is set for the CONTAINS and BETWEEN
  // pairs.
  if (b.clears_type_context) in.control().frames().set_type_context(CallFrames::kNoTypeContext);
  // The service sees ordinary FarPtr values in operand order: for a BETWEEN, args[0] is the
  // deepest of the three entries and args[2] the top one.
  in.call_expression(kOperands, [&](std::span<const uint32_t> entries) {
    FarPtr args[kOperands];
    for (size_t k = 0; k < kOperands; ++k) args[k] = FarPtr::unpack(entries[k]);
    return b.service(*b.owner, b.selector, args);
  });
  return false;
}

// The operators and functions with a direct form for their usual operand
// types (values/direct_forms.h): that form runs inline, and only the other
// cases call the general service. The direct forms run no nested evaluation,
// so the stack is as it was when their result takes the operands' place.
using DirectForm = bool (*)(ValueSpace&, const FarPtr*, FarPtr&);
using GeneralForm = FarPtr (*)(ValueSpace&, const FarPtr*);
// kDirect reports by its return value whether it handled the operands. When it returns false it
// must have left the stack alone, because the general path reads the same entries again. The
// Binding's service and its clears_type_context flag are not consulted here, so an opcode that has
// to clear the context needs another handler.
template <uint32_t kOperands, DirectForm kDirect, GeneralForm kGeneral>
bool run_direct(Interpreter& in, void* context) {
  ValueSpace& vs = static_cast<const ValueOpcodes::Binding*>(context)->owner->values();
  FarPtr args[kOperands];
  {
    const std::span<const uint32_t> entries = in.top_entries(kOperands);
    for (size_t k = 0; k < kOperands; ++k) args[k] = FarPtr::unpack(entries[k]);
  }
  FarPtr result;
  if (kDirect(vs, args, result)) {
    // One entry is kept to be overwritten by the result: ADD drops one of its two operands, SGET
    // two of its three, and replace_top then fills the one that remains.
    in.drop(kOperands - 1);
    in.replace_top(result);
    return false;
  }
  // The general form may run nested evaluation, so it goes through call_expression as
  // run_expression does, instead of the plain drop and replace.
  in.call_expression(kOperands, [&](std::span<const uint32_t> entries) {
    FarPtr operands[kOperands];
    for (size_t k = 0; k < kOperands; ++k) operands[k] = FarPtr::unpack(entries[k]);
    return kGeneral(vs, operands);
  });
  return false;
}

// These small adapters give the value functions the common array signature that run_direct takes
// as template arguments. As kSubtract is a template parameter, ADD and SUB each get their own
// handler instance and need no selector at run time.
template <bool kSubtract>
bool sum_direct(ValueSpace& vs, const FarPtr* a, FarPtr& result) {
  return direct_sum<kSubtract>(vs, a[0], a[1], result);
}
template <bool kSubtract>
FarPtr sum_general(ValueSpace& vs, const FarPtr* a) {
  return op_sum_general(vs, a[0], a[1], kSubtract);
}
bool product_direct(ValueSpace& vs, const FarPtr* a, FarPtr& result) { return direct_product(vs, a[0], a[1], result); }
FarPtr product_general(ValueSpace& vs, const FarPtr* a) {
  // The operation is fixed here, so this adapter suits MUL alone; DIV, POW and PCT reach their
  // operation through the selector in multiplicative.
  return op_multiplicative_general(vs, MulOp::kMultiply, a[0], a[1]);
}
bool sget_direct(ValueSpace& vs, const FarPtr* a, FarPtr& result) { return direct_sget(vs, a[0], a[1], a[2], result); }
FarPtr sget_general(ValueSpace& vs, const FarPtr* a) { return fn_sget_general(vs, a[0], a[1], a[2]); }

// The comparisons 114 to 119 and 121 to 126: the selector is the binding's.
bool run_comparison(Interpreter& in, void* context) {
  const ValueOpcodes::Binding& b = *static_cast<const ValueOpcodes::Binding*>(context);
  // Unconditional, without looking at the flag in the Binding: the twelve opcodes given this
  // handler are all bound with that flag set.
  in.control().frames().set_type_context(CallFrames::kNoTypeContext);
  in.call_expression(2, [&](std::span<const uint32_t> entries) {
    return op_compare(b.owner->values(), b.selector, FarPtr::unpack(entries[0]), FarPtr::unpack(entries[1]));
  });
  return false;
}

// Indexed by operand count. Entry 0 is null because run_expression<0> would need an array of
// length zero; an opcode that takes no fixed operands has to bring its own handler.
constexpr OpHandler kRunExpression[kMaxFixedOperands + 1] = {
    nullptr, run_expression<1>, run_expression<2>, run_expression<3>, run_expression<4>, run_expression<5>,
};

// AVE, MAX, MIN: the inline byte counts the arguments on the stack.
bool run_list(Interpreter& in, void* context) {
  const ValueOpcodes::Binding& b = *static_cast<const ValueOpcodes::Binding*>(context);
  // The count must be fetched before the call, as it decides how many entries are operands: a byte
  // of 3 after MAX takes the top three.
  uint8_t count = in.fetch_u8();
  in.call_expression(count, [&](std::span<const uint32_t> entries) {
    // 255 is the largest count one byte can hold, so the array fits whatever was fetched. Only the
    // filled part is passed on, which is an empty span for a count of 0.
    std::array<FarPtr, 255> args;
    for (size_t k = 0; k < entries.size(); ++k) args[k] = FarPtr::unpack(entries[k]);
    return fn_list(b.owner->values(), ListFn(b.selector), std::span<const FarPtr>(args.data(), entries.size()));
  });
  return false;
}

// Binds an expression opcode to its service. The number of operands and the
// selector passed to a shared service are the opcode's own (opcode_info);
// `handler` replaces the generic dispatch where an opcode has a faster one.
void bind(OpcodeTable& table, ValueOpcodes& ops, Op op, ValueService service, bool clears_type_context = false,
          OpHandler handler = nullptr) {
  const OpcodeInfo& info = opcode_info(op_byte(op));
  const uint8_t operands = uint8_t(info.stack_in);
  // A negative selector in the opcode's information becomes 0, so -1 is passed to the service as 0
  // while 2 stays 2.
  const uint8_t selector = uint8_t(std::max<int8_t>(info.selector, 0));
  ValueOpcodes::Binding& b = ops.binding(op_byte(op));
  b = ValueOpcodes::Binding{&ops, service, operands, selector, clears_type_context};
  // The table receives the Binding's address, which stays valid because the Bindings live in a
  // fixed array inside an object that cannot be copied. With a special handler the service is
  // still recorded, though that handler does not call it.
  table.install(op, handler ? handler : kRunExpression[operands], &b);
}

using Args = const FarPtr*;

// * / ^ %: the selector is the MulOp.
FarPtr multiplicative(ValueOpcodes& ops, uint8_t selector, Args a) {
  return op_multiplicative(ops.values(), MulOp(selector), a[0], a[1]);
}

}  // namespace

// The order of the entries is free, since each opcode has its own Binding. Opcodes that share a
// service are told apart by the selector alone, so an opcode added to such a group needs the
// matching selector in opcode_info.
void install_value_opcodes(OpcodeTable& table, ValueOpcodes& ops_table) {
  ValueOpcodes& o = ops_table;
  auto add = [&](Op op, ValueService s, bool clears = false, OpHandler handler = nullptr) {
    bind(table, o, op, s, clears, handler);
  };

  // --- operators ---
  add(Op::ADD, +[](ValueOpcodes& ops, uint8_t, Args a) { return op_add(ops.values(), a[0], a[1]); }, false,
      run_direct<2, sum_direct<false>, sum_general<false>>);
  add(Op::SUB, +[](ValueOpcodes& ops, uint8_t, Args a) { return op_subtract(ops.values(), a[0], a[1]); }, false,
      run_direct<2, sum_direct<true>, sum_general<true>>);
  ValueService mul = multiplicative;
  add(Op::MUL, mul, false, run_direct<2, product_direct, product_general>);
  add(Op::DIV, mul);
  add(Op::POW, mul);
  add(Op::PCT, mul);
  add(Op::NEG, +[](ValueOpcodes& ops, uint8_t, Args a) { return op_negate(ops.values(), a[0]); });
  add(Op::CAT, +[](ValueOpcodes& ops, uint8_t, Args a) { return op_join(ops.values(), a[0], a[1]); });

  ValueService compare = +[](ValueOpcodes& ops, uint8_t sel, Args a) { return op_compare(ops.values(), sel, a[0], a[1]); };
  // Dispatched without the service indirection; the relation is the opcode's selector.
  for (Op op : {Op::EQA, Op::NEA, Op::GEA, Op::GTA, Op::LTA, Op::LEA, Op::EQ, Op::NE, Op::GE, Op::GT, Op::LT, Op::LE})
    add(op, compare, true, run_comparison);
  // The two opcodes of the pair differ only in whether their selector is zero; BETWEEN and the
  // null tests are told apart in the same way.
  ValueService contains = +[](ValueOpcodes& ops, uint8_t sel, Args a) { return op_contains(ops.values(), sel != 0, a[0], a[1]); };
  add(Op::CONTAINS, contains, true);
  add(Op::NCONTAINS, contains, true);
  ValueService between = +[](ValueOpcodes& ops, uint8_t sel, Args a) {
    return op_between(ops.values(), sel != 0, a[0], a[1], a[2]);
  };
  add(Op::BETWEEN, between, true);
  add(Op::NBETWEEN, between, true);
  ValueService null_test = +[](ValueOpcodes& ops, uint8_t sel, Args a) { return op_null_test(ops.values(), sel != 0, a[0]); };
  add(Op::EXISTS, null_test);
  add(Op::FAILS, null_test);
  // The row counter is asked for at each execution, not captured here, so set_row_counter may be
  // called after installation. The counter is one side of the comparison, which is why only one
  // operand comes from the stack.
  ValueService rows = +[](ValueOpcodes& ops, uint8_t sel, Args a) {
    return op_row_counter_compare(ops.values(), ops.row_counter(), sel, a[0]);
  };
  for (Op op : {Op::RCEQ, Op::RCGE, Op::RCGT, Op::RCLT, Op::RCLE, Op::RCNE}) add(op, rows);

  // --- built-in functions ---
  add(Op::ABS, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_abs(ops.values(), a[0]); });
  ValueService pair = +[](ValueOpcodes& ops, uint8_t sel, Args a) { return fn_pair(ops.values(), PairFn(sel), a[0], a[1]); };
  add(Op::DIM, pair);
  add(Op::MOD, pair);
  add(Op::SIGN, pair);
  ValueService math = +[](ValueOpcodes& ops, uint8_t sel, Args a) { return fn_math(ops.values(), MathFn(sel), a[0]); };
  for (Op op : {Op::EXP, Op::LOG, Op::LOG10, Op::SQRT, Op::ACOS, Op::ASIN, Op::ATAN, Op::COS, Op::SIN, Op::TAN,
                Op::COSH, Op::SINH, Op::TANH})
    add(op, math);
  add(Op::ATAN2, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_atan2(ops.values(), a[0], a[1]); });
  ValueService rounding = +[](ValueOpcodes& ops, uint8_t sel, Args a) { return fn_rounding(ops.values(), RoundingFn(sel), a[0]); };
  for (Op op : {Op::AINT, Op::ANINT, Op::INT, Op::NINT, Op::FLOAT}) add(op, rounding);
  add(Op::CTXT, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_ctxt(ops.values(), a[0]); });
  add(Op::ICHAR, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_ichar(ops.values(), a[0]); });
  add(Op::CHAR, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_char(ops.values(), a[0]); });
  add(Op::SFIL, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_sfil(ops.values(), a[0], a[1]); });
  add(Op::SGET, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_sget(ops.values(), a[0], a[1], a[2]); }, false,
      run_direct<3, sget_direct, sget_general>);
  add(Op::SLEN, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_slen(ops.values(), a[0]); });
  add(Op::SLOC, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_sloc(ops.values(), a[0], a[1]); });
  add(Op::SMOVE, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_smove(ops.values(), a[0], a[1], a[2], a[3], a[4]); });
  add(Op::SPUT, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_sput(ops.values(), a[0], a[1], a[2]); });
  add(Op::STRIM, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_strim(ops.values(), a[0]); });
  ValueService text_case = +[](ValueOpcodes& ops, uint8_t sel, Args a) { return fn_case(ops.values(), CaseFn(sel), a[0]); };
  for (Op op : {Op::ULC, Op::LUC, Op::ICAP1, Op::ICAP2}) add(op, text_case);
  ValueService justify = +[](ValueOpcodes& ops, uint8_t sel, Args a) {
    return fn_justify(ops.values(), JustifyFn(sel), a[0], a[1]);
  };
  for (Op op : {Op::CTR, Op::LJS, Op::RJS}) add(op, justify);
  add(Op::RDATE, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_rdate(ops.values(), a[0], a[1], a[2]); });
  add(Op::RTIME, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_rtime(ops.values(), a[0], a[1], a[2]); });
  ValueService date_part = +[](ValueOpcodes& ops, uint8_t sel, Args a) { return fn_date_part(ops.values(), DatePartFn(sel), a[0]); };
  for (Op op : {Op::JDATE, Op::IDAY, Op::IDWK, Op::TDWK, Op::IMON, Op::TMON, Op::IYR}) add(op, date_part);
  ValueService time_part = +[](ValueOpcodes& ops, uint8_t sel, Args a) { return fn_time_part(ops.values(), TimePartFn(sel), a[0]); };
  for (Op op : {Op::IHR, Op::IMIN, Op::ISEC}) add(op, time_part);
  ValueService amount = +[](ValueOpcodes& ops, uint8_t sel, Args a) {
    return fn_financial_amount(ops.values(), Financial1(sel), a[0], a[1], a[2]);
  };
  for (Op op : {Op::FV1, Op::FV2, Op::PV1, Op::PV2, Op::PMT1, Op::PMT2}) add(op, amount);
  ValueService rate_term = +[](ValueOpcodes& ops, uint8_t sel, Args a) {
    return fn_financial_rate_term(ops.values(), Financial2(sel), a[0], a[1], a[2]);
  };
  for (Op op : {Op::RATE1, Op::RATE2, Op::RATE3, Op::TERM1, Op::TERM2, Op::TERM3}) add(op, rate_term);
  // All four operands are already on the stack as evaluated references when the service runs, so
  // the choice does not spare the evaluation of any of them.
  ValueService choice = +[](ValueOpcodes& ops, uint8_t sel, Args a) {
    return fn_choice(ops.values(), ChoiceFn(sel), a[0], a[1], a[2], a[3]);
  };
  for (Op op : {Op::IFEQ, Op::IFLT, Op::IFGT}) add(op, choice);

  // These take a varying number of arguments and therefore bypass bind, which picks a handler by a
  // fixed operand count. Their Binding has no service and an operand count of 0; run_list uses
  // only its owner and selector.
  for (Op op : {Op::AVE, Op::MAX, Op::MIN}) {
    ValueOpcodes::Binding& b = o.binding(op_byte(op));
    b = ValueOpcodes::Binding{&o, nullptr, 0, uint8_t(opcode_info(op_byte(op)).selector), false};
    table.install(op, run_list, &b);
  }
}

}  // namespace marlin
