#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#include "values/day_number.h"
#include "values/display.h"

namespace marlin {
namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// Length of the run of letter L (either case) starting at i.
size_t run_of(const std::string& pic, size_t i, char letter) {
  size_t n = 0;
  while (i + n < pic.size() && upper(pic[i + n]) == letter) ++n;
  return n;
}

// MMM and WWW: three letters of the name, or the whole name when a "+"
// follows the three code letters (the "+" is consumed with them). A name
// shorter than three letters is filled up with NULs to three.
void append_name_code(std::string& out, const std::string& pic, size_t& i, std::string_view name) {
  i += 3;
  if (i < pic.size() && pic[i] == '+') {
    ++i;
    out += name;
  } else {
    out += name.substr(0, 3);
    if (name.size() < 3) out.append(3 - name.size(), '\0');
  }
}

inline void append_two_digits(std::string& out, int v) {
  v = ((v % 100) + 100) % 100;
  const char pair[2] = {char('0' + v / 10), char('0' + v % 10)};
  out.append(pair, 2);
}

// Width handling shared by dates and times: below the picture's length the
// field is all "*"; above it the text is cut to the width and blank-filled.
// The picture length is the limit; nothing is cut at exactly that width.
bool picture_fits(int width, size_t picture_length, int& field, std::string& stars) {
  field = width == 0 ? int(picture_length) : std::abs(width);
  if (field < int(picture_length)) {
    stars.assign(size_t(field), '*');
    return false;
  }
  return true;
}

std::string finish(std::string out, int field, size_t picture_length) {
  if (field > int(picture_length)) out.resize(size_t(field), ' ');
  return out;
}

}  // namespace

std::string display_date(int32_t day_number, int width, const Settings& s) {
  const std::string& pic = s.date_format;
  int field;
  std::string out;
  if (!picture_fits(width, pic.size(), field, out)) return out;
  CalendarDate d = date_decode(day_number);
  // Each code is replaced at its first occurrence only; MM and MMM, YY and
  // YYYY count as different codes.
  bool done_cc = false, done_dd = false, done_mm = false, done_mmm = false, done_www = false, done_yy = false,
       done_yyyy = false;
  for (size_t i = 0; i < pic.size();) {
    char c = upper(pic[i]);
    size_t run = run_of(pic, i, c);
    if (c == 'C' && run >= 2 && !done_cc) {
      out += d.bc ? "BC" : "AD";
      done_cc = true;
      i += 2;
    } else if (c == 'D' && run >= 2 && !done_dd) {
      append_two_digits(out, d.day);
      done_dd = true;
      i += 2;
    } else if (c == 'M' && run == 2 && !done_mm) {
      append_two_digits(out, d.month);
      done_mm = true;
      i += 2;
    } else if (c == 'M' && run >= 3 && !done_mmm) {
      append_name_code(out, pic, i, month_name(d.month));
      done_mmm = true;
    } else if (c == 'W' && run >= 3 && !done_www) {
      append_name_code(out, pic, i, day_name(d.weekday));
      done_www = true;
    } else if (c == 'Y' && run >= 4 && !done_yyyy) {
      char y[16];
      auto end = std::to_chars(y, y + sizeof y, d.year).ptr;
      size_t n = size_t(end - y);
      if (n < 4) out.append(4 - n, '0');
      out.append(y, n);
      done_yyyy = true;
      i += 4;
    } else if (c == 'Y' && (run == 2 || run == 3) && !done_yy) {
      append_two_digits(out, d.year);
      done_yy = true;
      i += 2;
    } else if (run > 1 && std::string_view("CDMWY").find(c) != std::string_view::npos) {
      // A code already used: its letters are copied as a whole, so that a
      // second YYYY does not turn into "Y" and a two-digit year.
      out.append(pic, i, run);
      i += run;
    } else {
      out += pic[i++];
    }
  }
  if (field > int(pic.size()) && int(out.size()) > field) out.resize(size_t(field));
  return finish(std::move(out), field, pic.size());
}

std::string display_time(int32_t seconds, int width, const Settings& s) {
  const std::string& pic = s.time_format;
  int field;
  std::string out;
  if (!picture_fits(width, pic.size(), field, out)) return out;
  // A TIME slot can receive any 32-bit number through the slot copies; it is
  // shown as the time of day it comes to.
  int64_t t = ((int64_t(seconds) % 86'400) + 86'400) % 86'400;
  int hour = int(t / 3600), minute = int(t / 60 % 60), second = int(t % 60);
  bool twelve_hour = false;
  for (size_t i = 0; i + 1 < pic.size(); ++i)
    if (upper(pic[i]) == 'A' && upper(pic[i + 1]) == 'P') twelve_hour = true;
  int shown_hour = hour;
  if (twelve_hour) shown_hour = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
  bool done_h = false, done_m = false, done_s = false, done_ap = false;
  for (size_t i = 0; i < pic.size();) {
    char c = upper(pic[i]);
    char next = i + 1 < pic.size() ? upper(pic[i + 1]) : 0;
    if (c == 'H' && next == 'H' && !done_h) {
      append_two_digits(out, shown_hour);
      done_h = true;
      i += 2;
    } else if (c == 'M' && next == 'M' && !done_m) {
      append_two_digits(out, minute);
      done_m = true;
      i += 2;
    } else if (c == 'S' && next == 'S' && !done_s) {
      append_two_digits(out, second);
      done_s = true;
      i += 2;
    } else if (c == 'A' && next == 'P' && !done_ap) {
      out += hour < 12 ? "AM" : "PM";
      done_ap = true;
      i += 2;
    } else {
      out += pic[i++];
    }
  }
  if (out.size() > pic.size()) out.resize(pic.size());
  if (!out.empty() && out[0] == '0') out[0] = ' ';
  return finish(std::move(out), field, pic.size());
}

}  // namespace marlin
