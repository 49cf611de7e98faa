/*
 * Checks the commands that show a value, a variable, a DOS file or a screen block, by reading back
 * the cells, the printer bytes and the output file. Each fixture pushes the operands on the
 * interpreter stack, calls one output command with flags that say which operands are present, and
 * then ends the step with done(). Positions in operands count from 1, while row_text() and the
 * cursor count from 0. Refusals are read from the pending error, which tests clear before they go
 * on.
 */
#include "console/show_commands.h"

#include "base/little_endian.h"
#include "console/colours.h"
#include "console/variable_expansion.h"
#include "core/descriptor.h"
#include "tests/console/output_fixture.h"

namespace marlin::testing {
namespace {

class WriteValueTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    start();
  }
  // The flags must match the entries: 1 is a value alone, 2 a value with a position list, 3 a
  // value with row and column, and 0x10 is added when a colour follows.
  void write(std::initializer_list<FarPtr> entries, uint8_t flags) {
    push(entries);
    out_->write_value(*in_, flags);
    done();
  }
};

TEST_F(WriteValueTest, AtAPositionTheCursorStaysAndTheFileGetsALine) {
  ASSERT_GE(out_->output_file().open("W.TXT"), 0);
  con().state().to_file = 1;
  con().state().to_printer = 1;
  con().set_cursor(2, 3);
  write({text("Hi"), integer(10), integer(20)}, 3);
  // Row 10 and column 20 are row 9 and 19 blanks when counted from 0.
  EXPECT_EQ(row_text(9), std::string(19, ' ') + "Hi");
  EXPECT_EQ(con().state().cursor_row, 2);
  EXPECT_EQ(con().state().cursor_column, 3);
  write({integer(5)}, 1);  // no position: a line of its own
  // The value without a position starts at the cursor, which the positioned write left at column
  // 3.
  EXPECT_EQ(row_text(2), "   5");
  EXPECT_EQ(con().state().cursor_row, 3);
  out_->close_output_file();
  // Closing adds the Ctrl-Z at the end, so the file is read only after the close.
  EXPECT_EQ(host_file("W.TXT"), "Hi\r\n5\r\n\x1a");
  EXPECT_EQ(printer_.bytes, "Hi5\r\n") << "the printer receives the positioned characters alone";
}

TEST_F(WriteValueTest, ValueTexts) {
  struct Case {
    const char* what;
    FarPtr value;
    std::string shown;
  };
  const Case cases[] = {
      {"integer without its blanks", integer(5), "5"},
      {"null", values_->null_value(kDate), "-0-"},
      {"text whole, blanks kept", text(" a b  "), " a b  "},
      {"real", values_->new_real(2.5f), "     2.5"},
  };
  int row = 0;
  for (const Case& c : cases) {
    write({c.value, integer(row + 1), integer(1)}, 3);
    std::string expected = c.shown;
    while (!expected.empty() && expected.back() == ' ') expected.pop_back();
    EXPECT_EQ(row_text(row), expected) << c.what;
    ++row;
  }
}

TEST_F(WriteValueTest, PositionsAsAListAndOffTheScreen) {
  vars_->assign_text("POS", "3 4");
  // Expanding the variable turns \"3 4\" into a list, so row and column arrive as one operand.
  FarPtr pair = expand_variable(*values_, *vars_, "POS", 0);
  write({text("L"), pair}, 2);
  EXPECT_EQ(row_text(2), "   L");
  EXPECT_EQ(pending(), 0);

  struct Case {
    std::vector<int32_t> position;
    int16_t error;
  };
  // The valid range is 1 to 25 and 1 to 80. The first four cases lie just outside one limit each,
  // the last is the far corner.
  const Case cases[] = {{{0, 1}, kErrorRowOffScreen},   {{26, 1}, kErrorRowOffScreen},
                        {{1, 0}, kErrorColumnOffScreen}, {{1, 81}, kErrorColumnOffScreen},
                        {{25, 80}, 0}};
  for (const Case& c : cases) {
    control_->set_pending_error(0);
    write({text("Z"), integer(c.position[0]), integer(c.position[1])}, 3);
    EXPECT_EQ(pending(), c.error) << c.position[0] << "," << c.position[1];
  }
  // The last cell of the screen is written, and the screen moves up a row
  // as after any character written there.
  EXPECT_EQ(con().cell_character(23, 79), 'Z');
  EXPECT_EQ(con().cell_character(0, 0), ' ') << "a refused position writes nothing";

  control_->set_pending_error(0);
  vars_->assign_text("POS", "1 2 3");
  write({text("Z"), expand_variable(*values_, *vars_, "POS", 0)}, 2);
  EXPECT_EQ(pending(), kErrorColumnOffScreen) << "a list of three";
}

