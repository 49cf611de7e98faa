// The compiled form of prepared conditions against the interpreter: every
// condition of a table is evaluated on every row both ways, and the results,
// ordinals, remaining-rows counters and pending ErrorCodes must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>
#include <limits>
#include <string>

#include "base/little_endian.h"
#include "conditions_fixture.h"
#include "engine/conditions/condition_program.h"
#include "values/currency.h"
#include "values/settings.h"

namespace marlin::testing {
namespace {

constexpr const char* kSchema =
    "table T\n  N INTEGER\n  NAME TEXT 8\n  PRICE CURRENCY\n  DAY DATE\n  AT TIME\n  R REAL\n  D DOUBLE\n"
    "  REMARK NOTE\n  CODE TEXT 4\n";
// Edge values around the constants below, nulls as empty fields.
constexpr const char* kRows =
    "N,NAME,PRICE,DAY,AT,R,D,REMARK,CODE\n"
    "1,bolt,$1.25,12/31/87,10:30:00,1.5,2.25,x,BOLT\n"
    "-7,,,,,,,,\n"
    "999999999,nut,\"-$1,000.00\",02/29/88,23:59:59,-0.5,-1000000.,y,nut\n"
    "500,BOLT,$500.00,01/01/88,00:00:00,500,500,,bolt\n"
    "499,b,$499.99,01/02/88,12:00:00,499.99,499.995,z,\"    \"\n"
    "501,boltz,$500.01,12/31/99,11:00:00,0.1,0.1,z,b\n"
    "0,\"ab  cd\",$0.00,01/01/01,10:00:00,0,0,z,AB\n"
    "-999999999,a,\"-$999,999,999.99\",01/01/87,09:59:59,-1000,-1e300,z,zz\n";

struct Case {
  const char* text;
  bool host;  // whether a part gets a compiled form
};

const Case kCases[] = {
    // each comparison against constants of each type the compiler writes
    {"N = 500", true}, {"N <> 500", true}, {"N >= 500", true}, {"N > 500", true},
    {"N < 500", true}, {"N <= 500", true}, {"N = 499.5", true}, {"N < 500.5", true},
    {"N >= $500.00", true}, {"N = -0-", true}, {"N <> -0-", true},
    {"PRICE < 500", true}, {"PRICE = 500", true}, {"PRICE <= 499.99", true}, {"PRICE > $500.00", true},
    {"PRICE <> $1.25", true}, {"PRICE >= -1000", true}, {"PRICE = -0-", true},
    {"R > 1", true}, {"R = 1.5", true}, {"R < 499.99", true}, {"R >= $500.00", true},
    {"D <= -1000000", true}, {"D = 499.995", true}, {"D > 0.1", true}, {"D < $0.10", true},
    {"NAME = bolt", true}, {"NAME = \"BOLT\"", true}, {"NAME = b*", true}, {"NAME = b?lt", true},
    {"NAME < m", true}, {"NAME >= nut", true}, {"NAME <> bolt", true}, {"NAME = \"ab  cd\"", true},
    {"NAME = -0-", true},
    // texts decided on the slot: case, trailing blanks, empty and blank
    // constants, wildcards in every place, the order of prefixes
    {"NAME = BoLt", true}, {"NAME <> \"bolt  \"", true}, {"NAME = \"\"", true}, {"NAME <> \"\"", true},
    {"NAME = \"   \"", true}, {"NAME > \"\"", true}, {"NAME < boltz", true}, {"NAME <= BOLT", true},
    {"NAME > \"ab \"", true}, {"NAME >= \"AB  CD\"", true}, {"NAME < -0-", true}, {"NAME = *", true},
    {"NAME = \"*lt\"", true}, {"NAME <> b*", true}, {"NAME = \"?\"", true}, {"NAME = \"*o*\"", true},
    {"NAME = \"n?t*\"", true}, {"NAME = boltzzzzz", true}, {"CODE = bolt", true}, {"CODE < b", true},
    {"CODE >= AB", true}, {"CODE <> \"\"", true},
    {"NAME CONTAINS B", true}, {"NAME NOT CONTAINS OL", true}, {"NAME CONTAINS \"o?t\"", true},
    {"NAME CONTAINS \"b c\"", true}, {"NAME CONTAINS boltzz", true}, {"REMARK CONTAINS \"?\"", true},
    {"DAY > 01/01/88", true}, {"DAY = 02/29/88", true}, {"DAY <= \"12/31/87\"", true},
    {"AT < 12:00:00", true}, {"AT = 10:30:00", true},
    // BETWEEN on each type, with bounds of other types and null bounds
    {"N BETWEEN 200000 AND 342856", true}, {"N BET -7 AND 1", true}, {"N NOT BETWEEN -7 AND 1", true},
    {"N BETWEEN 1.5 AND 500", true}, {"N BETWEEN -0- AND 5", true}, {"N BETWEEN 1 AND abc", true},
    {"PRICE BETWEEN 1 AND 500", true}, {"PRICE BETWEEN $1.25 AND 499.995", true},
    {"R BETWEEN 0.1 AND 1.5", true}, {"D NOT BETWEEN -1 AND 1", true},
    {"NAME BETWEEN a AND bolt", true}, {"NAME BETWEEN 1 AND 9", true},
    {"DAY BETWEEN 01/01/87 AND 12/31/87", true}, {"AT BETWEEN 10:00:00 AND 11:00:00", true},
    // null tests
    {"N IS NULL", true}, {"PRICE IS NOT NULL", true}, {"NAME EXISTS", true}, {"DAY FAILS", true},
    // connectives, leading NOT, groups
    {"N BETWEEN 200000 AND 342856 AND PRICE < 500", true}, {"N = 1 OR N = -7", true},
    {"N = 1 AND NAME = bolt OR N = 999999999", true}, {"NOT N = 1", true},
    {"N > 0 AND NOT NAME = nut", true}, {"N < 0 OR NOT PRICE > 1", true},
    {"(N = 1 OR N = -7) AND PRICE IS NULL", true}, {"NOT (N = 1 OR (NAME = nut AND D < 0))", true},
    {"N > 0 OR (DAY < 01/01/88)", true},
    // COUNT and LIMIT
    {"N > 0 AND COUNT > 1", true}, {"COUNT <= 2", true}, {"N > 0 AND LIMIT = 2", true},
    {"N > 0 OR LIMIT = 1", true}, {"COUNT = LAST", true}, {"N > 0 AND COUNT = \"2\"", true},
    // notes, CONTAINS, two columns of one type
    {"REMARK = x", true}, {"REMARK < y", true}, {"REMARK IS NULL", true}, {"REMARK BETWEEN a AND y", true},
    {"NAME CONTAINS o", true}, {"NAME NOT CONTAINS ol", true}, {"REMARK CON x", true},
    {"NAME CONTAINS \"\"", true}, {"NAME CON -0-", true}, {"NAME CONTAINS \"B*T\"", true},
    {"N EQA N", true}, {"N GTA N", true}, {"PRICE LEA PRICE", true}, {"NAME LTA NAME", true},
    {"REMARK NEA REMARK", true}, {"D GEA D", true}, {"NAME LTA CODE", true}, {"NAME EQA CODE", true},
    {"CODE CONTAINS \" \"", true}, {"CODE CON o", true}, {"CODE CONTAINS \"?\"", true}, {"CODE = \"    \"", true},
    {"CODE IS NULL", true},
    // IN lists of values and of a sub-selection
    {"N IN (1, 2, 500)", true}, {"N NOT IN (1 -0- 7)", true}, {"NAME IN (bolt, \"nut\", b*)", true},
    {"REMARK IN (x, z)", true}, {"PRICE IN ($1.25, 499.99, -0-)", true}, {"DAY IN (02/29/88)", true},
    {"CODE IN (\"    \", AB)", true}, {"N IN (SELECT N FROM T WHERE PRICE > 1)", true},
    {"N IN (1) OR NAME IN (nut) AND N NOT IN (2)", true}, {"REMARK IN (SELECT REMARK FROM T WHERE N = 500)", true},
    // no compiled form: the interpreter decides (and reports) everything
    {"N EQA PRICE", false}, {"NAME CONTAINS 5", false},
    {"N = .X", false}, {"N = (1 + 2)", false}, {"DAY = 12/??/87", false}, {"NAME = 5", false},
    {"N = abc", false}, {"DAY < 5", false}, {"NOCOLUMN = 1", false}, {"AT > 01/01/88", false},
};

// A fixed-seed source of random choices, and conditions put together from
// items, connectives, leading NOTs and groups nested up to `max_depth`.
struct RandomChoices {
  uint64_t seed;
  uint32_t next(uint32_t n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t((seed >> 33) % n);
  }
  std::string condition(std::span<const char* const> items, int max_depth, int depth = 0) {
    static constexpr const char* kConnectives[] = {" AND ", " OR ", " AND NOT ", " OR NOT "};
    std::string text = next(4) == 0 ? "NOT " : "";
    const uint32_t count = 1 + next(4);
    for (uint32_t k = 0; k < count; ++k) {
      if (k > 0) text += kConnectives[next(4)];
      if (depth < max_depth && next(4) == 0) text += "(" + condition(items, max_depth, depth + 1) + ")";
      else text += items[next(uint32_t(items.size()))];
    }
    return text;
  }
};

class ConditionProgramTest : public ConditionsTest {
 protected:
  void SetUp() override {
    ConditionsTest::SetUp();
    open(kSchema, {{"T", kRows}});
    table_ = table_number("T");
    info_ = db().catalog().get_table_info(table_);
    capture_rows();
    auto seg = mem_.allocate_bytes(4096);
    ASSERT_TRUE(seg);
    row_ = FarPtr{*seg, 0};
  }

