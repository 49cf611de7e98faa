#include "core/variable_opcodes.h"

#include <utility>
#include <vector>

#include "base/little_endian.h"
#include "core/control_flow.h"
#include "core/variables.h"
#include "values/conversion.h"
#include "values/parse.h"
#include "values/text_to_value.h"
#include "values/value.h"

namespace marlin {

namespace {

std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string trimmed(std::span<const uint8_t> chars) {
  size_t b = 0, e = chars.size();
  while (b < e && chars[b] == ' ') ++b;
  while (e > b && chars[e - 1] == ' ') --e;
  return std::string(reinterpret_cast<const char*>(chars.data()) + b, e - b);
}

std::string_view cut_name(std::string_view name) { return name.substr(0, std::min(name.size(), kNameSignificant)); }

// A new temporary holding a copy of `ref`. The source may lie in arena space
// that has just been released (the result of a nested evaluation), where the
// new temporary overlaps it: the bytes are taken out first.
FarPtr copy_to_new_temporary(ValueSpace& values, FarPtr ref) {
  TypeCode t = values.type_of(ref);
  if (t == kCondition) return values.condition(values.read_condition(ref));
  val_check_type(t);
  auto data = values.data(ref);
  std::vector<uint8_t> bytes(data.begin(), data.end());
  return values.new_value(t, bytes);
}

}  // namespace

VariableOpcodes::VariableOpcodes(VariableStore& store, ValueSpace& values, ControlFlow& control, bool text_copy)
    : store_(store),
      values_(values),
      control_(control),
      text_copy_(text_copy),
      raw_(std::as_const(values.mem()).bytes(0u, AddressSpace::kSize).data()) {}

inline bool VariableOpcodes::text_name_at(uint32_t lin, std::string_view& name) const {
  // Every linear address is below kSize, so the TypeCode word below a
  // reference of at least 2 lies inside memory; the length word and the
  // characters are checked once.
  if (lin < 2 || lin > AddressSpace::kSize - 2 || !val_is_text(le16(raw_ + lin - 2))) return false;
  const uint32_t n = le16(raw_ + lin);
  if (n > AddressSpace::kSize - 2 - lin) return false;
  name = std::string_view(reinterpret_cast<const char*>(raw_ + lin + 2), n);
  return true;
}

std::string_view VariableOpcodes::name_of(FarPtr entry, std::string& scratch) const {
  // Read in place: names are fetched on every variable access.
  std::string_view name;
  if (text_name_at(entry.linear(), name)) return name;
  scratch = display_text(values_, entry);
  return scratch;
}

FarPtr VariableOpcodes::plain_result(FarPtr value, std::string_view name) {
  // An undefined name reads as "." and the name, so that the application
  // can tell that it was undefined.
  if (value.is_null()) return values_.new_text("." + std::string(name));
  if (text_copy_ && val_is_text(values_.type_of(value))) return copy_to_new_temporary(values_, value);
  return value;
}

inline VariableOpcodes::NamePlace VariableOpcodes::name_place(uint32_t lin, std::string_view name) const {
  const size_t n = name.size();
  if (n == 0 || n > kNameSignificant || name[0] == '#' || uint8_t(name[0]) == 0xFF || lin > AddressSpace::kSize - 14)
    return {};
  // Byte k of a word is kept for the TypeCode and length words and the
  // characters before n.
  const auto mask = [](size_t bytes) { return bytes >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * bytes)) - 1; };
  const uint64_t front_mask = mask(4 + n), back_mask = n > 4 ? mask(n - 4) : 0;
  const uint8_t* p = raw_ + lin - 2;
  // Any name that starts with "%" may be the "%d" form ("%1 " is "%1").
  return {lin, name[0] == '%' ? control_.frames().argument_level() : -1, le64(p) & front_mask, front_mask,
          le64(p + 8) & back_mask, back_mask};
}

inline bool VariableOpcodes::name_still_at(const NamePlace& place, uint32_t lin) const {
  // A kept place has its two words inside memory (name_place checked it).
  const uint8_t* p = raw_ + lin - 2;
  return place.linear == lin && (le64(p) & place.front_mask) == place.front &&
         (le64(p + 8) & place.back_mask) == place.back &&
         (place.level < 0 || place.level == control_.frames().argument_level());
}

