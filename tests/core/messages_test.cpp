#include "core/messages.h"

#include <gtest/gtest.h>

#include <map>

#include "core/message_index.h"
#include "interpreter_fixture.h"

namespace marlin {
namespace {

// A console that records text, line ends and bells in one transcript.
class TranscriptConsole : public testing::ScriptedConsole {
 public:
  int bells = 0;
  void sound_bell() override { ++bells; }
};

// A message file whose records are given by message number; `raw` records
// are placed by record number as they stand (80 bytes, zero-filled).
std::vector<uint8_t> message_file(const std::map<int, std::string>& by_number,
                                  const std::map<int, std::string>& raw = {}) {
  std::vector<uint8_t> bytes(kMessageRecordBytes * (kMessageIndexLength + 2), 0);
  auto place = [&](size_t record, const std::string& text) {
    std::copy_n(text.begin(), std::min(text.size(), kMessageRecordBytes), bytes.begin() + std::ptrdiff_t(record * 80));
  };
  for (auto& [number, text] : by_number) place(size_t(*message_index_position(int16_t(number))) + 1, text);
  for (auto& [record, text] : raw) place(size_t(record), text);
  return bytes;
}

struct MessagesTest : ::testing::Test {
  MessagesTest() { messages.attach(cf()); }
  ControlFlow& cf() { return fixture.cf; }

  // The interpreter fixture supplies a control flow for the pending ErrorCode.
  struct Fixture : testing::InterpreterTest {
    using InterpreterTest::cf;
    void TestBody() override {}
  } fixture;
  TranscriptConsole console;
  RunSwitches switches;
  Settings settings;
  Messages messages{console, switches, settings};

  void use_file(std::vector<uint8_t> bytes) { messages.set_file(std::make_unique<MemoryMessageFile>(std::move(bytes))); }
  std::string text() { return console.other_text; }
};

TEST_F(MessagesTest, ExpandsParametersAndStopsWhereTheRecordSays) {
  struct Case {
    std::string record;
    std::string expected;
  } cases[] = {
      {"Table $1 not found", "Table PARTS not found"},
      {"$2 and $1", "OWNER and PARTS"},
      {"Cost $9 more", "Cost "},           // $ and a digit outside 1..8 ends the text
      {"Pay $x now", "Pay "},              // $ and a letter too
      {"ends with a backslash\\", "ends with a backslash"},
      {"$3|", "|"},                        // a parameter never set is empty
      {std::string(79, 'a') + "b", std::string(79, 'a')},  // at most 79 characters
      {std::string(75, 'a') + "$1", std::string(75, 'a')},  // PARTS does not fit: the text ends at the $
  };
  messages.set_message_parameter("PARTS", 0);
  messages.set_message_parameter("OWNER", 1);
  for (const Case& c : cases) {
    use_file(message_file({{2038, c.record}}));
    EXPECT_EQ(messages.expand(2038).text, c.expected) << c.record;
  }
}

TEST_F(MessagesTest, ContinuationRecordIsWrittenOnItsOwnLineWithoutParameters) {
  std::string first = "Cannot open $1";
  first.resize(79, '\0');
  first += '\\';
  int record = *message_index_position(93) + 1;
  use_file(message_file({{93, first}}, {{record + 1, "check the name $1 and retry"}}));
  messages.set_message_parameter("ORDERS", 0);
  messages.write_message(93, false);
  EXPECT_EQ(text(), "Cannot open ORDERS\ncheck the name $1 and retry\n");
}

TEST_F(MessagesTest, WithoutAFileNumbersStandInWhateverTheSwitches) {
  switches.error_messages = false;
  messages.write_message(30008, true);
  messages.write_message(-5, false);
  EXPECT_EQ(text(), "FATAL ERROR : (30008)\nError : (-5)\n");
}

TEST_F(MessagesTest, UnknownNumbersAndASwitchedOffReportGiveAnEmptyLine) {
  use_file(message_file({{94, "Column $1 not in $2"}}));
  messages.write_message(12345, false);  // not in the index
  switches.error_messages = false;
  messages.write_message(94, false);
  EXPECT_EQ(text(), "\n\n");
}

TEST_F(MessagesTest, ParametersShareOneBufferAndAreCutToItsRoom) {
  messages.set_message_parameter(std::string(70, 'x'), 0);
  messages.set_message_parameter("abcdefghijkl", 1);  // 71 bytes taken: room for 8 characters
  EXPECT_EQ(messages.message_parameter(2), "abcdefgh");
  messages.set_message_parameter("more", 2);          // the buffer is full
  EXPECT_EQ(messages.message_parameter(3), "");
  messages.set_message_parameter(std::string(100, 'y'), 0);  // 79 characters and the terminator
  EXPECT_EQ(messages.message_parameter(1), std::string(79, 'y'));
}

TEST_F(MessagesTest, WarningSuppressesTheNextReportOnce) {
  use_file(message_file({{31, "Cannot create $1"}}));
  messages.warn_no_rows_satisfy();
  EXPECT_EQ(cf().pending_error(), kErrorNoRowsSatisfy);
  cf().set_pending_error(31);
  messages.report_pending_error(31);  // suppressed
  messages.report_pending_error(31);  // reported
  EXPECT_EQ(text(), "-WARNING- No rows satisfy the WHERE clause\nCannot create \n");
}

TEST_F(MessagesTest, WarningsSetTheirCodeOnlyWhenNoneIsPending) {
  cf().set_pending_error(7);
  messages.warn_no_row_in_table();
  EXPECT_EQ(cf().pending_error(), 7);
  EXPECT_TRUE(messages.suppress_once());  // nothing set, nothing to suppress
}

TEST_F(MessagesTest, SwitchesAndBellsOfTheWarnings) {
  switches.notice_messages = false;
  messages.notice_end_of_data();  // sets 406 but writes nothing
  EXPECT_EQ(cf().pending_error(), kErrorEndOfData);
  messages.notice_database_exists();
  messages.warn_column_truncated("ADDRESS2 LINE");
  messages.warn_column_truncated("DESCRIPTION");
  EXPECT_EQ(text(), "-WARNING- Column ADDRESS2 will be truncated\n-WARNING- Column DESCRIPT will be truncated\n");
  EXPECT_EQ(console.bells, 0);

  messages.warn_no_rows_satisfy();
  EXPECT_EQ(console.bells, 1);
  switches.error_messages = false;
  messages.warn_no_rows_satisfy();  // no text, no bell
  settings.bell = false;
  switches.error_messages = true;
  messages.warn_no_rows_satisfy();
  messages.write_message(93, false);
  EXPECT_EQ(console.bells, 1);
  settings.bell = true;
  messages.write_message(93, false);
  EXPECT_EQ(console.bells, 2);
}

TEST(MessageIndex, FirstPositionWinsAndTheDuplicatesAreUnreachable) {
  EXPECT_EQ(message_index().size(), 177u);
  EXPECT_EQ(message_index_position(93), 0);
  EXPECT_EQ(message_index_position(398), 176);
  int zero = *message_index_position(0);
  EXPECT_TRUE(message_index_position_is_reachable(zero));
  EXPECT_FALSE(message_index_position_is_reachable(zero + 6));  // one of the nineteen after -20
  EXPECT_FALSE(message_index_position(2059).has_value());
}

}  // namespace
}  // namespace marlin