  // The data part of every row of T, as the cursor hands them over.
  void capture_rows() {
    struct Capture final : RowCondition {
      AddressSpace& mem;
      std::vector<std::vector<uint8_t>>& rows;
      Capture(AddressSpace& m, std::vector<std::vector<uint8_t>>& r) : mem(m), rows(r) {}
      RowVerdict evaluate(const TableInfo&, FarPtr d, int16_t l, int32_t&) override {
        auto b = mem.bytes(d, uint32_t(l));
        rows.emplace_back(b.begin(), b.end());
        return RowVerdict::kAccepted;
      }
      int32_t remaining_rows() const override { return kNoRowLimit; }
    } capture(mem_, rows_);
    RowCursor cursor = sel().make_work_cursor();
    ASSERT_EQ(sel().open_selection(table_, &capture, {}, cursor), Opened::kRows);
    FarPtr record;
    while (sel().fetch_next(cursor, &record) != Fetch::kEnd) {
    }
    sel().close_cursor(cursor);
    ASSERT_EQ(rows_.size(), 8u);
  }

  struct Outcome {
    RowVerdict result;
    int32_t ordinal;
    int32_t remaining;
    int16_t pending;
    bool operator==(const Outcome&) const = default;
  };

  Outcome evaluate(WhereClause& clause, bool host, int16_t length, int32_t& ordinal) {
    engine->set_host_conditions(host);
    cf->set_pending_error(0);
    const RowVerdict r = engine->evaluate_condition(clause, info_, row_, length, ordinal);
    Outcome o{r, ordinal, clause.remaining, cf->pending_error()};
    cf->set_pending_error(0);
    engine->set_host_conditions(true);
    return o;
  }