inline const VariableOpcodes::FetchSite* VariableOpcodes::fetch_site(uint32_t lin) const {
  const FetchSite& site = fetch_sites_[site_slot(lin)];
  if (name_still_at(site.name, lin) && site.generation == store_.generation()) return &site;
  return nullptr;
}

inline bool VariableOpcodes::fetch_at_site(Interpreter& in) {
  // The name's place remembered with the same bytes and generation: the
  // Value the lookup would find.
  if (in.condition_analysis()) return false;
  uint32_t& top = in.top();
  const FarPtr entry = FarPtr::unpack(top);
  const FetchSite* site = fetch_site(entry.linear());
  if (!site) return false;
  values_.release(entry);
  top = site->value;
  return true;
}

void VariableOpcodes::fetch(Interpreter& in) {
  if (in.condition_analysis()) control_.abort_evaluation(2);
  uint32_t& top = in.top();
  const FarPtr entry = FarPtr::unpack(top);
  const uint32_t lin = entry.linear();
  // A TEXT name found as a Variable, the common case, takes no host string:
  // the name is read in place and the Value itself is pushed.
  std::string_view name;
  if (text_name_at(lin, name)) {
    values_.release(entry);
    const uint16_t found = store_.find_variable(name);
    FarPtr value = store_.value_of_lookup(found);
    const bool as_is = !value.is_null() && !(text_copy_ && val_is_text(values_.type_of(value)));
    if (as_is && !is_lookup_code(found)) remember_fetch_site(lin, name, value);
    top = (as_is ? value : plain_result(value, name)).packed();
    return;
  }
  fetch_by_display_name(in, entry);
}

void VariableOpcodes::remember_fetch_site(uint32_t lin, std::string_view name, FarPtr value) {
  // The name found a stored Variable (the built-ins' fresh Values are found
  // anew every time).
  const NamePlace place = name_place(lin, name);
  if (place.linear == kNoPlace) return;
  fetch_sites_[site_slot(lin)] = FetchSite{place, store_.generation(), value.packed()};
}

void VariableOpcodes::remember_assign_site(const NamePlace& name, const VariableStore::InPlaceAssignment& written) {
  if (name.linear == kNoPlace || written.payload == 0) return;
  assign_sites_[site_slot(name.linear)] = AssignSite{name, written};
}

void VariableOpcodes::fetch_by_display_name(Interpreter& in, FarPtr entry) {
  std::string scratch;
  std::string_view name = name_of(entry, scratch);
  values_.release(entry);
  in.replace_top(plain_result(store_.variable_value(name), name));
}

void VariableOpcodes::fetch_evaluated(Interpreter& in) {
  if (in.condition_analysis()) control_.abort_evaluation(2);
  FarPtr entry = in.peek_ptr();
  std::string scratch;
  // A copy: the lookups below may follow a ".NAME" text into the arena.
  const std::string name(name_of(entry, scratch));
  values_.release(entry);
  FarPtr value = store_.variable_value(name);
  if (value.is_null() || !val_is_text(values_.type_of(value))) {
    in.replace_top(plain_result(value, name));
    return;
  }
  auto chars = values_.text_chars(value);
  std::string text = trimmed(chars.first(std::min<size_t>(chars.size(), kEvaluatedTextLimit)));
  bool null_value = values_.is_null(value);

  // ".NAME" stands for the Variable NAME (followed once).
  if (!text.empty() && text[0] == '.' && text.size() < 10) {
    FarPtr named = store_.variable_value(text.substr(1));
    if (!named.is_null()) {
      if (!val_is_text(values_.type_of(named))) {
        in.replace_top(plain_result(named, text.substr(1)));
        return;
      }
      auto c = values_.text_chars(named);
      text = trimmed(c.first(std::min<size_t>(c.size(), kEvaluatedTextLimit)));
      null_value = values_.is_null(named);
    }
  }

  if (null_value || text.empty() || is_null_text(values_.settings(), as_bytes(text))) {
    unsigned context = control_.frames().type_context();
    in.replace_top(is_data_type(context) ? values_.null_value(context) : values_.null_text());
    return;
  }
  in.replace_top(evaluate_text(text));
}

