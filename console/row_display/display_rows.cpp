#include "console/row_display/display_rows.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "base/little_endian.h"
#include "base/short_copy.h"
#include "console/console.h"
#include "console/paging.h"
#include "console/row_display/list_columns.h"
#include "console/row_display/row_lines.h"
#include "console/variable_expansion.h"
#include "core/control_flow.h"
#include "core/interpreter.h"
#include "core/opcode_table.h"
#include "core/run_switches.h"
#include "engine/compare_slots.h"
#include "engine/engine.h"
#include "engine/permissions.h"
#include "engine/sort/selection_sort.h"
#include "engine/sort/sort_keys.h"
#include "values/character_case.h"
#include "values/value.h"

namespace marlin {

namespace {

constexpr uint32_t kSummaryFunctionWidth = 20;

struct Spec {
  bool expression = false;
  std::string name;
  FarPtr code;
  int width = 0;
  int function = kFunctionNone;
};

// What a listed column holds for one row.
struct RowColumns {
  std::vector<uint8_t> data;           // the row's data part
  std::vector<HeldValue> expressions;  // one per listed column (empty for table columns)
};

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold_ascii_upper(a[i]) != fold_ascii_upper(b[i])) return false;
  }
  return true;
}

class Listing {
 public:
  Listing(RowDisplayServices& s, const RowDisplayRequest& r)
      : s_(s),
        r_(r),
        db_(s.engine.database()),
        sel_(s.engine.selections()),
        mem_(s.values.mem()),
        forms_(s.values.forms()) {}

  ~Listing() {
    // Every way out: the work cursor's files go, the engine's command ends.
    if (source_open_) sel_.close_row_source(source_);
    s_.paging.end_listing();
    db_.end_command(false);
  }

  void run();

 private:
  // The steps of run, in order; each false ends the listing (the reason is
  // reported where it was found).
  bool open_table(size_t& names_first);
  bool plan_order(size_t names_first, std::vector<int16_t>& sort_columns, std::vector<bool>& descending);
  bool prepare_condition();
  void start_pages();
  bool open_source(const std::vector<int16_t>& sort_columns, const std::vector<bool>& descending);
  void list_rows();
  // --- operands
  std::string text_of(uint32_t entry) const;
  int int_of(uint32_t entry) const;
  bool read_specs(std::vector<Spec>& specs, size_t& at) const;
  std::vector<SortColumn> read_names(size_t first, size_t n, bool with_directions) const;

  // --- set-up
  bool build_columns(const std::vector<Spec>& specs);
  bool validate_function(ListColumn& c, bool named);

  // --- rows
  std::span<const uint8_t> column_data(size_t i, const RowColumns& row);
  bool evaluate_expressions(FarPtr row_data, int16_t length, RowColumns& row);
  void plan_value_list(const std::vector<int16_t>& sort_columns);
  bool group_changed(const std::vector<uint8_t>& previous, const std::vector<uint8_t>& current) const;
  bool write_row(const RowColumns& row);
  bool write_summary(const RowColumns& last);
  bool write_totals();

  // --- lines
  bool any_target() const;
  bool headings_on() const { return s_.switches.show_headings; }
  void put_line(const std::string& line);
  void put_headings();
  // Paging before the line, then the line; false when the listing must stop.
  bool listing_line(const std::string& line);

  RowDisplayServices& s_;
  const RowDisplayRequest& r_;
  Database& db_;
  Selections& sel_;
  AddressSpace& mem_;

  TableRef ref_;
  TableInfo table_;
  std::vector<ListColumn> columns_;
  std::vector<Aggregate> aggregates_;
  std::vector<ColumnInfo> groups_;
  SortKeys sort_keys_;
  int line_width_ = kDefaultLineWidth;
  bool aggregate_only_ = false;
  bool has_totals_ = false;
  bool headings_written_ = false;
  std::string heading_text_, dash_text_;  // made by the first put_headings

  bool has_expressions_ = false;
  std::vector<SelectionSorter::ValueField> value_fields_;
  size_t value_row_size_ = 0;
  uint32_t value_record_size_ = 0;  // the listed slots' bytes at the head of a sort record
  FormContext forms_;
  std::vector<CellValue> row_cells_;
  std::optional<RowLines> row_lines_;

  std::shared_ptr<RowCondition> condition_;
  RowCursor work_;
  RowSource source_;
  bool source_open_ = false;
};