  // Every row at its full length and cut short, through a host clause and an
  // interpreted one; both see the same rows in the same order.
  // Whether the clause got a compiled form.
  bool differential(const Case& c, bool replay, bool check_host = true) {
    SCOPED_TRACE(std::string(c.text) + (replay ? " (replay)" : ""));
    auto hosted = prepare(c.text, "T");
    auto interpreted = prepare(c.text, "T");
    if (!hosted || !interpreted) {
      ADD_FAILURE() << "not prepared";
      return false;
    }
    if (replay) {
      engine->request_replay(*hosted);
      engine->request_replay(*interpreted);
    }
    int32_t ord_h = 0, ord_i = 0;
    for (size_t k = 0; k < rows_.size(); ++k) {
      const auto& bytes = rows_[k];
      for (int16_t length : {int16_t(bytes.size()), int16_t(bytes.size() - 1), int16_t(6), int16_t(0)}) {
        mem_.copy_in(row_.linear(), bytes);
        Outcome h = evaluate(*hosted, true, length, ord_h);
        Outcome i = evaluate(*interpreted, false, length, ord_i);
        EXPECT_EQ(h, i) << "row " << k << " length " << length << ": host " << int(h.result) << "/" << h.pending
                        << ", interpreter " << int(i.result) << "/" << i.pending;
      }
    }
    if (check_host) EXPECT_EQ(ConditionEngine::has_compiled_form(*hosted), c.host);
    return ConditionEngine::has_compiled_form(*hosted);
  }