FarPtr VariableOpcodes::evaluate_text(const std::string& text) {
  // Until a compiler is installed, every text that would be compiled is
  // pushed as the TEXT it is. (A quoted text evaluates to itself anyway;
  // only the "(" form is an expression of its own.)
  if (!compiler_) return values_.new_text(text);

  // A text is an expression only when it starts with "("; anything else is
  // enclosed in the quote character, every quote inside it doubled, so that
  // it is read as one literal whatever it contains.
  std::string source;
  if (text[0] == '(') {
    source = text;
  } else {
    const char q = char(values_.settings().quote_char);
    source.push_back(q);
    for (char c : text) {
      source.push_back(c);
      if (c == q) source.push_back(q);
    }
    source.push_back(q);
  }
  auto code = compiler_->compile_expression(as_bytes(source), kCompiledCodeLimit);
  if (!code) return values_.new_text(text);
  uint32_t r = control_.evaluate(*code);
  if (r == kAbortedCode1 || r == kAbortedCode2) control_.abort_evaluation(1);
  FarPtr result = FarPtr::unpack(r);
  // A condition code rather than a Value: 2 is TRUE, as EVAL reads it.
  if (result.seg == 0) return values_.condition(r == kConditionSatisfied);
  return copy_to_new_temporary(values_, result);
}

void VariableOpcodes::assign_and_finish(FarPtr name_entry, std::optional<FarPtr> value) {
  if (value) assign_to_named(name_entry, *value);
  control_.frames().set_type_context(CallFrames::kNoTypeContext);
  control_.release_statement_temporaries();
}

void VariableOpcodes::assign_to_named(FarPtr name_entry, FarPtr value) {
  // The view may point into the address space: the store reads the name
  // before it changes anything, and the name's place is taken before the
  // store runs (the name may be the text of the very Variable assigned).
  std::string_view name;
  const uint32_t lin = name_entry.linear();
  if (text_name_at(lin, name)) {
    const NamePlace place = name_place(lin, name);
    VariableStore::InPlaceAssignment written;
    store_.set_variable(0, cut_name(name), value, &written);
    remember_assign_site(place, written);
    return;
  }
  assign_to_display_name(name_entry, value);
}

void VariableOpcodes::assign_to_display_name(FarPtr name_entry, FarPtr value) {
  std::string scratch;
  store_.set_variable(0, cut_name(name_of(name_entry, scratch)), value);
}

void VariableOpcodes::assign(Interpreter& in) {
  assign_to_named(in.peek_ptr(1), in.peek_ptr(0));
  control_.frames().set_type_context(CallFrames::kNoTypeContext);
  control_.release_statement_temporaries();
}

[[gnu::always_inline]] inline bool VariableOpcodes::assign_at_site(Interpreter& in) {
  // What run_command and assign do for a name whose site holds: the Value
  // written in place, then the statement's type context and temporaries
  // gone and the stack region emptied.
  if (in.region_size() < 2) return false;
  const auto entries = in.top_entries(2);
  const uint32_t lin = FarPtr::unpack(entries[0]).linear();
  const AssignSite& site = assign_sites_[site_slot(lin)];
  if (!name_still_at(site.name, lin) || !store_.assign_in_place(site.written, FarPtr::unpack(entries[1]).linear()))
    return false;
  // The temporaries first: the type context's byte store would make the
  // compiler read the control flow's fields again.
  control_.release_statement_temporaries();
  control_.frames().set_type_context(CallFrames::kNoTypeContext);
  in.empty_region();
  return true;
}

void VariableOpcodes::evaluate_and_assign(Interpreter& in) {
  FarPtr name_entry = in.peek_ptr(1);
  uint32_t r = control_.evaluate(in.peek_ptr(0));
  // Nothing is assigned after an abort (0, 100) or when the code returned a
  // condition code instead of a Value.
  std::optional<FarPtr> value;
  if (r != kAbortedCode1 && r != kAbortedCode2 && FarPtr::unpack(r).seg != 0) value = FarPtr::unpack(r);
  assign_and_finish(name_entry, value);
}

void VariableOpcodes::clear(Interpreter& in, uint8_t count) {
  if (count == 0) {
    store_.clear_variables();
    return;
  }
  std::string scratch;
  for (uint32_t k = 0; k < count; ++k) store_.remove_variable(name_of(in.peek_ptr(k), scratch));
}

void VariableOpcodes::declare(Interpreter& in, uint8_t type) {
  std::string scratch;
  store_.set_variable(type, cut_name(name_of(in.peek_ptr(), scratch)), kInteger, {});
}

void VariableOpcodes::context_from_value(Interpreter& in) {
  control_.frames().set_type_context(uint8_t(values_.type_of(in.peek_ptr())));
}

