#include "console/row_display/row_listing.h"

#include "base/little_endian.h"
#include "core/control_flow.h"
#include "engine/conditions/condition_engine.h"
#include "engine/engine.h"
#include "values/value.h"

namespace marlin {

namespace {

constexpr uint8_t kOpcodeInline = op_byte(Op::DATA);
constexpr uint8_t kOpcodeInlineEven = op_byte(Op::DATAE);

// A prepared clause together with the condition that runs it per row.
class HeldCondition final : public RowCondition {
 public:
  HeldCondition(ConditionEngine& engine, std::unique_ptr<WhereClause> clause)
      : clause_(std::move(clause)), inner_(engine, *clause_) {}
  RowVerdict evaluate(const TableInfo& table, FarPtr row, int16_t length, int32_t& ordinal) override {
    return inner_.evaluate(table, row, length, ordinal);
  }
  int32_t remaining_rows() const override { return inner_.remaining_rows(); }
  WhereClause* clause() override { return clause_.get(); }
  IndexUse index_use() const override { return inner_.index_use(); }

 private:
  std::unique_ptr<WhereClause> clause_;
  ClauseRowCondition inner_;
};

RowDisplayServices services_of(const RowListingParts& p, Permissions& permissions, SelectionSorter& sorter) {
  RowDisplayServices s{p.console, p.values,    p.control, p.paging, p.switches,
                       p.engine,  permissions, sorter,    {},       {}};
  if (ConditionEngine* ce = p.conditions) {
    const Catalog* catalog = &p.engine.database().catalog();
    s.prepare_condition = [ce, catalog](uint16_t header, std::span<const uint8_t> data, int16_t table,
                               std::shared_ptr<RowCondition>& condition) {
      std::unique_ptr<WhereClause> clause = ce->prepare_clause(header, data, table);
      if (!clause) return false;
      // A table's rows are read by one cursor alone here, so the clause may
      // record its lookups once and replay them per row; a view's combined
      // rows are not replayed.
      if (!catalog->get_table_info(table).is_view()) ce->request_replay(*clause);
      condition = std::make_shared<HeldCondition>(*ce, std::move(clause));
      return true;
    };
    ValueSpace* values = &p.values;
    s.evaluate_expression = [ce, values](FarPtr code, const TableInfo& table, FarPtr row,
                                         int16_t length) -> std::optional<HeldValue> {
      // The code was placed inline by DATA or DATAE, its length word just
      // before it; 250 may have put a pad byte between them (counted in the
      // length). The block handed on is the length word and the code.
      AddressSpace& mem = values->mem();
      uint16_t n = mem.read16(code.plus(-2));
      const uint8_t before = mem.read8(code.plus(-3));
      if (before != kOpcodeInline && before != kOpcodeInlineEven && mem.read8(code.plus(-4)) == kOpcodeInlineEven &&
          mem.read8(code.plus(-1)) == 0)
        n = uint16_t(mem.read16(code.plus(-3)) - 1);
      std::vector<uint8_t> block(size_t(n) + 2);
      put_le16(block.data(), n);
      auto code_bytes = mem.bytes(code, n);
      std::copy(code_bytes.begin(), code_bytes.end(), block.begin() + 2);
      std::optional<RowValue> v = ce->evaluate_on_row(0, block, table, row, length);
      if (!v) return std::nullopt;
      auto bytes = mem.bytes(v->data, v->length);
      return HeldValue{v->type, std::vector<uint8_t>(bytes.begin(), bytes.end())};
    };
  }
  return s;
}

}  // namespace

RowListing::RowListing(const RowListingParts& parts)
    : permissions_(PermissionSource{[&db = parts.engine.database()] { return db.is_open(); },
                                    &parts.engine.database().catalog(), &parts.engine.database().rows()},
                   parts.engine.database().reporter(), parts.password_key),
      sorter_(parts.engine.database(), parts.engine.selections(),
              [&control = parts.control] { return control.abort_prompt() < 0; }),
      display_(services_of(parts, permissions_, sorter_)) {
  sorter_.install();
}

}  // namespace marlin