std::string Listing::text_of(uint32_t entry) const {
  FarPtr ref = FarPtr::unpack(entry);
  TypeCode t = s_.values.type_of(ref);
  if (val_is_text(t)) return s_.values.text_string(ref);
  return {};
}

int Listing::int_of(uint32_t entry) const {
  FarPtr ref = FarPtr::unpack(entry);
  if (s_.values.is_null(ref)) return 0;
  if (s_.values.type_of(ref) == kInteger) return s_.values.read_int32(ref);
  double d = s_.values.to_double(ref);
  return d > 32767 ? 32767 : (d < -32768 ? -32768 : int(d));
}

bool Listing::read_specs(std::vector<Spec>& specs, size_t& at) const {
  const size_t n = r_.flags.size();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t f = r_.flags[i];
    const uint32_t name_entry = r_.entries[at], width_entry = r_.entries[at + 1];
    at += 2;
    Spec base;
    base.expression = (f & 1) != 0;
    if (f & 2)
      base.function = kFunctionTotal;
    else
      base.function = (f >> 2) <= kFunctionSum ? (f >> 2) : kFunctionNone;
    if (base.expression) {
      base.code = FarPtr::unpack(name_entry);
      base.width = int_of(width_entry);
      specs.push_back(base);
      continue;
    }
    FarPtr name_ref = FarPtr::unpack(name_entry);
    if (is_list_entry(s_.values, name_ref)) {
      // (name, width, total flag) triples, each one more column.
      std::vector<FarPtr> v = list_entry_values(s_.values, name_ref);
      for (size_t k = 0; k < v.size(); k += 3) {
        Spec one = base;
        one.name = text_of(v[k].packed());
        one.width = k + 1 < v.size() ? int_of(v[k + 1].packed()) : 0;
        if (k + 2 < v.size() && int_of(v[k + 2].packed()) != 0) one.function = kFunctionTotal;
        specs.push_back(one);
      }
    } else {
      base.name = text_of(name_entry);
      base.width = int_of(width_entry);
      specs.push_back(base);
    }
  }
  return specs.size() <= kMaxColumnSpecs;
}

// Names from `n` entries from `first` on, deepest first. With directions (the
// sort keys), the key k-th from the top sorts descending when bit 4 + k of
// the word is set (k counted from 0); a list holds (name, flag) pairs.
std::vector<SortColumn> Listing::read_names(size_t first, size_t n, bool with_directions) const {
  std::vector<SortColumn> out;
  for (size_t j = 0; j < n; ++j) {
    const uint32_t entry = r_.entries[first + j];
    FarPtr ref = FarPtr::unpack(entry);
    if (is_list_entry(s_.values, ref)) {
      std::vector<FarPtr> v = list_entry_values(s_.values, ref);
      const size_t step = with_directions ? 2 : 1;
      for (size_t k = 0; k < v.size(); k += step) {
        SortColumn c{text_of(v[k].packed()), 0};
        if (with_directions && k + 1 < v.size() && int_of(v[k + 1].packed()) != 0) c.direction = 1;
        out.push_back(c);
      }
      continue;
    }
    SortColumn c{text_of(entry), 0};
    const size_t k_from_top = n - 1 - j;
    if (with_directions && k_from_top < 12 && (r_.word >> (4 + k_from_top)) & 1) c.direction = 1;
    out.push_back(c);
  }
  return out;
}

bool Listing::validate_function(ListColumn& c, bool named) {
  if (c.function == kFunctionNone || function_allowed(c.function, c.type)) return true;
  if (c.function == kFunctionTotal && r_.mode == 0) {
    c.function = kFunctionNone;  // a total of a type without sums is dropped
    return true;
  }
  if (named || r_.mode != 0 || c.function != kFunctionTotal) {
    s_.control.set_pending_error(kErrorFunctionNotAllowed);
    return false;
  }
  return true;
}