void VariableOpcodes::context_from_variable(Interpreter& in) {
  std::string scratch;
  std::string_view name = name_of(in.peek_ptr(), scratch);
  if (!name.empty() && uint8_t(name[0]) == 0xFF) return;
  uint16_t r = store_.find_variable(name);
  if (is_lookup_code(r)) return;
  control_.frames().set_type_context(uint8_t(store_.entry_type(r)));
}

namespace {

// Replaces a TEXT or NOTE on top of the stack by what `convert` makes of its
// characters; anything else stays.
template <class Convert>
void convert_top_text(Interpreter& in, ValueSpace& values, Convert&& convert) {
  FarPtr entry = in.peek_ptr();
  if (!val_is_text(values.type_of(entry))) return;
  auto chars = values.text_chars(entry);
  std::vector<uint8_t> text(chars.begin(), chars.end());
  values.release(entry);
  in.replace_top(convert(text));
}

}  // namespace

void VariableOpcodes::convert_by_context(Interpreter& in) {
  const unsigned context = control_.frames().type_context();
  convert_top_text(in, values_, [&](std::span<const uint8_t> text) {
    return text_to_value_in_context(values_, text, context);
  });
}

void VariableOpcodes::convert_automatically(Interpreter& in) {
  convert_top_text(in, values_, [&](std::span<const uint8_t> text) { return text_to_value(values_, text); });
}

namespace {

using Service = void (VariableOpcodes::*)(Interpreter&);
using ByteService = void (VariableOpcodes::*)(Interpreter&, uint8_t);

// The fetches and the type-context opcodes work on the stack in place.
template <Service service>
[[gnu::flatten]] bool in_place(Interpreter& in, void* c) {
  (static_cast<VariableOpcodes*>(c)->*service)(in);
  return false;
}

// FETCH: a remembered name's place in a small frame, anything else through
// the flat service (out of line, so that its frame is its own).
[[gnu::noinline]] bool fetch_by_lookup(Interpreter& in, void* c) { return in_place<&VariableOpcodes::fetch>(in, c); }

bool fetch_handler(Interpreter& in, void* c) {
  if (static_cast<VariableOpcodes*>(c)->fetch_at_site(in)) return false;
  return fetch_by_lookup(in, c);
}

// Assignment, clearing and declaring are commands: the statement's stack is
// emptied after them.
template <Service service>
[[gnu::flatten]] bool command(Interpreter& in, void* c) {
  in.run_command(guard::kNone, [&] { (static_cast<VariableOpcodes*>(c)->*service)(in); });
  return false;
}

// ASSIGN: a remembered in-place assignment in a small frame, anything else
// through the command (out of line, so that its frame is its own).
[[gnu::noinline]] bool assign_by_lookup(Interpreter& in, void* c) { return command<&VariableOpcodes::assign>(in, c); }

bool assign_handler(Interpreter& in, void* c) {
  if (static_cast<VariableOpcodes*>(c)->assign_at_site(in)) return false;
  return assign_by_lookup(in, c);
}

template <ByteService service>
bool command_with_byte(Interpreter& in, void* c) {
  uint8_t operand = in.fetch_u8();
  in.run_command(guard::kNone, [&] { (static_cast<VariableOpcodes*>(c)->*service)(in, operand); });
  return false;
}

}  // namespace

void install_variable_opcodes(OpcodeTable& table, VariableOpcodes& ops) {
  table.install(Op::FETCH, fetch_handler, &ops);
  table.install(Op::FETCHX, in_place<&VariableOpcodes::fetch_evaluated>, &ops);
  table.install(Op::CTXV, in_place<&VariableOpcodes::context_from_value>, &ops);
  table.install(Op::CTXN, in_place<&VariableOpcodes::context_from_variable>, &ops);
  table.install(Op::CTXCONV, in_place<&VariableOpcodes::convert_by_context>, &ops);
  table.install(Op::AUTOCONV, in_place<&VariableOpcodes::convert_automatically>, &ops);
  table.install(Op::ASSIGN, assign_handler, &ops);
  table.install(Op::ASSIGNX, command<&VariableOpcodes::evaluate_and_assign>, &ops);
  table.install(Op::CLEAR, command_with_byte<&VariableOpcodes::clear>, &ops);
  table.install(Op::DECLARE, command_with_byte<&VariableOpcodes::declare>, &ops);
}

}  // namespace marlin
