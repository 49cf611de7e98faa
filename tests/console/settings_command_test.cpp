// The settings command over a scripted console and a real database file:
// every item of every class against the whole state it may change, and the
// stored settings against the catalog file.
#include "console/settings_command.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "base/little_endian.h"
#include "engine/engine.h"
#include "engine/memory_split.h"
#include "engine/password_scramble.h"
#include "engine/permissions.h"
#include "tests/console/output_fixture.h"
#include "tools/kdf/schema.h"
#include "tools/kdf/table_io.h"

namespace marlin::testing {
namespace {

// Everything a SET may change, as one comparable text.
struct State {
  // The four parts match what state() gathers and what the big table test resets before each case.
  Settings st;
  RunSwitches sw;
  DatabaseSwitches db;
  std::string password;
};

// Two states are compared through this text, so a field that is not printed here can change
// without any test noticing. A new setting has to be added here as well.
std::string describe(const State& s) {
  std::ostringstream o;
  const Settings& t = s.st;
  // The single characters are printed as numbers because 0, meaning switched off, would not be
  // readable in the failure message.
  o << "case " << t.case_sensitive << " bell " << t.bell << " 1101 " << t.flag_1101 << " 1103 " << t.flag_1103
    << " tol " << t.compare_tolerance << "/" << t.tolerance_is_zero << " chars " << int(t.blank_char) << ","
    << int(t.delimiter_char) << "," << int(t.dollar_char) << "," << int(t.semicolon_char) << "," << int(t.quote_char)
    << "," << int(t.plus_char) << "," << int(t.single_wildcard) << "," << int(t.multi_wildcard) << " null ["
    << t.null_text << "] date [" << t.date_format << "] " << t.date_order << " time [" << t.time_format << "] "
    << t.time_order << " currency [" << t.currency_symbol << "] " << t.currency_symbol_after << " "
    << t.currency_decimals << " " << t.thousands_char << t.decimal_char << " zero " << t.zero_on_domain_error;
  const RunSwitches& w = s.sw;
  o << " | errors " << w.error_messages << " notices " << w.notice_messages << " interrupt " << w.interrupt_check
    << " headings " << w.show_headings << " page " << w.page_length << " width " << w.line_width << " rules "
    << w.rules_checking << " conflict " << w.edit_conflict_option << " spare " << w.spare_flag_5 << w.spare_flag_14
    << " wait " << w.lock_wait_limit;
  o << " | multi " << s.db.multi_user << " save " << s.db.save_settings_immediately << " temp "
    << s.db.temporary_directory << " | password " << s.password;
  return o.str();
}

// The smallest schema that builds a database; open_database() puts the owner line in front of it.
constexpr const char* kSchema =
    "table ITEMS\n"
    "  ID INTEGER\n";

// Joins the command to a real engine and permission check, so a SET runs its whole path from
// operands to catalog file. The tests read the result from the fixture's own settings_ and
// switches_, from the database switches and from the file.
class SettingsCommandTest : public OutputTest {
 protected:
  // Call once per test, first.
  void begin(std::string_view keys = "") {
    start(keys);
    engine_memory_ = std::make_unique<EngineMemory>(memory_);
    engine_memory_->split_memory(42000, 0);
    reporter_ = std::make_unique<CoreEngineReporter>(*control_, *messages_, con());
    engine_ = std::make_unique<Engine>(memory_, *files_, *paths_, settings_, *reporter_);
    engine_->attach_memory(*engine_memory_);
    Database& db = engine_->database();
    // The open state is asked for through a function, not taken once, because tests open and close
    // the database after this object is made.
    permissions_ = std::make_unique<Permissions>(
        PermissionSource{[&db] { return db.is_open(); }, &db.catalog(), &db.rows()}, db.reporter());
    command_ = std::make_unique<SettingsCommand>(
        SettingsCommandServices{con(), *values_, *control_, switches_, db, *permissions_});
  }
  // Database DB with the given owner password, opened as `user`.
  void open_database(const std::string& owner = "NONE", std::string_view user = "NONE", int mode = 0) {
    std::string why;
    auto schema = kdf::parse_schema("owner " + owner + "\n" + kSchema, &why);
    // A failed ASSERT leaves only this helper, not the calling test, which then runs on without an
    // open database.
    ASSERT_TRUE(schema) << why;
    // The file is built with the same key that scrambles the user's password below; with different
    // keys the owner would not be recognised.
    auto store = kdf::build_database(*schema, kDefaultPasswordKey, &why);
    ASSERT_TRUE(store) << why;
    ASSERT_TRUE(store->write(root_ + "/DB", &why)) << why;
    ASSERT_TRUE(db().open_database("DB", mode));
    permissions_->set_user_password(scramble_password(user, kDefaultPasswordKey));
  }
  Database& db() { return engine_->database(); }
  // Reads the file as it is on disk at this moment, so comparing two calls shows what was written
  // between them.
  std::vector<uint8_t> catalog_file() {
    std::string f = host_file("DB1.kdf");
    return std::vector<uint8_t>(f.begin(), f.end());
  }
  // The null text is stored as four characters at offset 1121, padded with blanks: N/A reads back
  // as "N/A ". The file must hold at least 1125 bytes, as the range is not checked.
  std::string stored_null_text() {
    std::vector<uint8_t> f = catalog_file();
    return std::string(f.begin() + 1121, f.begin() + 1125);
  }

