#pragma once
// A display form built in a fixed buffer: the allocation-free form the row
// listing asks for once per field. It offers the few string operations the
// display forms use; a form that would outgrow the buffer marks it
// overflowed (its text is then incomplete), and the caller takes the
// std::string form instead. Display forms are written once as templates over
// the text they build, so both forms are the same code.
#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace marlin {

// "00" to "99", two characters each: the display forms' two-digit pieces.
inline constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int v = 0; v < 100; ++v) {
    t[size_t(2 * v)] = char('0' + v / 10);
    t[size_t(2 * v + 1)] = char('0' + v % 10);
  }
  return t;
}();

class DisplayText {
 public:
  static constexpr size_t kCapacity = 64;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool overflowed() const { return overflowed_; }
  const char* data() const { return text_; }
  std::string_view view() const { return {text_, size_}; }
  char& operator[](size_t i) { return text_[i]; }
  char operator[](size_t i) const { return text_[i]; }

  void clear() {
    size_ = 0;
    overflowed_ = false;
  }
  void reserve(size_t) {}  // the buffer is fixed: nothing to reserve
  void push_back(char c) {
    if (size_ == kCapacity) {
      overflowed_ = true;
      return;
    }
    text_[size_++] = c;
  }
  DisplayText& operator+=(char c) {
    push_back(c);
    return *this;
  }
  DisplayText& operator+=(std::string_view s) { return append(s.data(), s.size()); }
  DisplayText& append(const char* p, size_t n) {
    n = room_for(n);
    std::memcpy(text_ + size_, p, n);
    size_ += n;
    return *this;
  }
  DisplayText& append(std::string_view s) { return append(s.data(), s.size()); }
  DisplayText& append(size_t n, char c) {
    n = room_for(n);
    std::memset(text_ + size_, c, n);
    size_ += n;
    return *this;
  }
  DisplayText& append(std::string_view s, size_t pos, size_t n) { return append(s.substr(pos, n)); }
  void assign(size_t n, char c) {
    size_ = 0;
    append(n, c);
  }
  // As std::string::resize: a longer text is filled with `c`.
  void resize(size_t n, char c = '\0') {
    if (n <= size_)
      size_ = n;
    else
      append(n - size_, c);
  }
  void erase(size_t pos, size_t n) {
    if (pos >= size_) return;
    if (n > size_ - pos) n = size_ - pos;
    std::memmove(text_ + pos, text_ + pos + n, size_ - pos - n);
    size_ -= n;
  }

 private:
  // How many of n more characters fit; fewer mark the text overflowed.
  size_t room_for(size_t n) {
    if (n <= kCapacity - size_) return n;
    overflowed_ = true;
    return kCapacity - size_;
  }

  char text_[kCapacity];
  size_t size_ = 0;
  bool overflowed_ = false;
};

}  // namespace marlin
