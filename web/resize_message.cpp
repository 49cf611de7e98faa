#include "web/resize_message.h"

#include <algorithm>
#include <cstdint>

namespace marlin::web {

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool literal(std::string_view s) {
    skip_blanks();
    if (text_.substr(0, s.size()) != s) return false;
    text_.remove_prefix(s.size());
    return true;
  }
  // A non-negative integer; large values saturate, so that clamping applies.
  std::optional<int64_t> number() {
    skip_blanks();
    size_t n = 0;
    int64_t v = 0;
    while (n < text_.size() && text_[n] >= '0' && text_[n] <= '9') {
      v = std::min<int64_t>(v * 10 + (text_[n] - '0'), 1'000'000'000);
      ++n;
    }
    if (n == 0) return std::nullopt;
    text_.remove_prefix(n);
    return v;
  }
  bool at_end() {
    skip_blanks();
    return text_.empty();
  }

 private:
  void skip_blanks() {
    while (!text_.empty() && (text_[0] == ' ' || text_[0] == '\t' || text_[0] == '\n' || text_[0] == '\r'))
      text_.remove_prefix(1);
  }
  std::string_view text_;
};

}  // namespace

std::optional<TerminalSize> parse_resize(std::string_view text) {
  Reader r(text);
  if (!r.literal("{") || !r.literal("\"resize\"") || !r.literal(":") || !r.literal("[")) return std::nullopt;
  auto columns = r.number();
  if (!columns || !r.literal(",")) return std::nullopt;
  auto rows = r.number();
  if (!rows || !r.literal("]") || !r.literal("}") || !r.at_end()) return std::nullopt;
  return TerminalSize{int(std::clamp<int64_t>(*columns, kMinimumSide, kMaximumColumns)),
                      int(std::clamp<int64_t>(*rows, kMinimumSide, kMaximumRows))};
}

}  // namespace marlin::web
