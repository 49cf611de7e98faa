#pragma once
// The built-in functions. Every service takes its argument references in the
// order they are written (the first argument was pushed first), releases them
// (the last argument first), and returns the reference of a new temporary or
// of a shared constant. An argument of a type the function does not accept is
// the type error: pending ErrorCode 2179, evaluation abandoned. Families that
// share one service take the selector their opcodes carry.
#include <cstdint>
#include <span>

#include "base/address_space.h"
#include "values/functions_financial.h"

namespace marlin {

class ValueSpace;

enum class MathFn : uint8_t { kExp = 0, kLog, kLog10, kSqrt, kAcos, kAsin, kAtan, kCos, kSin, kTan, kCosh, kSinh, kTanh };
enum class PairFn : uint8_t { kDim = 0, kMod, kSign };
enum class RoundingFn : uint8_t { kAint = 0, kAnint, kInt, kNint, kFloat };
enum class ListFn : uint8_t { kAve = 0, kMax, kMin };
enum class ChoiceFn : uint8_t { kIfEq = 0, kIfLt, kIfGt };
enum class CaseFn : uint8_t { kLower = 0, kUpper, kCapitalFirst, kCapitalWords };  // ULC LUC ICAP1 ICAP2
enum class JustifyFn : uint8_t { kCentre = 0, kLeft, kRight };                    // CTR LJS RJS
enum class DatePartFn : uint8_t { kJdate = 0, kDay, kWeekday, kWeekdayName, kMonth, kMonthName, kYear };
enum class TimePartFn : uint8_t { kHour = 0, kMinute, kSecond };

// --- numbers ---
FarPtr fn_abs(ValueSpace& vs, FarPtr x);
FarPtr fn_math(ValueSpace& vs, MathFn fn, FarPtr x);
FarPtr fn_atan2(ValueSpace& vs, FarPtr y, FarPtr x);
FarPtr fn_pair(ValueSpace& vs, PairFn fn, FarPtr a, FarPtr b);
FarPtr fn_rounding(ValueSpace& vs, RoundingFn fn, FarPtr x);
// AVE, MAX, MIN over 1 to 255 arguments, first argument first.
FarPtr fn_list(ValueSpace& vs, ListFn fn, std::span<const FarPtr> args);
// IFEQ, IFLT, IFGT (a, b, x, y): a copy of x or of y.
FarPtr fn_choice(ValueSpace& vs, ChoiceFn fn, FarPtr a, FarPtr b, FarPtr x, FarPtr y);

// --- texts ---
FarPtr fn_ctxt(ValueSpace& vs, FarPtr v);
FarPtr fn_char(ValueSpace& vs, FarPtr code);
FarPtr fn_ichar(ValueSpace& vs, FarPtr text);
FarPtr fn_sfil(ValueSpace& vs, FarPtr text, FarPtr count);
FarPtr fn_sget(ValueSpace& vs, FarPtr text, FarPtr count, FarPtr position);
// fn_sget through its general path only, which it takes unless the operands
// are a TEXT and two INTEGERs; the same result for those, which the tests
// hold the direct form to.
FarPtr fn_sget_general(ValueSpace& vs, FarPtr text, FarPtr count, FarPtr position);
FarPtr fn_slen(ValueSpace& vs, FarPtr text);
FarPtr fn_sloc(ValueSpace& vs, FarPtr text, FarPtr part);
FarPtr fn_smove(ValueSpace& vs, FarPtr source, FarPtr start, FarPtr count, FarPtr target, FarPtr position);
FarPtr fn_sput(ValueSpace& vs, FarPtr target, FarPtr source, FarPtr position);
FarPtr fn_strim(ValueSpace& vs, FarPtr text);
FarPtr fn_case(ValueSpace& vs, CaseFn fn, FarPtr text);
FarPtr fn_justify(ValueSpace& vs, JustifyFn fn, FarPtr text, FarPtr width);

// --- dates and times ---
FarPtr fn_rdate(ValueSpace& vs, FarPtr month, FarPtr day, FarPtr year);
FarPtr fn_rtime(ValueSpace& vs, FarPtr hour, FarPtr minute, FarPtr second);
FarPtr fn_date_part(ValueSpace& vs, DatePartFn fn, FarPtr date);
FarPtr fn_time_part(ValueSpace& vs, TimePartFn fn, FarPtr time);

// --- money ---
// FV1, FV2, PV1, PV2, PMT1, PMT2: CURRENCY.
FarPtr fn_financial_amount(ValueSpace& vs, Financial1 fn, FarPtr a, FarPtr b, FarPtr c);
// RATE1..3: DOUBLE; TERM1..3: INTEGER.
FarPtr fn_financial_rate_term(ValueSpace& vs, Financial2 fn, FarPtr a, FarPtr b, FarPtr c);

}  // namespace marlin
