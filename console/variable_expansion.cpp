#include "console/variable_expansion.h"

#include <string>

#include "base/little_endian.h"
#include "core/interpreter.h"
#include "core/variables.h"
#include "values/character_case.h"
#include "values/conversion.h"
#include "values/value.h"

namespace marlin {

namespace {

// The longest dot reference: "." and a name of up to 8 characters.
constexpr size_t kDotReferenceLength = 9;
// INTEGER zeros that follow a Value that is not scanned, by selector.
constexpr int kTrailingZeros[4] = {0, 1, 2, 1};

// One Value of the list under construction, copied out of wherever it came
// from before the list is laid out.
struct ListedValue {
  TypeCode type;
  std::vector<uint8_t> payload;  // as stored: TEXT and NOTE with their length word
};

ListedValue integer_item(int32_t v) {
  ListedValue item{kInteger, std::vector<uint8_t>(4)};
  put_le32(item.payload.data(), uint32_t(v));
  return item;
}

ListedValue copy_item(const ValueSpace& values, FarPtr ref) {
  auto p = values.payload(ref);
  return {values.type_of(ref), std::vector<uint8_t>(p.begin(), p.end())};
}

ListedValue text_item(const ValueSpace& values, std::string_view chars) {
  // An empty text is the null TEXT, as everywhere a text is made.
  if (chars.empty()) return copy_item(values, values.null_text());
  ListedValue item{kText, std::vector<uint8_t>(2 + chars.size())};
  put_le16(item.payload.data(), uint16_t(chars.size()));
  std::copy(chars.begin(), chars.end(), item.payload.begin() + 2);
  return item;
}

// The scanner of a text Variable's items.
class ItemScanner {
 public:
  ItemScanner(const ValueSpace& values, VariableStore& variables, std::string text, int selector)
      : values_(values), variables_(variables), s_(std::move(text)), selector_(selector) {}

  std::vector<ListedValue> scan() {
    skip_blanks();
    while (more() && out_.size() < kExpansionValueLimit) {
      // An equals sign where a name belongs stands for nothing; skipping it
      // keeps every turn of the scan moving on.
      if (s_[pos_] == '=') {
        ++pos_;
        skip_blanks();
        continue;
      }
      out_.push_back(token());
      if (selector_ == 1 || selector_ == 2) out_.push_back(item_value());
      if (selector_ == 2 || selector_ == 3) out_.push_back(item_flag(selector_ == 2 ? 'S' : 'D'));
    }
    return std::move(out_);
  }

 private:
  bool more() const { return pos_ < s_.size(); }
  bool at(char c) const { return more() && s_[pos_] == c; }
  static bool ends_token(char c) { return c == ' ' || c == ',' || c == '='; }
  void skip_blanks() {
    while (at(' ')) ++pos_;
  }
  // Blanks, at most one comma and the blanks after it.
  void skip_separator() {
    skip_blanks();
    if (at(',')) {
      ++pos_;
      skip_blanks();
    }
  }

  ListedValue token() {
    size_t start = pos_;
    while (more() && !ends_token(s_[pos_])) ++pos_;
    std::string_view tok(s_.data() + start, pos_ - start);
    skip_separator();
    if (tok.size() > 1 && tok.size() <= kDotReferenceLength && tok[0] == '.') {
      FarPtr ref = variables_.variable_value(tok.substr(1));
      if (!ref.is_null()) return copy_item(values_, ref);
    }
    return text_item(values_, tok);
  }

  // "= S" with the S standing alone: the flag of selector 2, not a value.
  bool flag_follows() const {
    size_t p = pos_ + 1;
    while (p < s_.size() && s_[p] == ' ') ++p;
    if (p >= s_.size() || (s_[p] != 'S' && s_[p] != 's')) return false;
    return p + 1 == s_.size() || s_[p + 1] == ' ';
  }

  ListedValue item_value() {
    if (!at('=')) return integer_item(0);
    if (selector_ == 2 && flag_follows()) return integer_item(0);
    ++pos_;
    skip_blanks();
    if (!more()) return integer_item(0);
    return token();
  }

  ListedValue item_flag(char letter) {
    if (!at('=')) return integer_item(0);
    ++pos_;
    skip_blanks();
    if (!more()) return integer_item(0);
    char c = fold_ascii_upper(s_[pos_]);
    while (more() && !ends_token(s_[pos_])) ++pos_;
    skip_separator();
    return integer_item(c == letter ? 1 : 0);
  }