TEST_F(WriteValueTest, ColourChangesTheForegroundForTheValueOnly) {
  write({text("R"), integer(1), integer(1), text("light red")}, 0x13);
  // Light red is colour 12 and the background is 0, so the cell attribute is 12; the console's own
  // attribute is back at 7 after the write.
  EXPECT_EQ(con().cell_attribute(0, 0), 12);
  EXPECT_EQ(con().state().attribute, 7);
  // Black equals the background and would make the text invisible, so the value is written in the
  // normal colour.
  write({text("B"), integer(2), integer(1), text("black")}, 0x13);
  EXPECT_EQ(con().cell_attribute(1, 0), 7) << "the background colour itself is not applied";
  con().state().video_segment = AddressSpace::kMonoVideoSegment;
  write({text("M"), integer(3), integer(1), text("red")}, 0x13);
  EXPECT_EQ(con().state().attribute, 7);
  // The colour segment is restored, as the next write has to save and bring back a real colour
  // change.
  con().state().video_segment = AddressSpace::kColourVideoSegment;
  write({text("X"), integer(0), integer(1), text("red")}, 0x13);
  EXPECT_EQ(pending(), kErrorRowOffScreen);
  EXPECT_EQ(con().state().attribute, 7) << "the colour comes back after a refused position";
  EXPECT_EQ(con().state().colour_save.active, 0);
}

class ShowVariableTest : public WriteValueTest {
 protected:
  // The variable name comes first, then the width when flag 2 is set, then row and column when
  // flag 8 is set.
  void show(std::initializer_list<FarPtr> entries, uint8_t flags) {
    push(entries);
    out_->show_variable(*in_, flags);
    done();
  }
};

TEST_F(ShowVariableTest, ColumnsByTypeWidthAndPosition) {
  vars_->assign_integer("N", 42);
  vars_->assign_text("T", "alpha beta gamma");
  show({text("N")}, 0);
  EXPECT_EQ(row_text(0), std::string(8, ' ') + "42") << "an INTEGER in its column of 10";
  EXPECT_EQ(con().state().cursor_row, 1);
  // Width 6, row 5, column 11: no two words fit into 6 characters, so each takes a row of its own
  // at the same column.
  show({text("T"), integer(6), integer(5), integer(11)}, 2 | 8);
  EXPECT_EQ(row_text(4), std::string(10, ' ') + "alpha");
  EXPECT_EQ(row_text(5), std::string(10, ' ') + "beta");
  EXPECT_EQ(row_text(6), std::string(10, ' ') + "gamma");
  EXPECT_EQ(con().state().cursor_row, 7);
}

TEST_F(ShowVariableTest, HugeWidthIsHeldAtTheLongestText) {
  vars_->assign_integer("N", 42);
  // The field is 4100 characters long. It fills 51 rows of 80 and leaves 20 on the last: 18 blanks
  // and the two digits.
  show({text("N"), integer(999'999'999)}, 2);
  // The number ends the field: 4098 blanks, then its digits, then a new line.
  EXPECT_EQ(row_text(con().state().cursor_row - 1), std::string(4100 % 80 - 2, ' ') + "42");
}

