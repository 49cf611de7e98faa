#pragma once
// Paged listings: line counting against the page length, the line width,
// the "More output follows" question on the screen and the interrupt key.
//
// One PageState per listing, reset by start_listing. A full page asks its
// question only when the screen is among the targets: a listing to the
// printer or the output file alone runs through. A key pressed during any
// listing (with the interrupt check on) asks on the screen whatever the
// targets, and Esc there also asks for the QUIT question at the end of the
// statement.
//
// Pages of a listing are counted, never marked: page_line puts no form feed
// into the printer or the output file; only new_page does.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/key_names.h"
#include "core/run_switches.h"

namespace marlin {

class ControlFlow;

struct PageState {
  uint16_t page_length = 30000;
  uint16_t line_width = 79;
  uint16_t lines_on_page = 0;
  uint16_t interrupted = 0;
};

inline constexpr uint16_t kUnpagedLength = 30000;
inline constexpr uint16_t kDefaultLineWidth = 79;
// The line buffer of a listing; characters a line expands to beyond it are
// dropped (they are past any line width anyway).
inline constexpr size_t kLineBufferSize = 2000;

inline constexpr std::string_view kMoreOutputQuestion = "More output follows, [ESC] to quit, any key to continue";
inline constexpr std::string_view kInterruptQuestion = "Press [ESC] to abort, anything else to continue";

// Page length and line width as a listing takes them from the switches.
uint16_t listing_page_length(const RunSwitches& switches);
uint16_t listing_line_width(const RunSwitches& switches);

// The line with each tab replaced by blanks up to the next multiple of 8,
// at most kLineBufferSize characters.
std::string expand_tabs(const uint8_t* text, size_t n);

class Paging {
 public:
  Paging(Console& console, ControlFlow& control, const RunSwitches& switches)
      : con_(console), control_(control), switches_(switches) {}

  PageState& state() { return page_; }
  const PageState& state() const { return page_; }

  // A new listing: not interrupted, page length and line width from the
  // switches, no lines on the page yet.
  void start_listing();
  // The end of a listing: the interrupted flag goes back to 0.
  void end_listing() { page_.interrupted = 0; }

  // With the interrupt check on and a key waiting: the key is read and
  // dropped, the listing is marked interrupted and true returned.
  bool key_interrupt();
  // The question of a full page, or of an interrupted listing (Esc there
  // also requests the QUIT question; any other key clears the interruption).
  // Returns the key.
  KeyCode paging_prompt();
  // One line of the listing (see the cpp). Returns Esc when the listing must
  // stop (nothing was written), else the key of a question asked before the
  // line, or 0.
  KeyCode page_line(const uint8_t* text, size_t n);
  KeyCode page_line(std::string_view text) {
    return page_line(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }

 private:
  Console& con_;
  ControlFlow& control_;
  const RunSwitches& switches_;
  PageState page_{};
};

// A new page on every target that is on: the screen is cleared with the
// cursor at the top left, the printer and the output file get a form feed.
void new_page(Console& con);

}  // namespace marlin