  // Returns copies, so a state taken before a SET keeps the old values and can be edited into the
  // expected one.
  State state() const {
    return State{settings_, switches_, engine_->database().switches(), permissions_->user_password()};
  }

  // One SET; the operands are given deepest first (the last is operand 1).
  void set(uint8_t option, const std::vector<FarPtr>& operands) {
    std::vector<uint32_t> entries;
    for (FarPtr p : operands) entries.push_back(p.packed());
    // The command receives a bare list of entries, so the count is checked against what the option
    // takes before the call.
    ASSERT_EQ(entries.size(), SettingsCommand::operand_count(option)) << "option " << int(option);
    command_->set_option(option, entries);
  }


  std::unique_ptr<EngineMemory> engine_memory_;
  std::unique_ptr<CoreEngineReporter> reporter_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<Permissions> permissions_;
  std::unique_ptr<SettingsCommand> command_;
};

// Option bytes: class * 32 + item * 2 + variant.
constexpr uint8_t option(int cls, int item, int v) { return uint8_t(cls * 32 + item * 2 + v); }

// Each case names one change, and the whole state is compared afterwards. This catches an item
// that sets the wrong field as well as one that sets an additional field.
TEST_F(SettingsCommandTest, EveryItemChangesItsFieldAndNothingElse) {
  begin();
  using Operands = std::function<std::vector<FarPtr>(ValueSpace&)>;
  // Operands are functions of the value space, so the values are made when their case runs and not
  // while the table is being built.
  auto none = [](ValueSpace&) { return std::vector<FarPtr>{}; };
  // An item that sets a character uses the first one of its text: \";:\" makes the delimiter a
  // semicolon.
  auto txt = [](std::string s) {
    return Operands([s](ValueSpace& vs) { return std::vector<FarPtr>{vs.new_text(s)}; });
  };
  // The number cases stand on both sides of each limit. A page length may be 0 to 32767, and -1 or
  // 40000 gives 747; a line width may be 40 to 256, and 39 or 257 gives 207. A lock wait of 5 is
  // kept as 10, twice the number given.
  auto num = [](int32_t v) { return Operands([v](ValueSpace& vs) { return std::vector<FarPtr>{vs.new_integer(v)}; }); };
  // The operands are the symbol, the number of decimals and the convention letter, in that order;
  // the letter may be upper or lower case.
  auto currency = [](std::string symbol, int32_t decimals, std::string letter) {
    return Operands([=](ValueSpace& vs) {
      return std::vector<FarPtr>{vs.new_text(symbol), vs.new_integer(decimals), vs.new_text(letter)};
    });
  };
  struct Case {
    const char* what;
    uint8_t option;
    Operands operands;
    // An empty function and nullptr both expect an unchanged state. The table uses nullptr where
    // an error must be pending as well, and the empty function where the SET passes silently or
    // asks for the value already in force.
    std::function<void(State&)> expect;  // the change; nothing for a refusal
    int16_t error = 0;
  };
  // The password operand of a SET arrives already scrambled, while user_password() gives the plain
  // text. The case therefore passes the scrambled form and expects SECRET.
  const auto scrambled = scramble_password("SECRET", kDefaultPasswordKey);
  const std::string secret(scrambled.begin(), scrambled.end());
  // option(1, 2, 1) is 32 + 4 + 1 = 37. An order text keeps each letter once, at its first place:
  // ss:mm:hh:ss gives SMH. A year of four letters becomes Z and one of two letters Y, so
  // DD.MM.YYYY gives DMZ and YY/MM gives YM. Null texts are brought to four characters: X is
  // padded with three blanks and N/A!! loses its last mark. No database is open here, which is why
  // the rules checking case expects 93.
  const Case cases[] = {
      // Class 1: characters; v = 0 switches the character off.
      {"blank", option(1, 1, 1), txt("x"), [](State& s) { s.st.blank_char = 'x'; }},
      {"blank off", option(1, 1, 0), none, [](State& s) { s.st.blank_char = 0; }},
      {"delimiter", option(1, 2, 1), txt(";:"), [](State& s) { s.st.delimiter_char = ';'; }},
      {"delimiter equal to the decimal character", option(1, 2, 1), txt("."), nullptr, 398},
      {"plus", option(1, 3, 1), txt("#"), [](State& s) { s.st.plus_char = '#'; }},
      {"quote", option(1, 4, 1), txt("'"), [](State& s) { s.st.quote_char = '\''; }},
      {"semicolon", option(1, 5, 1), txt(":"), [](State& s) { s.st.semicolon_char = ':'; }},
      {"single wildcard", option(1, 6, 1), txt("_"), [](State& s) { s.st.single_wildcard = '_'; }},
      {"multi wildcard", option(1, 7, 1), txt("%"), [](State& s) { s.st.multi_wildcard = '%'; }},
      {"class 1 item 0", option(1, 0, 0), none, [](State&) {}},
      // Class 2: v = 0 on, v = 1 off.
      {"flag 1101 on", option(2, 1, 0), none, [](State& s) { s.st.flag_1101 = true; }},
      {"bell off", option(2, 2, 1), none, [](State& s) { s.st.bell = false; }},
      {"bell on", option(2, 2, 0), none, [](State&) {}},
      {"case sensitive", option(2, 3, 0), none, [](State& s) { s.st.case_sensitive = true; }},
      {"save at once off", option(2, 4, 1), none, [](State& s) { s.db.save_settings_immediately = false; }},
      {"spare 5", option(2, 5, 0), none, [](State& s) { s.sw.spare_flag_5 = true; }},
      {"interrupt check off", option(2, 6, 1), none, [](State& s) { s.sw.interrupt_check = false; }},
      {"notices off", option(2, 7, 1), none, [](State& s) { s.sw.notice_messages = false; }},
      {"multi-user", option(2, 8, 0), none, [](State& s) { s.db.multi_user = true; }},
      {"flag 1103 off", option(2, 9, 1), none, [](State& s) { s.st.flag_1103 = false; }},
      {"rules checking without a database", option(2, 10, 1), none, nullptr, 93},
      {"temporary files in the current directory", option(2, 11, 1), none,
       [](State& s) { s.db.temporary_directory = 0; }},
      {"zero on domain error", option(2, 12, 0), none, [](State& s) { s.st.zero_on_domain_error = true; }},
      {"headings off", option(2, 13, 1), none, [](State& s) { s.sw.show_headings = false; }},
      {"spare 14", option(2, 14, 0), none, [](State& s) { s.sw.spare_flag_14 = true; }},
      {"class 2 item 15", option(2, 15, 0), none, [](State&) {}},
      // Class 3: formats and the password.
      {"currency B, 24 decimals, symbol after", option(3, 2, 1), currency("DM", 24, "b"),
       [](State& s) {
         s.st.currency_symbol = "DM";
         // 24 decimals are out of range and become 0 without an error. Letter B leaves the
         // thousands and decimal characters at their defaults, so neither appears in the expected
         // change.
         s.st.currency_decimals = 0;
         // The variant bit places the symbol: 1 puts it after the amount, 0 before it.
         s.st.currency_symbol_after = true;
       }},
      {"currency C while the delimiter is the comma", option(3, 2, 0), currency("kr", -1, "C"), nullptr, 398},
      {"currency A while the delimiter is the comma", option(3, 2, 0), currency("EURO5", 3, "a"), nullptr, 398},
      {"currency of another letter", option(3, 2, 0), currency("$", 4, "Q"),
       [](State& s) { s.st.currency_decimals = 4; }},
      {"date order yyyy-mm-dd", option(3, 3, 1), txt("yyyy-mm-dd"), [](State& s) { s.st.date_order = "ZMD"; }},
      {"date order DD.MM.YYYY", option(3, 3, 1), txt("DD.MM.YYYY"), [](State& s) { s.st.date_order = "DMZ"; }},
      {"date order YY/MM", option(3, 3, 1), txt("YY/MM"), [](State& s) { s.st.date_order = "YM"; }},
      {"date order without letters", option(3, 3, 1), txt("12.34"), [](State& s) { s.st.date_order = ""; }},
      {"date picture in quotes", option(3, 3, 0), txt("\"DD.MM.YY\""), [](State& s) { s.st.date_format = "DD.MM.YY"; }},
      {"date picture of one quote", option(3, 3, 0), txt("\""), [](State& s) { s.st.date_format = "\""; }},
      {"date picture cut to 30", option(3, 3, 0), txt(std::string(35, 'D')),
       [](State& s) { s.st.date_format = std::string(30, 'D'); }},
      {"time order", option(3, 4, 1), txt("ss:mm:hh:ss"), [](State& s) { s.st.time_order = "SMH"; }},
      {"time picture", option(3, 4, 0), txt("HH:MM AP"), [](State& s) { s.st.time_format = "HH:MM AP"; }},
      {"password", option(3, 5, 1), txt(secret), [](State& s) { s.password = "SECRET"; }},
      // Too long: ErrorCode 198, which the command clears.
      {"password of nine characters", option(3, 5, 1), txt("ABCDEFGHI"), [](State&) {}},
      {"edit conflict", option(3, 6, 1), none, [](State& s) { s.sw.edit_conflict_option = true; }},
      {"class 3 item 1", option(3, 1, 0), none, [](State&) {}},
      // Class 4: numbers and texts.
      {"page length 0", option(4, 1, 0), num(0), [](State& s) { s.sw.page_length = 0; }},
      {"page length 32767", option(4, 1, 0), num(32767), [](State& s) { s.sw.page_length = 32767; }},
      {"page length as a text", option(4, 1, 0), txt(" 30"), [](State& s) { s.sw.page_length = 30; }},
      {"page length -1", option(4, 1, 0), num(-1), nullptr, 747},
      {"page length 40000", option(4, 1, 0), num(40000), nullptr, 747},
      {"page length of a text that is no number", option(4, 1, 0), txt("many"), nullptr, 747},
      {"page length of a date", option(4, 1, 0),
       [](ValueSpace& vs) { return std::vector<FarPtr>{vs.new_date(2447000)}; },
       nullptr, 747},
      {"page length null", option(4, 1, 0),
       [](ValueSpace& vs) { return std::vector<FarPtr>{vs.null_value(kInteger)}; },
       [](State& s) { s.sw.page_length = 0; }},
      {"null text X", option(4, 2, 0), txt("X"), [](State& s) { s.st.null_text = "X   "; }},
      {"null text N/A!!", option(4, 2, 0), txt("N/A!!"), [](State& s) { s.st.null_text = "N/A!"; }},
      {"tolerance", option(4, 3, 0), [](ValueSpace& vs) { return std::vector<FarPtr>{vs.new_real(0.005f)}; },
       [](State& s) { s.st.set_compare_tolerance(0.005f); }},
      {"tolerance of a text", option(4, 3, 0), txt("0.25"), [](State& s) { s.st.set_compare_tolerance(0.25f); }},
      {"tolerance 0", option(4, 3, 0), num(0), [](State&) {}},
      {"tolerance -0.5", option(4, 3, 0), [](ValueSpace& vs) { return std::vector<FarPtr>{vs.new_real(-0.5f)}; },
       nullptr, 732},
      {"tolerance null", option(4, 3, 0),
       [](ValueSpace& vs) { return std::vector<FarPtr>{vs.null_value(kReal)}; }, nullptr, 732},
      {"tolerance of a text that is no number", option(4, 3, 0), txt("small"), nullptr, 732},
      {"tolerance of a date", option(4, 3, 0), [](ValueSpace& vs) { return std::vector<FarPtr>{vs.new_date(2447000)}; },
       nullptr, 732},
      {"lock wait", option(4, 4, 0), num(5), [](State& s) { s.sw.lock_wait_limit = 10; }},
      {"line width 40", option(4, 5, 0), num(40), [](State& s) { s.sw.line_width = 40; }},
      {"line width 256", option(4, 5, 0), num(256), [](State& s) { s.sw.line_width = 256; }},
      {"line width 39", option(4, 5, 0), num(39), nullptr, 207},
      {"line width 257", option(4, 5, 0), num(257), nullptr, 207},
      {"class 4 item 6", option(4, 6, 0), none, [](State&) {}},
      // Other classes do nothing.
      {"class 0", option(0, 1, 1), none, [](State&) {}},
      {"class 5", option(5, 2, 0), none, [](State&) {}},
      {"class 7", option(7, 15, 1), none, [](State&) {}},
  };
  for (const Case& c : cases) {
    // All cases share the same two checks, so the trace is what tells which case failed.
    SCOPED_TRACE(c.what);
    // Every part of the state goes back to its defaults, so no case depends on the ones before it.
    // A part added to State needs a reset here too.
    settings_ = Settings{};
    switches_ = RunSwitches{};
    db().switches() = DatabaseSwitches{};
    permissions_->set_user_password(scramble_password("NONE", kDefaultPasswordKey));
    // Taken after the reset and before the SET, then given the one change the case expects.
    State expected = state();
    if (c.expect) c.expect(expected);
    // An error left by an earlier case would otherwise be read as the result of this one.
    control_->set_pending_error(0);
    set(c.option, c.operands(*values_));
    EXPECT_EQ(describe(state()), describe(expected));
    EXPECT_EQ(pending(), c.error);
    done();
  }
}

// Follows the currency letter through thousands and decimal characters, and checks the clash with
// the delimiter from both sides: a convention against the delimiter, and a delimiter against the
// convention.
TEST_F(SettingsCommandTest, CurrencyConventionFollowsTheLetter) {
  begin();
  set(option(1, 2, 1), {text(";")});
  set(option(3, 2, 0), {text("EURO5"), integer(3), text("a")});
  // The same operands give 398 in the table above, where the delimiter is still the comma. Here it
  // was moved to the semicolon first, so letter A may take the comma as decimal character.
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(settings_.thousands_char, '.');
  EXPECT_EQ(settings_.decimal_char, ',');
  EXPECT_EQ(settings_.currency_decimals, 3);
  // The symbol holds four characters, so EURO5 loses its last one.
  EXPECT_EQ(settings_.currency_symbol, "EURO");
  set(option(3, 2, 0), {text("kr"), integer(-1), text("C")});
  EXPECT_EQ(settings_.thousands_char, ' ');
  // A negative number of decimals becomes 0 and is not refused.
  EXPECT_EQ(settings_.currency_decimals, 0);
  // Now the delimiter may not become the decimal comma.
  set(option(1, 2, 1), {text(",")});
  EXPECT_EQ(pending(), 398);
  // The refused SET leaves the semicolon in place, so the delimiter and the decimal comma stay
  // different.
  EXPECT_EQ(settings_.delimiter_char, ';');
}

// Starts from 0.5 and not from the default, so that a refusal which reset the tolerance to zero
// would be seen.
TEST_F(SettingsCommandTest, RefusedToleranceLeavesTheOneInForce) {
  begin();
  set(option(4, 3, 0), {text("0.5")});
  set(option(4, 3, 0), {values_->new_real(-0.5f)});
  EXPECT_EQ(pending(), 732);
  EXPECT_EQ(settings_.compare_tolerance, 0.5f);
  EXPECT_FALSE(settings_.tolerance_is_zero);
  set(option(4, 3, 0), {integer(0)});
  // Zero is a valid tolerance, unlike a negative one, and is recorded in its own flag.
  EXPECT_TRUE(settings_.tolerance_is_zero);
}

TEST_F(SettingsCommandTest, PasswordWithoutAValueIsAskedFor) {
  // The keys are queued before the SET, because variant 0 takes no operand and reads the password
  // from the keyboard.
  begin("se[Enter]");
  set(option(3, 5, 0), {});
  // The typed password reads back with its case kept and without the Enter that ended it.
  EXPECT_EQ(permissions_->user_password(), "se");
  EXPECT_EQ(row_text(0), "Enter your password:");  // the keys are not shown
}

// Goes through the ways a stored setting can reach the file or not: at once, at the close, and not
// at all for a user who is not the owner. The steps build on each other, since each one compares
// with the text the last one left in the file.
TEST_F(SettingsCommandTest, StoredSettingsAreSavedAtOnceOnlyByTheOwner) {
  begin();
  // The owner is BOSS and the user boss, and the save below still succeeds: case does not keep
  // them apart.
  open_database("BOSS", "boss");
  // Taken after the open, so anything the open itself writes is not counted as a change made by
  // the SET.
  const std::vector<uint8_t> opened = catalog_file();
  set(option(4, 2, 0), {text("N/A")});
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(stored_null_text(), "N/A ");
  // A switch that is not stored writes nothing.
  const std::vector<uint8_t> after_null = catalog_file();
  set(option(2, 13, 1), {});
  // The whole file is compared, so a needless write that changed any byte would show.
  EXPECT_EQ(catalog_file(), after_null);
  // Of the four characters the first three change and the closing blank stays, which makes 3. A
  // larger count would mean that the SET touched something else in the file as well. The loop
  // takes both copies to be equally long.
  size_t differing = 0;
  for (size_t i = 0; i < opened.size(); ++i) differing += opened[i] != after_null[i];
  EXPECT_EQ(differing, 3u);  // "-0- " became "N/A "

  // Saved at the close when not at once.
  set(option(2, 4, 1), {});
  set(option(4, 2, 0), {text("NIL")});
  // With saving at once switched off, the new text is only in the settings in memory, and the file
  // still has the old one.
  EXPECT_EQ(stored_null_text(), "N/A ");
  db().close_database();
  EXPECT_EQ(stored_null_text(), "NIL ");

  // Another user changes the run's settings, not the file; the refusal of the
  // stored-settings check is not reported.
  db().switches().save_settings_immediately = true;
  ASSERT_TRUE(db().open_database("DB", 0));
  permissions_->set_user_password(scramble_password("CLERK", kDefaultPasswordKey));
  set(option(4, 2, 0), {text("NONE")});
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(settings_.null_text, "NONE");
  db().close_database();
  // Checked after the close too, because a change held back until then would be written by it.
  EXPECT_EQ(stored_null_text(), "NIL ");
  // Rules checking needs the owner: 186 stays.
  ASSERT_TRUE(db().open_database("DB", 0));
  set(option(2, 10, 1), {});
  EXPECT_EQ(pending(), 186);
  // Here the refusal is reported and the switch keeps its value, whereas the null text above
  // changed for the run without an error.
  EXPECT_TRUE(switches_.rules_checking);
}

TEST_F(SettingsCommandTest, ReadOnlyDatabaseKeepsItsFile) {
  begin();
  // Mode 1 opens the database read-only. Owner and user are both NONE, so ownership cannot be what
  // keeps the file unchanged.
  open_database("NONE", "NONE", 1);
  const std::vector<uint8_t> opened = catalog_file();
  set(option(2, 3, 0), {});
  set(option(4, 3, 0), {text("0.5")});
  EXPECT_EQ(pending(), 0);
  // The setting still takes effect for the run; only the file is left alone.
  EXPECT_TRUE(settings_.case_sensitive);
  db().close_database();
  // Compared after the close, since that is when unsaved settings would be written.
  EXPECT_EQ(catalog_file(), opened);
}

TEST_F(SettingsCommandTest, ASettingWithoutADatabaseLastsUntilTheNextOpen) {
  begin();
  set(option(2, 3, 0), {});
  EXPECT_EQ(pending(), 0);  // the 93 of the check is not reported
  EXPECT_TRUE(settings_.case_sensitive);
  open_database();
  // The open loads the settings stored in the database over those of the run, so the value set
  // before it is lost.
  EXPECT_FALSE(settings_.case_sensitive);
  db().close_database();
  EXPECT_EQ(catalog_file()[1097], 0);  // never marked, never written
}

TEST_F(SettingsCommandTest, MultiUserChangeIsNotedOnlyWithADatabaseOpen) {
  begin();
  // Console output goes to the printer alone, where notices can be compared byte for byte.
  con().state().to_screen = 0;
  con().state().to_printer = 1;
  // Hands over what was printed since the last call and empties the buffer, so each check sees
  // only the output of the step before it.
  auto printed = [&] {
    std::string p = printer_.bytes;
    printer_.bytes.clear();
    return p;
  };
  set(option(2, 8, 0), {});
  EXPECT_EQ(printed(), "");
  switches_.notice_messages = true;
  // The SET above turned the switch on. It must be off again, or the database would open in
  // multi-user mode and the next SET would change nothing and print no notice.
  db().switches().multi_user = false;
  open_database();
  printed();  // the open's notice
  set(option(2, 8, 0), {});
  EXPECT_EQ(printed(), std::string(kTextMultiUserNextOpen) + "\r\n");
  EXPECT_TRUE(db().switches().multi_user);
  // The switch is read when a database is opened, so changing it now counts from the next open.
  EXPECT_FALSE(db().multi_user_active());  // the open database keeps its mode
  set(option(2, 8, 0), {});  // no change: no notice
  EXPECT_EQ(printed(), "");
  set(option(2, 7, 1), {});  // notices off
  set(option(2, 8, 1), {});
  EXPECT_EQ(printed(), "");
  // The switch did change, so the missing notice comes from the notices being off and not from a
  // SET without effect.
  EXPECT_FALSE(db().switches().multi_user);
}

}  // namespace
}  // namespace marlin::testing