TEST_F(ShowVariableTest, MissingVariableAndBadPosition) {
  show({text("NOSUCH")}, 0);
  EXPECT_EQ(pending(), kErrorNoSuchVariable);
  EXPECT_EQ(messages_->message_parameter(1), "NOSUCH");
  vars_->assign_integer("N", 1);
  show({text("N"), integer(1), integer(99)}, 8);
  EXPECT_EQ(pending(), kErrorColumnOffScreen);
  // The row was valid, so the column must also be checked before anything is written.
  EXPECT_EQ(row_text(0), "");
}

class ShowFileTest : public OutputTest {
 protected:
  void write_host(const std::string& name, const std::string& bytes) {
    // Binary mode keeps line ends and Ctrl-Z as given. The stream closes at the end of the
    // statement, so the file is complete before it is shown.
    std::ofstream(root_ + "/" + name, std::ios::binary) << bytes;
  }
};

TEST_F(ShowFileTest, TextModeLinesWithoutOverrun) {
  start();
  // The length is given because the text would otherwise end at the NUL.
  std::string nul_line("a\0b", 3);
  // Of the 300 characters the first 256 make one line and the remaining 44 the next.
  write_host("T.TXT", "one\r\n\ttab\r\n" + std::string(300, 'x') + "\n" + nul_line + "\nlast" + "\x1a" + "gone");
  out_->show_file_named("T.TXT");
  EXPECT_EQ(row_text(0), "one");
  EXPECT_EQ(row_text(1), "        tab");
  EXPECT_EQ(row_text(2), std::string(79, 'x')) << "a long line is cut at the line width";
  EXPECT_EQ(row_text(3), std::string(44, 'x')) << "and goes on as the next line after 256 characters";
  EXPECT_EQ(row_text(4), nul_line);
  EXPECT_EQ(row_text(5), "last") << "a last line without line end is shown, Ctrl-Z ends the file";
  EXPECT_EQ(row_text(6), "");
  EXPECT_EQ(pending(), 0);
}

TEST_F(ShowFileTest, MissingFileAndEscAtThePage) {
  switches_.page_length = 2;
  start("[ESC]");
  out_->show_file_named("NONE.TXT");
  EXPECT_EQ(pending(), kErrorFileNotShown);
  control_->set_pending_error(0);
  write_host("P.TXT", "1\n2\n3\n4\n");
  out_->show_file_named("P.TXT");
  EXPECT_EQ(row_text(0), "1");
  EXPECT_EQ(row_text(1), "2");
  EXPECT_EQ(row_text(2), std::string(kMoreOutputQuestion));
  EXPECT_EQ(row_text(3), "");
  EXPECT_EQ(files_->open_count(), 0) << "the file is closed after Esc";
}

// A code file of one section MAIN with text blocks, as start-up would have
// loaded it.
class ScreenBlockTest : public OutputTest {
 protected:
  // Builds a block as a zero byte, the text length in two bytes, low byte first, and the text,
  // padded to a multiple of 16: a text of 2 characters takes 5 bytes and becomes 16. Texts must
  // stay below 65536 characters, or the length is cut.
  static std::vector<uint8_t> block(const std::string& text) {
    std::vector<uint8_t> b(3 + text.size());
    b[0] = 0;
    put_le16(b.data() + 1, uint16_t(text.size()));
    std::copy(text.begin(), text.end(), b.begin() + 3);
    b.resize((b.size() + 15) / 16 * 16, 0);
    return b;
  }
  // Lays out the section and its blocks one after another and hands them to the pool. Keys and
  // switches a test needs are set before this call, because it starts the console.
  void load(const std::vector<std::pair<std::string, std::string>>& blocks) {
    std::vector<uint8_t> bytes(16, 0);  // the section's own bytes
    Descriptor d;
    d.entries.push_back({block_kind::kSection, "MAIN", 0, 16});
    for (auto& [name, text] : blocks) {
      auto b = block(text);
      // The offset is the size so far, so the entry must be made before the block's bytes are
      // added.
      d.entries.push_back({block_kind::kText, name, uint32_t(bytes.size()), uint16_t(b.size())});
      bytes.insert(bytes.end(), b.begin(), b.end());
    }
    // A section without a name closes the directory at the end of the bytes; the chains are linked
    // only when all entries are in place.
    d.entries.push_back({block_kind::kSection, "", uint32_t(bytes.size()), 0});
    link_directory_chains(d);
    file_ = std::make_unique<MemoryCodeFile>(bytes);
    code_file_ = file_.get();
    start(keys_);
    pool_->set_directory(d);
    pool_->allocate(0x8000, *file_);
  }
  // Flag 1 says that a section name follows the block name, flag 2 that a starting row does.
  void show(std::initializer_list<FarPtr> entries, uint8_t flags) {
    push(entries);
    out_->show_screen_block(*in_, flags);
    done();
  }
  std::unique_ptr<MemoryCodeFile> file_;
  std::string keys_;
};

