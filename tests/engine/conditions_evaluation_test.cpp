/*
 * Runs condition texts over a six-row table and checks which rows come back, identified by the
 * first INTEGER column. A text given to select is compiled to a block, prepared into a clause and
 * run through a cursor; {-999} stands for a failed preparation. Other tests call
 * evaluate_condition, evaluate_on_row or interpret directly on bytes they place at a fixed
 * address, to see counters, error parameters and result types that a row list hides. A clause
 * carries state from row to row, such as its remaining count and replay mode, so the tests prepare
 * a new one for each selection.
 */
#include <gtest/gtest.h>

#include "base/little_endian.h"
#include "conditions_fixture.h"

namespace marlin::testing {
namespace {

// N must stay the first INTEGER column of ITEMS, since select reports that column. N runs from 1
// to 6 without repeats, so a result list names exact rows.
constexpr const char* kSchema =
    "table ITEMS\n"
    "  N INTEGER\n"
    "  NAME TEXT 8\n"
    "  PRICE DOUBLE\n"
    "  M INTEGER\n"
    "  D DATE\n"
    "table OTHER\n"
    "  K INTEGER\n"
    "  LABEL TEXT 6\n"
    "table EMPTY\n"
    "  K INTEGER\n";

// The empty fields load as nulls: M in row 3, D in row 4 and PRICE in row 6. The repeated values
// (bob in rows 2 and 5, 1.1 in rows 1 and 3) let an equality match more than one row.
const char* kItems =
    "N,NAME,PRICE,M,D\n"
    "1,ann,1.1,5,01/02/88\n"
    "2,bob,2.5,2,03/04/88\n"
    "3,carol,1.1,,05/06/88\n"
    "4,dave,9.75,7,\n"
    "5,bob,0.5,5,07/08/88\n"
    "6,eve,,1,09/10/88\n";

// K shares 2 and 4 with ITEMS.N, while 9 matches no item; a sub-selection can therefore return a
// value that selects nothing.
const char* kOther = "K,LABEL\n2,two\n4,four\n9,nine\n";

class ConditionEvaluationTest : public ConditionsTest {
 protected:
  void SetUp() override {
    // The base must run first: open() needs the database object it sets up. EMPTY is given no
    // rows, which the sub-selection over an empty table relies on.
    ConditionsTest::SetUp();
    open(kSchema, {{"ITEMS", kItems}, {"OTHER", kOther}});
  }
};

using Rows = std::vector<int32_t>;

// Nulls satisfy neither a comparison nor its opposite range: PRICE > 2 leaves out row 6, and N LTA
// M leaves out row 3, where M is null. Text compares without regard to case, so "BOB" finds bob.
TEST_F(ConditionEvaluationTest, OperatorsAgainstRows) {
  struct Case {
    const char* text;
    Rows rows;
  };
  // LIMIT and COUNT work on qualifying rows, not on positions in the table. N > 2 AND COUNT = 2
  // sees rows 3, 4, 5 and 6 qualify and keeps the second, row 4. LIMIT adds no truth of its own:
  // in N > 1 OR LIMIT = 2, row 1 still fails, and rows 2 and 3 use up the count. NAME = bob AND
  // COUNT = LAST is empty because the last row is eve.
  const Case cases[] = {
      {"N = 3", {3}},
      {"N <> 3", {1, 2, 4, 5, 6}},
      {"N > 4", {5, 6}},
      {"N GE 5", {5, 6}},
      {"N < 2", {1}},
      {"N <= 2", {1, 2}},
      {"NAME = bob", {2, 5}},
      {"NAME = \"BOB\"", {2, 5}},
      {"NAME CON o", {2, 3, 5}},
      {"NAME NOT CONTAINS o", {1, 4, 6}},
      {"N BET 2 AND 4", {2, 3, 4}},
      {"N NOT BETWEEN 2 AND 4", {1, 5, 6}},
      {"M IS NULL", {3}},
      {"M FAILS", {3}},
      {"M IS NOT NULL", {1, 2, 4, 5, 6}},
      {"D EXISTS", {1, 2, 3, 5, 6}},
      {"N EQA M", {2, 5}},
      {"N LTA M", {1, 4}},
      {"N GTA M", {6}},
      {"PRICE = 1.1", {1, 3}},
      {"PRICE > 2", {2, 4}},
      {"D > 04/01/88", {3, 5, 6}},
      {"N = (1 + 2 * 2)", {5}},
      {"N = (ABS(-2))", {2}},
      {"N IN (1, 3, 5)", {1, 3, 5}},
      {"N NOT IN (1 3 5)", {2, 4, 6}},
      {"NAME IN (bob, \"eve\")", {2, 5, 6}},
      {"M IN (-0-, 7)", {3, 4}},
      {"N IN (SELECT K FROM OTHER)", {2, 4}},
      {"N IN (SELECT K FROM OTHER WHERE K > 2)", {4}},
      {"N IN (SELECT K FROM OTHER WHERE LABEL = two OR K = 9)", {2}},
      {"N IN (SELECT K FROM EMPTY)", {}},
      {"N = 1 OR N = 2", {1, 2}},
      {"NOT N = 1", {2, 3, 4, 5, 6}},
      {"N > 1 AND NOT NAME = bob", {3, 4, 6}},
      {"N = 1 OR NOT M EXISTS", {1, 3}},
      {"(N = 1 OR N = 6) AND M EXISTS", {1, 6}},
      {"N > 4 OR (N = 1 AND NAME = ann)", {1, 5, 6}},
      // Each item against its own connective, in order: row 1 fails M = 9 at
      // once, though its NAME is ann.
      {"N = 1 AND M = 9 OR NAME = ann", {}},
      {"LIMIT = 2", {1, 2}},
      {"N > 1 AND LIMIT = 2", {2, 3}},
      // The first qualifying row alone uses up the counter.
      {"N > 1 AND LIMIT = 1", {2}},
      {"N > 1 OR LIMIT = 2", {2, 3}},
      {"COUNT = 1", {1}},
      {"COUNT <= 2", {1, 2}},
      {"N > 2 AND COUNT = 2", {4}},
      {"N > 2 AND COUNT > 2", {5, 6}},
      // COUNT = LAST tests the table's last live row alone.
      {"N > 2 AND COUNT = LAST", {6}},
      {"NAME = bob AND COUNT = LAST", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(select(c.text, "ITEMS"), c.rows) << c.text;
}

TEST_F(ConditionEvaluationTest, VariablesInConditions) {
  // V is an integer and WHO a text, so the cases cover both kinds of value, in comparisons and in
  // IN lists. LIM shows that a row limit may come from a variable too: 3 gives rows 1 to 3.
  vars->assign("V", values->new_integer(4));
  vars->assign("LIM", values->new_integer(3));
  vars->assign("WHO", values->new_text("carol"));
  EXPECT_EQ(select("N = .V", "ITEMS"), (Rows{4}));
  EXPECT_EQ(select("NAME = &WHO", "ITEMS"), (Rows{3}));
  EXPECT_EQ(select("LIMIT = .LIM", "ITEMS"), (Rows{1, 2, 3}));
  EXPECT_EQ(select("N IN (.V, 1)", "ITEMS"), (Rows{1, 4}));
  EXPECT_EQ(select("NAME IN (&WHO)", "ITEMS"), (Rows{3}));
}

// These errors surface before a row is read: the preparation converts the IN values, runs the
// sub-selection and fetches the limit, and returns no clause if one of them fails. UNSET is never
// assigned.
TEST_F(ConditionEvaluationTest, PreparationFailures) {
  EXPECT_EQ(select("N IN (1, abc)", "ITEMS"), (Rows{-999})) << "a value that does not convert";
  EXPECT_EQ(select("N IN (SELECT K FROM NOWHERE)", "ITEMS"), (Rows{-999}));
  EXPECT_EQ(select("N IN (SELECT NOPE FROM OTHER)", "ITEMS"), (Rows{-999}));
  EXPECT_EQ(select("LIMIT = .UNSET", "ITEMS"), (Rows{-999}));
}

// Unlike a bad IN list, an unknown column in a comparison passes preparation and fails on the
// first row evaluated. The verdict is kFailed rather than a plain rejection, and the row ordinal
// does not move.
TEST_F(ConditionEvaluationTest, ColumnNotFoundEndsTheSelection) {
  auto clause = prepare("ZZZ = 1", "ITEMS");
  ASSERT_TRUE(clause);
  TableInfo t = db().catalog().get_table_info(table_number("ITEMS"));
  // The row only has to exist in memory; its zero bytes do not matter, since the name lookup fails
  // before a value can be compared.
  std::vector<uint8_t> row(64, 0);
  FarPtr at{0x9000, 0};
  mem_.copy_in(at.linear(), row);
  int32_t ordinal = 1;
  EXPECT_EQ(engine->evaluate_condition(*clause, t, at, 40, ordinal), RowVerdict::kFailed);
  EXPECT_EQ(ordinal, 1);
  EXPECT_EQ(reporter_.last_error(), dberr::kColumnNotFound);
  EXPECT_EQ(reporter_.parameters[0], "ZZZ");
  EXPECT_EQ(reporter_.parameters[1], "ITEMS");
}

// On the first row a clause with a replay request records what its column references resolve to,
// and later rows replay that record. The tests hold the results against a run without replay and
// check when the clause falls back to plain mode.
TEST_F(ConditionEvaluationTest, RecordAndReplay) {
  struct Case {
    const char* text;
    ReplayMode mode;
    // One entry for each column reference in the text, not for each one executed. The grouped case
    // names N, N, NAME and M, hence 4; COUNT adds no entry, so N > 2 AND COUNT <= 2 has 1.
    size_t recorded;
  };
  vars->assign("V", values->new_integer(4));
  const Case cases[] = {
      {"N > 2 AND NAME <> bob", ReplayMode::kReplay, 2},
      // Decided early in some rows, by the group or by OR: every instruction
      // still finds its own entry.
      {"(N = 1 OR N = 5) AND NAME = bob OR M = 1", ReplayMode::kReplay, 4},
      {"N > 2 AND COUNT <= 2", ReplayMode::kReplay, 1},
      // The plain fetch aborts the record run: every row in plain mode.
      {"N = .V", ReplayMode::kPlain, 0},
  };
  for (const Case& c : cases) {
    Rows plain = select(c.text, "ITEMS");
    int evaluations = 0;
    EXPECT_EQ(select(c.text, "ITEMS", true, &evaluations), plain) << c.text;
    // Six calls for six rows: the first row's second run happens inside one evaluate call, so the
    // caller does not see it.
    EXPECT_EQ(evaluations, 6) << c.text;

    // The selection is only opened, with no fetch. Opening already evaluates the first row, which
    // is enough to settle the mode.
    auto clause = prepare(c.text, "ITEMS");
    ASSERT_TRUE(clause);
    engine->request_replay(*clause);
    ClauseRowCondition condition(*engine, *clause);
    RowCursor cursor = sel().make_work_cursor();
    ASSERT_EQ(sel().open_selection(table_number("ITEMS"), &condition, {}, cursor), Opened::kRows) << c.text;
    sel().close_cursor(cursor);
    EXPECT_EQ(clause->mode, c.mode) << c.text;
    if (c.mode == ReplayMode::kReplay) EXPECT_EQ(clause->record.size(), c.recorded) << c.text;
  }

  // More references than the record array holds: plain mode.
  std::string many = "N = 1 OR NAME = (A1";
  // This makes 68 names: N once, NAME once, A1 to A48, and N eighteen more times. Rows 1 and 2
  // must still be found, so giving up the record may not change the result.
  for (int k = 2; k <= 48; ++k) many += " & A" + std::to_string(k);
  many += ")";
  for (int k = 0; k < 18; ++k) many += " OR N = 2";
  ASSERT_TRUE(compile(many));
  auto big = prepare(many, "ITEMS");
  engine->request_replay(*big);
  EXPECT_EQ(rows_of(*big, "ITEMS"), (Rows{1, 2}));
  EXPECT_EQ(big->mode, ReplayMode::kPlain);

  // IN lists and the clause's own refusal keep plain mode.
  auto with_in = prepare("N IN (1, 2)", "ITEMS");
  engine->request_replay(*with_in);
  // The request itself is turned down, so no record run is tried on the first row.
  EXPECT_FALSE(with_in->replay_requested);
}

TEST_F(ConditionEvaluationTest, RemainingRowsCounter) {
  auto clause = prepare("LIMIT = 2", "ITEMS");
  ASSERT_TRUE(clause);
  EXPECT_EQ(clause->remaining, 2);
  TableInfo t = db().catalog().get_table_info(table_number("ITEMS"));
  FarPtr at{0x9000, 0};
  int32_t ordinal = 1;
  // LIMIT = 2 reads no column, so the row's contents are irrelevant. The third call is still
  // accepted with the count at 0: evaluate_condition does not stop a selection, its caller has to
  // look at the remaining count.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(engine->evaluate_condition(*clause, t, at, 40, ordinal), RowVerdict::kAccepted);
  EXPECT_EQ(clause->remaining, 0) << "counts down only while positive";
  EXPECT_EQ(ordinal, 4);
  // With record and replay the first row runs twice and counts once.
  auto replayed = prepare("N > 0 AND LIMIT = 5", "ITEMS");
  engine->request_replay(*replayed);
  // The row data begins with N itself. The records that fetch_next delivers have 10 more bytes in
  // front, which rows_of skips.
  std::vector<uint8_t> n7(40, 0);
  put_le32(n7.data(), 7);
  mem_.copy_in(at.linear(), n7);
  ordinal = 1;
  EXPECT_EQ(engine->evaluate_condition(*replayed, t, at, 40, ordinal), RowVerdict::kAccepted);
  EXPECT_EQ(replayed->mode, ReplayMode::kReplay);
  EXPECT_EQ(ordinal, 2);
  EXPECT_EQ(replayed->remaining, 4);

  // One field serves three purposes: a row count, the mark for COUNT = LAST and the mark for no
  // limit. A negative limit is therefore stored as 0, so that it cannot be read as a mark.
  EXPECT_EQ(prepare("N = 1 AND COUNT = LAST", "ITEMS")->remaining, kCountLast);
  EXPECT_EQ(prepare("N = 1", "ITEMS")->remaining, kNoRowLimit);
  EXPECT_EQ(prepare("LIMIT = -2", "ITEMS")->remaining, 0) << "not the COUNT = LAST mark";
}

TEST_F(ConditionEvaluationTest, InValueArea) {
  // 60 texts of 100 characters do not fit the 5120 bytes: the sub-selection
  // keeps the first ones and warns once.
  std::string schema = "table BIG\n  N INTEGER\n  T TEXT 100\n";
  std::string rows = "N,T\n";
  // Pads with leading letters to exactly 100 characters, so that two values differ in their last
  // digits alone. A comparison that stopped early would take them all for equal.
  auto big_text = [](int k) {
    std::string n = std::to_string(k);
    return std::string(100 - n.size(), 'a') + n;
  };
  for (int k = 1; k <= 60; ++k) rows += std::to_string(k) + "," + big_text(k) + "\n";
  // The engine reads the catalog the database holds, whichever is open.
  db().close_database();
  make_database("B", schema, {{"BIG", rows}});
  ASSERT_TRUE(db().open_database("D:\\B", 1));

  Rows got = select("T IN (SELECT T FROM BIG)", "BIG");
  // 50 values take 5100 bytes; a 51st would need 5202, past the 5120 available. The last ten rows
  // thus find no match.
  EXPECT_EQ(got.size(), 50u) << "each value takes 102 bytes";
  // Ten values are left out but one warning is given. The fixture's callback puts the text into
  // the reporter.
  EXPECT_EQ(std::count(reporter_.texts.begin(), reporter_.texts.end(), "too many IN values"), 1);

  // A long text value in a value list compares whole (the list holds NOTE).
  EXPECT_EQ(select("T IN (\"" + big_text(7) + "\", x)", "BIG"), (Rows{7}));
}

// A sample row stands in for real data when an expression has to be evaluated before there is a
// row, for instance to learn its result type. The second half evaluates expressions on that same
// row.
TEST_F(ConditionEvaluationTest, ExpressionOnRowAndSampleRow) {
  int16_t items = table_number("ITEMS");
  std::vector<uint8_t> sample(kSampleRowBytes);
  uint32_t used = engine->build_sample_row(items, sample);
  EXPECT_GT(used, 0u);
  const Catalog& cat = db().catalog();
  // Gives a column's byte offset within the row, looked up in ITEMS alone.
  auto slot_of = [&](const char* name) { return cat.get_column_info(cat.find_column(std::string_view(name), items).column).offset; };
  EXPECT_EQ(le32(&sample[slot_of("N")]), 0u);
  EXPECT_EQ(sample[slot_of("NAME")], 'E');
  EXPECT_EQ(sample[slot_of("NAME") + 7], 'E');
  EXPECT_EQ(le32s(&sample[slot_of("D")]), 2154931);
  EXPECT_EQ(le_double(&sample[slot_of("PRICE")]), 0.0);

  FarPtr row{0x9000, 0};
  mem_.copy_in(row.linear(), sample);
  TableInfo t = cat.get_table_info(items);
  // kExpressions compiles a bare parenthesised expression, which is not a condition by itself.
  auto expr = compile("(N + 2)", CompileMode::kExpressions);
  ASSERT_TRUE(expr);
  // With 0 as the wanted type the result keeps its own type, here INTEGER. N is 0 in the sample
  // row, so the value is 2.
  auto v = engine->evaluate_on_row(0, expr->block, t, row, int16_t(used));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, kInteger);
  EXPECT_EQ(v->length, 4);
  EXPECT_EQ(int32_t(mem_.read32(v->data)), 2);

  auto text = compile("(NAME & \"!\")", CompileMode::kExpressions);
  // A text result is accepted where kNote is wanted and stays kText. NAME holds eight E's, so with
  // the exclamation mark the result has at least 9 characters.
  auto tv = engine->evaluate_on_row(kNote, text->block, t, row, int16_t(used));
  ASSERT_TRUE(tv);
  EXPECT_EQ(tv->type, kText);
  ASSERT_GE(tv->length, 9);
  EXPECT_EQ(mem_.read8(tv->data), 'E');
  EXPECT_EQ(mem_.read8(tv->data.plus(tv->length - 1)), '!');

  // An integer cannot serve as a DATE, so the result is refused, with the type name padded to
  // eight characters in the error. The type context must be cleared on this path too, or the next
  // evaluation would inherit it.
  EXPECT_FALSE(engine->evaluate_on_row(kDate, expr->block, t, row, int16_t(used)));
  EXPECT_EQ(reporter_.last_error(), kErrorResultType);
  EXPECT_EQ(reporter_.parameters[0], "DATE    ");
  EXPECT_EQ(cf->frames().type_context(), CallFrames::kNoTypeContext);
}

TEST_F(ConditionEvaluationTest, TextEvaluationCompiles) {
  // Opcode 194 compiles what a Variable holds.
  vars->assign("E", values->new_text("(2 * 21)"));
  vars->assign("P", values->new_text("plain words"));
  vars->assign("L", values->new_text("(1, 2)"));
  // Builds a tiny program by hand: push a text constant, fetch the variable it names with
  // evaluation, return the top. The operand bytes 0x02, 0x01 form offset 0x102, the constant's
  // length word; its type word lies two bytes before. The length is fixed at 1, so the variable
  // names must be one letter long.
  auto run = [&](const char* name) {
    FarPtr code{0x9100, 0};
    mem_.write16(code.plus(0x100), kText);
    mem_.write16(code.plus(0x102), 1);
    mem_.write8(code.plus(0x104), uint8_t(name[0]));
    const uint8_t body[] = {condop::kSegmentConstant, 0x02, 0x01, condop::kFetchEvaluated, condop::kReturnTop};
    mem_.copy_in(code.linear(), body);
    return FarPtr::unpack(in->interpret(code));
  };
  FarPtr e = run("E");
  EXPECT_EQ(values->type_of(e), kInteger);
  EXPECT_EQ(values->read_int32(e), 42);
  // Text that does not compile as an expression is no error here; it comes back unchanged.
  EXPECT_EQ(values->text_string(run("P")), "plain words");
  EXPECT_EQ(values->text_string(run("L")), "(1, 2)") << "several expressions stay text";
}


TEST_F(ConditionEvaluationTest, ConditionHeldInAVariable) {
  vars->assign("COND", values->new_text("N > 4 OR NAME = ann"));
  vars->assign("BAD", values->new_text("N >"));
  const std::string name = ".COND";
  std::vector<uint8_t> data(name.begin(), name.end());
  data.push_back(0);
  // The data holds a variable's name instead of compiled code, and the header flag says so. The
  // length in the header counts the leading dot and the closing zero byte, 6 in all.
  auto clause = engine->prepare_clause(uint16_t(cond::kHeldInVariable | data.size()), data, table_number("ITEMS"));
  ASSERT_TRUE(clause);
  TableInfo t = db().catalog().get_table_info(table_number("ITEMS"));
  EXPECT_EQ(rows_of(*clause, "ITEMS"), (Rows{1, 5, 6}));
  vars->assign("COND", values->new_text("  "));
  auto empty = engine->prepare_clause(uint16_t(cond::kHeldInVariable | data.size()), data, table_number("ITEMS"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(rows_of(*empty, "ITEMS"), (Rows{1, 2, 3, 4, 5, 6})) << "an empty condition selects every row";
  const std::string bad = "BAD";
  std::vector<uint8_t> bad_data(bad.begin(), bad.end());
  // The variable exists but its text is not a complete condition. The refusal comes at
  // preparation, which is when the held text is compiled.
  EXPECT_FALSE(engine->prepare_clause(uint16_t(cond::kHeldInVariable | bad_data.size()), bad_data, t.table_number));
  const std::string none = "NONE";
  std::vector<uint8_t> none_data(none.begin(), none.end());
  EXPECT_FALSE(engine->prepare_clause(uint16_t(cond::kHeldInVariable | none_data.size()), none_data, t.table_number));
}

TEST_F(ConditionEvaluationTest, ClauseLimits) {
  std::string eleven = "N IN (1)";
  // One list from the line above and ten more make 11. This limit is reported by a thrown
  // FatalError, not by a null clause, so the test must catch it.
  for (int k = 2; k <= 11; ++k) eleven += " OR N IN (" + std::to_string(k) + ")";
  try {
    prepare(eleven, "ITEMS");
    ADD_FAILURE() << "11 IN lists";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.number, kFatalTooManyInLists);
  }
  // Compiles (the compiler's area is 3000 bytes) but is too long to run.
  std::string long_code = "NAME = \"" + std::string(1100, 'x') + "\" OR NAME = \"" + std::string(1100, 'y') + "\"";
  ASSERT_TRUE(compile(long_code));
  try {
    prepare(long_code, "ITEMS");
    ADD_FAILURE() << "code longer than 2000 bytes";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.number, kFatalCodeTooLong);
  }
}

TEST_F(ConditionEvaluationTest, DamagedBlocksAreRefused) {
  auto block = compile_condition_block(text_bytes("N IN (1, 2) AND NAME = x AND LIMIT = 3"), forms());
  ASSERT_TRUE(block);
  std::span<const uint8_t> data = std::span<const uint8_t>(*block).subspan(2);
  const uint16_t header = le16(block->data());
  // The header's low 12 bits hold the data length and the upper four are flags. Each cut gets a
  // matching length, so the refusal has to come from reading the contents and not from a length
  // mismatch.
  for (size_t cut = 0; cut < data.size(); ++cut)
    EXPECT_FALSE(engine->prepare_clause(uint16_t((header & 0xF000) | cut), data.first(cut), table_number("ITEMS")))
        << "cut at " << cut;
  // The uncut block passes, which shows that the cuts caused the refusals above.
  EXPECT_TRUE(engine->prepare_clause(header, data, table_number("ITEMS")));
  // The code block is the data's last part; an entry jump that is none.
  auto c = compile("N IN (1, 2) AND NAME = x AND LIMIT = 3");
  std::vector<uint8_t> bad_jump(data.begin(), data.end());
  // Data size minus code size is where the code block starts; kEntryJump is counted from there.
  bad_jump[bad_jump.size() - c->block.size() + cond::kEntryJump] = 0;
  EXPECT_FALSE(engine->prepare_clause(header, bad_jump, table_number("ITEMS")));
}

}  // namespace
}  // namespace marlin::testing
