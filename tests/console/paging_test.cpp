/*
 * Sends numbered lines through Paging and checks when it stops to ask, which lines reach which
 * target and where the cursor ends up. page_line() returns the key that answered a question before
 * the line, or 0 when none was asked, and list() turns these into line indexes. Keys come from the
 * script given to start(), so a test that expects questions has to script an answer for each.
 */
#include "console/paging.h"

#include <vector>

#include "tests/console/output_fixture.h"

namespace marlin::testing {
namespace {

class PagingTest : public OutputTest {
 protected:
  Paging& paging() { return out_->paging(); }
  // Lists `n` lines "line k"; returns the indexes of the lines before which
  // a question was answered (with anything but Esc), and stops at Esc.
  std::vector<int> list(int n, int* stopped_at = nullptr) {
    std::vector<int> asked;
    paging().start_listing();
    for (int k = 0; k < n; ++k) {
      KeyCode key = paging().page_line("line " + std::to_string(k));
      if (key == keys::kEsc) {
        if (stopped_at) *stopped_at = k;
        break;
      }
      if (key != 0) asked.push_back(k);
    }
    // Esc leaves the loop early, but the listing is ended on both ways out.
    paging().end_listing();
    return asked;
  }
  bool screen_shows(std::string_view text) {
    for (int r = 0; r < 25; ++r)
      if (row_text(r).find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(PagingTest, FullScreenPagesAskAfterEveryPageLength) {
  switches_.page_length = 20;
  start("xy");
  EXPECT_EQ(list(50), (std::vector<int>{20, 40}));
  EXPECT_TRUE(screen_shows(kMoreOutputQuestion));
  EXPECT_EQ(paging().state().lines_on_page, 10);
}

TEST_F(PagingTest, PrinterAloneNeverAsks) {
  switches_.page_length = 20;
  start("");  // any question would read Esc from the used-up script
  con().state().to_screen = 0;
  con().state().to_printer = 1;
  EXPECT_TRUE(list(50).empty());
  EXPECT_EQ(std::count(printer_.bytes.begin(), printer_.bytes.end(), '\n'), 50);
  EXPECT_FALSE(screen_shows("More output"));
}

TEST_F(PagingTest, EscAtTheQuestionStopsTheListingWithoutAbortRequest) {
  switches_.page_length = 20;
  start("[ESC]");
  int stopped = -1;
  list(50, &stopped);
  EXPECT_EQ(stopped, 20);
  // Esc at the page question ends just this listing; at the interrupt question, tested further
  // down, it also requests an abort.
  EXPECT_FALSE(control_->abort_requested());
}

TEST_F(PagingTest, NoPagingWhenPageLengthIsZero) {
  switches_.page_length = 0;
  start("");
  EXPECT_TRUE(list(100).empty());
  EXPECT_EQ(paging().state().page_length, kUnpagedLength);
}

TEST_F(PagingTest, KeyDuringAPrinterListingAsksOnTheScreen) {
  struct Case {
    const char* keys;
    bool stops;
  };
  // The k is already waiting when the listing starts and brings up the question; the key after it
  // is the answer.
  for (Case c : {Case{"[Ahead]kx", false}, Case{"[Ahead]k[ESC]", true}}) {
    start(c.keys);
    con().state().to_screen = 0;
    con().state().to_printer = 1;
    int stopped = -1;
    auto asked = list(5, &stopped);
    EXPECT_TRUE(screen_shows(kInterruptQuestion)) << c.keys;
    EXPECT_EQ(control_->abort_requested(), c.stops) << c.keys;
    if (c.stops) {
      EXPECT_EQ(stopped, 0);
    } else {
      EXPECT_EQ(asked, (std::vector<int>{0}));
      EXPECT_EQ(std::count(printer_.bytes.begin(), printer_.bytes.end(), '\n'), 5);
    }
    EXPECT_EQ(printer_.bytes.find("Press"), std::string::npos) << "questions never reach the printer";
    printer_.bytes.clear();
  }
}

TEST_F(PagingTest, InterruptCheckOffIgnoresWaitingKeys) {
  switches_.interrupt_check = false;
  start("[Ahead]k");
  EXPECT_TRUE(list(5).empty());
  EXPECT_FALSE(screen_shows(kInterruptQuestion));
}

TEST_F(PagingTest, LineWidthTabsAndWrapping) {
  switches_.line_width = 79;
  start();
  paging().start_listing();
  paging().page_line(std::string(100, 'a'));
  // The width of 79 cuts off 21 letters, and nothing of them goes on to row 1. Tabs then run to
  // multiples of 8: x stands in column 8 and y in column 16.
  EXPECT_EQ(row_text(0), std::string(79, 'a'));
  EXPECT_EQ(con().state().cursor_row, 1);
  paging().page_line("abcd\tx\ty");
  EXPECT_EQ(row_text(1), "abcd    x       y");
  paging().page_line("");
  EXPECT_EQ(con().state().cursor_row, 3) << "an empty line is still a line";
}

TEST_F(PagingTest, LineFillingTheScreenLeavesNoEmptyRowButAWiderOneKeepsItsRows) {
  switches_.line_width = 256;
  start();
  paging().start_listing();
  paging().page_line(std::string(80, 'a'));
  paging().page_line("next");
  // 80 letters fill the row and have already moved the cursor to row 1, so one more line end would
  // leave that row empty.
  EXPECT_EQ(row_text(1), "next");
  paging().page_line(std::string(100, 'b'));
  paging().page_line("after");
  EXPECT_EQ(row_text(2), std::string(80, 'b'));
  EXPECT_EQ(row_text(3), std::string(20, 'b'));
  EXPECT_EQ(row_text(4), "after");
}

TEST_F(PagingTest, FullWidthLinesAtTheBottomLeaveNoEmptyRows) {
  switches_.line_width = 80;
  start();
  paging().start_listing();
  con().set_cursor(23, 0);
  // The first line fills row 23 without a scroll. The second and third fill the bottom row and
  // scroll once each, which lifts the row of a from 23 to 21.
  for (char c : std::string("abc")) paging().page_line(std::string(80, c));
  EXPECT_EQ(row_text(21), std::string(80, 'a'));
  EXPECT_EQ(row_text(22), std::string(80, 'b'));
  EXPECT_EQ(row_text(23), std::string(80, 'c'));
  EXPECT_EQ(row_text(24), "");
  EXPECT_EQ(con().state().cursor_row, 24);
  con().state().to_screen = 0;  // no screen: the cursor does not move at all
  con().state().to_printer = 1;
  paging().page_line(std::string(80, 'p'));
  EXPECT_EQ(con().state().cursor_row, 24);
}

TEST_F(PagingTest, LineWidthOutsideItsRangeIsTheDefault) {
  // 39 and 257 lie just outside the range; 256 is accepted in a test above.
  for (int16_t w : {int16_t(39), int16_t(257), int16_t(0)}) {
    switches_.line_width = w;
    start();
    paging().start_listing();
    EXPECT_EQ(paging().state().line_width, kDefaultLineWidth) << w;
  }
}

TEST_F(PagingTest, NewPageOnEveryTarget) {
  start();
  ASSERT_GE(out_->output_file().open("PAGE.TXT"), 0);
  con().state().to_file = 1;
  con().state().to_printer = 1;
  con().set_cursor(5, 5);
  con().put_text("x");
  new_page(con());
  EXPECT_EQ(row_text(5), "");
  EXPECT_EQ(con().state().cursor_row, 0);
  EXPECT_EQ(con().state().cursor_column, 0);
  // Setting the cursor sends the printer nothing: it gets the letter and a form feed.
  EXPECT_EQ(printer_.bytes, "x\f");
  out_->close_output_file();
  EXPECT_EQ(host_file("PAGE.TXT"), "x\f\x1a");
}

}  // namespace
}  // namespace marlin::testing
