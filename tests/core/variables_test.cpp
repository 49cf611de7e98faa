#include "core/variables.h"

#include <cstring>
#include <functional>

#include "core/argument_variables.h"
#include "tests/core/interpreter_fixture.h"
#include "values/conversion.h"

namespace marlin::testing {
namespace {

std::span<const uint8_t> bytes_of(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

class VariablesTest : public InterpreterTest {
 protected:
  VariablesTest() : store(mem, values, cf, clock) { EXPECT_TRUE(store.allocate({})); }

  // A Value of the given type as a temporary.
  FarPtr text(std::string_view s) { return values.new_value(kText, bytes_of(s)); }
  FarPtr note(std::string_view s) { return values.new_value(kNote, bytes_of(s)); }

  std::string text_of(std::string_view name) { return values.text_string(store.variable_value(name)); }
  TypeCode type_of(std::string_view name) { return values.type_of(store.variable_value(name)); }
  int32_t int_of(std::string_view name) { return values.read_int32(store.variable_value(name)); }

  VariableStore store;
};

// One row of the assignment and declaration cases: a Variable made with
// `initial`, then `change` applied; what it holds afterwards.
struct StoreCase {
  const char* what;
  std::function<FarPtr()> initial;
  uint8_t declared;  // 0: assign `change`; else declare with this type
  std::function<FarPtr()> change;
  int result;
  int16_t pending;
  TypeCode type_after;
  std::string shown_after;  // display text of the Variable afterwards ("" = see number_after)
  double number_after = 0;
};

class StoreCases : public VariablesTest {};

TEST_F(StoreCases, AssignmentAndDeclarationFollowTheActionTable) {
  auto i = [this](int32_t v) { return [this, v] { return values.new_integer(v); }; };
  auto tx = [this](const char* s) { return [this, s] { return text(s); }; };
  auto nt = [this](const char* s) { return [this, s] { return note(s); }; };
  auto dbl = [this](double v) { return [this, v] { return values.new_double(v); }; };
  auto date = [this](int32_t dn) { return [this, dn] { return values.new_date(dn); }; };
  auto tm = [this](int32_t s) { return [this, s] { return values.new_time(s); }; };
  auto nul = [this](TypeCode ty) { return [this, ty] { return values.null_value(ty); }; };
  auto none = std::function<FarPtr()>{};
  const int32_t d1988 = 2'186'766;  // 29 February 1988

  const StoreCase cases[] = {
      {"same fixed type copies", i(5), 0, i(7), 1, 0, kInteger, "7"},
      {"INTEGER into TEXT is its text form", tx("abc"), 0, i(5), 1, 0, kText, "5"},
      {"TEXT into INTEGER parses", i(1), 0, tx("12"), 1, 0, kInteger, "12"},
      {"unparsable TEXT into INTEGER refuses", i(1), 0, tx("abc"), 0, kErrorCannotAssign, kInteger, "1"},
      {"DATE into INTEGER refuses", i(1), 0, date(d1988), 0, kErrorCannotAssign, kInteger, "1"},
      {"INTEGER into DATE refuses", date(d1988), 0, i(3), 0, kErrorCannotAssign, kDate, "02/29/88"},
      {"TIME into DATE refuses", date(d1988), 0, tm(60), 0, kErrorCannotAssign, kDate, "02/29/88"},
      {"INTEGER into DOUBLE converts, keeps DOUBLE", dbl(1.5), 0, i(4), 1, 0, kDouble, "", 4.0},
      {"DOUBLE into INTEGER truncates", i(0), 0, dbl(-7.9), 1, 0, kInteger, "-7"},
      {"null INTEGER into DOUBLE makes it null", dbl(2.0), 0, nul(kInteger), 1, 0, kDouble, "-0-"},
      {"NOTE into TEXT makes it a NOTE", tx("a"), 0, nt("memo"), 1, 0, kNote, "memo"},
      {"DATE into NOTE is the date picture", nt("x"), 0, date(d1988), 1, 0, kNote, "02/29/88"},
      {"null TEXT into INTEGER makes it null", i(9), 0, nul(kText), 1, 0, kInteger, "-0-"},
      {"declare INTEGER as DOUBLE converts", i(3), kDouble, none, 1, 0, kDouble, "", 3.0},
      {"declare INTEGER as TEXT", i(42), kText, none, 1, 0, kText, "42"},
      {"declare TEXT as INTEGER parses", tx("17"), kInteger, none, 1, 0, kInteger, "17"},
      {"declare unparsable TEXT as DATE refuses", tx("soon"), kDate, none, 0, kErrorCannotAssign, kText, "soon"},
      {"declare null TEXT as DATE is the null DATE", nul(kText), kDate, none, 1, 0, kDate, "-0-"},
      {"declare TEXT as NOTE changes only the type", tx("keep"), kNote, none, 1, 0, kNote, "keep"},
      {"declare DATE as INTEGER refuses", date(d1988), kInteger, none, 0, kErrorCannotAssign, kDate, "02/29/88"},
      {"declare null INTEGER as CURRENCY stays null", nul(kInteger), kCurrency, none, 1, 0, kCurrency, "-0-"},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.what);
    store.clear_variables();
    cf.set_pending_error(0);
    ASSERT_EQ(store.assign("V", c.initial()), 1);
    int r = c.declared ? store.declare("V", c.declared) : store.assign("V", c.change());
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(cf.pending_error(), c.pending);
    EXPECT_EQ(type_of("V"), c.type_after);
    if (c.shown_after.empty()) {
      EXPECT_EQ(values.to_double(store.variable_value("V")), c.number_after);
    } else {
      EXPECT_EQ(display_text(values, store.variable_value("V")), c.shown_after);
    }
    EXPECT_EQ(store.check_heap(), "");
    values.arena().restore({});
  }
}

TEST_F(VariablesTest, CreationGivesTheDeclaredNullOrTheValue) {
  EXPECT_EQ(store.declare("T", kText), 1);
  EXPECT_EQ(type_of("T"), kText);
  EXPECT_TRUE(values.is_null(store.variable_value("T")));
  EXPECT_EQ(values.length(store.variable_value("T")), 4);
  EXPECT_EQ(store.declare("C", kCurrency), 1);
  EXPECT_EQ(type_of("C"), kCurrency);
  EXPECT_TRUE(values.is_null(store.variable_value("C")));
  EXPECT_EQ(store.assign_integer("N", -3), 1);
  EXPECT_EQ(int_of("N"), -3);
  EXPECT_EQ(store.owned_blocks(), 1);
  EXPECT_EQ(store.free_fixed_slots(), 126);
}

TEST_F(VariablesTest, RefusalsAndFatalErrors) {
  EXPECT_EQ(store.set_variable(0, "\xFFname", kInteger, std::span<const uint8_t>{}), 0);
  EXPECT_EQ(cf.pending_error(), kErrorInvalidVariableName);
  EXPECT_TRUE(store.variables_in_use().empty());

  expect_fatal(fatal::kBadTypeCode, [&] { store.set_variable(0, "X", 9, {}); });
  expect_fatal(fatal::kBadTypeCode, [&] { store.set_variable(0, "X", 0, {}); });
  expect_fatal(fatal::kBadTypeCode, [&] { store.declare("X", 12); });
  // A condition Value is no data type either.
  expect_fatal(fatal::kBadTypeCode, [&] { store.assign("X", values.true_value()); });

  // Assignments to the built-in names are ignored.
  EXPECT_EQ(store.assign_integer("#PI", 3), 0);
  EXPECT_EQ(values.read_double(store.variable_value("#PI")), 3.14159265358979323846);
}

TEST_F(VariablesTest, NamesCompareOnEightCharactersIgnoringCaseAndTrailingBlanks) {
  struct {
    const char *a, *b;
    bool equal;
  } cases[] = {
      {"Total", "TOTAL", true},       {"TOTAL", "TOTAL  ", true},      {"abcdefgh", "ABCDEFGHxyz", true},
      {"TOTAL", "TOTALS", false},     {"TOT AL", "TOTAL", false},      {"\x84x", "\x8Ex", false},
      {"", "  ", true},               {"a\0b", "A", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(variable_names_equal(c.a, c.b), c.equal);
  }

  store.assign_integer("Total", 1);
  EXPECT_EQ(int_of("TOTAL  "), 1);
  store.assign_integer("total", 2);
  EXPECT_EQ(store.variables_in_use().size(), 1u);
  EXPECT_EQ(int_of("Total"), 2);
  EXPECT_EQ(store.entry_name(store.find_variable("TOTAL")), "Total");
}

TEST_F(VariablesTest, LongNamesFindOnlyWithinTheirOwnChain) {
  // "ABCDEFGH" + 'I' moves the chain (73 % 32 = 9); + 'I' + 'W' (73 + 87 = 160)
  // keeps it, so only the second long name reaches the stored Variable.
  store.assign_integer("ABCDEFGH", 8);
  ASSERT_NE(variable_name_hash("ABCDEFGHI"), variable_name_hash("ABCDEFGH"));
  ASSERT_EQ(variable_name_hash("ABCDEFGHIW"), variable_name_hash("ABCDEFGH"));
  EXPECT_EQ(store.find_variable("ABCDEFGHI"), kVariableNotFound);
  EXPECT_EQ(int_of("abcdefghIW"), 8);
  // A ninth character is kept in the entry, yet never compared.
  store.assign_integer("QRSTUVWXY", 9);
  EXPECT_EQ(store.entry_name(store.find_variable("QRSTUVWXY")), "QRSTUVWXY");
}

TEST_F(VariablesTest, ShortArgumentNamesFollowTheArgumentLevel) {
  store.assign_integer("%1-0", 10);
  store.assign_integer("%1-1", 11);
  store.assign_integer("%1-2", 12);
  for (int level = 0; level <= 2; ++level) {
    SCOPED_TRACE(level);
    EXPECT_EQ(int_of("%1"), 10 + level);
    cf.frames().raise_argument_level();
  }
  // Found again on the way back down (each level's answer is remembered),
  // with a trailing blank too.
  for (int level = 2; level >= 0; --level) {
    SCOPED_TRACE(level);
    cf.frames().lower_argument_level();
    EXPECT_EQ(int_of("%1"), 10 + level);
    EXPECT_EQ(int_of("%1 "), 10 + level);
  }
  // The error variable named "%1" comes first, remembered argument or not.
  store.set_error_variable("%1");
  EXPECT_EQ(store.find_variable("%1"), kErrorVariable);
  store.error_variable_off();
  EXPECT_EQ(int_of("%1"), 10);
  for (int level = 0; level <= 2; ++level) cf.frames().raise_argument_level();
  // Level 3 has no %1-3: assigning %1 creates the short name itself, which
  // from then on wins at every level.
  EXPECT_EQ(store.find_variable("%1"), kVariableNotFound);
  store.assign_integer("%1", 99);
  EXPECT_EQ(store.entry_name(store.find_variable("%1")), "%1");
  cf.frames().lower_argument_level();
  EXPECT_EQ(int_of("%1"), 99);

  // Two digits are an ordinary name.
  store.assign_integer("%12-2", 1);
  EXPECT_EQ(store.find_variable("%12"), kVariableNotFound);
  EXPECT_EQ(argument_variable_name(10, 0), "%10-0");
}

TEST_F(VariablesTest, BuiltInNames) {
  platform::DosDateTime now;
  now.date = {1988, 2, 29, 1};
  now.time = {13, 5, 9, 0};
  clock.set(now);
  EXPECT_EQ(store.find_variable("#time"), kBuiltinTime);
  EXPECT_EQ(type_of("#time"), kTime);
  EXPECT_EQ(int_of("#Time"), 13 * 3600 + 5 * 60 + 9);
  EXPECT_EQ(type_of("#DATE"), kDate);
  EXPECT_EQ(int_of("#DATE"), 2'186'766);
  EXPECT_EQ(type_of("#pi"), kDouble);
  EXPECT_EQ(int_of("#RCCODE"), 1);
  EXPECT_EQ(store.find_variable("#ARGC"), kVariableNotFound);
  store.assign_integer("#ARGC", 3);
  EXPECT_EQ(int_of("#argc"), 3);

  // The error variable reads the last ErrorCode as an unsigned 16-bit number.
  store.assign_integer("ERR", 7);
  store.set_error_variable("err");
  EXPECT_EQ(store.find_variable("ERR"), kErrorVariable);
  cf.set_pending_error(-5);
  cf.end_of_statement();
  EXPECT_EQ(int_of("ERR"), 65531);
  EXPECT_EQ(store.assign_integer("ERR", 1), 0);
  store.remove_variable("ERR");  // switches the error variable off
  EXPECT_FALSE(store.error_variable_on());
  EXPECT_EQ(int_of("ERR"), 7);
}

TEST_F(VariablesTest, RemoveAndClear) {
  // Three names in one chain: removing the middle one keeps the others.
  std::vector<std::string> same_chain;
  for (char c = 'A'; same_chain.size() < 3; ++c) {
    std::string n = std::string("K") + c;
    if (variable_name_hash(n) == variable_name_hash("KA")) same_chain.push_back(n);
    for (char d = 'A'; d <= 'Z' && same_chain.size() < 3; ++d) {
      std::string m = n + d;
      if (variable_name_hash(m) == variable_name_hash("KA")) same_chain.push_back(m);
    }
  }
  for (size_t k = 0; k < 3; ++k) store.assign_text(same_chain[k], "v" + std::to_string(k));
  store.remove_variable(same_chain[1]);
  EXPECT_EQ(text_of(same_chain[0]), "v0");
  EXPECT_EQ(store.find_variable(same_chain[1]), kVariableNotFound);
  EXPECT_EQ(text_of(same_chain[2]), "v2");
  EXPECT_EQ(store.owned_blocks(), 2);
  store.remove_variable("NOSUCH");
  store.remove_variable("#PI");
  EXPECT_EQ(store.check_heap(), "");

  store.set_error_variable("E");
  store.clear_variables();
  EXPECT_TRUE(store.variables_in_use().empty());
  EXPECT_EQ(store.owned_blocks(), 0);
  EXPECT_EQ(store.free_fixed_slots(), 128);
  EXPECT_EQ(store.free_heap_bytes(), 3004u);
  EXPECT_FALSE(store.error_variable_on());
}

TEST_F(VariablesTest, LookupsAfterChainChangesSeeTheChangedChains) {
  // Found lookups are remembered; every change to a chain must be seen by the
  // next lookup, including the chain position a removal relinks from.
  std::vector<std::string> chain;
  for (char c = 'A'; c <= 'Z' && chain.size() < 4; ++c) {
    for (char d = 'A'; d <= 'Z' && chain.size() < 4; ++d) {
      std::string n{c, d};
      if (variable_name_hash(n) == 7) chain.push_back(n);
    }
  }
  ASSERT_EQ(chain.size(), 4u);
  for (size_t k = 0; k < 3; ++k) store.assign_integer(chain[k], int32_t(k));
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(int_of(chain[k]), int32_t(k));

  // Each spelling of a name is remembered on its own; all of them follow
  // the chains' changes.
  std::string lower = chain[1];
  for (char& c : lower) c = char(c - 'A' + 'a');
  EXPECT_EQ(int_of(lower), 1);
  EXPECT_EQ(int_of(chain[1] + "  "), 1);

  store.remove_variable(chain[1]);
  EXPECT_EQ(store.find_variable(lower), kVariableNotFound);
  EXPECT_EQ(store.find_variable(chain[1] + "  "), kVariableNotFound);
  store.remove_variable(chain[2]);  // relinks from chain[0], not from the removed chain[1]
  EXPECT_EQ(int_of(chain[0]), 0);
  EXPECT_EQ(store.find_variable(chain[1]), kVariableNotFound);
  EXPECT_EQ(store.find_variable(chain[2]), kVariableNotFound);
  store.assign_integer(chain[3], 3);
  store.assign_integer(chain[2], 20);  // a new entry for a name seen before
  EXPECT_EQ(int_of(chain[3]), 3);
  EXPECT_EQ(int_of(chain[2]), 20);
  EXPECT_EQ(store.variables_in_use().size(), 3u);

  // A name read as the error variable, then as a Variable again.
  store.set_error_variable(chain[0]);
  EXPECT_EQ(store.find_variable(chain[0]), kErrorVariable);
  store.error_variable_off();
  EXPECT_EQ(int_of(chain[0]), 0);

  store.clear_variables();
  for (const std::string& n : chain) EXPECT_EQ(store.find_variable(n), kVariableNotFound);
  store.assign_integer(chain[0], 5);
  EXPECT_EQ(int_of(chain[0]), 5);
  EXPECT_EQ(store.check_heap(), "");
}

// What a cached lookup relies on: the generation moves with every change
// that can move, retype or hide a Variable, and not with a same-type store.
TEST_F(VariablesTest, GenerationMovesWithEveryChangeALookupCouldSee) {
  store.assign_integer("I", 1);
  store.assign_text("T", "abc");
  store.assign_text("U", "u");  // right after T in the heap
  struct Change {
    const char* what;
    std::function<void()> make;
    bool moves;
  };
  const Change changes[] = {
      {"an INTEGER stored into an INTEGER", [&] { store.assign_integer("I", 2); }, false},
      {"a lookup", [&] { store.find_variable("I"); }, false},
      {"a new Variable", [&] { store.assign_integer("J", 1); }, true},
      {"a shorter text, stored where the text was", [&] { store.assign_text("T", "ab"); }, false},
      {"a text too long for the place of the old one", [&] { store.assign_text("T", "abcdefghij"); }, true},
      {"a conversion on assignment", [&] { store.assign("I", text("7")); }, true},
      {"a declaration", [&] { store.declare("I", kDouble); }, true},
      {"a removal", [&] { store.remove_variable("J"); }, true},
      {"the error variable on", [&] { store.set_error_variable("E"); }, true},
      {"the error variable off by its name", [&] { store.remove_variable("E"); }, true},
      {"a clear", [&] { store.clear_variables(); }, true},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    const uint64_t before = store.generation();
    c.make();
    EXPECT_EQ(store.generation() != before, c.moves);
  }
}

TEST_F(VariablesTest, TextBlocksRunOutBeforeTheHeap) {
  VariableStore big(mem, values, cf, clock);
  ASSERT_TRUE(big.allocate({128, 128, 20000}));
  for (int k = 0; k < 128; ++k) ASSERT_EQ(big.assign_text("T" + std::to_string(k), "x"), 1);
  EXPECT_EQ(big.owned_blocks(), 128);
  EXPECT_GT(big.free_heap_bytes(), 10000u);
  expect_fatal(fatal::kVariablesFull, [&] { big.assign_text("T128", "x"); });
  // Replacing the text of an existing Variable still works.
  EXPECT_EQ(big.assign_text("T5", "longer text"), 1);
  EXPECT_EQ(big.check_heap(), "");
}

TEST_F(VariablesTest, FixedSlotsAndEntriesRunOut) {
  VariableStore small(mem, values, cf, clock);
  ASSERT_TRUE(small.allocate({2, 1, 100}));
  small.assign_integer("A", 1);
  small.assign_integer("B", 2);
  expect_fatal(fatal::kVariablesFull, [&] { small.assign_integer("C", 3); });
  // The failed store left no half-made Variable: a text still fits.
  EXPECT_EQ(small.variables_in_use().size(), 2u);
  EXPECT_EQ(small.assign_text("C", "t"), 1);
  expect_fatal(fatal::kVariablesFull, [&] { small.assign_text("D", "t"); });
  expect_fatal(fatal::kVariablesFull, [&] { small.assign_text("C", std::string(97, 'z')); });
}

TEST_F(VariablesTest, HeapUnderChurnCompactsAndMovesPayloads) {
  // 3004 bytes: 25 texts of 116 characters (120-byte blocks) fill 3000.
  const std::string filler(115, 'f');
  for (int k = 0; k < 25; ++k) ASSERT_EQ(store.assign_text("F" + std::to_string(k), filler + char('A' + k)), 1);
  EXPECT_EQ(store.free_heap_bytes(), 4u);
  // Free every other block: 13 holes of 120 bytes, none large enough for 200.
  for (int k = 0; k < 25; k += 2) store.remove_variable("F" + std::to_string(k));
  EXPECT_EQ(store.check_heap(), "");
  FarPtr before = store.variable_value("F23");
  ASSERT_EQ(store.assign_text("BIG", std::string(200, 'b')), 1);
  EXPECT_NE(store.variable_value("F23"), before) << "compaction moves the blocks down";
  EXPECT_EQ(store.check_heap(), "");
  for (int k = 1; k < 25; k += 2) {
    EXPECT_EQ(text_of("F" + std::to_string(k)), filler + char('A' + k));
  }
  EXPECT_EQ(text_of("BIG"), std::string(200, 'b'));
  // Refill to the last byte, then one byte more is fatal error 8.
  uint32_t left = store.free_heap_bytes();
  ASSERT_EQ(store.check_heap(), "");
  ASSERT_EQ(store.assign_text("LAST", std::string(left - 4, 'l')), 1);
  EXPECT_EQ(store.free_heap_bytes(), 0u);
  expect_fatal(fatal::kVariablesFull, [&] { store.assign_text("MORE", "m"); });
  EXPECT_EQ(store.check_heap(), "");
}

TEST_F(VariablesTest, TextSourcesAreCopiedBeforeTheHeapMoves) {
  // Holes below X, blocks above it: storing Y = X needs a compaction, which
  // moves X down and the blocks above it onto X's old bytes.
  const std::string filler(116, 'f'), upper(116, 'g'), x = std::string(232, 'x') + "END";
  for (int k = 0; k < 11; ++k) store.assign_text("F" + std::to_string(k), filler);
  store.assign_text("X", x);
  for (int k = 0; k < 12; ++k) store.assign_text("G" + std::to_string(k), upper);
  for (int k = 0; k < 11; k += 2) store.remove_variable("F" + std::to_string(k));
  FarPtr old_x = store.variable_value("X");
  EXPECT_EQ(store.assign("Y", store.variable_value("X")), 1);
  ASSERT_NE(store.variable_value("X"), old_x);
  EXPECT_EQ(text_of("Y"), x);
  EXPECT_EQ(store.assign("X", store.variable_value("X")), 1);
  EXPECT_EQ(text_of("X"), x);
  EXPECT_EQ(text_of("G11"), upper);
  EXPECT_EQ(store.check_heap(), "");
}

// Two stores that were changed the same way in two manners hold the same
// Variables at the same entries, in the same chain order, with the same
// Values and slots.
void expect_same_variables(const ValueSpace& values, const VariableStore& replaced, const VariableStore& removed) {
  const auto in_use = replaced.variables_in_use();
  ASSERT_EQ(in_use, removed.variables_in_use());
  if (in_use.empty()) return;
  const uint32_t origin_replaced = replaced.entry_value(in_use[0]).linear();
  const uint32_t origin_removed = removed.entry_value(in_use[0]).linear();
  for (uint16_t e : in_use) {
    EXPECT_EQ(replaced.entry_name(e), removed.entry_name(e));
    EXPECT_EQ(replaced.entry_type(e), removed.entry_type(e));
    EXPECT_EQ(replaced.entry_value(e).linear() - origin_replaced, removed.entry_value(e).linear() - origin_removed);
    EXPECT_EQ(display_text(values, replaced.entry_value(e)), display_text(values, removed.entry_value(e)));
  }
  EXPECT_EQ(replaced.free_fixed_slots(), removed.free_fixed_slots());
  EXPECT_EQ(replaced.owned_blocks(), removed.owned_blocks());
  EXPECT_EQ(replaced.free_heap_bytes(), removed.free_heap_bytes());
  EXPECT_EQ(replaced.check_heap(), "");
}

// A procedure run's replacement of an argument Variable, done by
// replace_variable in one store and by remove_variable and set_variable in
// another: the same Variables at the same entries, in the same chain order,
// with the same Values and slots, and the same entry and slot taken next.
TEST_F(VariablesTest, ReplacingAVariableLeavesWhatRemovingAndSettingItLeaves) {
  const auto integer = [](int32_t v) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return std::pair{kInteger, b};
  };
  const auto date = [&](int32_t day) { return std::pair{kDate, integer(day).second}; };
  const auto text_value = [](std::string_view s) { return std::pair{kText, std::vector<uint8_t>(s.begin(), s.end())}; };
  using Value = std::pair<TypeCode, std::vector<uint8_t>>;
  const struct {
    const char* what;
    std::vector<std::pair<const char*, Value>> before;  // created in this order
    Value replacement;
    bool keeps_generation;
  } cases[] = {
      {"same type, last in its chain", {{"A", integer(1)}, {"%1-1", integer(5)}}, integer(7), true},
      {"another fixed type", {{"%1-1", integer(5)}}, date(2'186'766), false},
      {"not last in its chain (T shares it)", {{"%1-1", integer(5)}, {"T", integer(9)}}, integer(7), false},
      {"a text Variable", {{"%1-1", text_value("abc")}}, integer(7), false},
      {"a text Value", {{"%1-1", integer(5)}}, text_value("xyz"), false},
      {"no such Variable", {{"A", integer(1)}}, integer(7), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VariableStore replaced(mem, values, cf, clock), removed(mem, values, cf, clock);
    ASSERT_TRUE(replaced.allocate({}));
    ASSERT_TRUE(removed.allocate({}));
    for (VariableStore* vs : {&replaced, &removed}) {
      for (const auto& [name, v] : c.before) ASSERT_EQ(vs->set_variable(0, name, v.first, v.second), 1);
    }
    const uint64_t generation = replaced.generation();
    EXPECT_EQ(replaced.replace_variable("%1-1", c.replacement.first, c.replacement.second), 1);
    removed.remove_variable("%1-1");
    EXPECT_EQ(removed.set_variable(0, "%1-1", c.replacement.first, c.replacement.second), 1);
    EXPECT_EQ(replaced.generation() == generation, c.keeps_generation);
    for (VariableStore* vs : {&replaced, &removed}) {
      ASSERT_EQ(vs->set_variable(0, "NEXT", kInteger, integer(3).second), 1);
      ASSERT_EQ(vs->set_variable(0, "NEXTTEXT", kText, text_value("q").second), 1);
    }
    expect_same_variables(values, replaced, removed);
  }
}

// The arguments of run after run, replaced by ArgumentVariables (which
// writes a Variable it left in place while nothing has changed since) in
// one store and by remove_variable and set_variable in another, with
// changes between the runs that end what the first store may rely on: after
// every step the two stores hold the same.
TEST_F(VariablesTest, ArgumentsReplacedRunAfterRunLeaveWhatRemovingAndSettingThemLeaves) {
  VariableStore replaced(mem, values, cf, clock), removed(mem, values, cf, clock);
  ASSERT_TRUE(replaced.allocate({}));
  ASSERT_TRUE(removed.allocate({}));
  ArgumentVariables arguments(replaced, mem);
  const auto fixed = [](TypeCode t, int64_t v) {
    std::vector<uint8_t> b(fixed_payload_size(t));
    std::memcpy(b.data(), &v, b.size());
    return std::pair{t, b};
  };
  const auto text_value = [](std::string_view s) { return std::pair{kText, std::vector<uint8_t>(s.begin(), s.end())}; };
  using Value = std::pair<TypeCode, std::vector<uint8_t>>;
  struct Step {
    const char* what;
    unsigned k = 0, level = 0;  // k = 0: `change` to both stores instead
    Value value;
    std::function<void(VariableStore&)> change;
    bool keeps_generation = false;  // for a replacement
  };
  const Step steps[] = {
      {"created", 1, 1, fixed(kInteger, 5)},
      {"replaced", 1, 1, fixed(kInteger, 6)},
      {"replaced again in place", 1, 1, fixed(kInteger, 7), {}, true},
      {"T joins the chain after %1-1", 0, 0, {}, [](VariableStore& s) { s.assign_integer("T", 9); }},
      {"no longer last in its chain", 1, 1, fixed(kInteger, 8)},
      {"another fixed type", 1, 1, fixed(kDate, 2'186'766)},
      {"that type again in place", 1, 1, fixed(kDate, 2'186'767), {}, true},
      {"declared INTEGER", 0, 0, {}, [](VariableStore& s) { s.declare("%1-1", kInteger); }},
      {"a DATE after the declaration", 1, 1, fixed(kDate, 2'186'768)},
      {"an eight-byte payload", 2, 1, fixed(kCurrency, 0x0001000200030004)},
      {"an eight-byte payload in place", 2, 1, fixed(kCurrency, 0x0005000600070008), {}, true},
      {"the same k one level deeper", 1, 2, fixed(kDate, 3)},
      {"back at level 1", 1, 1, fixed(kDate, 4)},
      {"removed", 0, 0, {}, [](VariableStore& s) { s.remove_variable("%1-1"); }},
      {"created again", 1, 1, fixed(kDate, 5)},
      {"the error variable takes the name", 0, 0, {}, [](VariableStore& s) { s.set_error_variable("%1-1"); }},
      {"replaced while it names the error variable", 1, 1, fixed(kDate, 6)},
      {"cleared", 0, 0, {}, [](VariableStore& s) { s.clear_variables(); }},
      {"created after the clear", 1, 1, fixed(kDate, 7)},
      {"a text", 1, 1, text_value("abc")},
      {"a text again", 1, 1, text_value("abd")},
      {"fixed after the text", 1, 1, fixed(kDate, 8)},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const uint64_t generation = replaced.generation();
    if (step.k == 0) {
      step.change(replaced);
      step.change(removed);
    } else {
      arguments.replace(step.k, step.level, step.value.first, step.value.second);
      const std::string name = argument_variable_name(step.k, step.level);
      removed.remove_variable(name);
      EXPECT_EQ(removed.set_variable(0, name, step.value.first, step.value.second), 1);
      if (step.keeps_generation) EXPECT_EQ(replaced.generation(), generation);
    }
    EXPECT_EQ(replaced.error_variable_on(), removed.error_variable_on());
    expect_same_variables(values, replaced, removed);
  }
}

// Where a reassigned text lands: back in its own block when freeing it and
// storing the text would put it there, else where first fit finds room.
// Both ways in: by characters (the general store) and by a Value reference
// (which writes a text that stays in its block in place).
TEST_F(VariablesTest, AReassignedTextLandsWhereFirstFitPutsIt) {
  for (const bool by_reference : {false, true}) {
    SCOPED_TRACE(by_reference ? "by reference" : "by characters");
    store.clear_variables();
    auto put = [&](std::string_view name, std::string_view s) {
      return by_reference ? store.assign(name, text(s)) : store.assign_text(name, s);
    };
    auto place = [&](std::string_view name) { return store.variable_value(name).linear(); };
    put("A", "aaaa");
    put("T", "abc");
    put("U", "u");
    const uint32_t a = place("A"), t = place("T"), u = place("U");

    const uint64_t generation = store.generation();
    put("T", "xyz");  // the same size, nothing free before it
    EXPECT_EQ(place("T"), t);
    put("T", "wxyz");  // an even length of the same block size
    EXPECT_EQ(place("T"), t);
    EXPECT_EQ(text_of("T"), "wxyz");
    EXPECT_EQ(store.assign("T", store.variable_value("T")), 1);  // its own Value
    EXPECT_EQ(text_of("T"), "wxyz");
    EXPECT_EQ(store.generation(), generation);  // nothing moved
    EXPECT_EQ(store.assign("T", note("note")), 1);  // another text type: the NOTE is stored
    EXPECT_EQ(store.entry_type(store.find_variable("T")), kNote);
    put("T", "wxyz");

    store.remove_variable("A");  // a free block before T that fits the text
    put("T", "pqr");
    EXPECT_EQ(place("T"), a);
    EXPECT_EQ(place("U"), u);

    EXPECT_EQ(text_of("T"), "pqr");
    EXPECT_EQ(text_of("U"), "u");

    // A free block right before the text, too small for it alone: freeing the
    // text merges the two, and first fit puts it at the start of both.
    store.clear_variables();
    put("X", "x");
    put("C", "ccc");
    const uint32_t x = place("X");
    store.remove_variable("X");
    put("C", "ddd");
    EXPECT_EQ(place("C"), x);
    EXPECT_EQ(text_of("C"), "ddd");
    EXPECT_EQ(store.check_heap(), "");
    values.arena().restore({});
  }
}

}  // namespace
}  // namespace marlin::testing
