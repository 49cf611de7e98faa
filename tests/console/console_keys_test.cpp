#include "console_fixture.h"

namespace marlin::testing {
namespace {

TEST_F(ConsoleTest, CtrlBreakReadsAsEscAndStaysPendingForThePoll) {
  use_fake_keyboard();
  fake_.keys = {'a'};
  fake_.brk = true;
  EXPECT_EQ(con().waiting_key(), keys::kEsc);
  EXPECT_EQ(con().waiting_key(), keys::kEsc);  // not cleared by the poll
  EXPECT_EQ(con().read_key(), keys::kEsc);
  EXPECT_EQ(con().state().break_pending, 0);
  EXPECT_EQ(con().waiting_key(), 'a');
  EXPECT_EQ(con().read_key(), 'a');
  EXPECT_EQ(con().waiting_key(), 0);
}

TEST_F(ConsoleTest, ReadKeyTranslatesTheSevenCharacters) {
  use_fake_keyboard();
  fake_.keys = {13, 27, ' ', 8, 9, 10, 127, 'q', 0x3B00};
  for (KeyCode want : {keys::kEnter, keys::kEsc, keys::kSpace, keys::kBackspace, keys::kTab, keys::kCtrlEnter,
                       keys::kCtrlBackspace, KeyCode('q'), keys::kF1})
    EXPECT_EQ(con().read_key(), want);
}

TEST_F(ConsoleTest, TheKeyboardIsPolledAtMostOncePerInterval) {
  use_fake_keyboard();
  fake_.interval_ms = 10;
  for (int i = 0; i < 1000; ++i) con().waiting_key();
  EXPECT_EQ(fake_.peeks, 1);
  fake_.keys = {'k'};
  EXPECT_EQ(con().waiting_key(), 0);  // the cached answer still holds
  clock_.advance_ms(10);
  EXPECT_EQ(con().waiting_key(), 'k');
  EXPECT_EQ(con().read_key(), 'k');
  EXPECT_EQ(con().waiting_key(), 0);  // a read forgets the cache
}

TEST_F(ConsoleTest, ScriptedKeysAreTypedWhenTheProgramWaits) {
  use_keys("a[Ahead][F3]b[Break]c");
  EXPECT_EQ(con().waiting_key(), 0);  // 'a' waits for a read
  EXPECT_EQ(con().read_key(), 'a');
  EXPECT_EQ(con().waiting_key(), keys::kF1 + 0x200);  // typed ahead
  EXPECT_EQ(con().waiting_key(), 0x3D00);
  EXPECT_EQ(con().read_key(), 0x3D00);
  EXPECT_EQ(con().read_key(), 'b');
  EXPECT_EQ(con().waiting_key(), keys::kEsc);  // [Break] is always ahead
  EXPECT_EQ(con().read_key(), keys::kEsc);
  EXPECT_EQ(con().read_key(), 'c');
  EXPECT_EQ(con().waiting_key(), 0);
  EXPECT_EQ(con().read_key(), keys::kEsc);  // used up
}

// The end-of-statement poll may answer from the console's own mark while a
// scripted keyboard cannot have changed: every poll must still answer what
// asking the keyboard would, and a key typed ahead or a Ctrl-Break reached by
// a read must be seen at the same poll. Steps: p poll, r read, o output
// (with its Ctrl-S check).
TEST_F(ConsoleTest, TheEndOfStatementPollAnswersAsTheKeyboardWould) {
  const struct {
    const char* script;
    const char* steps;
  } cases[] = {
      {"ab[Ahead]c[Break]d", "pppprpppprppprpppprppp"},
      {"x[Ahead]y[Ahead]z[Break]", "ppoppropprpprprp"},
      {"[Ahead]\x13zq[Ahead]w", "poppprpppop"},
      {"", "pppprppp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    std::string asked, quiet;
    for (bool use_quiet : {false, true}) {
      use_keys(c.script);
      std::string& trace = use_quiet ? quiet : asked;
      for (const char* step = c.steps; *step; ++step) {
        switch (*step) {
          case 'p': trace += (use_quiet ? con().poll_key_waiting() : con().key_waiting()) ? "K" : "-"; break;
          case 'r': trace += "r" + std::to_string(con().read_key()) + " "; break;
          case 'o': con().put_string_until_nul("o"); break;
        }
      }
    }
    EXPECT_EQ(quiet, asked);
  }
}

TEST_F(ConsoleTest, CtrlSHoldsOutputUntilTheNextKey) {
  use_keys("[Ahead]\x13xy");
  con().put_string_until_nul("listing");
  EXPECT_EQ(con().read_key(), 'y');  // ^S and the resuming x were taken

  use_keys("[Ahead]q");
  con().put_string_until_nul("listing");
  EXPECT_EQ(con().waiting_key(), 'q');  // any other key stays waiting

  use_keys("[Ahead]\x13[Break]z");
  con().put_string_until_nul("listing");
  EXPECT_EQ(con().waiting_key(), keys::kEsc);  // Ctrl-Break ends the hold and stops the listing
  EXPECT_EQ(con().read_key(), keys::kEsc);
  EXPECT_EQ(con().read_key(), 'z');
}

}  // namespace
}  // namespace marlin::testing
