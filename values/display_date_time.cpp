#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#include "values/day_number.h"
#include "values/character_case.h"
#include "values/display.h"
#include "values/display_text.h"

namespace marlin {
namespace {

// Length of the run of letter L (either case) starting at i.
size_t run_of(const std::string& pic, size_t i, char letter) {
  size_t n = 0;
  while (i + n < pic.size() && fold_ascii_upper(pic[i + n]) == letter) ++n;
  return n;
}

template <class Text>
inline void append_two_digits(Text& out, int v) {
  if (unsigned(v) >= 100) v = ((v % 100) + 100) % 100;
  out.append(kDigitPairs.data() + 2 * v, 2);
}

// Width handling shared by dates and times: below the picture's length the
// field is all "*"; above it the text is cut to the width and blank-filled.
// The picture length is the limit; nothing is cut at exactly that width.
template <class Text>
bool picture_fits(int width, size_t picture_length, int& field, Text& stars) {
  field = width == 0 ? int(picture_length) : std::abs(width);
  if (field < int(picture_length)) {
    stars.assign(size_t(field), '*');
    return false;
  }
  return true;
}

// MMM and WWW: three letters of the name, or the whole name. A name shorter
// than three letters is filled up with NULs to three.
template <class Text>
void append_name(Text& out, std::string_view name, bool whole) {
  if (whole) {
    out += name;
    return;
  }
  out += name.substr(0, 3);
  if (name.size() < 3) out.append(3 - name.size(), '\0');
}

template <class Text>
void finish(Text& out, int field, size_t picture_length) {
  if (field > int(picture_length)) out.resize(size_t(field), ' ');
}

}  // namespace

template <class Text>
void DatePicture::show(const CalendarDate& d, Text& out) const {
  for (uint32_t k = 0; k < size_; ++k) {
    const Piece& p = pieces_[k];
    switch (p.kind) {
      case Kind::kLiteral:
        if (p.count == 1)
          out.push_back(text_[p.from]);  // most literals are one separator
        else
          out.append(text_.data() + p.from, p.count);
        break;
      case Kind::kEra: out += d.bc ? "BC" : "AD"; break;
      case Kind::kDay: append_two_digits(out, d.day); break;
      case Kind::kMonth: append_two_digits(out, d.month); break;
      case Kind::kMonthName: append_name(out, month_name(d.month), p.count != 0); break;
      case Kind::kWeekdayName: append_name(out, day_name(d.weekday), p.count != 0); break;
      case Kind::kYear4: {
        char y[16];
        auto end = std::to_chars(y, y + sizeof y, d.year).ptr;
        size_t n = size_t(end - y);
        if (n < 4) out.append(4 - n, '0');
        out.append(y, n);
        break;
      }
      case Kind::kYear2: append_two_digits(out, d.year); break;
    }
  }
}

void DatePicture::add(Kind kind, uint32_t from, uint32_t count) {
  if (kind == Kind::kLiteral && size_ > 0) {
    Piece& last = pieces_[size_ - 1];
    if (last.kind == Kind::kLiteral && last.from + last.count == from) {
      last.count += count;
      return;
    }
  }
  // Codes and literals alternate (see kMaxPieces): the table cannot fill.
  if (size_ < kMaxPieces) pieces_[size_++] = Piece{kind, from, count};
}

void DatePicture::take_apart(const std::string& text) {
  size_ = 0;
  // Each code is replaced at its first occurrence only; MM and MMM, YY and
  // YYYY count as different codes.
  bool done_cc = false, done_dd = false, done_mm = false, done_mmm = false, done_www = false, done_yy = false,
       done_yyyy = false;
  for (size_t i = 0; i < text.size();) {
    char c = fold_ascii_upper(text[i]);
    size_t run = run_of(text, i, c);
    if (c == 'C' && run >= 2 && !done_cc) {
      add(Kind::kEra);
      done_cc = true;
      i += 2;
    } else if (c == 'D' && run >= 2 && !done_dd) {
      add(Kind::kDay);
      done_dd = true;
      i += 2;
    } else if (c == 'M' && run == 2 && !done_mm) {
      add(Kind::kMonth);
      done_mm = true;
      i += 2;
    } else if ((c == 'M' && run >= 3 && !done_mmm) || (c == 'W' && run >= 3 && !done_www)) {
      // MMM and WWW: three letters of the name, or the whole name when a
      // "+" follows the three code letters (the "+" is consumed with them).
      (c == 'M' ? done_mmm : done_www) = true;
      i += 3;
      const bool whole = i < text.size() && text[i] == '+';
      if (whole) ++i;
      add(c == 'M' ? Kind::kMonthName : Kind::kWeekdayName, 0, whole ? 1 : 0);
    } else if (c == 'Y' && run >= 4 && !done_yyyy) {
      add(Kind::kYear4);
      done_yyyy = true;
      i += 4;
    } else if (c == 'Y' && (run == 2 || run == 3) && !done_yy) {
      add(Kind::kYear2);
      done_yy = true;
      i += 2;
    } else if (run > 1 && std::string_view("CDMWY").find(c) != std::string_view::npos) {
      // A code already used: its letters are copied as a whole, so that a
      // second YYYY does not turn into "Y" and a two-digit year.
      add(Kind::kLiteral, uint32_t(i), uint32_t(run));
      i += run;
    } else {
      add(Kind::kLiteral, uint32_t(i), 1);
      ++i;
    }
  }
}

void DatePicture::hold(const std::string& picture) {
  if (held_ && picture == text_) return;
  text_ = picture;
  held_ = true;
  take_apart(text_);
}

namespace {

template <class Text>
void compose_date(int32_t day_number, int width, const DatePicture& picture, Text& out) {
  const size_t length = picture.text().size();
  int field;
  out.clear();
  if (!picture_fits(width, length, field, out)) return;
  picture.show(date_decode(day_number), out);
  if (field > int(length) && int(out.size()) > field) out.resize(size_t(field));
  finish(out, field, length);
}

template <class Text>
void compose_time(int32_t seconds, int width, const Settings& s, Text& out) {
  const std::string& pic = s.time_format;
  int field;
  out.clear();
  if (!picture_fits(width, pic.size(), field, out)) return;
  // A TIME slot can receive any 32-bit number through the slot copies; it is
  // shown as the time of day it comes to.
  int64_t t = ((int64_t(seconds) % 86'400) + 86'400) % 86'400;
  int hour = int(t / 3600), minute = int(t / 60 % 60), second = int(t % 60);
  bool twelve_hour = false;
  for (size_t i = 0; i + 1 < pic.size(); ++i)
    if (fold_ascii_upper(pic[i]) == 'A' && fold_ascii_upper(pic[i + 1]) == 'P') twelve_hour = true;
  int shown_hour = hour;
  if (twelve_hour) shown_hour = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
  bool done_h = false, done_m = false, done_s = false, done_ap = false;
  for (size_t i = 0; i < pic.size();) {
    char c = fold_ascii_upper(pic[i]);
    char next = i + 1 < pic.size() ? fold_ascii_upper(pic[i + 1]) : 0;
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
  finish(out, field, pic.size());
}

}  // namespace

std::string display_date(int32_t day_number, int width, const Settings& s) {
  DatePicture picture;
  picture.hold(s.date_format);
  std::string out;
  compose_date(day_number, width, picture, out);
  return out;
}

void display_date(int32_t day_number, int width, const Settings& s, DatePicture& picture, DisplayText& out) {
  picture.hold(s.date_format);
  compose_date(day_number, width, picture, out);
}

std::string display_time(int32_t seconds, int width, const Settings& s) {
  std::string out;
  compose_time(seconds, width, s, out);
  return out;
}

void display_time(int32_t seconds, int width, const Settings& s, DisplayText& out) {
  compose_time(seconds, width, s, out);
}

}  // namespace marlin