  const ValueSpace& values_;
  VariableStore& variables_;
  std::string s_;
  int selector_;
  size_t pos_ = 0;
  std::vector<ListedValue> out_;
};

// One temporary: the count, the references, then the Values themselves.
FarPtr build_list(ValueSpace& values, const std::vector<ListedValue>& items) {
  uint32_t bytes = 2 + 4 * uint32_t(items.size());
  for (const ListedValue& v : items) bytes += 2 + ((uint32_t(v.payload.size()) + 1) & ~1u);
  FarPtr list = values.arena().reserve(kListMark, bytes);
  AddressSpace& mem = values.mem();
  mem.write16(list, uint16_t(items.size()));
  FarPtr at = list.plus(uint16_t(2 + 4 * items.size()));
  for (size_t i = 0; i < items.size(); ++i) {
    const ListedValue& v = items[i];
    mem.write16(at, v.type);
    FarPtr ref = at.plus(2);
    mem.copy_in(ref.linear(), v.payload);
    if (v.payload.size() % 2) mem.write8(ref.linear() + uint32_t(v.payload.size()), 0);
    mem.write32(list.linear() + 2 + 4 * uint32_t(i), ref.packed());
    at = ref.plus(uint16_t((v.payload.size() + 1) & ~size_t(1)));
  }
  return list;
}

}  // namespace

FarPtr expand_variable(ValueSpace& values, VariableStore& variables, std::string_view name, int selector) {
  if (selector < 0 || selector > 3) selector = 0;
  name = name.substr(0, kExpansionNameLength);
  std::vector<ListedValue> items;
  FarPtr var = variables.variable_value(name);
  if (var.is_null()) {
    items.push_back(text_item(values, "&" + std::string(name)));
  } else if (!val_is_text(values.type_of(var))) {
    items.push_back(copy_item(values, var));
  } else {
    auto chars = values.text_chars(var);
    // A null text has nothing to scan.
    std::string text = values.is_null(var) ? std::string() : std::string(chars.begin(), chars.end());
    items = ItemScanner(values, variables, std::move(text), selector).scan();
    if (!items.empty()) return build_list(values, items);
    items.push_back(copy_item(values, values.null_text()));
  }
  for (int k = 0; k < kTrailingZeros[selector]; ++k) items.push_back(integer_item(0));
  return build_list(values, items);
}

bool is_list_entry(const ValueSpace& values, FarPtr ref) { return values.type_of(ref) == kListMark; }

std::vector<FarPtr> list_entry_values(const ValueSpace& values, FarPtr list) {
  const AddressSpace& mem = values.mem();
  uint16_t count = mem.read16(list);
  std::vector<FarPtr> out;
  out.reserve(count);
  for (uint16_t k = 0; k < count; ++k) out.push_back(FarPtr::unpack(mem.read32(list.linear() + 2 + 4u * k)));
  return out;
}

std::vector<FarPtr> listed_values(const ValueSpace& values, std::span<const uint32_t> entries) {
  std::vector<FarPtr> out;
  for (uint32_t e : entries) {
    FarPtr ref = FarPtr::unpack(e);
    if (is_list_entry(values, ref)) {
      auto inner = list_entry_values(values, ref);
      out.insert(out.end(), inner.begin(), inner.end());
    } else {
      out.push_back(ref);
    }
  }
  return out;
}

namespace {

template <int Selector>
bool op_expand(Interpreter& in, void* context) {
  auto& s = *static_cast<ExpansionServices*>(context);
  in.call_expression(1, [&](std::span<const uint32_t> operands) {
    std::string name = display_text(s.values, FarPtr::unpack(operands[0]));
    return expand_variable(s.values, s.variables, name, Selector);
  });
  return false;
}

}  // namespace

void install_expansion_opcodes(OpcodeTable& table, ExpansionServices& services) {
  table.install(Op::LISTN, op_expand<0>, &services);
  table.install(Op::LISTNV, op_expand<1>, &services);
  table.install(Op::LISTNVS, op_expand<2>, &services);
  table.install(Op::LISTND, op_expand<3>, &services);
}

}  // namespace marlin