bool Listing::build_columns(const std::vector<Spec>& specs) {
  const Catalog& catalog = db_.catalog();
  const Settings& settings = s_.values.settings();
  const bool all = specs.empty() || (specs.size() == 1 && !specs[0].expression &&
                                     equals_ignoring_case(specs[0].name, "all"));
  if (all) {
    columns_ = all_table_columns(catalog, table_, settings);
    return true;
  }
  for (const Spec& sp : specs) {
    ListColumn c;
    c.function = sp.function;
    if (sp.expression) {
      c.heading = std::string(kExpressionHeading);
      c.code = sp.code;
      c.width = column_width(sp.width, sp.function, kExpressionDefaultWidth);
      columns_.push_back(c);
      continue;
    }
    std::string name = sp.name.substr(0, 10);
    const std::optional<int16_t> found = sel_.resolve_column_ref(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(name.data()), name.size()), table_.table_number);
    if (!found) return false;
    const int16_t column = *found;
    ColumnInfo ci = catalog.get_column_info(column);
    c.column = column;
    c.type = ci.abs_type();
    c.offset = ci.offset;
    c.size = c.type == kText ? uint16_t(ci.length) : ci.size;
    c.width = column_width(sp.width, sp.function, default_column_width(c.type, ci.length, settings));
    if (!validate_function(c, sp.function >= kFunctionCount)) return false;
    c.heading = function_heading(c.function, ci.name_text());
    columns_.push_back(c);
  }
  return true;
}

std::span<const uint8_t> Listing::column_data(size_t i, const RowColumns& row) {
  const ListColumn& c = columns_[i];
  if (c.is_expression()) return row.expressions[i].data;
  return column_slot(c, row.data);
}

bool Listing::evaluate_expressions(FarPtr row_data, int16_t length, RowColumns& row) {
  if (!has_expressions_) return true;
  row.expressions.resize(columns_.size());
  uint32_t used = 0;
  for (size_t i = 0; i < columns_.size(); ++i) {
    ListColumn& c = columns_[i];
    if (!c.is_expression()) continue;
    if (!s_.evaluate_expression) return false;
    std::optional<HeldValue> v = s_.evaluate_expression(c.code, table_, row_data, length);
    if (!v) return false;
    used += uint32_t(v->data.size()) + 2;
    if (used > kExpressionAreaBytes) {
      s_.control.set_pending_error(kErrorExpressionValuesTooLong);
      throw FatalError(dbfatal::kMemoryExhausted);
    }
    if (c.type == kNoType) {
      // The first value fixes the column's type and decides its function.
      c.type = v->type;
      if (!validate_function(c, false)) return false;
      aggregates_[i] = Aggregate(c.function, c.type, s_.values.settings().currency_decimals);
    }
    row.expressions[i] = std::move(*v);
  }
  return true;
}

// A sorted listing of table columns alone asks for a value-list sort: the
// listed slots (and the keys' slots) travel in the sort records, so the rows
// are not read a second time, each by its position, in sorted order. More
// than 5 slots, an expression (which needs the whole row) or a NOTE (whose
// bytes lie outside its slot) keep the position list.
void Listing::plan_value_list(const std::vector<int16_t>& sort_columns) {
  value_fields_.clear();
  value_row_size_ = 0;
  value_record_size_ = 0;
  // A view's slots may move when it is opened (see run): its rows keep
  // the position list.
  if (sort_columns.empty() || ref_.cursor_index >= 0 || table_.is_view()) return;
  std::vector<int16_t> wanted;
  for (const ListColumn& c : columns_) {
    if (c.is_expression() || c.type == kNote) return;
    wanted.push_back(c.column);
  }
  wanted.insert(wanted.end(), sort_columns.begin(), sort_columns.end());
  std::vector<int16_t> distinct;
  for (int16_t col : wanted)
    if (std::find(distinct.begin(), distinct.end(), col) == distinct.end()) distinct.push_back(col);
  if (distinct.size() > SelectionSorter::kMaxValueFields) return;
  // A record must fit the cursor's list window, which reads one record at a
  // time at the least: wide slots keep the position list.
  size_t record_size = 0;
  for (int16_t col : distinct) record_size += db_.catalog().get_column_info(col).size;
  for (int16_t col : sort_columns) record_size += db_.catalog().get_column_info(col).size;
  if (record_size > kListWindowBytes) return;
  for (int16_t col : distinct) {
    ColumnInfo ci = db_.catalog().get_column_info(col);
    value_fields_.push_back({ci.offset, ci.size});
    value_row_size_ = std::max<size_t>(value_row_size_, size_t(ci.offset) + ci.size);
    value_record_size_ += ci.size;
  }
}

bool Listing::group_changed(const std::vector<uint8_t>& previous, const std::vector<uint8_t>& current) const {
  for (const ColumnInfo& g : groups_) {
    if (size_t(g.offset) + g.size > previous.size() || size_t(g.offset) + g.size > current.size()) return true;
    if (compare_slots(g.type, std::span<const uint8_t>(previous.data() + g.offset, g.size),
                     std::span<const uint8_t>(current.data() + g.offset, g.size)) != kSlotsEqual)
      return true;
  }
  return false;
}

