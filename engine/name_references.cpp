#include "engine/name_references.h"

#include <vector>

#include "core/control_flow.h"
#include "core/interpreter.h"
#include "core/opcode_table.h"
#include "core/variables.h"
#include "engine/catalog.h"
#include "engine/conditions/row_columns.h"
#include "engine/engine_reporter.h"
#include "values/conversion.h"
#include "values/value.h"

namespace marlin {

NameReferences::NameReferences(ValueSpace& values, VariableStore& variables, ControlFlow& control,
                               EngineReporter& reporter, const Catalog& catalog, ConditionContext& context)
    : values_(values), variables_(variables), control_(control), reporter_(reporter), catalog_(catalog), cx_(context) {}

bool reference_name(const ValueSpace& values, FarPtr operand, std::string& name) {
  TypeCode t = values.type_of(operand);
  if (val_is_text(t)) {
    if (values.is_null(operand)) {
      name = values.settings().null_text;
    } else {
      auto chars = values.text_chars(operand);
      if (t == kText && chars.size() > kNameSignificant) return false;
      name.assign(reinterpret_cast<const char*>(chars.data()), chars.size());
    }
  } else {
    name = display_text(values, operand);
  }
  if (name.size() > kNameSignificant) name.resize(kNameSignificant);
  return true;
}

// The instruction pointer already stands one byte past the opcode, so subtracting 1 gives the
// opcode's own offset, the key under which both recording and replay file an entry.
uint16_t NameReferences::instruction_offset(Interpreter& in) const { return uint16_t(in.ip().off - 1); }

void NameReferences::record(Interpreter& in, uint32_t entry) {
  if (cx_.mode != ReplayMode::kRecord || !cx_.record) return;
  if (!cx_.record->append(instruction_offset(in), entry)) {
    // More references than the array holds: the record run cannot finish,
    // and the selection goes on in plain mode.
    cx_.record_overflow = true;
    control_.abort_evaluation(2);
  }
}

// A false result sends the caller on to the normal lookup by name.
bool NameReferences::replay_entry(Interpreter& in, uint32_t& entry) {
  return cx_.mode == ReplayMode::kReplay && cx_.record && cx_.record->take(instruction_offset(in), entry);
}

FarPtr NameReferences::find_variable(const std::string& name, bool zero_for_null, bool& replaced) {
  replaced = false;
  FarPtr v = variables_.variable_value(name);
  if (v.is_null()) return v;
  TypeCode t = values_.type_of(v);
  if (zero_for_null && values_.settings().zero_on_domain_error && val_is_numeric(t) && values_.is_null(v)) {
    replaced = true;
    return values_.zero_value(t);
  }
  return v;
}

FarPtr NameReferences::handed_out(FarPtr v, bool replaced) {
  if (cx_.mode == ReplayMode::kRecord || replaced || !text_copy_ || !val_is_text(values_.type_of(v))) return v;
  return values_.copy(v);
}

std::optional<int16_t> NameReferences::find_column(const std::string& name, bool report) {
  if (!cx_.table) return std::nullopt;
  ColumnLookup c = catalog_.find_column(std::string_view(name), cx_.table->table_number);
  if (c.found) return c.column;
  if (report) {
    reporter_.set_message_parameter(name, 0);
    reporter_.set_message_parameter(cx_.table->name_text(), 1);
    reporter_.set_pending_error(dberr::kColumnNotFound);
  }
  return std::nullopt;
}

FarPtr NameReferences::column_value(int16_t column, bool zero_for_null) {
  auto s = row_column(values_.mem(), catalog_, cx_, column);
  if (!s) control_.abort_evaluation(1);
  auto bytes = values_.mem().bytes(s->slot, val_is_text(s->type) ? s->length : fixed_payload_size(s->type));
  if (s->null) {
    if (zero_for_null && values_.settings().zero_on_domain_error && val_is_numeric(s->type))
      return values_.zero_value(s->type);
    return values_.null_value(s->type);
  }
  // The slot lies in a row window that the arena does not overlap.
  return values_.new_value(s->type, bytes);
}

void NameReferences::variable_reference(Interpreter& in, bool zero_for_null) {
  FarPtr operand = in.peek_ptr();
  uint32_t entry;
  if (replay_entry(in, entry)) {
    values_.release(operand);
    in.replace_top(entry);
    return;
  }
  std::string name;
  bool replaced = false;
  FarPtr v = name_of(operand, name) ? find_variable(name, zero_for_null, replaced) : FarPtr{};
  if (v.is_null()) {
    reporter_.set_message_parameter(name, 0);
    reporter_.set_pending_error(kErrorVariableNotFound);
    control_.abort_evaluation(1);
  }
  values_.release(operand);
  record(in, v.packed());
  in.replace_top(handed_out(v, replaced));
}

void NameReferences::variable_or_name(Interpreter& in) {
  FarPtr operand = in.peek_ptr();
  std::string name;
  bool replaced = false;
  FarPtr v = name_of(operand, name) ? find_variable(name, true, replaced) : FarPtr{};
  if (v.is_null()) return;  // the operand itself is the result
  values_.release(operand);
  in.replace_top(handed_out(v, replaced));
}

void NameReferences::column_reference(Interpreter& in, bool zero_for_null) {
  FarPtr operand = in.peek_ptr();
  uint32_t entry;
  if (replay_entry(in, entry)) {
    values_.release(operand);
    in.replace_top(column_value(int16_t(entry & 0xFFFF), zero_for_null));
    return;
  }
  std::string name;
  const std::optional<int16_t> column = name_of(operand, name) ? find_column(name, true) : std::nullopt;
  if (!column) control_.abort_evaluation(1);
  values_.release(operand);
  record(in, kRecordedColumn | uint16_t(*column));
  if (cx_.watch) cx_.seen = true;
  in.replace_top(column_value(*column, zero_for_null));
}

void NameReferences::column_variable_or_name(Interpreter& in) {
  FarPtr operand = in.peek_ptr();
  uint32_t entry;
  if (replay_entry(in, entry)) {
    if (entry == 0) return;
    values_.release(operand);
    if (entry & kRecordedColumn) {
      in.replace_top(column_value(int16_t(entry & 0xFFFF), true));
    } else {
      in.replace_top(entry);
    }
    return;
  }
  std::string name;
  if (!name_of(operand, name)) {
    // No name finds no column (and no Variable): the same end as a name
    // that is neither.
    control_.set_pending_error(0);
    record(in, 0);
    return;
  }
  if (const std::optional<int16_t> column = find_column(name, false)) {
    values_.release(operand);
    record(in, kRecordedColumn | uint16_t(*column));
    if (cx_.watch) cx_.seen = true;
    in.replace_top(column_value(*column, true));
    return;
  }
  control_.set_pending_error(0);
  bool replaced = false;
  FarPtr v = find_variable(name, true, replaced);
  if (v.is_null()) {
    record(in, 0);
    return;
  }
  values_.release(operand);
  record(in, v.packed());
  in.replace_top(handed_out(v, replaced));
}

void NameReferences::secondary_column_variable_or_name(Interpreter& in) {
  cx_.watch = false;
  // The secondary row context is always empty: straight to the Variables.
  control_.set_pending_error(0);
  FarPtr operand = in.peek_ptr();
  std::string name;
  bool replaced = false;
  FarPtr v = name_of(operand, name) ? find_variable(name, true, replaced) : FarPtr{};
  if (v.is_null()) return;
  values_.release(operand);
  in.replace_top(handed_out(v, replaced));
}

// The operand is neither read nor released before the abort.
void NameReferences::secondary_column_reference(Interpreter&) {
  cx_.watch = false;
  control_.abort_evaluation(1);
}

namespace {

NameReferences& refs(void* c) { return *static_cast<NameReferences*>(c); }

}  // namespace

void install_name_reference_opcodes(OpcodeTable& table, NameReferences& r) {
  table.install(Op::VAR, [](Interpreter& in, void* c) { refs(c).variable_reference(in, false); return false; }, &r);
  table.install(Op::VARZ, [](Interpreter& in, void* c) { refs(c).variable_reference(in, true); return false; }, &r);
  table.install(Op::VARQ, [](Interpreter& in, void* c) { refs(c).variable_or_name(in); return false; }, &r);
  table.install(Op::COL, [](Interpreter& in, void* c) { refs(c).column_reference(in, false); return false; }, &r);
  table.install(Op::COLZ, [](Interpreter& in, void* c) { refs(c).column_reference(in, true); return false; }, &r);
  table.install(Op::COLVAR, [](Interpreter& in, void* c) { refs(c).column_variable_or_name(in); return false; }, &r);
  table.install(Op::SECVAR, [](Interpreter& in, void* c) { refs(c).secondary_column_variable_or_name(in); return false; }, &r);
  table.install(Op::SEC, [](Interpreter& in, void* c) { refs(c).secondary_column_reference(in); return false; }, &r);
}

}  // namespace marlin
