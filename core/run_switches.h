#pragma once
// The run-time switches that the runtime core and the messages consult. The
// settings command changes them; all are on at start. One record per run,
// owned by the Runtime and handed by reference to whoever reads them. (The
// bell is a setting of the Settings record, stored with the database.)
#include <cstdint>

namespace marlin {

struct RunSwitches {
  bool error_messages = true;   // pending ErrorCodes are reported at the end of a statement
  bool notice_messages = true;  // services write their notices and warnings
  bool interrupt_check = true;  // a waiting key brings up the abort prompt

  // Paged listings: lines per page (0: no paging) and characters per line.
  // The listings take a page length below 1 as no paging and a line width
  // outside 40..256 as 79.
  int16_t page_length = 20;
  int16_t line_width = 79;
};

}  // namespace marlin