bool Listing::any_target() const {
  const ConsoleState& st = s_.console.state();
  return st.to_screen || st.to_printer || st.to_file;
}

void Listing::put_line(const std::string& line) {
  const size_t shown = std::min<size_t>(line.size(), size_t(line_width_));
  ConsoleState& st = s_.console.state();
  const uint16_t row = st.cursor_row;
  const bool wraps = st.cursor_column + shown > ConsoleState::kColumns;
  s_.console.put_text(reinterpret_cast<const uint8_t*>(line.data()), shown);
  // As in every paged listing: a line that exactly fills the screen width
  // must not leave an empty row behind.
  if (!wraps) st.cursor_row = row;
  s_.console.new_line();
}

void Listing::put_headings() {
  // The columns' headings, widths and places are fixed once the listing has
  // started: the two lines are made once for every page.
  if (heading_text_.empty() && dash_text_.empty()) {
    heading_text_ = heading_line(columns_, line_width_);
    dash_text_ = dash_line(columns_, line_width_);
  }
  put_line(heading_text_);
  put_line(dash_text_);
  headings_written_ = true;
}

bool Listing::listing_line(const std::string& line) {
  PageState& page = s_.paging.state();
  const bool full = page.lines_on_page >= page.page_length;
  if (full || s_.paging.key_interrupt()) {
    KeyCode key = 0;
    if (s_.console.state().to_screen || page.interrupted) key = s_.paging.paging_prompt();
    if (key == keys::kEsc) return false;
    if (full) {
      page.lines_on_page = 0;
      if (headings_on()) {
        if (any_target()) put_headings();
        page.lines_on_page = 2;
      }
    }
  }
  put_line(line);
  ++page.lines_on_page;
  return true;
}

bool Listing::write_row(const RowColumns& row) {
  // One cell table and one line builder serve every row of the listing.
  row_cells_.resize(columns_.size());
  for (size_t i = 0; i < columns_.size(); ++i) {
    // REAL and DOUBLE fields take the float form with automatic decimals
    // (format_in_width's display of them). The cell is filled field by
    // field: a whole temporary cell copied in would be stored in pieces
    // and read back at once, which the processor cannot forward.
    CellValue& cell = row_cells_[i];
    cell.type = columns_[i].type;
    cell.data = column_data(i, row);
    cell.width = columns_[i].width;
  }
  if (!row_lines_) row_lines_.emplace(forms_, line_width_);
  row_lines_->start(columns_, row_cells_);
  while (row_lines_->more())
    if (!listing_line(row_lines_->next_line())) return false;
  return true;
}

bool Listing::write_summary(const RowColumns& last) {
  std::vector<HeldValue> results(columns_.size());
  std::vector<CellValue> cells(columns_.size());
  for (size_t i = 0; i < columns_.size(); ++i) {
    const ListColumn& c = columns_[i];
    if (c.function >= kFunctionCount && c.function <= kFunctionSum) {
      results[i] = aggregates_[i].result();
      cells[i] = CellValue{results[i].type, results[i].data, std::min(c.width, int(kSummaryFunctionWidth))};
    } else {
      cells[i] = CellValue{c.type, column_data(i, last), c.width};
    }
  }
  FormContext forms = s_.values.forms();
  RowLines lines(forms, line_width_);
  lines.start(columns_, cells);
  while (lines.more())
    if (!listing_line(lines.next_line())) return false;
  return true;
}

bool Listing::write_totals() {
  if (!listing_line(dash_line(columns_, line_width_))) return false;
  std::vector<HeldValue> sums(columns_.size());
  std::vector<CellValue> cells(columns_.size());
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i].function != kFunctionTotal) continue;
    sums[i] = aggregates_[i].sum();
    cells[i] = CellValue{sums[i].type, sums[i].data, columns_[i].width};
  }
  FormContext forms = s_.values.forms();
  return listing_line(field_line(forms, columns_, cells, line_width_));
}

void Listing::run() {
  size_t names_first = 0;
  std::vector<int16_t> sort_columns;
  std::vector<bool> descending;
  if (!open_table(names_first) || !plan_order(names_first, sort_columns, descending) || !prepare_condition()) return;
  start_pages();
  if (!open_source(sort_columns, descending)) return;
  list_rows();
}

