#pragma once
// The run-time switches of the settings command that the runtime core, the
// messages and the listings consult. They live for the whole run, start with
// the defaults below and are never stored in a database. One record per
// run, owned by the Runtime and handed by reference to whoever reads them.
//
// The switches the engine reads (multi-user for the next open, saving the
// stored settings at once, temporary files beside the database) are the
// engine's DatabaseSwitches; the bell and case sensitivity are settings of
// the Settings record, stored with the database.
#include <cstdint>

namespace marlin {

struct RunSwitches {
  bool error_messages = true;   // pending ErrorCodes are reported at the end of a statement
  bool notice_messages = true;  // services write their notices and warnings
  bool interrupt_check = true;  // a waiting key brings up the abort prompt
  bool show_headings = true;    // row listings write their column headings

  // Paged listings: lines per page (0: no paging) and characters per line.
  // The listings take a page length below 1 as no paging and a line width
  // outside 40..256 as 79.
  int16_t page_length = 20;
  int16_t line_width = 79;

  // Kept for the run as the settings command sets them; nothing in this
  // program reads them.
  bool rules_checking = true;
  bool edit_conflict_option = false;
  bool spare_flag_5 = false;
  bool spare_flag_14 = false;
  uint16_t lock_wait_limit = 8;  // half-second pauses
};

}  // namespace marlin
