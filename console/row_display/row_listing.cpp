#include "console/row_display/row_listing.h"

#include "core/control_flow.h"
#include "engine/conditions/condition_engine.h"
#include "engine/engine.h"
#include "platform/environment.h"
#include "values/value.h"

namespace marlin {

namespace {

// A prepared clause together with the condition that runs it per row.
class HeldCondition final : public RowCondition {
 public:
  HeldCondition(ConditionEngine& engine, std::unique_ptr<WhereClause> clause)
      : clause_(std::move(clause)), inner_(engine, *clause_) {}
  int evaluate(const TableInfo& table, FarPtr row, int16_t length, int32_t& ordinal) override {
    return inner_.evaluate(table, row, length, ordinal);
  }
  int32_t remaining_rows() const override { return inner_.remaining_rows(); }

 private:
  std::unique_ptr<WhereClause> clause_;
  ClauseRowCondition inner_;
};

RowDisplayServices services_of(const RowListingParts& p, Permissions& permissions, SelectionSorter& sorter) {
  RowDisplayServices s{p.console, p.values, p.control,   p.paging,          p.switches,
                       p.engine,  permissions, sorter,   p.show_headings, {},
                       {}};
  if (ConditionEngine* ce = p.conditions) {
    s.prepare_condition = [ce](uint16_t header, std::span<const uint8_t> data, int16_t table,
                               std::shared_ptr<RowCondition>& condition) {
      std::unique_ptr<WhereClause> clause = ce->PrepareClause(header, data, table);
      if (!clause) return false;
      condition = std::make_shared<HeldCondition>(*ce, std::move(clause));
      return true;
    };
    ValueSpace* values = &p.values;
    s.evaluate_expression = [ce, values](FarPtr code, const TableInfo& table, FarPtr row,
                                         int16_t length) -> std::optional<HeldValue> {
      // The code was placed inline with its length word just before it.
      AddressSpace& mem = values->mem();
      const uint16_t n = mem.read16(code.plus(-2));
      std::optional<RowValue> v = ce->EvaluateOnRow(0, mem.bytes(code.plus(-2), uint32_t(n) + 2), table, row, length);
      if (!v) return std::nullopt;
      auto bytes = mem.bytes(v->data, v->length);
      return HeldValue{v->type, std::vector<uint8_t>(bytes.begin(), bytes.end())};
    };
  }
  return s;
}

}  // namespace

PasswordKey password_key_of_environment(bool* invalid) {
  if (invalid) *invalid = false;
  std::optional<std::string> text = platform::environment_variable("MARLIN_PASSWORD_KEY");
  if (!text) return kDefaultPasswordKey;
  if (std::optional<PasswordKey> key = password_key_from_text(*text)) return *key;
  if (invalid) *invalid = true;
  return kDefaultPasswordKey;
}

RowListing::RowListing(const RowListingParts& parts)
    : permissions_(PermissionSource{[&db = parts.engine.database()] { return db.is_open(); },
                                    &parts.engine.database().catalog(), &parts.engine.database().rows()},
                   parts.engine.database().reporter(), parts.password_key),
      sorter_(parts.engine.database(), parts.engine.selections(),
              [&control = parts.control] { return control.abort_prompt(); }),
      display_(services_of(parts, permissions_, sorter_)) {
  sorter_.install();
}

}  // namespace marlin