// The operands (specs, the table, then the group names or sort keys) read,
// the table found and its reading allowed, the columns built.
bool Listing::open_table(size_t& names_first) {
  if (!db_.require_database() || !db_.refresh_catalog()) return false;

  std::vector<Spec> specs;
  size_t at = 0;
  if (!read_specs(specs, at)) return false;
  const std::string table_text = text_of(r_.entries[at++]);
  names_first = at;

  ref_ = sel_.resolve_table_ref(table_reference(table_text));
  if (ref_.kind == TableKind::kNone) return false;
  table_ = db_.catalog().get_table_info(ref_.table);
  if (!s_.permissions.check_access(table_, kLevelRead, -1)) return false;

  if (!build_columns(specs)) return false;
  line_width_ = fit_columns(columns_, listing_line_width(s_.switches));
  aggregates_.clear();
  for (const ListColumn& c : columns_) {
    aggregates_.emplace_back(c.function, c.type, s_.values.settings().currency_decimals);
    if (c.function == kFunctionTotal) has_totals_ = true;
    if (c.is_expression()) has_expressions_ = true;
  }
  return true;
}

// Sort keys (mode 0) or named group columns (mode flag 0x10). The keys are in
// source order: the deepest entry, pushed first, is the major key.
bool Listing::plan_order(size_t names_first, std::vector<int16_t>& sort_columns, std::vector<bool>& descending) {
  if (r_.mode == 0 || (r_.mode & 0x10)) {
    std::vector<SortColumn> order = read_names(names_first, r_.mode == 0 ? (r_.word & 15u) : r_.word, r_.mode == 0);
    if (r_.mode != 0 && order.size() > kMaxGroupColumns) order.resize(kMaxGroupColumns);
    if (!order.empty() && !build_sort_keys(order, db_.catalog(), table_.table_number, db_.reporter(), sort_keys_))
      return false;
  } else {
    // Grouped without the flag: the listed table columns; NOTE columns cannot order rows and
    // are left out of the groups.
    std::vector<int16_t> listed;
    for (const ListColumn& c : columns_)
      if (!c.is_expression() && c.type != kNote && listed.size() < kMaxGroupColumns) listed.push_back(c.column);
    sort_keys_ = sort_keys_for_columns(db_.catalog(), listed, {});
  }
  for (const SortKey& k : sort_keys_.keys) {
    sort_columns.push_back(k.column);
    descending.push_back(k.descending);
    if (r_.mode != 0) groups_.push_back(db_.catalog().get_column_info(k.column));
  }
  aggregate_only_ = r_.mode == 0 && sort_columns.empty() &&
                    std::any_of(columns_.begin(), columns_.end(), [](const ListColumn& c) {
                      return c.function >= kFunctionCount && c.function <= kFunctionSum;
                    });
  return true;
}

bool Listing::prepare_condition() {
  if (r_.condition_header & 0x0FFF) {
    if (s_.prepare_condition) {
      auto data = mem_.bytes(r_.condition_data, r_.condition_header & 0x0FFFu);
      // A held text that is no condition (or a damaged block) ends the
      // listing before anything is written; the preparation reports what it
      // knows.
      if (!s_.prepare_condition(r_.condition_header, data, table_.table_number, condition_)) return false;
    }
  }
  return true;
}

void Listing::start_pages() {
  PageState& page = s_.paging.state();
  s_.paging.start_listing();
  page.page_length = std::max<uint16_t>(page.page_length, 3);
  page.line_width = uint16_t(line_width_);
  page.lines_on_page = headings_on() ? 2 : 0;
}

bool Listing::open_source(const std::vector<int16_t>& sort_columns, const std::vector<bool>& descending) {
  work_ = sel_.make_work_cursor();
  s_.sorter.clear_aborted();
  plan_value_list(sort_columns);
  source_open_ = true;
  const Opened opened = s_.sorter.open_sorted({descending, value_fields_}, [&] {
    return sel_.open_row_source(ref_, condition_.get(), sort_columns, &work_, source_);
  });
  if (opened == Opened::kNoRows) return false;
  if (table_.is_view()) {
    // A view of one table is read with its slots repacked: the columns'
    // places are taken again now that the selection is open.
    for (ListColumn& c : columns_)
      if (!c.is_expression()) c.offset = db_.catalog().get_column_info(c.column).offset;
    for (ColumnInfo& g : groups_) g = db_.catalog().get_column_info(g.column_number);
  }
  return true;
}

