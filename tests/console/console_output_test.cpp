#include "console_fixture.h"

namespace marlin::testing {
namespace {

TEST_F(ConsoleTest, StartsBlankWithTheCursorHome) {
  for (int r : {0, 24})
    for (int c : {0, 79}) {
      EXPECT_EQ(con().cell_character(r, c), ' ');
      EXPECT_EQ(con().cell_attribute(r, c), 7);
    }
  EXPECT_EQ(con().cell_address(0, 0), 0xB8000u);
  EXPECT_EQ(con().cell_address(24, 79), 0xB8000u + 3998);
  EXPECT_EQ(con().cursor_row(), 0);
  EXPECT_EQ(con().cursor_column(), 0);
}

TEST_F(ConsoleTest, CharactersAreGlyphsAndTheLastColumnWraps) {
  con().state().attribute = 0x1E;
  con().set_cursor(3, 78);
  con().put_text(std::string_view("\r\nX", 3));
  EXPECT_EQ(con().cell_character(3, 78), '\r');
  EXPECT_EQ(con().cell_character(3, 79), '\n');
  EXPECT_EQ(con().cell_character(4, 0), 'X');
  EXPECT_EQ(con().cell_attribute(4, 0), 0x1E);
  EXPECT_EQ(con().cursor_row(), 4);
  EXPECT_EQ(con().cursor_column(), 1);
  // Writing moves the logical cursor only.
  EXPECT_EQ(con().state().hardware_row, 3);
  EXPECT_EQ(con().state().hardware_column, 78);
  con().new_line();
  EXPECT_EQ(con().state().hardware_row, 5);
  EXPECT_EQ(con().state().hardware_column, 0);
}

TEST_F(ConsoleTest, TheLastRowScrollsTheScreenUp) {
  con().put_string_until_nul("top");
  con().set_cursor(1, 0);
  con().put_string_until_nul("second");
  con().set_cursor(24, 0);
  con().put_string_until_nul("bottom");
  con().state().attribute = 0x70;
  con().new_line();
  EXPECT_EQ(row_text(0), "second");
  EXPECT_EQ(row_text(23), "bottom");
  EXPECT_EQ(row_text(24), "");
  EXPECT_EQ(con().cell_attribute(24, 5), 0x70);  // blanked in the current attribute
  EXPECT_EQ(con().cursor_row(), 24);

  // The 80th character on the last row scrolls too.
  con().set_cursor(24, 79);
  con().put_char('Z');
  EXPECT_EQ(con().cell_character(23, 79), 'Z');
  EXPECT_EQ(con().cursor_row(), 24);
  EXPECT_EQ(con().cursor_column(), 0);
}

TEST_F(ConsoleTest, ClearAndScrollWindows) {
  for (int r = 0; r < 25; ++r) {
    con().set_cursor(r, 0);
    con().put_string_until_nul(std::string(r < 24 ? 80 : 79, char('A' + r)));  // 80 on the last row would scroll
  }
  con().state().attribute = 0x17;
  con().scroll_window(1, 2, 10, 4, 12);  // rows 2..4, columns 10..12, up one
  EXPECT_EQ(con().cell_character(2, 10), 'D');
  EXPECT_EQ(con().cell_character(3, 12), 'E');
  EXPECT_EQ(con().cell_character(4, 11), ' ');
  EXPECT_EQ(con().cell_attribute(4, 11), 0x17);
  EXPECT_EQ(con().cell_character(2, 9), 'C');  // outside the rectangle
  EXPECT_EQ(con().cell_character(2, 13), 'C');

  con().scroll_window(0, 2, 0, 4, 79);  // 0 lines: blank it all (opcode 210, rows 3..5)
  EXPECT_EQ(row_text(1), std::string(80, 'B'));
  for (int r = 2; r <= 4; ++r) EXPECT_EQ(row_text(r), "") << r;
  EXPECT_EQ(row_text(5), std::string(80, 'F'));
  con().scroll_window(9, 20, 70, 40, 100);  // clipped; more lines than rows blanks it
  EXPECT_EQ(con().cell_character(23, 79), ' ');
  EXPECT_EQ(con().cell_character(20, 70), ' ');
  EXPECT_EQ(con().cell_character(24, 69), 'Y');
  con().scroll_window(1, 5, 5, 4, 4);  // empty rectangle: nothing
  EXPECT_EQ(row_text(5), std::string(80, 'F'));

  con().set_cursor(7, 7);
  con().clear_screen();
  EXPECT_EQ(row_text(0), "");
  EXPECT_EQ(con().cell_attribute(12, 40), 0x17);
  EXPECT_EQ(con().state().hardware_row, 0);
  EXPECT_EQ(con().cursor_row(), 7);  // the logical cursor stays
}

TEST_F(ConsoleTest, OutputSwitchesAndTheScreenOnlyBracket) {
  con().state().to_printer = 1;
  con().put_string_until_nul("AB");
  con().new_line();
  con().message("ask?");
  con().message_end_line();
  EXPECT_EQ(printer_.bytes, "AB\r\n");
  EXPECT_EQ(row_text(0), "AB");
  EXPECT_EQ(row_text(1), "ask?");

  // Prompts nest inside an open bracket without losing the switches.
  con().screen_only_begin();
  EXPECT_EQ(con().state().to_screen, 2);
  EXPECT_EQ(con().state().to_printer, 0);
  con().message("inner");
  con().put_string_until_nul("!");
  con().screen_only_end();
  EXPECT_EQ(con().state().to_printer, 1);
  EXPECT_EQ(con().state().to_screen, 1);
  EXPECT_EQ(printer_.bytes, "AB\r\n");

  // Printer only: the screen and its cursor stay as they are.
  con().state().to_screen = 0;
  con().put_string_until_nul("P");
  con().new_line();
  EXPECT_EQ(printer_.bytes, "AB\r\nP\r\n");
  EXPECT_EQ(con().cursor_row(), 2);
  EXPECT_EQ(con().cursor_column(), 6);

  // A fatal error's switch to screen-only holds through an open bracket.
  con().state().to_screen = 1;
  con().screen_only_begin();
  con().route_to_screen_only();
  con().screen_only_end();
  EXPECT_EQ(con().state().to_printer, 0);
  EXPECT_EQ(con().state().to_screen, 1);
}

TEST_F(ConsoleTest, TheOutputFileGetsWholeBlocks) {
  ASSERT_TRUE(con().allocate_output_buffer());
  FarPtr buffer = con().state().output_buffer;
  EXPECT_GE(buffer.seg, AddressSpace::kFirstFreeSegment);
  auto h = files_->create("D:\\OUT.TXT");
  ASSERT_TRUE(h);
  con().attach_output_file(h.value);
  con().state().to_file = 1;
  con().state().to_screen = 0;
  std::string text(300, 'x');
  con().put_text(text);
  EXPECT_EQ(host_file("OUT.TXT").size(), 256u);
  EXPECT_EQ(con().state().buffer_fill, 44);
  con().new_line();
  con().put_file_byte(26);
  EXPECT_EQ(con().detach_output_file(), h.value);
  EXPECT_EQ(con().state().to_file, 0);
  EXPECT_EQ(con().state().output_file, -1);
  files_->close(h.value);
  EXPECT_EQ(host_file("OUT.TXT"), text + "\r\n\x1a");
  EXPECT_EQ(row_text(0), "");  // to_screen was off
}

// put_text takes whole runs at a time; whatever the cursor, the buffer's
// fill and the routing, it must leave exactly what the same bytes written one
// by one leave: screen memory, cursor, printer bytes and output file.
TEST_F(ConsoleTest, TextRunsLeaveWhatSingleCharactersLeave) {
  struct Rig {
    AddressSpace memory;
    HeadlessDisplay display;
    platform::MemoryPrinter printer;
    platform::ManualClock clock;
    FakeKeyboard keyboard;
    std::unique_ptr<Console> console;
    int handle = -1;
  };
  struct Case {
    int row, column, fill;
    size_t length;
    bool screen, printer, file;
  };
  const Case cases[] = {
      {0, 0, 0, 300, true, true, true},    // several rows, more than two blocks
      {3, 70, 120, 25, true, false, true},  // crosses a row end and a block end
      {24, 60, 0, 200, true, false, false},  // scrolls on the last row, twice
      {24, 79, 127, 1, true, false, true},   // the last cell, the last buffer byte
      {5, 85, 0, 30, true, false, false},    // a cursor placed off the row
      {30, 10, 0, 90, true, false, false},   // a cursor placed below the screen
      {0, 0, 64, 64, false, false, true},    // exactly fills the buffer
  };
  std::string text;
  for (int i = 0; i < 300; ++i) text += char('!' + i % 90);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    Rig rigs[2];
    for (int r = 0; r < 2; ++r) {
      Rig& rig = rigs[r];
      rig.console = std::make_unique<Console>(
          ConsoleDevices{rig.memory, rig.display, rig.keyboard, rig.printer, *files_, rig.clock});
      Console& k = *rig.console;
      for (int row = 0; row < 25; ++row) {
        k.set_cursor(row, 0);
        k.put_string_until_nul("row " + std::to_string(row));
      }
      ASSERT_TRUE(k.allocate_output_buffer());
      auto h = files_->create("D:\\OUT" + std::to_string(n) + std::to_string(r) + ".TXT");
      ASSERT_TRUE(h);
      rig.handle = h.value;
      k.attach_output_file(h.value);
      k.state().to_screen = c.screen;
      k.state().to_printer = c.printer;
      k.state().to_file = c.file;
      k.state().attribute = 0x1E;
      for (int i = 0; i < c.fill; ++i) k.put_file_byte('.');
      k.set_cursor(c.row, c.column);
      auto bytes = reinterpret_cast<const uint8_t*>(text.data());
      if (r == 0) {
        k.put_text(bytes, c.length);
      } else {
        for (size_t i = 0; i < c.length; ++i) k.put_char(bytes[i]);
      }
    }
    for (int r = 0; r < 2; ++r) {
      rigs[r].console->detach_output_file();
      files_->close(rigs[r].handle);
    }
    auto screen = [](Rig& rig) {
      auto cells = rig.memory.bytes(0xB8000, 0x10000);
      return std::string(cells.begin(), cells.end());
    };
    EXPECT_EQ(screen(rigs[0]), screen(rigs[1]));
    EXPECT_EQ(rigs[0].console->cursor_row(), rigs[1].console->cursor_row());
    EXPECT_EQ(rigs[0].console->cursor_column(), rigs[1].console->cursor_column());
    EXPECT_EQ(rigs[0].printer.bytes, rigs[1].printer.bytes);
    EXPECT_EQ(host_file("OUT" + std::to_string(n) + "0.TXT"), host_file("OUT" + std::to_string(n) + "1.TXT"));
    ++n;
  }
}

// A text that lies in screen memory is read as the byte-by-byte path reads
// it: each byte after the cells written before it.
TEST_F(ConsoleTest, TextInScreenMemoryIsReadAsItIsRewritten) {
  con().set_cursor(0, 0);
  con().put_string_until_nul("abc");
  // Cells 0..2 hold a,7,b,7,c,7: writing them from cell 1 rewrites the text
  // as it is read.
  auto cells = memory_.bytes(con().cell_address(0, 0), 6);
  con().set_cursor(0, 1);
  con().put_text(cells.data(), 6);
  // (A copy of the text taken first would give "aa\ab\ac\a".)
  EXPECT_EQ(row_text(0), std::string("aa\x07" "a\x07\x07\x07"));
}

TEST_F(ConsoleTest, ShowsTheScreenBeforeAKeyWaitAndAtMostEveryFewMilliseconds) {
  use_keys("ab");
  int before = display_.presents;
  for (int i = 0; i < 100; ++i) con().put_string_until_nul("text ");
  EXPECT_EQ(display_.presents, before);  // no time has passed: nothing shown
  clock_.advance_ms(Console::kPresentIntervalMs);
  con().put_string_until_nul("more");
  EXPECT_EQ(display_.presents, before + 1);
  con().put_string_until_nul("again");
  EXPECT_EQ(display_.presents, before + 1);
  EXPECT_EQ(con().read_key(), 'a');
  EXPECT_EQ(display_.presents, before + 2);
}

}  // namespace
}  // namespace marlin::testing