  int16_t table_ = -1;
  TableInfo info_;
  std::vector<std::vector<uint8_t>> rows_;
  FarPtr row_;
};

TEST_F(ConditionProgramTest, AgreesWithTheInterpreterOnEveryRow) {
  for (const Case& c : kCases) {
    differential(c, false);
    differential(c, true);
  }
}

// Conditions put together at random from items, connectives, leading NOTs
// and groups (a fixed seed): each one both ways on every row.
TEST_F(ConditionProgramTest, RandomConditionsAgree) {
  const char* items[] = {"N > 0",        "N BETWEEN -7 AND 500", "PRICE < 500",  "NAME = b*",   "DAY FAILS",
                         "R >= 0.1",     "D <> -0-",             "AT < 11:00:00", "REMARK = z", "CODE CON o",
                         "N LTA N",      "NAME IS NOT NULL",     "N = .X",        "COUNT > 2"};
  RandomChoices random{1988};
  int compiled = 0, hosted = 0;
  for (int k = 0; k < 300; ++k) {
    std::string text = random.condition(items, 2);
    if (!compile(text)) continue;
    ++compiled;
    hosted += differential(Case{text.c_str(), true}, k % 2 == 1, false);
  }
  EXPECT_GT(compiled, 150);
  EXPECT_GT(hosted, 75);
}

// The settings the comparisons read at each row: a tolerance, exact case,
// other wildcards; and currency decimals changed after the compiled form was
// built, which sends the rows to the interpreter.
TEST_F(ConditionProgramTest, AgreesUnderOtherSettings) {
  Settings& s = values->settings();
  s.set_compare_tolerance(0.5f);
  s.case_sensitive = true;
  s.multi_wildcard = '%';
  s.currency_decimals = 0;
  for (const Case& c : kCases) differential(c, false);

  auto clause = prepare("PRICE < 500", "T");
  int32_t ordinal = 0;
  mem_.copy_in(row_.linear(), rows_[0]);
  evaluate(*clause, true, int16_t(rows_[0].size()), ordinal);
  ASSERT_TRUE(ConditionEngine::has_compiled_form(*clause));
  for (int16_t decimals : {2, 4}) {
    s.currency_decimals = decimals;
    for (const auto& bytes : rows_) {
      mem_.copy_in(row_.linear(), bytes);
      auto fresh = prepare("PRICE < 500", "T");
      int32_t o1 = 0, o2 = 0;
      EXPECT_EQ(evaluate(*clause, true, int16_t(bytes.size()), o1),
                evaluate(*fresh, false, int16_t(bytes.size()), o2));
    }
  }
}

// The compiled form decides the rows it can: a condition on non-null slots is
// never handed back to the interpreter.
TEST_F(ConditionProgramTest, DecidesRowsWithoutTheInterpreter) {
  auto clause = prepare("N BETWEEN -7 AND 500 AND PRICE < 500 OR (NAME = b* AND AT < 12:00:00)", "T");
  auto program = ConditionProgram::build(*values, db().catalog(), *clause, table_);
  ASSERT_TRUE(program && program->has_row_part());
  EXPECT_FALSE(program->has_count_part());
  std::vector<uint32_t> results;
  for (size_t k : {0u, 2u, 3u, 4u}) {
    mem_.copy_in(row_.linear(), rows_[k]);
    results.push_back(program->run_row_part(program->row(row_, int16_t(rows_[k].size()), 0)));
  }
  // Row 3 fails PRICE < 500 after its AND and is rejected there, before the
  // OR (each item is tested against its own connective).
  EXPECT_EQ(results, (std::vector<uint32_t>{2, 1, 1, 2}));
  // A note, a text's part and two columns, read in place.
  auto more = prepare("REMARK = x OR NAME CONTAINS ut AND N GEA N", "T");
  auto notes = ConditionProgram::build(*values, db().catalog(), *more, table_);
  ASSERT_TRUE(notes);
  std::vector<uint32_t> found;
  for (size_t k : {0u, 2u, 4u}) {
    mem_.copy_in(row_.linear(), rows_[k]);
    found.push_back(notes->run_row_part(notes->row(row_, int16_t(rows_[k].size()), 0)));
  }
  EXPECT_EQ(found, (std::vector<uint32_t>{2, 2, 1}));
  // A null N and a row too short for PRICE: the interpreter's.
  mem_.copy_in(row_.linear(), rows_[1]);
  EXPECT_EQ(program->run_row_part(program->row(row_, int16_t(rows_[1].size()), 0)), kPartUndecided);
  mem_.copy_in(row_.linear(), rows_[0]);
  EXPECT_EQ(program->run_row_part(program->row(row_, 6, 0)), kPartUndecided);
}

// Where the interpreted run could not take its temporaries, the row goes to
// the interpreter, whose fatal error it is.
TEST_F(ConditionProgramTest, FullArenaStaysTheInterpretersError) {
  auto clause = prepare("N > 0", "T");
  int32_t ordinal = 0;
  mem_.copy_in(row_.linear(), rows_[0]);
  EXPECT_EQ(evaluate(*clause, true, int16_t(rows_[0].size()), ordinal).result, RowVerdict::kAccepted);
  ScratchArena& arena = values->arena();
  const ArenaState before = arena.state();
  while (arena.count() + 1 < ScratchArena::kMaxLive) arena.reserve(kInteger, 4);
  EXPECT_EQ(engine->evaluate_condition(*clause, info_, row_, int16_t(rows_[0].size()), ordinal), RowVerdict::kAccepted);
  arena.reserve(kInteger, 4);
  EXPECT_THROW(engine->evaluate_condition(*clause, info_, row_, int16_t(rows_[0].size()), ordinal), FatalError);
  arena.restore(before);
}

// The direct paths against the interpreter over edge values written
// straight into the slots: CURRENCY, INTEGER, REAL and DOUBLE columns against
// INTEGER, DOUBLE and CURRENCY constants, under several currency decimals
// and tolerances.
TEST_F(ConditionProgramTest, NumericEdgeValuesAgree) {
  auto slot_of = [&](const char* name) {
    ColumnLookup c = db().catalog().find_column(std::string_view(name), table_);
    return uint16_t(2 * db().catalog().columns[size_t(c.column)].position - 2);
  };
  const uint16_t n_at = slot_of("N"), price_at = slot_of("PRICE"), r_at = slot_of("R"), d_at = slot_of("D");
  const int64_t scaled[] = {0,       1,        -1,       49999,    50000,         50001,
                            -50000,  500,      5000000,  4999949,  4999950,       4999951,
                            49999500, 9999999999999999, -9999999999999999, 123456789012345,
                            (int64_t(1) << 53) - 1, int64_t(1) << 53, -(int64_t(1) << 53) + 1, 9007199254740993};
  // Words of mixed signs and beyond 9999, which no conversion writes.
  const std::array<int16_t, 4> odd_words[] = {{-1, 1, 0, 0}, {9999, -9999, 1, 0}, {20000, 0, 0, 0},
                                              {0, 0, 0, 32767}, {-32768, -32768, -32768, -32768}};
  const int32_t ints[] = {0, 1, -1, 500, 499, 501, 999999999, -999999999};
  const double doubles[] = {0.0, 499.995, 500.0, 500.0000001, -0.0, 1e300, -1e-300, 0.1, 5.0};
  const char* conditions[] = {"PRICE < 500",   "PRICE = 500",  "PRICE >= 499.995", "PRICE <> $5.00",
                              "PRICE <= 0.1",  "N > 499.995",  "N = $5.00",        "N < 500",
                              "R = 500",       "R < 0.1",      "D = 5",            "D >= $500.00",
                              "D < 499.995",   "PRICE BETWEEN 499.995 AND $500.01", "PRICE < 499.995", "PRICE > -0.005",
                              "N >= 1e300", "N < -0.5", "PRICE = 0.0001"};
  Settings& s = values->settings();
  std::vector<uint8_t> row = rows_[0];
  for (int decimals : {0, 2, 4}) {
    for (float tolerance : {0.0f, 0.01f}) {
      s.currency_decimals = int16_t(decimals);
      s.set_compare_tolerance(tolerance);
      for (const char* text : conditions) {
        SCOPED_TRACE(text);
        auto hosted = prepare(text, "T");
        auto interpreted = prepare(text, "T");
        int32_t oh = 0, oi = 0;
        auto agree = [&] {
          mem_.copy_in(row_.linear(), row);
          Outcome h = evaluate(*hosted, true, int16_t(row.size()), oh);
          Outcome i = evaluate(*interpreted, false, int16_t(row.size()), oi);
          EXPECT_EQ(h, i) << "decimals " << decimals << " tolerance " << tolerance;
        };
        for (size_t k = 0; k < std::size(scaled); ++k) {
          write_currency(std::span<uint8_t>(row).subspan(price_at, 8), *currency_from_scaled(scaled[k]));
          put_le32(&row[n_at], uint32_t(ints[k % std::size(ints)]));
          put_le_float(&row[r_at], float(doubles[k % std::size(doubles)]));
          put_le_double(&row[d_at], doubles[k % std::size(doubles)]);
          agree();
        }
        for (const auto& words : odd_words) {
          for (size_t w = 0; w < 4; ++w) put_le16(&row[price_at + 2 * w], uint16_t(words[w]));
          agree();
        }
        for (double d : doubles) {
          put_le_double(&row[d_at], d);
          put_le_float(&row[r_at], float(d));
          agree();
        }
        EXPECT_TRUE(ConditionEngine::has_compiled_form(*hosted));
      }
    }
  }
}

// Where the interpreted run would meet the limits of the run (the operand
// stack, the arena's bytes), the compiled form must not decide instead: each
// row is run once through the compiled form and once through the interpreter,
// and both must end the same way, by the fatal error too.
TEST_F(ConditionProgramTest, LimitsOfTheRunStayTheInterpretersErrors) {
  auto both_ways = [&](WhereClause& clause, int16_t length) {
    std::array<std::string, 2> outcomes;
    for (bool host : {true, false}) {
      engine->set_host_conditions(host);
      int32_t ordinal = 0;
      try {
        outcomes[host ? 0 : 1] = std::to_string(int(engine->evaluate_condition(clause, info_, row_, length, ordinal)));
      } catch (const FatalError& e) {
        outcomes[host ? 0 : 1] = "fatal " + std::to_string(e.number);
      }
    }
    engine->set_host_conditions(true);
    EXPECT_EQ(outcomes[0], outcomes[1]);
  };

  // An operand stack with room for one entry: "N > 0" pushes two.
  {
    auto clause = prepare("N > 0", "T");
    mem_.copy_in(row_.linear(), rows_[0]);
    const int16_t length = int16_t(rows_[0].size());
    int32_t ordinal = 0;
    ASSERT_EQ(engine->evaluate_condition(*clause, info_, row_, length, ordinal), RowVerdict::kAccepted);
    ASSERT_TRUE(ConditionEngine::has_compiled_form(*clause));
    uint32_t pushed = 0;
    while (in->stack_room() > 1) {
      in->push(0u);
      ++pushed;
    }
    both_ways(*clause, length);
    while (pushed-- > 0) in->pop();
  }

  // A note that spans the whole row of an odd length: its temporary takes
  // the length word, the characters and a pad byte. With the arena filled
  // to just below that, the interpreter's reading of the note is the one
  // temporary too many.
  {
    ColumnLookup remark = db().catalog().find_column(std::string_view("REMARK"), table_);
    const uint16_t at = uint16_t(2 * db().catalog().columns[size_t(remark.column)].position - 2);
    std::vector<uint8_t> row(rows_[0].begin(), rows_[0].end());
    row.resize(at + 4u + 1u, 'x');
    if (row.size() % 2 == 0) row.push_back('x');
    put_le16(&row[at], 1);  // the note starts at the row's first byte
    put_le16(&row[at + 2], uint16_t(row.size()));
    mem_.copy_in(row_.linear(), row);
    const int16_t length = int16_t(row.size());
    auto clause = prepare("REMARK IS NULL", "T");
    int32_t ordinal = 0;
    ASSERT_EQ(engine->evaluate_condition(*clause, info_, row_, length, ordinal), RowVerdict::kRejected);
    ASSERT_TRUE(ConditionEngine::has_compiled_form(*clause));
    ScratchArena& arena = values->arena();
    const ArenaState before = arena.state();
    const uint32_t needed = 2 + ((2 + uint32_t(row.size()) + 1) & ~1u);
    arena.reserve(kText, arena.size() - needed - arena.used_bytes() - 2);
    ASSERT_EQ(arena.used_bytes() + needed, arena.size());
    both_ways(*clause, length);
    arena.restore(before);
  }
}

// A constant that the code addresses outside its own block (a damaged
// block) lies in memory that others own and may change between two rows:
// each row must see what lies there at that row, as the interpreter does.
TEST_F(ConditionProgramTest, ConstantsOutsideTheBlockAreReadAtEachRow) {
  auto clause = prepare("N = 3", "T");
  ASSERT_TRUE(clause);
  // 101 name, 234, 156, 255, then the constant's 101 and its offset.
  const FarPtr push_constant = clause->code.plus(cond::kRowPart + 6);
  ASSERT_EQ(mem_.read8(push_constant), condop::kSegmentConstant);
  ASSERT_EQ(mem_.read8(push_constant.plus(3)), condop::kEqual);
  auto other = mem_.allocate_bytes(64);
  ASSERT_TRUE(other);
  const uint32_t distance = (uint32_t(*other) - clause->code.seg) * 16u;
  ASSERT_LT(distance, 0xFF00u);
  const FarPtr constant{clause->code.seg, uint16_t(distance + 2)};
  mem_.write16(constant.plus(-2), kInteger);
  mem_.write32(constant, 3);
  mem_.write16(push_constant.plus(1), constant.off);

  mem_.copy_in(row_.linear(), rows_[0]);  // N = 1
  const int16_t length = int16_t(rows_[0].size());
  int32_t ordinal = 0;
  EXPECT_EQ(engine->evaluate_condition(*clause, info_, row_, length, ordinal), RowVerdict::kRejected);
  mem_.write32(constant, 1);
  for (bool host : {true, false}) {
    engine->set_host_conditions(host);
    EXPECT_EQ(engine->evaluate_condition(*clause, info_, row_, length, ordinal), RowVerdict::kAccepted)
        << (host ? "host" : "interpreter");
  }
  engine->set_host_conditions(true);
  mem_.free(*other);
}

// Random conditions over every kind of item against random rows: slots
// written with nulls, the ends of each type's range, NaNs and infinities,
// texts with blanks, wildcards and other cases, notes inside and outside the
// row, rows cut short; under random settings, some of them changed between
// rows. Every row both ways. MARLIN_HOST_CONDITION_ROUNDS runs more rounds
// (a local property run); the default keeps the test fast.
TEST_F(ConditionProgramTest, RandomRowsAndSettingsAgree) {
  const char* items[] = {
      "N > 0", "N = -999999999", "N <= 999999999", "N = 499.5", "N < $5.00", "N >= 1e10", "N BETWEEN -0- AND 5",
      "N IN (1, -7, -0-)", "N NOT IN (500)", "N IS NULL", "N <> -0-", "N = 2147483647", "N > -2147483648",
      "PRICE < 500", "PRICE = $1.25", "PRICE BETWEEN -1 AND $1.25", "PRICE > 0.1", "PRICE IN ($1.25, 0)",
      "PRICE <= -0.005", "PRICE = 1e15", "R = 0.1", "R > -0.5", "R BETWEEN 0 AND 1", "R <> 1.5", "R < $0.10",
      "D = 0.1", "D < -1e300", "D >= 1e308", "D BETWEEN -1 AND 1", "D = 499.995", "D > 9007199254740993",
      "NAME = bolt", "NAME = B*", "NAME = b?lt", "NAME < \"ab \"", "NAME CONTAINS ol", "NAME NOT CONTAINS \"*\"",
      "NAME IN (bolt, nut, \"b \")", "NAME BETWEEN a AND m", "NAME = \"\"", "NAME = \"bolt  \"", "NAME >= BOLT",
      "NAME = %", "NAME = b_lt", "NAME CON \"%\"", "NAME > b", "NAME <= \"BOLT \"", "NAME <> \"\"",
      "CODE = BOLT", "CODE >= b", "NAME CONTAINS \"O?\"", "NAME = \"*o*\"", "NAME CONTAINS L", "NAME < \"\xe9\"",
      "NAME = \"%t\"", "CODE CONTAINS \"_\"", "DAY > 01/01/88", "DAY BETWEEN 01/01/87 AND 12/31/88",
      "DAY = -0-", "DAY IN (02/29/88, -0-)", "DAY <= 12/31/99", "AT < 12:00:00", "AT BETWEEN 10 AND 11",
      "AT >= 10:30", "AT = 0", "REMARK = x", "REMARK CONTAINS z", "REMARK EXISTS", "REMARK > y",
      "REMARK IN (x, z)", "REMARK = \"X \"", "REMARK BETWEEN \"\" AND y", "CODE = \"    \"", "CODE LTA NAME",
      "NAME EQA CODE", "N GEA N", "PRICE NEA PRICE", "D LTA D", "R EQA R", "DAY GTA DAY", "REMARK LEA REMARK",
      "NAME NEA REMARK", "N EQA PRICE", "CODE IS NULL", "CODE CONTAINS \" \"", "COUNT > 2", "COUNT = 1",
      "COUNT <= 4", "COUNT <> 3", "N = .X", "NAME = (\"bo\" & \"lt\")", "D = 1e309", "N < 1e309",
      "PRICE > -1e309", "R = 1e39", "R < -1e-46", "D BETWEEN -1e309 AND 1e309", "COUNT = \"2\"",
      "N IN (SELECT N FROM T WHERE PRICE > 1)", "REMARK IN (SELECT REMARK FROM T)", "DAY BETWEEN 5 AND 01/01/90",
      "AT > 25:00:00", "N BETWEEN 1.5 AND $500.00", "NAME BETWEEN 01/01/88 AND b"};
  const char* tails[] = {"", " AND LIMIT = 3", " OR LIMIT = 2", " AND COUNT = LAST"};
  RandomChoices random{0x5eed1988};
  auto next = [&](uint32_t n) { return random.next(n); };

  struct Slot {
    uint16_t at, type, size;
  };
  std::vector<Slot> slots;
  for (int k = 0; k < info_.column_count; ++k) {
    const ColumnDescriptor& d = db().catalog().columns[size_t(db().catalog().table_column(table_, k))];
    const uint16_t type = uint16_t(d.type < 0 ? -d.type : d.type);
    slots.push_back({uint16_t(2 * d.position - 2), type,
                     type == kText ? uint16_t(d.length) : type == kNote ? uint16_t(4) : fixed_payload_size(type)});
  }
  const uint32_t fours[] = {kNullMarker, 0,           1,           0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFEu, 999999999,
                            500,         2154931,     0x7FC00000u, 0x7F800000u, 0xFF800000u, 0x00000001u, 0x3DCCCCCDu};
  const double doubles[] = {0.0, -0.0, 0.1, 499.995, 500.0, 1e308, -1e300, 9007199254740993.0,
                            std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::denorm_min()};
  const int64_t scaled[] = {0, 1, -1, 125, 50000, 49999, -500, 99999999999, (int64_t(1) << 53) - 1, int64_t(1) << 53,
                            9999999999999999, -9999999999999999};
  const char* texts[] = {"bolt", "BOLT", "b", "boltz", "ab  cd", "    ", "b lt", "*", "%x", "bo?t", "b_lt", "nut ",
                         "x", "X", "z", "\xff\xff\xff\x7f", "\xe9t\xe9", "BOLT    x", "b%lt"};
  auto mutate = [&](std::vector<uint8_t>& row) {
    const Slot& s = slots[next(uint32_t(slots.size()))];
    if (s.at + s.size > row.size()) return;
    uint8_t* p = &row[s.at];
    switch (s.type) {
      case kInteger: case kDate: case kTime: case kReal:
        put_le32(p, next(3) == 0 ? uint32_t(next(0x7FFFFFFF)) * 2u + next(2) : fours[next(std::size(fours))]);
        break;
      case kCurrency:
        if (next(4) == 0) {
          for (int w = 0; w < 4; ++w) put_le16(p + 2 * w, uint16_t(next(0x10000)));
        } else {
          write_currency(std::span<uint8_t>(p, 8), *currency_from_scaled(scaled[next(std::size(scaled))]));
        }
        if (next(6) == 0) put_le32(p, kNullMarker);
        break;
      case kDouble:
        put_le_double(p, doubles[next(std::size(doubles))]);
        if (next(6) == 0) put_le32(p, kNullMarker);
        break;
      case kText: {
        const char* t = texts[next(std::size(texts))];
        std::fill(p, p + s.size, uint8_t(' '));
        std::memcpy(p, t, std::min<size_t>(std::strlen(t), s.size));
        break;
      }
      case kNote: {
        // A note somewhere in the row, possibly running past its end.
        const uint16_t at = uint16_t(next(uint32_t(row.size()) / 2 + 2));
        put_le16(p, next(5) == 0 ? 0 : uint16_t(at + 1));
        put_le16(p + 2, uint16_t(next(12)));
        break;
      }
      default: break;
    }
  };

  const char* env = std::getenv("MARLIN_HOST_CONDITION_ROUNDS");
  const int rounds = env ? std::atoi(env) : 60;
  Settings& settings = values->settings();
  const Settings saved = settings;
  int compared = 0, hosted = 0;
  for (int round = 0; round < rounds; ++round) {
    settings.case_sensitive = next(2) == 0;
    settings.multi_wildcard = next(3) == 0 ? '%' : '*';
    settings.single_wildcard = next(3) == 0 ? '_' : '?';
    const float tolerances[] = {0.0f, 0.0f, 0.01f, 0.5f};
    settings.set_compare_tolerance(tolerances[next(4)]);
    const int16_t decimals[] = {2, 2, 0, 4};
    settings.currency_decimals = decimals[next(4)];
    std::string text = random.condition(items, 3) + tails[next(std::size(tails))];
    SCOPED_TRACE(text);
    std::unique_ptr<WhereClause> hosted_clause, interpreted_clause;
    auto block = compile_condition_block(text_bytes(text), forms());
    if (!block) continue;
    try {
      hosted_clause = engine->prepare_clause(le16(block->data()), std::span<const uint8_t>(*block).subspan(2), table_);
      interpreted_clause =
          engine->prepare_clause(le16(block->data()), std::span<const uint8_t>(*block).subspan(2), table_);
    } catch (const FatalError&) {
      continue;  // more IN lists than a clause holds
    }
    if (!hosted_clause || !interpreted_clause) continue;
    if (next(2) == 0) {
      engine->request_replay(*hosted_clause);
      engine->request_replay(*interpreted_clause);
    }
    int32_t ord_h = 0, ord_i = 0;
    for (int r = 0; r < 24; ++r) {
      std::vector<uint8_t> row = rows_[next(uint32_t(rows_.size()))];
      for (uint32_t m = next(6); m > 0; --m) mutate(row);
      int16_t length = int16_t(row.size());
      if (next(4) == 0) length = int16_t(next(uint32_t(row.size()) + 1));
      if (next(8) == 0) {
        // Read at each row: the compiled form follows.
        settings.case_sensitive = !settings.case_sensitive;
        settings.set_compare_tolerance(settings.tolerance_is_zero ? 0.01f : 0.0f);
      }
      mem_.copy_in(row_.linear(), row);
      Outcome h = evaluate(*hosted_clause, true, length, ord_h);
      mem_.copy_in(row_.linear(), row);
      Outcome i = evaluate(*interpreted_clause, false, length, ord_i);
      ++compared;
      if (!(h == i)) {
        ADD_FAILURE() << "round " << round << " row " << r << " length " << length << ": host " << int(h.result) << "/"
                      << h.ordinal << "/" << h.remaining << "/" << h.pending << ", interpreter " << int(i.result) << "/"
                      << i.ordinal << "/" << i.remaining << "/" << i.pending;
        break;
      }
    }
    hosted += ConditionEngine::has_compiled_form(*hosted_clause);
  }
  settings = saved;
  RecordProperty("compared", compared);
  RecordProperty("hosted", hosted);
  if (!env) {
    EXPECT_GT(compared, 600);
    EXPECT_GT(hosted, 15);
  }
}

// Damaged code: the conditions of the table above with a few bytes of
// their code or constants replaced by instructions of conditions (jumps
// left out, so that no run loops) or by any byte. Whatever the compiled form
// makes of such code must be what the interpreter does with it, errors of
// every kind included. Damaged code may read beyond its block, so each row
// runs both ways through one clause (its counter put back in between), in
// one and the same memory. MARLIN_HOST_CONDITION_ROUNDS runs more rounds.
TEST_F(ConditionProgramTest, DamagedCodeAgrees) {
  const uint8_t vocabulary[] = {76,  88,  89,  100, 101, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118,
                                119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 156, 164,
                                165, 173, 174, 189, 211, 213, 234, 238, 239, 240, 241, 242, 243, 255, 0,   1,
                                2,   3,   4,   5,   6,   7,   8,   9,   16,  32};
  const uint8_t jumps[] = {90, 94, 95, 106, 254};
  RandomChoices random{0xdeadc0de1988};
  auto next = [&](uint32_t n) { return random.next(n); };
  auto run = [&](WhereClause& clause, bool host, int16_t length, int32_t& ordinal) {
    engine->set_host_conditions(host);
    cf->set_pending_error(0);
    std::string out;
    try {
      const RowVerdict r = engine->evaluate_condition(clause, info_, row_, length, ordinal);
      out = std::to_string(int(r)) + "/" + std::to_string(ordinal) + "/" + std::to_string(clause.remaining) + "/" +
            std::to_string(cf->pending_error());
    } catch (const FatalError& e) {
      out = "fatal " + std::to_string(e.number);
    } catch (const std::exception& e) {
      out = std::string("exception ") + e.what();
    }
    cf->set_pending_error(0);
    engine->set_host_conditions(true);
    return out;
  };
  const char* env = std::getenv("MARLIN_HOST_CONDITION_ROUNDS");
  const int rounds = env ? std::atoi(env) : 300;
  const ArenaState arena = values->arena().state();
  for (int round = 0; round < rounds; ++round) {
    const Case& c = kCases[next(std::size(kCases))];
    if (!c.host) continue;
    auto clause = prepare(c.text, "T");
    ASSERT_TRUE(clause);
    const uint16_t length_word = mem_.read16(clause->code);
    std::string damage;
    for (uint32_t k = 1 + next(3); k > 0; --k) {
      const uint16_t at = uint16_t(cond::kRowPart + next(uint32_t(length_word) + 2 - cond::kRowPart));
      uint8_t b = next(3) == 0 ? uint8_t(next(256)) : vocabulary[next(std::size(vocabulary))];
      if (std::find(std::begin(jumps), std::end(jumps), b) != std::end(jumps)) b = 255;
      mem_.write8(clause->code.plus(at), b);
      damage += " " + std::to_string(at) + "=" + std::to_string(b);
    }
    SCOPED_TRACE(std::string(c.text) + ", damaged:" + damage);
    int32_t ord_h = 0, ord_i = 0;
    for (size_t k = 0; k < rows_.size(); ++k) {
      const auto& bytes = rows_[k];
      bool differ = false;
      for (int16_t length : {int16_t(bytes.size()), int16_t(9)}) {
        const int32_t remaining = clause->remaining;
        mem_.copy_in(row_.linear(), bytes);
        const std::string h = run(*clause, true, length, ord_h);
        clause->remaining = remaining;
        mem_.copy_in(row_.linear(), bytes);
        const std::string i = run(*clause, false, length, ord_i);
        values->arena().restore(arena);
        if (h != i) {
          ADD_FAILURE() << "row " << k << " length " << length << ": host " << h << ", interpreter " << i;
          differ = true;
          break;
        }
      }
      if (differ) break;
    }
  }
}

// A sub-selection over notes gathers an empty note (a row without one) as
// a value of no bytes; as the area's last value it ends exactly at the
// area's end, where neither way may read.
TEST_F(ConditionProgramTest, AnEmptyValueAtTheEndOfTheInArea) {
  for (bool host : {true, false}) {
    auto clause = prepare("REMARK IN (SELECT REMARK FROM T WHERE N = 500) OR REMARK NOT IN (x)", "T");
    ASSERT_TRUE(clause);
    InValueLists& lists = clause->in_values;
    ASSERT_EQ(lists.lists.size(), 2u);
    // The first list's values are moved behind the second's, and an empty
    // note is added as its last value.
    InValueList& gathered = lists.lists[0];
    std::vector<uint8_t> moved(lists.area.begin() + gathered.first, lists.area.begin() + lists.lists[1].first);
    lists.area.erase(lists.area.begin() + gathered.first, lists.area.begin() + lists.lists[1].first);
    lists.lists[1].first = gathered.first;
    gathered.first = uint32_t(lists.area.size());
    lists.area.insert(lists.area.end(), moved.begin(), moved.end());
    lists.area.insert(lists.area.end(), {0, 0});
    ++gathered.count;
    engine->set_host_conditions(host);
    std::vector<RowVerdict> results;
    for (const auto& bytes : rows_) {
      mem_.copy_in(row_.linear(), bytes);
      int32_t ordinal = 0;
      results.push_back(engine->evaluate_condition(*clause, info_, row_, int16_t(bytes.size()), ordinal));
    }
    engine->set_host_conditions(true);
    // Every row has a note or a null; only "x" fails both lists.
    constexpr RowVerdict no = RowVerdict::kRejected, yes = RowVerdict::kAccepted;
    EXPECT_EQ(results, (std::vector<RowVerdict>{no, yes, yes, yes, yes, yes, yes, yes}))
        << (host ? "host" : "interpreter");
  }
}

// Text constants are converted once, through the forms of the settings;
// where those forms are no longer the same at a row (another null text or
// number form, say), the row is the interpreter's, which converts again. Both
// clauses are compiled under the first settings: the same code.
TEST_F(ConditionProgramTest, OtherFormsSendRowsToTheInterpreter) {
  Settings& s = values->settings();
  const Settings saved = s;
  struct Change {
    const char* condition;
    size_t row;
    std::function<void(Settings&)> change;
  };
  const Change changes[] = {
      {"NAME = bolt", 0, [](Settings& t) { t.null_text = "bolt"; }},
      {"N BETWEEN \"1.5\" AND 500", 3, [](Settings& t) { t.decimal_char = ','; }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.condition);
    auto hosted = prepare(c.condition, "T");
    auto interpreted = prepare(c.condition, "T");
    const std::vector<uint8_t>& bytes = rows_[c.row];
    const int16_t length = int16_t(bytes.size());
    mem_.copy_in(row_.linear(), bytes);
    int32_t oh = 0, oi = 0;
    EXPECT_EQ(evaluate(*hosted, true, length, oh), evaluate(*interpreted, false, length, oi));
    ASSERT_TRUE(ConditionEngine::has_compiled_form(*hosted));
    c.change(s);
    EXPECT_EQ(evaluate(*hosted, true, length, oh), evaluate(*interpreted, false, length, oi));
    s = saved;
  }
}

// A text constant converted into a text column's type reads only the null
// text, and only when it is short enough to be one: other forms changed
// leave such a compiled form in force. Other conversions read every form.
TEST_F(ConditionProgramTest, TextConstantsHoldUnderOtherForms) {
  Settings& s = values->settings();
  const Settings saved = s;
  struct Expectation {
    const char* condition;
    bool after_null_text, after_date_format;
  };
  const Expectation expected[] = {
      {"NAME = boltz", true, true},
      {"NAME = bolt", false, true},
      {"NAME CONTAINS ol", false, true},
      {"N BETWEEN \"1.5\" AND 500", false, false},
      {"N = 5", true, true},
  };
  for (const Expectation& e : expected) {
    SCOPED_TRACE(e.condition);
    auto clause = prepare(e.condition, "T");
    auto program = ConditionProgram::build(*values, db().catalog(), *clause, table_);
    ASSERT_TRUE(program);
    s.null_text = "x";
    EXPECT_EQ(program->forms_hold(s), e.after_null_text);
    s = saved;
    s.date_format = "DD.MM.YY";
    EXPECT_EQ(program->forms_hold(s), e.after_date_format);
    s = saved;
  }
}

}  // namespace
}  // namespace marlin::testing