// The rows through the groups and aggregates to the outputs, then the last
// summary or the totals.
void Listing::list_rows() {
  const bool value_records = !source_.by_cursor && work_.method == kMethodRecords;
  if (sel_.first_source_row(source_) != SourceRow::kRow) {
    // A selection reports its own empty result; a cursor whose current row
    // is gone has nothing to list either, and says so the same way.
    if (source_.by_cursor) db_.reporter().warn_no_rows_satisfy();
    return;
  }
  if (!any_target()) {
    // Nothing to show: the rows are still read, nothing is kept.
    FarPtr record;
    while (sel_.next_source_row(source_, &record) == SourceRow::kRow) {
    }
    return;
  }
  if (headings_on()) put_headings();

  RowColumns row, previous;
  bool first = true, stopped = false;
  FarPtr record;
  while (!stopped && sel_.next_source_row(source_, &record) == SourceRow::kRow) {
    int16_t length = 0;
    FarPtr data;
    if (value_records) {
      // A sorted value record: the listed slots back at their row offsets.
      // Only the slots are written here, so the bytes between them stay
      // the zeros they were made with (row and previous only trade places).
      if (row.data.size() != value_row_size_) row.data.assign(value_row_size_, 0);
      const uint8_t* in = mem_.bytes(record, value_record_size_).data();
      for (const auto& f : value_fields_) {
        copy_short(row.data.data() + f.row_offset, in, f.size);
        in += f.size;
      }
      length = int16_t(value_row_size_);
    } else {
      length = int16_t(mem_.read16(record.plus(8)));
      if (length < 1 || length > dbfile::kMaxRowLength) continue;
      data = record.plus(int(dbfile::kRowHeaderSize));
      auto bytes = mem_.bytes(data, uint32_t(length));
      row.data.assign(bytes.begin(), bytes.end());
    }
    if (r_.mode != 0 && !first && group_changed(previous.data, row.data)) {
      if (!write_summary(previous)) {
        stopped = true;
        break;
      }
      for (Aggregate& a : aggregates_) a.reset();
    }
    if (!evaluate_expressions(data, length, row)) return;
    for (size_t i = 0; i < columns_.size(); ++i)
      if (columns_[i].function != kFunctionNone) aggregates_[i].add(column_data(i, row));
    if (r_.mode == 0 && !aggregate_only_ && !write_row(row)) stopped = true;
    std::swap(previous, row);
    first = false;
  }
  if (stopped || first) return;
  if (r_.mode != 0 || aggregate_only_) {
    write_summary(previous);
  } else if (has_totals_) {
    write_totals();
  }
}

bool op_display_rows(Interpreter& in, void* context) {
  RowDisplay& display = *static_cast<RowDisplay*>(context);
  RowDisplayRequest r;
  r.mode = in.fetch_u8();
  const uint8_t specs = in.fetch_u8();
  r.flags.resize(specs);
  for (uint8_t& f : r.flags) f = in.fetch_u8();
  r.word = in.fetch_u16();
  InlineData l = in.fetch_inline();
  r.condition_header = l.header;
  r.condition_data = l.data;
  in.run_command(guard::kNotWhileCommand, [&] {
    const uint32_t n = RowDisplay::entry_count(r.mode, specs, r.word);
    auto entries = in.top_entries(n);
    r.entries.assign(entries.begin(), entries.end());
    display.display_rows(r);
  });
  return false;
}

}  // namespace

std::vector<uint8_t> table_reference(std::string_view text) {
  if (text.size() == 2 && text[0] == '#' && text[1] >= '1' && text[1] <= '3') return {0, uint8_t(text[1] - '0')};
  return std::vector<uint8_t>(text.begin(), text.begin() + long(std::min<size_t>(text.size(), 8)));
}

uint32_t RowDisplay::entry_count(uint8_t mode, uint8_t specs, uint16_t word) {
  uint32_t names = 0;
  if (mode == 0)
    names = word & 15u;
  else if (mode & 0x10)
    names = word;
  return 2u * specs + 1u + names;
}

void RowDisplay::display_rows(const RowDisplayRequest& request) {
  Listing listing(s_, request);
  listing.run();
}

void install_row_display_opcodes(OpcodeTable& table, RowDisplay& display) {
  table.install(Op::ROWS, op_display_rows, &display);
}

}  // namespace marlin
