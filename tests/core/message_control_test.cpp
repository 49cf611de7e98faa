#include "core/message_control.h"

#include "core/variables.h"
#include "tests/core/interpreter_fixture.h"

namespace marlin::testing {
namespace {

class MessageControlTest : public InterpreterTest {
 protected:
  MessageControlTest() : store(mem, values, cf, clock), services{values, store, cf, switches} {
    EXPECT_TRUE(store.allocate({}));
  }

  void control(uint8_t mode, std::string_view name = "") {
    message_control(services, mode, name.empty() ? FarPtr{} : values.new_text(name));
  }
  // A statement that ends with `code` pending (0: a clean one).
  void statement(int16_t code) {
    cf.set_pending_error(code);
    cf.end_of_statement();
  }
  // What the name reads: its INTEGER, or -1 for anything else.
  int32_t reads(std::string_view name) {
    FarPtr v = store.variable_value(name);
    if (v.is_null() || values.type_of(v) != kInteger) return -1;
    return values.read_int32(v);
  }

  VariableStore store;
  MessageControlServices services;
};

TEST_F(MessageControlTest, ReportingOffStillKeepsTheCodeForTheErrorVariable) {
  control(2, "ERR");
  for (bool reporting : {true, false}) {
    SCOPED_TRACE(reporting ? "reporting on" : "reporting off");
    reporter.reported.clear();
    control(reporting ? 0 : 1);
    EXPECT_EQ(switches.error_messages, reporting);
    statement(2059);
    EXPECT_EQ(reporter.reported, reporting ? std::vector<int>{2059} : std::vector<int>{});
    EXPECT_EQ(reads("err"), 2059);
    statement(0);
    EXPECT_EQ(reads("ERR"), 0);
    statement(-5);
    EXPECT_EQ(reads("ERR"), 65531);
  }
}

TEST_F(MessageControlTest, NamingTheErrorVariable) {
  store.assign_text("NOTE", "a text");
  store.assign_integer("COUNT", 7);
  statement(41);

  control(2, "#rccode ");  // the built-in name: nothing
  EXPECT_FALSE(store.error_variable_on());

  control(2, "COUNT");  // an INTEGER Variable gives way
  EXPECT_TRUE(store.error_variable_on());
  EXPECT_EQ(store.find_variable("COUNT"), kErrorVariable);
  EXPECT_EQ(reads("count"), 41);

  control(2, "NOTE");  // any other type is refused, and nothing changes
  EXPECT_EQ(cf.pending_error(), kErrorVariableNotInteger);
  EXPECT_EQ(store.error_variable_name(), "COUNT");
  EXPECT_EQ(store.find_variable("COUNT"), kErrorVariable);
  EXPECT_EQ(store.entry_type(store.find_variable("NOTE")), kText);
  statement(kErrorVariableNotInteger);

  control(2, "count");  // the name in use: nothing
  EXPECT_EQ(store.error_variable_name(), "COUNT");

  // A second error variable: the first keeps what it read last.
  control(2, "ERRORCODE");  // cut to 8 characters
  EXPECT_EQ(store.error_variable_name(), "ERRORCOD");
  EXPECT_EQ(store.entry_type(store.find_variable("COUNT")), kInteger);
  EXPECT_EQ(reads("COUNT"), kErrorVariableNotInteger);
  statement(0);
  EXPECT_EQ(reads("COUNT"), kErrorVariableNotInteger);
  EXPECT_EQ(reads("ERRORCOD"), 0);

  // Switched off: the same, and no error variable any more.
  statement(-5);
  control(3);
  EXPECT_FALSE(store.error_variable_on());
  EXPECT_EQ(reads("ERRORCOD"), 65531);
  statement(0);
  EXPECT_EQ(reads("ERRORCOD"), 65531);
  control(3);  // already off: nothing
  EXPECT_FALSE(store.error_variable_on());

  control(9);  // an unknown mode does nothing
  EXPECT_TRUE(switches.error_messages);
}

}  // namespace
}  // namespace marlin::testing
