/*
 * Connects opcodes to the expression functions of values/ through one Binding per opcode.
 * install_value_opcodes fills the bindings held in ValueOpcodes and passes the address of each to
 * the table as the handler's context. At run time a handler reads its binding, lets
 * call_expression supply the stack entries, unpacks them to FarPtr and returns the function's
 * result. Addition, subtraction and the comparisons get direct handlers in place of the general
 * one, and value_handler_of recognises these and multiplication by handler address and binding.
 */
#include "core/value_opcodes.h"

#include "core/control_flow.h"
#include "core/interpreter.h"
#include "values/comparison.h"
#include "values/functions.h"
#include "values/operators.h"
#include "values/value.h"

namespace marlin {
namespace {

// The largest operand count given to bind; opcode 34 reaches it. Raising it also needs another
// run_expression instance in kRunExpression.
constexpr int kMaxFixedOperands = 5;

// One instance per operand count, so that the operands are taken from the
// stack without a loop.
template <uint32_t kOperands>
bool run_expression(Interpreter& in, void* context) {
  const ValueOpcodes::Binding& b = *static_cast<const ValueOpcodes::Binding*>(context);
  // Done before call_expression, so the service already runs with no type context set.
  if (b.clears_type_context) in.control().frames().set_type_context(CallFrames::kNoTypeContext);
  in.call_expression(kOperands, [&](std::span<const uint32_t> entries) {
    FarPtr args[kOperands];
    for (size_t k = 0; k < kOperands; ++k) args[k] = FarPtr::unpack(entries[k]);
    return b.service(*b.owner, b.selector, args);
  });
  return false;
}

// The two-operand operators that need only the value space, called
// directly rather than through a ValueService.
template <FarPtr (*kOperator)(ValueSpace&, FarPtr, FarPtr)>
bool run_binary(Interpreter& in, void* context) {
  // Only the owner is used here; the binding's service, selector and type-context flag have no
  // effect. Each operator yields a distinct function address, which value_handler_of compares.
  const ValueOpcodes::Binding& b = *static_cast<const ValueOpcodes::Binding*>(context);
  in.call_expression(2, [&](std::span<const uint32_t> entries) {
    return kOperator(b.owner->values(), FarPtr::unpack(entries[0]), FarPtr::unpack(entries[1]));
  });
  return false;
}

// The comparisons 114 to 119 and 121 to 126: the selector is the binding's.
bool run_comparison(Interpreter& in, void* context) {
  const ValueOpcodes::Binding& b = *static_cast<const ValueOpcodes::Binding*>(context);
  // Clears the context without looking at the binding's flag, so this handler suits only opcodes
  // whose binding has clears_type_context set.
  in.control().frames().set_type_context(CallFrames::kNoTypeContext);
  in.call_expression(2, [&](std::span<const uint32_t> entries) {
    return op_compare(b.owner->values(), b.selector, FarPtr::unpack(entries[0]), FarPtr::unpack(entries[1]));
  });
  return false;
}

// Indexed by operand count. Slot 0 is null because no run_expression exists for zero operands, so
// bind must be given a count from 1 to 5.
constexpr OpHandler kRunExpression[kMaxFixedOperands + 1] = {
    nullptr, run_expression<1>, run_expression<2>, run_expression<3>, run_expression<4>, run_expression<5>,
};

// AVE, MAX, MIN: the inline byte counts the arguments on the stack.
bool run_list(Interpreter& in, void* context) {
  const ValueOpcodes::Binding& b = *static_cast<const ValueOpcodes::Binding*>(context);
  // The count byte has to be fetched before the call so that the code position moves past it to
  // the next instruction.
  uint8_t count = in.fetch_u8();
  in.call_expression(count, [&](std::span<const uint32_t> entries) {
    // 255 is the largest value the count byte can hold, so the array fits without a check; the
    // span passes on just the entries that were filled.
    std::array<FarPtr, 255> args;
    for (size_t k = 0; k < entries.size(); ++k) args[k] = FarPtr::unpack(entries[k]);
    return fn_list(b.owner->values(), ListFn(b.selector), std::span<const FarPtr>(args.data(), entries.size()));
  });
  return false;
}

// The table keeps the address of the binding inside ops, so binding the same opcode again changes
// what an installed handler sees. It also installs the general handler, undoing a direct one put
// there earlier.
void bind(OpcodeTable& table, ValueOpcodes& ops, uint8_t opcode, uint8_t operands, uint8_t selector,
          ValueService service, bool clears_type_context = false) {
  ValueOpcodes::Binding& b = ops.binding(opcode);
  b = ValueOpcodes::Binding{&ops, service, operands, selector, clears_type_context};
  table.install(opcode, kRunExpression[operands], &b);
}

using Args = const FarPtr*;

// * / ^ %: the selector is the MulOp.
FarPtr multiplicative(ValueOpcodes& ops, uint8_t selector, Args a) {
  return op_multiplicative(ops.values(), MulOp(selector), a[0], a[1]);
}

}  // namespace

// An empty result means kOther. The handler is identified first because the context is an untyped
// pointer that may be read as a Binding only for handlers installed in this way.
ValueHandler value_handler_of(const OpEntry& e, const ValueSpace& values) {
  ValueHandler found;
  const bool two_operands = e.handler == kRunExpression[2];
  if (e.handler == run_binary<op_add>) found.kind = ValueHandler::kAdd;
  else if (e.handler == run_binary<op_subtract>) found.kind = ValueHandler::kSubtract;
  else if (e.handler == run_comparison) found.kind = ValueHandler::kCompare;
  else if (!two_operands) return {};
  // These handlers are installed with their Binding as the context.
  const auto* b = static_cast<const ValueOpcodes::Binding*>(e.context);
  // Entries may have been installed for another ValueOpcodes, so the value space is compared by
  // address and a mismatch gives kOther.
  if (b == nullptr || b->owner == nullptr || &b->owner->values() != &values) return {};
  if (two_operands) {
    // run_expression<2> serves many opcodes, so the handler alone proves nothing. Opcode 104
    // shares it but has another service, and 74 has the right service with selector 1; both give
    // kOther. A binding that clears the type context is refused too, as its handler does more than
    // multiply.
    if (b->service != multiplicative || MulOp(b->selector) != MulOp::kMultiply || b->clears_type_context) return {};
    found.kind = ValueHandler::kMultiply;
  }
  if (found.kind == ValueHandler::kCompare) found.selector = b->selector;
  return found;
}

void install_value_opcodes(OpcodeTable& table, ValueOpcodes& ops_table) {
  ValueOpcodes& o = ops_table;
  auto add = [&](uint8_t opcode, uint8_t n, uint8_t sel, ValueService s, bool clears = false) {
    bind(table, o, opcode, n, sel, s, clears);
  };

  // --- operators ---
  add(71, 2, 0, +[](ValueOpcodes& ops, uint8_t, Args a) { return op_add(ops.values(), a[0], a[1]); });
  add(72, 2, 0, +[](ValueOpcodes& ops, uint8_t, Args a) { return op_subtract(ops.values(), a[0], a[1]); });
  // Must follow the add calls for 71 and 72: those fill the bindings this handler needs for its
  // owner, and would put the general handler back if they came later.
  table.install(71, run_binary<op_add>, &o.binding(71));
  table.install(72, run_binary<op_subtract>, &o.binding(72));
  ValueService mul = multiplicative;
  add(73, 2, 0, mul);
  add(74, 2, 1, mul);
  add(75, 2, 2, mul);
  add(77, 2, 3, mul);
  add(84, 1, 0, +[](ValueOpcodes& ops, uint8_t, Args a) { return op_negate(ops.values(), a[0]); });
  add(104, 2, 0, +[](ValueOpcodes& ops, uint8_t, Args a) { return op_join(ops.values(), a[0], a[1]); });

  ValueService compare = +[](ValueOpcodes& ops, uint8_t sel, Args a) { return op_compare(ops.values(), sel, a[0], a[1]); };
  // Pairs of opcode and selector. Each converting selector is the plain one plus 8, and its opcode
  // is 7 lower: 122 has selector 6 and 115 has 14.
  const uint8_t plain[6][2] = {{121, 1}, {122, 6}, {123, 5}, {124, 4}, {125, 2}, {126, 3}};
  const uint8_t converting[6][2] = {{114, 9}, {115, 14}, {116, 13}, {117, 12}, {118, 10}, {119, 11}};
  for (auto [opcode, sel] : plain) add(opcode, 2, sel, compare, true);
  for (auto [opcode, sel] : converting) add(opcode, 2, sel, compare, true);
  // The same bindings, dispatched without the service indirection.
  for (auto [opcode, sel] : plain) table.install(opcode, run_comparison, &o.binding(opcode));
  for (auto [opcode, sel] : converting) table.install(opcode, run_comparison, &o.binding(opcode));
  ValueService contains = +[](ValueOpcodes& ops, uint8_t sel, Args a) { return op_contains(ops.values(), sel != 0, a[0], a[1]); };
  // The selector becomes a bool for the function: 120 passes false and 240 true. The BETWEEN pair
  // 238 and 239 works the same way.
  add(120, 2, 0, contains, true);
  add(240, 2, 1, contains, true);
  ValueService between = +[](ValueOpcodes& ops, uint8_t sel, Args a) {
    return op_between(ops.values(), sel != 0, a[0], a[1], a[2]);
  };
  add(238, 3, 0, between, true);
  add(239, 3, 1, between, true);
  ValueService null_test = +[](ValueOpcodes& ops, uint8_t sel, Args a) { return op_null_test(ops.values(), sel != 0, a[0]); };
  // Here the lower opcode passes true, the reverse of the CONTAINS and BETWEEN pairs.
  add(112, 1, 1, null_test);
  add(113, 1, 0, null_test);
  // The counter is looked up through ops on each call, so set_row_counter may be called after the
  // opcodes are installed.
  ValueService rows = +[](ValueOpcodes& ops, uint8_t sel, Args a) {
    return op_row_counter_compare(ops.values(), ops.row_counter(), sel, a[0]);
  };
  // These take one operand, as the row counter is the other side. The selectors are again 1 to 6,
  // but the opcodes are not contiguous: 76 carries selector 6.
  const uint8_t counted[6][2] = {{127, 1}, {128, 5}, {129, 4}, {130, 2}, {131, 3}, {76, 6}};
  for (auto [opcode, sel] : counted) add(opcode, 1, sel, rows);

  // --- built-in functions ---
  add(1, 1, 0, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_abs(ops.values(), a[0]); });
  ValueService pair = +[](ValueOpcodes& ops, uint8_t sel, Args a) { return fn_pair(ops.values(), PairFn(sel), a[0], a[1]); };
  add(2, 2, 0, pair);
  add(10, 2, 1, pair);
  add(11, 2, 2, pair);
  ValueService math = +[](ValueOpcodes& ops, uint8_t sel, Args a) { return fn_math(ops.values(), MathFn(sel), a[0]); };
  // The position in this list is the MathFn value, so opcode 12 at index 4 selects MathFn(4).
  // Reordering the list or the enum would change what an opcode computes. 15 is left out because
  // it takes two operands.
  const uint8_t maths[13] = {3, 4, 5, 6, 12, 13, 14, 16, 17, 18, 19, 20, 21};
  for (uint8_t k = 0; k < 13; ++k) add(maths[k], 1, k, math);
  add(15, 2, 0, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_atan2(ops.values(), a[0], a[1]); });
  ValueService rounding = +[](ValueOpcodes& ops, uint8_t sel, Args a) { return fn_rounding(ops.values(), RoundingFn(sel), a[0]); };
  // Opcodes 22 to 26 map to RoundingFn 0 to 4. The loops below follow the same pattern, base
  // opcode plus enum value.
  for (uint8_t k = 0; k < 5; ++k) add(uint8_t(22 + k), 1, k, rounding);
  add(27, 1, 0, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_ctxt(ops.values(), a[0]); });
  add(28, 1, 0, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_ichar(ops.values(), a[0]); });
  add(29, 1, 0, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_char(ops.values(), a[0]); });
  add(30, 2, 0, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_sfil(ops.values(), a[0], a[1]); });
  add(31, 3, 0, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_sget(ops.values(), a[0], a[1], a[2]); });
  add(32, 1, 0, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_slen(ops.values(), a[0]); });
  add(33, 2, 0, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_sloc(ops.values(), a[0], a[1]); });
  add(34, 5, 0, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_smove(ops.values(), a[0], a[1], a[2], a[3], a[4]); });
  add(35, 3, 0, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_sput(ops.values(), a[0], a[1], a[2]); });
  add(36, 1, 0, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_strim(ops.values(), a[0]); });
  ValueService text_case = +[](ValueOpcodes& ops, uint8_t sel, Args a) { return fn_case(ops.values(), CaseFn(sel), a[0]); };
  for (uint8_t k = 0; k < 4; ++k) add(uint8_t(37 + k), 1, k, text_case);
  ValueService justify = +[](ValueOpcodes& ops, uint8_t sel, Args a) {
    return fn_justify(ops.values(), JustifyFn(sel), a[0], a[1]);
  };
  for (uint8_t k = 0; k < 3; ++k) add(uint8_t(41 + k), 2, k, justify);
  add(44, 3, 0, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_rdate(ops.values(), a[0], a[1], a[2]); });
  add(45, 3, 0, +[](ValueOpcodes& ops, uint8_t, Args a) { return fn_rtime(ops.values(), a[0], a[1], a[2]); });
  ValueService date_part = +[](ValueOpcodes& ops, uint8_t sel, Args a) { return fn_date_part(ops.values(), DatePartFn(sel), a[0]); };
  for (uint8_t k = 0; k < 7; ++k) add(uint8_t(46 + k), 1, k, date_part);
  ValueService time_part = +[](ValueOpcodes& ops, uint8_t sel, Args a) { return fn_time_part(ops.values(), TimePartFn(sel), a[0]); };
  for (uint8_t k = 0; k < 3; ++k) add(uint8_t(53 + k), 1, k, time_part);
  ValueService amount = +[](ValueOpcodes& ops, uint8_t sel, Args a) {
    return fn_financial_amount(ops.values(), Financial1(sel), a[0], a[1], a[2]);
  };
  // The runs of opcodes touch: this one ends at 56 + 5 = 61 and the next begins at 62. A longer
  // loop would spill into a neighbour's opcodes, and whichever add ran last would win.
  for (uint8_t k = 0; k < 6; ++k) add(uint8_t(56 + k), 3, k, amount);
  ValueService rate_term = +[](ValueOpcodes& ops, uint8_t sel, Args a) {
    return fn_financial_rate_term(ops.values(), Financial2(sel), a[0], a[1], a[2]);
  };
  for (uint8_t k = 0; k < 6; ++k) add(uint8_t(62 + k), 3, k, rate_term);
  ValueService choice = +[](ValueOpcodes& ops, uint8_t sel, Args a) {
    return fn_choice(ops.values(), ChoiceFn(sel), a[0], a[1], a[2], a[3]);
  };
  for (uint8_t k = 0; k < 3; ++k) add(uint8_t(68 + k), 4, k, choice);

  // Opcodes 7 to 9 bypass bind, which would look up slot 0 and install a null handler. Service and
  // operand count stay empty because run_list reads neither: it uses the owner, the selector as
  // ListFn and the inline count.
  for (uint8_t k = 0; k < 3; ++k) {
    ValueOpcodes::Binding& b = o.binding(uint8_t(7 + k));
    b = ValueOpcodes::Binding{&o, nullptr, 0, k, false};
    table.install(uint8_t(7 + k), run_list, &b);
  }
}

}  // namespace marlin
