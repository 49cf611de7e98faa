#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/cp437.h"
#include "platform/signals.h"

namespace marlin::platform {
namespace {

constexpr const char* kAlternateScreenOn = "\x1b[?1049h";
constexpr const char* kAlternateScreenOff = "\x1b[?1049l";
constexpr uint16_t kEsc = 0x011B;

uint64_t now_ms() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

bool is_linux_console();

RenderOptions render_options_from_environment() {
  RenderOptions o;
  o.bright_as_bold_blink = is_linux_console();
  return o;
}

int esc_delay_from_environment() {
  const char* v = std::getenv("ESCDELAY");
  if (!v || !*v) return Terminal::kDefaultEscDelayMs;
  char* end = nullptr;
  long ms = std::strtol(v, &end, 10);
  if (*end || ms < 1 || ms > 5000) return Terminal::kDefaultEscDelayMs;
  return int(ms);
}

bool is_linux_console() {
  const char* term = std::getenv("TERM");
  return term && std::strncmp(term, "linux", 5) == 0;
}

// The Linux console has no alternate screen: the application's screen would
// stay behind, so it is cleared instead.
std::string leave_bytes() {
  std::string s = ScreenRenderer::leave_sequence() + kAlternateScreenOff;
  if (is_linux_console()) s += "\x1b[2J\x1b[H";
  return s;
}
std::string enter_bytes() { return std::string(kAlternateScreenOn) + ScreenRenderer::enter_sequence(); }

}  // namespace

std::unique_ptr<Terminal> Terminal::open() {
  if (!::isatty(STDOUT_FILENO)) return nullptr;
  return std::make_unique<Terminal>(STDIN_FILENO, STDOUT_FILENO);
}

Terminal::Terminal(int in_fd, int out_fd)
    : in_fd_(in_fd), out_fd_(out_fd), esc_delay_ms_(esc_delay_from_environment()),
      renderer_(render_options_from_environment()) {
  int mode_fd = ::isatty(in_fd) ? in_fd : out_fd;
  armed_ = arm_terminal_restore(mode_fd, leave_bytes(), enter_bytes());
  if (armed_) {
    raw_ = enter_raw_mode();
    decoder_options_.erase_byte = saved_erase_byte();
  }
  write_out(enter_bytes());
  take_redraw_request();  // the first frame is drawn whole anyway
}

Terminal::~Terminal() { give_back(); }

void Terminal::give_back() {
  if (given_back_) return;
  given_back_ = true;
  // In raw mode the restore record writes the leave bytes itself.
  if (!suspended_ && !raw_) write_out(leave_bytes());
  if (armed_) disarm_terminal_restore();
  armed_ = false;
  raw_ = false;
  if (keep_screen_ && !suspended_) write_out(last_screen_text());
  suspended_ = true;
  closed_ = true;
}

// The last frame as plain lines for the normal screen: trailing blanks and
// blank rows at the end left out, glyphs in UTF-8, no colours.
std::string Terminal::last_screen_text() const {
  std::string out;
  if (frame_.empty()) return out;
  std::vector<std::string> rows;
  for (int r = 0; r < ScreenRenderer::kRows; ++r) {
    std::string bytes;
    for (int c = 0; c < ScreenRenderer::kColumns; ++c) bytes += frame_[size_t((r * ScreenRenderer::kColumns + c) * 2)];
    size_t end = bytes.find_last_not_of(std::string(" \0", 2));
    rows.push_back(end == std::string::npos ? std::string() : bytes.substr(0, end + 1));
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  for (const std::string& row : rows) out += cp437_to_utf8(row) + "\r\n";
  return out;
}

void Terminal::write_out(const std::string& bytes) {
  const char* p = bytes.data();
  size_t n = bytes.size();
  while (n > 0 && !closed_) {
    ssize_t w = ::write(out_fd_, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      pollfd pfd{out_fd_, POLLOUT, 0};
      ::poll(&pfd, 1, 100);
      continue;
    }
    if (w <= 0) {
      closed_ = true;  // the terminal is gone: reading will end the run
      return;
    }
    bytes_written_ += uint64_t(w);
    p += w;
    n -= size_t(w);
  }
}

void Terminal::draw() {
  if (suspended_ || frame_.empty()) return;
  winsize ws{};
  if (::ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows_ = ws.ws_row;
    columns_ = ws.ws_col;
  } else {
    rows_ = ScreenRenderer::kRows;  // size unknown (no terminal): assume it fits
    columns_ = ScreenRenderer::kColumns;
  }
  if (rows_ < ScreenRenderer::kMinRows || columns_ < ScreenRenderer::kColumns) {
    if (!too_small_shown_) write_out(renderer_.too_small_notice(rows_, columns_));
    too_small_shown_ = true;
    return;
  }
  too_small_shown_ = false;
  const auto* cells = reinterpret_cast<const uint8_t*>(frame_.data());
  renderer_.set_view_rows(rows_);
  if (renderer_.view_rows() == ScreenRenderer::kRows) {
    view_top_ = 0;
    write_out(renderer_.render(cells, cursor_row_, cursor_col_));
    return;
  }
  // A 24-row view: it moves only as far as it must to keep the cursor's row
  // in sight, so that typing on the last row shows it and the top row comes
  // back when the cursor goes there.
  const int last_top = ScreenRenderer::kRows - ScreenRenderer::kMinRows;
  if (cursor_row_ >= view_top_ + ScreenRenderer::kMinRows) view_top_ = last_top;
  else if (cursor_row_ >= 0 && cursor_row_ < view_top_) view_top_ = 0;
  write_out(renderer_.render(cells + size_t(view_top_) * ScreenRenderer::kColumns * 2, cursor_row_ - view_top_,
                             cursor_col_));
}

void Terminal::redraw_if_asked() {
  if (!take_redraw_request()) return;
  renderer_.invalidate();
  too_small_shown_ = false;
  draw();
}

void Terminal::present(const uint8_t* cells, int cursor_row, int cursor_col) {
  frame_.assign(reinterpret_cast<const char*>(cells), ScreenRenderer::kCells * 2);
  cursor_row_ = cursor_row;
  cursor_col_ = cursor_col;
  if (take_redraw_request()) {
    renderer_.invalidate();
    too_small_shown_ = false;
  }
  draw();
}

void Terminal::bell() {
  if (!suspended_) write_out("\a");
}

// Reads what the terminal has sent, waiting up to timeout_ms (-1: no limit)
// for the first byte. False when nothing came.
bool Terminal::fill(int timeout_ms) {
  if (closed_) return false;
  pollfd pfd{in_fd_, POLLIN, 0};
  int r = ::poll(&pfd, 1, timeout_ms);
  if (r <= 0) return false;  // timeout, or a signal (resize) woke us
  char buf[512];
  ssize_t n = ::read(in_fd_, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (n <= 0) {
    closed_ = true;  // end of input or a hung-up terminal
    return false;
  }
  if (input_.empty()) input_since_ms_ = now_ms();
  input_.append(buf, size_t(n));
  return true;
}

void Terminal::decode(bool more_may_follow) {
  // A resize that came before these keys is seen before they are judged:
  // keys typed once the terminal is large enough again count, even when
  // they arrive with the resize (a page sends both at once).
  if (too_small_shown_) redraw_if_asked();
  size_t pos = 0;
  while (pos < input_.size()) {
    std::span<const uint8_t> rest(reinterpret_cast<const uint8_t*>(input_.data()) + pos, input_.size() - pos);
    KeyDecode d = decode_key(rest, more_may_follow, decoder_options_);
    if (d.kind == KeyDecodeKind::kIncomplete) break;
    pos += d.length;
    if (d.kind == KeyDecodeKind::kKey) {
      // Typed while the notice hides the screen: the user cannot see what
      // they would answer, so the keys are thrown away (Ctrl-C still counts).
      if (!too_small_shown_) keys_.push_back(d.code);
    } else if (d.kind == KeyDecodeKind::kBreak) {
      // As the PC's break key does: the keys typed ahead are thrown away.
      keys_.clear();
      break_pending_ = true;
    }
  }
  input_.erase(0, pos);
  if (!input_.empty() && pos > 0) input_since_ms_ = now_ms();
}

int Terminal::ms_until_escape_timeout() const {
  uint64_t waited = now_ms() - input_since_ms_;
  return waited >= uint64_t(esc_delay_ms_) ? 0 : int(uint64_t(esc_delay_ms_) - waited);
}

// Takes in whatever has arrived, without waiting. Done even while keys are
// queued, so that a Ctrl-C typed behind them is seen at once, as the PC's
// break key is.
void Terminal::drain() {
  while (fill(0)) {
  }
  decode(true);
  if (!input_.empty() && ms_until_escape_timeout() == 0) decode(false);
}

std::optional<uint16_t> Terminal::peek() {
  end_run_if_asked();
  redraw_if_asked();
  drain();
  if (break_pending_) return kEsc;
  if (keys_.empty()) return std::nullopt;
  return keys_.front();
}

uint16_t Terminal::read() {
  drain();
  for (;;) {
    // A termination signal wakes the wait below (poll is never restarted).
    end_run_if_asked();
    if (break_pending_) {
      // Ctrl-C while the console waited here: the wait ends with Esc.
      break_pending_ = false;
      return kEsc;
    }
    if (!keys_.empty()) {
      uint16_t k = keys_.front();
      keys_.pop_front();
      return k;
    }
    if (closed_) throw TerminalClosed();
    redraw_if_asked();
    int timeout = input_.empty() ? -1 : ms_until_escape_timeout();
    bool got = fill(timeout);
    decode(true);
    if (!got && !input_.empty() && ms_until_escape_timeout() == 0) decode(false);
  }
}

bool Terminal::take_break() {
  if (!break_pending_) return false;
  break_pending_ = false;
  return true;
}

void Terminal::suspend() {
  if (suspended_) return;
  if (raw_) restore_terminal();
  else write_out(leave_bytes());
  raw_ = false;
  suspended_ = true;
}

void Terminal::resume() {
  if (!suspended_ || given_back_) return;
  suspended_ = false;
  if (armed_) raw_ = enter_raw_mode();
  write_out(enter_bytes());
  renderer_.invalidate();
  too_small_shown_ = false;
  draw();
}

}  // namespace marlin::platform
