// The direct forms of ADD, SUB, MUL and SGET (their usual operand types read in
// place) against the general paths they stand for: every case is made twice
// from the same memory, once through each, and must leave the same result,
// the same arena (its bytes, its top and its live temporaries) and the same
// fatal error.
#include <functional>
#include <string>
#include <vector>

#include "tests/values/operator_fixture.h"
#include "values/functions.h"
#include "values/operators.h"

namespace marlin::testing {
namespace {

// Where an operand is made: as a temporary of the arena (which the service
// may release), or as a Value elsewhere in memory (a Variable's, a constant's).
enum class Place { kTemporary, kElsewhere };

struct Operand {
  TypeCode type;
  std::vector<uint8_t> payload;  // texts: the characters
  Place place = Place::kTemporary;
};

Operand integer(uint32_t bits, Place place = Place::kTemporary) {
  std::vector<uint8_t> p(4);
  put_le32(p.data(), bits);
  return {kInteger, p, place};
}
Operand currency(int64_t scaled, Place place = Place::kTemporary) {
  std::vector<uint8_t> p(8);
  write_currency(p, *currency_from_scaled(scaled));
  return {kCurrency, p, place};
}
// Four digit words as they are, in range or not.
Operand currency_words(int16_t w0, int16_t w1, int16_t w2, int16_t w3, Place place = Place::kTemporary) {
  std::vector<uint8_t> p(8);
  write_currency(p, CurrencyDigits{{w0, w1, w2, w3}});
  return {kCurrency, p, place};
}
Operand null_of(TypeCode t, Place place = Place::kTemporary) {
  std::vector<uint8_t> p(fixed_payload_size(t));
  write_null_marker(p);
  return {t, p, place};
}
Operand text(std::string_view s, Place place = Place::kTemporary) {
  return {kText, std::vector<uint8_t>(s.begin(), s.end()), place};
}

constexpr Place kElse = Place::kElsewhere;

struct Case {
  std::vector<Operand> operands;  // first operand first
  bool made_in_reverse = false;   // the last operand made first (it is then the older temporary)
  bool arena_full = false;        // 127 temporaries live once the operands are made
  bool overflow_to_double = false;
};

struct Outcome {
  int fatal = 0;
  int aborted = 0;  // the pending ErrorCode of an abandoned evaluation
  FarPtr result;
  std::vector<uint8_t> result_bytes;  // TypeCode word and payload
  std::vector<uint8_t> block;
  ArenaState state;
  std::vector<FarPtr> live;
  bool operator==(const Outcome&) const = default;
};

class DirectForms : public OperatorTest {
 protected:
  using Service = std::function<FarPtr(const std::vector<FarPtr>&)>;

  Outcome run(const Case& c, const Service& service) {
    ScratchArena& arena = values_.arena();
    arena.restore(ArenaState{});
    mem_.fill(FarPtr{arena.segment(), 0}.linear(), arena.size(), 0xA5);
    settings_.int_overflow_to_double = c.overflow_to_double;
    uint16_t elsewhere = 0x10;
    std::vector<FarPtr> refs(c.operands.size());
    auto make = [&](size_t k) {
      const Operand& o = c.operands[k];
      if (o.place == Place::kTemporary) {
        refs[k] = values_.new_value(o.type, o.payload);
        return;
      }
      const FarPtr at{0x9000, elsewhere};
      mem_.write16(at, o.type);
      std::vector<uint8_t> stored;
      if (val_is_text(o.type)) stored = {uint8_t(o.payload.size()), uint8_t(o.payload.size() >> 8)};
      stored.insert(stored.end(), o.payload.begin(), o.payload.end());
      mem_.copy_in(at.linear() + 2, stored);
      refs[k] = at.plus(2);
      elsewhere = uint16_t(elsewhere + 2 + stored.size() + 2);
    };
    if (c.arena_full) {
      int temporaries = 0;
      for (const Operand& o : c.operands) temporaries += o.place == Place::kTemporary;
      while (arena.count() + temporaries < ScratchArena::kMaxLive) values_.new_integer(0);
    }
    for (size_t k = 0; k < refs.size(); ++k) make(c.made_in_reverse ? refs.size() - 1 - k : k);

    Outcome out;
    try {
      out.result = service(refs);
      const std::span<const uint8_t> payload = values_.payload(out.result);
      out.result_bytes = {uint8_t(values_.type_of(out.result)), uint8_t(values_.type_of(out.result) >> 8)};
      out.result_bytes.insert(out.result_bytes.end(), payload.begin(), payload.end());
    } catch (const FatalError& e) {
      out.fatal = e.number;
    } catch (const AbortEvaluation& a) {
      out.aborted = a.pending;
    }
    const auto block = mem_.bytes(FarPtr{arena.segment(), 0}, arena.size());
    out.block.assign(block.begin(), block.end());
    out.state = arena.state();
    for (int i = 0; i < arena.count(); ++i) out.live.push_back(arena.recent(i));
    return out;
  }