TEST_F(ScreenBlockTest, BlockInMemoryFromTheGivenRow) {
  load({{"HELP", "first\rsecond\r\rlast"}});
  show({text("HELP"), text("MAIN"), integer(3)}, 3);
  EXPECT_EQ(row_text(2), "first");
  EXPECT_EQ(row_text(3), "second");
  EXPECT_EQ(row_text(4), "");
  EXPECT_EQ(row_text(5), "last");
  EXPECT_EQ(out_->paging().state().interrupted, 0);
}

TEST_F(ScreenBlockTest, LongBlockIsStreamedAndPaged) {
  std::string text_of_block;
  // The lines take 17 to 19 characters each, 5590 in all, and the tail makes 5594.
  for (int i = 0; i < 300; ++i) text_of_block += "line " + std::to_string(i) + std::string(10, '.') + "\r";
  text_of_block += "tail";
  ASSERT_GE(text_of_block.size(), kStreamedBlockLength);
  switches_.page_length = 20;
  keys_ = "x[ESC]";
  load({{"BIG", text_of_block}});
  // Counted after loading, so only the reads made while showing the block are compared.
  const int reads_before = file_->reads();
  show({text("BIG"), text("MAIN")}, 1);
  EXPECT_GT(file_->reads(), reads_before + 1) << "read piece by piece";
  bool found_line_39 = false;
  for (int r = 0; r < 25; ++r) found_line_39 |= row_text(r).starts_with("line 39.");
  EXPECT_TRUE(found_line_39);
  for (int r = 0; r < 25; ++r) EXPECT_FALSE(row_text(r).starts_with("line 40.")) << "Esc at the second page";
}

TEST_F(ScreenBlockTest, StreamedBlockShowsItsLastLine) {
  // One line of 5000 characters is cut to a single row of 40, so the last line, which has no line
  // end, must appear right below it.
  std::string text_of_block(5000, 'a');
  text_of_block += "\rend";
  switches_.line_width = 40;
  load({{"BIG", text_of_block}});
  show({text("BIG"), text("MAIN")}, 1);
  EXPECT_EQ(row_text(0), std::string(40, 'a'));
  EXPECT_EQ(row_text(1), "end");
}

TEST_F(ScreenBlockTest, LookupFailures) {
  load({{"HELP", "x\r"}});
  std::ofstream(root_ + "/NOTES.TXT") << "from the file\n";
  show({text("NOTES.TXT")}, 0);  // no section of that name: the DOS file
  EXPECT_EQ(row_text(0), "from the file");
  show({text("HELP"), integer(0)}, 2);
  EXPECT_EQ(pending(), kErrorRowOffScreen);
  // The fatal error is thrown through the command and would skip the done() inside show(), so the
  // test pushes the operands itself and calls done() after the catch.
  push({text("NOSUCH"), text("MAIN")});
  try {
    out_->show_screen_block(*in_, 1);
    ADD_FAILURE() << "no fatal error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.number, 4);
  }
  done();
}

}  // namespace
}  // namespace marlin::testing