  void expect_same(const Case& c, const Service& direct, const Service& general, const std::string& what) {
    const Outcome want = run(c, general);
    const Outcome got = run(c, direct);
    EXPECT_EQ(got.fatal, want.fatal) << what;
    EXPECT_EQ(got.aborted, want.aborted) << what;
    EXPECT_EQ(got.result, want.result) << what;
    EXPECT_EQ(got.result_bytes, want.result_bytes) << what;
    EXPECT_EQ(got.state, want.state) << what;
    EXPECT_EQ(got.live, want.live) << what;
    EXPECT_TRUE(got.block == want.block) << what << ": the arena's bytes differ";
  }
};

TEST_F(DirectForms, SumsAndDifferencesAsTheGeneralPathMakesThem) {
  const Case cases[] = {
      {{integer(2), integer(3)}},
      {{integer(uint32_t(-5)), integer(7, kElse)}},
      {{integer(40, kElse), integer(2)}},
      {{integer(40, kElse), integer(2, kElse)}},
      {{integer(1), integer(2)}, true},
      {{integer(999'999'998), integer(1)}},
      {{integer(999'999'999), integer(1)}},  // out of range: null
      {{integer(uint32_t(-999'999'999)), integer(1, kElse)}},
      {{integer(999'999'999), integer(999'999'999)}, false, false, true},  // a DOUBLE
      {{integer(0x80000000), integer(0x80000000)}},                      // damaged payloads
      {{null_of(kInteger), integer(0)}},
      {{integer(0, kElse), null_of(kInteger)}},
      {{integer(5), null_of(kInteger)}, false, false, true},  // null, not a DOUBLE of the marker
      {{integer(1, kElse), integer(2, kElse)}, false, true},  // no room: fatal error 2
      {{integer(1), integer(2)}, false, true},                // room once the operands are released
      {{currency(1234), currency(1, kElse)}},
      {{currency(999'999), currency(1)}},
      {{currency(1'0000'0000), currency(-1)}},
      {{currency(-5, kElse), currency(12, kElse)}},
      {{currency(9999'9999'9999'9999), currency(1)}},  // beyond the limit: null
      {{currency(-9999'9999'9999'9999), currency(-9999'9999'9999'9999)}},
      {{currency(1234'5678'9012), currency(8765'4321'0988)}},
      {{currency_words(9999, 20000, -3, 0x7FFF), currency_words(-1, 1, -1, 1)}},  // words out of range
      {{null_of(kCurrency), currency(5)}},
      {{currency(5), null_of(kCurrency, kElse)}},
      {{currency(7), currency(8)}, true},
      {{currency(7, kElse), currency(8, kElse)}, false, true},
      {{currency(7), integer(8)}},  // a mixed pair: the general path both ways
  };
  for (bool subtract : {false, true}) {
    const Service direct = [&](const std::vector<FarPtr>& a) {
      return subtract ? op_subtract(values_, a[0], a[1]) : op_add(values_, a[0], a[1]);
    };
    const Service general = [&](const std::vector<FarPtr>& a) { return op_sum_general(values_, a[0], a[1], subtract); };
    for (size_t k = 0; k < std::size(cases); ++k)
      expect_same(cases[k], direct, general, (subtract ? "SUB case " : "ADD case ") + std::to_string(k));
  }
}

TEST_F(DirectForms, ProductsAsTheGeneralPathMakesThem) {
  const Case cases[] = {
      {{integer(3), integer(4)}},
      {{integer(uint32_t(-7), kElse), integer(6)}},
      {{integer(31'622), integer(31'623, kElse)}},
      {{integer(40'000), integer(25'000)}},  // 10^9: a DOUBLE
      {{integer(uint32_t(-40'000)), integer(25'000)}},
      {{integer(uint32_t(-999'999'999)), integer(1)}},
      {{integer(0x80000000), integer(0x80000000)}},
      {{null_of(kInteger), integer(2)}},
      {{integer(2), null_of(kInteger, kElse)}},
      {{integer(5), integer(6)}, true},
      {{integer(5, kElse), integer(6, kElse)}, false, true},
      {{integer(5), currency(600)}},  // a mixed pair: the general path both ways
  };
  const Service direct = [&](const std::vector<FarPtr>& a) {
    return op_multiplicative(values_, MulOp::kMultiply, a[0], a[1]);
  };
  const Service general = [&](const std::vector<FarPtr>& a) {
    return op_multiplicative_general(values_, MulOp::kMultiply, a[0], a[1]);
  };
  for (size_t k = 0; k < std::size(cases); ++k) expect_same(cases[k], direct, general, "case " + std::to_string(k));
}

TEST_F(DirectForms, PiecesOfTextsAsTheGeneralPathTakesThem) {
  const std::string long_text(40, 'x');
  const Case cases[] = {
      {{text("PARIS-0042", kElse), integer(5, kElse), integer(1, kElse)}},
      {{text("PARIS-0042"), integer(5, kElse), integer(1, kElse)}},  // the piece where the text was
      {{text("PARIS-0042"), integer(4, kElse), integer(7, kElse)}},  // its tail, moved down
      {{text("PARIS-0042"), integer(3), integer(2)}},
      {{text("PARIS-0042"), integer(3), integer(2)}, true},  // the text made last: it stays
      {{text("ABC"), integer(9), integer(3)}},
      {{text("ABC"), integer(1), integer(4)}},
      {{text("ABC"), integer(0), integer(1)}},
      {{text("ABC"), integer(uint32_t(-1)), integer(1)}},
      {{text("ABC"), integer(1), integer(0)}},
      {{text("ABC"), null_of(kInteger), integer(1)}},
      {{text("ABC"), integer(1), null_of(kInteger)}},
      {{text(""), integer(1), integer(1)}},
      {{text("\xFF\xFF\xFF\x7F" "and more"), integer(2), integer(1)}},  // the null TEXT's marker
      {{text("\xFF\xFF\xFF"), integer(2), integer(1)}},                 // too short to be null
      {{text(long_text + "abcdefgh"), integer(30), integer(11)}},
      {{text(long_text + "abcdefgh"), integer(17), integer(2)}},
      {{text(std::string(3990, 'y'), kElse), integer(3990, kElse), integer(1, kElse)}},  // no room
      {{text("PARIS-0042", kElse), integer(5, kElse), integer(1, kElse)}, false, true},
      {{text("PARIS-0042"), integer(5), integer(1)}, false, true},
      {{text("PARIS-0042"), Operand{kReal, {0, 0, 0x80, 0x3F}}, integer(1)}},  // general both ways
  };
  const Service direct = [&](const std::vector<FarPtr>& a) { return fn_sget(values_, a[0], a[1], a[2]); };
  const Service general = [&](const std::vector<FarPtr>& a) { return fn_sget_general(values_, a[0], a[1], a[2]); };
  for (size_t k = 0; k < std::size(cases); ++k) expect_same(cases[k], direct, general, "case " + std::to_string(k));
}

}  // namespace
}  // namespace marlin::testing
