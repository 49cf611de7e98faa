/*
 * Computes one statistic, or all that a type allows, over the rows a selection yields, and writes
 * labelled lines or fills a variable. The opcode handler packs operands into a request, and a
 * StatisticsRun made for that request resolves table and column, opens the row source, feeds the
 * values to the aggregates and the spread, and turns them into typed results. The accumulators
 * need set_type before the first value: a named column gets it when resolved, an expression at its
 * first row. Messages are silenced while a single statistic is computed and must be restored
 * before anything is reported. The run's destructor does the closing work, so each step may simply
 * return.
 */
#include "console/row_display/statistics.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "base/errors.h"
#include "base/little_endian.h"
#include "console/console.h"
#include "console/format_width.h"
#include "console/row_display/aggregates.h"
#include "console/row_display/list_columns.h"
#include "console/row_display/spread.h"
#include "core/control_flow.h"
#include "core/interpreter.h"
#include "core/opcode_table.h"
#include "core/run_switches.h"
#include "core/variables.h"
#include "engine/engine.h"
#include "engine/permissions.h"
#include "values/conversion.h"
#include "values/value.h"

namespace marlin {

namespace {

constexpr int kRowsBetweenPolls = 100;
constexpr size_t kStoredTextLimit = 30;
// COUNT and ROWS are integers whatever the column holds, so they use this width and not that of
// the column's type.
constexpr int kCountWidth = 10;
constexpr std::string_view kNotAvailable = " N/A ";

// Indexed by statistic code; slot 0 stays empty because "all" is expanded into single codes before
// writing. The labels share one length, which keeps the values in a column.
constexpr std::string_view kLabels[] = {"",           "Count =    ", "Minimum =  ", "Maximum =  ", "Average =  ",
                                        "Sum =      ", "Std Dev =  ", "Variance = ", "Rows =     "};

// The width a result of the type is written in.
int result_width(TypeCode type) {
  switch (type) {
    case kInteger: return 10;
    case kReal: return 8;
    case kText: return 30;
    case kDate: return 30;
    case kTime: return 20;
    case kCurrency: return 26;
    case kDouble: return 22;
    default: return 10;
  }
}

// The types the spread accepts; DATE and TIME values reach the aggregates but stop before it.
bool numeric(TypeCode t) { return t == kInteger || t == kReal || t == kCurrency || t == kDouble; }

HeldValue integer_result(int32_t v) {
  HeldValue h{kInteger, std::vector<uint8_t>(4)};
  put_le32(h.data.data(), uint32_t(v));
  return h;
}

// A null is a marker inside a slot, not an empty vector, so the slot still needs its type's size:
// 8 bytes for CURRENCY and DOUBLE, 4 for the rest.
HeldValue null_result(TypeCode t) {
  HeldValue h{t, std::vector<uint8_t>((t == kCurrency || t == kDouble) ? 8 : 4)};
  write_null_marker(h.data);
  return h;
}

// When val_fix_double answers true the result becomes the null DOUBLE and the bytes of x are not
// used.
HeldValue double_result(double x) {
  if (val_fix_double(x)) return null_result(kDouble);
  HeldValue h{kDouble, std::vector<uint8_t>(8)};
  std::memcpy(h.data.data(), &x, 8);
  return h;
}

// The error and notice messages and the bell off while one statistic is
// computed; back as they were when this goes.
class QuietComputation {
 public:
  // The initialisers save the three flags before the body clears them; clearing first would lose
  // the state to restore.
  QuietComputation(RunSwitches& switches, Settings& settings)
      : switches_(switches),
        settings_(settings),
        error_(switches.error_messages),
        notice_(switches.notice_messages),
        bell_(settings.bell) {
    switches_.error_messages = switches_.notice_messages = false;
    settings_.bell = false;
  }
  ~QuietComputation() {
    switches_.error_messages = error_;
    switches_.notice_messages = notice_;
    settings_.bell = bell_;
  }
  // A copy would restore the flags a second time, possibly over a later change.
  QuietComputation(const QuietComputation&) = delete;
  QuietComputation& operator=(const QuietComputation&) = delete;

 private:
  RunSwitches& switches_;
  Settings& settings_;
  bool error_, notice_, bell_;
};

// Serves one request only, since the accumulators are not reset, and keeps references to the
// services and the request, which must outlive it.
class StatisticsRun {
 public:
  // Flags 0xA1 mean store, by name, code 1 (COUNT). Code 8 counts as rows-only even when a column
  // operand came along, and storing is dropped for code 0, as one variable cannot hold several
  // results. The members are initialised in declaration order, so rows_ must stay ahead of db_ and
  // sel_.
  StatisticsRun(StatisticsServices& s, const StatisticsRequest& r)
      : s_(s),
        rows_(s.rows),
        r_(r),
        db_(rows_.engine.database()),
        sel_(rows_.engine.selections()),
        code_(r.flags & 15),
        rows_only_((r.flags & kStatisticsRowsOnly) != 0 || code_ == kStatisticRows),
        store_((r.flags & kStatisticsStore) != 0 && code_ != kStatisticAll) {}

  // Runs on each way out of run(). The condition and the work cursor are members, so they are
  // still alive while the source is closed.
  ~StatisticsRun() {
    if (source_open_) sel_.close_row_source(source_);
    db_.end_command(false);
  }

  void run();

 private:
  std::string text_of(uint32_t entry) const;
  bool resolve_column();
  bool prepare_condition();
  // The statistic's value for a row, or nothing when an expression failed.
  std::optional<HeldValue> row_value(FarPtr record);
  void set_type(TypeCode type);
  void accumulate(std::span<const uint8_t> data);
  void no_rows();

  HeldValue result(int code) const;
  HeldValue rows_result() const;
  void store(int code);
  void write(const std::vector<int>& codes);

  StatisticsServices& s_;
  RowDisplayServices& rows_;
  const StatisticsRequest& r_;
  Database& db_;
  Selections& sel_;
  const int code_;
  const bool rows_only_;
  const bool store_;
  // Engaged only while a single statistic is computed; reset() brings the messages back early,
  // otherwise destruction does.
  std::optional<QuietComputation> quiet_;

  std::string variable_name_;
  // Packed pointer to the column's name or to the expression's code, depending on
  // kStatisticsByName.
  uint32_t column_entry_ = 0;
  TableRef ref_;
  TableInfo table_;
  ListColumn column_;
  bool has_column_ = false;

  // Owned here because the row source is opened with just a raw pointer to it.
  std::shared_ptr<RowCondition> condition_;
  RowCursor work_;
  RowSource source_;
  bool source_open_ = false;

  // Non-null values only; rows read are counted separately in run().
  int32_t count_ = 0;
  Aggregate minimum_, maximum_, sum_, average_;
  Spread spread_;
};

// An entry that is not text gives an empty name instead of an error, leaving the lookup to decide.
std::string StatisticsRun::text_of(uint32_t entry) const {
  FarPtr ref = FarPtr::unpack(entry);
  if (val_is_text(rows_.values.type_of(ref))) return rows_.values.text_string(ref);
  return {};
}

// For an expression this only records where the code lies; for a name it fills in heading, place,
// size and type from the catalog.
bool StatisticsRun::resolve_column() {
  if (!(r_.flags & kStatisticsByName)) {
    column_.code = FarPtr::unpack(column_entry_);  // its type comes with the first value
    return true;
  }
  // Only the first ten bytes take part in the lookup, so a twelve-character name is searched by
  // its first ten.
  std::string name = text_of(column_entry_).substr(0, 10);
  const std::optional<int16_t> found = sel_.resolve_column_ref(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(name.data()), name.size()), table_.table_number);
  if (!found) return false;
  const int16_t column = *found;
  ColumnInfo ci = db_.catalog().get_column_info(column);
  column_.heading = ci.name_text();
  column_.column = column;
  column_.offset = ci.offset;
  column_.size = ci.abs_type() == kText ? uint16_t(ci.length) : ci.size;
  set_type(ci.abs_type());
  return true;
}

bool StatisticsRun::prepare_condition() {
  // The low 12 bits of the header are the length in bytes: 0x1010 announces 16 bytes, and the
  // whole header is still passed on. A zero length means no condition and counts as success.
  if (!(r_.condition_header & 0x0FFF) || !rows_.prepare_condition) return true;
  auto data = rows_.values.mem().bytes(r_.condition_data, r_.condition_header & 0x0FFFu);
  return rows_.prepare_condition(r_.condition_header, data, table_.table_number, condition_);
}

// The accumulators for values of the type. Whether the statistic suits the
// type is decided at the first row: a selection without rows warns instead.
void StatisticsRun::set_type(TypeCode type) {
  column_.type = type;
  const int16_t decimals = rows_.values.settings().currency_decimals;
  // Assigning new accumulators discards anything already added, so this must come before the first
  // accumulate().
  minimum_ = Aggregate(kFunctionMinimum, type, decimals);
  maximum_ = Aggregate(kFunctionMaximum, type, decimals);
  sum_ = Aggregate(kFunctionSum, type, decimals);
  average_ = Aggregate(kFunctionAverage, type, decimals);
  // The scale must match the units accumulate() passes: with two effective decimals a CURRENCY
  // counts 100 units to 1.
  spread_ = Spread(type == kCurrency ? std::pow(10.0, effective_currency_decimals(decimals)) : 1.0);
}

std::optional<HeldValue> StatisticsRun::row_value(FarPtr record) {
  AddressSpace& mem = rows_.values.mem();
  // The row length is a signed 16-bit number at byte 8 of the record. One outside the valid range
  // yields a null without touching the row's data; an expression that has no type yet gets a null
  // INTEGER.
  const int16_t length = int16_t(mem.read16(record.plus(8)));
  if (length < 1 || length > dbfile::kMaxRowLength)
    return null_result(column_.type == kNoType ? kInteger : column_.type);
  const FarPtr data = record.plus(int(dbfile::kRowHeaderSize));
  if (!column_.is_expression()) {
    auto bytes = mem.bytes(data, uint32_t(length));
    std::span<const uint8_t> slot = column_slot(column_, bytes);
    // The slot is copied out, so the value does not depend on the record's memory afterwards.
    return HeldValue{column_.type, std::vector<uint8_t>(slot.begin(), slot.end())};
  }
  if (!rows_.evaluate_expression) return std::nullopt;
  std::optional<HeldValue> v = rows_.evaluate_expression(column_.code, table_, data, length);
  // Returned unchanged are a failure, the first value, a value already of the right type, and a
  // null, which accumulate() drops whatever its type.
  if (!v || column_.type == kNoType || v->type == column_.type || data_is_null(v->data)) return v;
  // A later value of another type counts in the first value's type.
  HeldValue converted{column_.type, std::vector<uint8_t>(8)};
  const int size = column_.type == kCurrency || column_.type == kDouble ? 8 : 4;
  converted.data.resize(size_t(size));
  FormContext forms = rows_.values.forms();
  convert_to_slot(forms, v->type, column_.type, v->data, converted.data, size);
  return converted;
}

// Nulls are left out of every accumulator. A NOTE is only counted, a TEXT also takes part in
// minimum and maximum, and DATE and TIME go to all four aggregates but not to the spread.
void StatisticsRun::accumulate(std::span<const uint8_t> data) {
  if (data_is_null(data)) return;
  ++count_;
  const TypeCode t = column_.type;
  if (t == kText || t == kNote) {
    if (t == kText) {
      minimum_.add(data);
      maximum_.add(data);
    }
    return;
  }
  minimum_.add(data);
  maximum_.add(data);
  sum_.add(data);
  average_.add(data);
  // The size test covers the 4-byte reads below; the 8-byte types test again for themselves.
  if (!numeric(t) || data.size() < 4) return;
  double x = 0.0;
  std::optional<int64_t> units;
  switch (t) {
    case kInteger:
      units = le32s(data.data());
      x = double(*units);
      break;
    case kCurrency: {
      if (data.size() < 8) return;
      // With two decimals, 1250 units give x = 12.5; the spread receives both forms and computes
      // exactly from the units.
      units = currency_scaled(read_currency(data.first(8)));
      x = double(*units) / std::pow(10.0, effective_currency_decimals(rows_.values.settings().currency_decimals));
      break;
    }
    case kReal: {
      float f;
      std::memcpy(&f, data.data(), 4);
      x = f;
      break;
    }
    default: {
      if (data.size() < 8) return;
      std::memcpy(&x, data.data(), 8);
      break;
    }
  }
  // A whole REAL or DOUBLE also joins the exact sums: 3.0 passes 3 units, while 2.5 passes none
  // and makes the spread fall back on its running mean. The bound keeps the cast to int64_t
  // defined and stays below the spread's own limit of 2^50.
  if (!units && std::isfinite(x) && std::trunc(x) == x && std::fabs(x) < 1e15) units = int64_t(x);
  spread_.add(x, units);
}

HeldValue StatisticsRun::rows_result() const {
  if (table_.is_view()) return null_result(kInteger);
  return integer_result(table_.row_count);
}

HeldValue StatisticsRun::result(int code) const {
  // Answered before the test for an empty count, because the stored row count does not depend on
  // the values read.
  if (code == kStatisticRows) return rows_result();
  if (count_ == 0) {
    // Nothing counted: every result is null, but COUNT asked alone is 0.
    if (code != kStatisticCount) return null_result(column_.type);
    return code_ == kStatisticAll ? null_result(kInteger) : integer_result(0);
  }
  // COUNT is an INTEGER and the spread a DOUBLE; the aggregates choose their own result type.
  // Callers pass the value through in_type where the column's type is wanted.
  switch (code) {
    case kStatisticCount: return integer_result(count_);
    case kStatisticMinimum: return minimum_.result();
    case kStatisticMaximum: return maximum_.result();
    case kStatisticAverage: return average_.result();
    case kStatisticSum: return sum_.result();
    case kStatisticStandardDeviation: {
      std::optional<double> d = spread_.standard_deviation();
      return d ? double_result(*d) : null_result(kDouble);
    }
    case kStatisticVariance: {
      std::optional<double> v = spread_.variance();
      return v ? double_result(*v) : null_result(kDouble);
    }
    default: return null_result(kInteger);
  }
}

// A DOUBLE result (the spread) in the column's type.
HeldValue in_type(const FormContext& forms, const HeldValue& v, TypeCode type) {
  // Only a DOUBLE is converted. An INTEGER count for a CURRENCY column passes unchanged, whereas
  // its variance is turned into an 8-byte CURRENCY slot.
  if (v.type == type || v.type != kDouble) return v;
  HeldValue out{type, std::vector<uint8_t>(type == kCurrency || type == kDouble ? 8 : 4)};
  convert_to_slot(forms, kDouble, type, v.data, out.data, int(out.data.size()));
  return out;
}

// A new variable receives a spread in the column's type, so the deviation of an INTEGER column is
// converted to INTEGER; an existing variable is handed the DOUBLE.
void StatisticsRun::store(int code) {
  HeldValue v = result(code);
  FormContext forms = rows_.values.forms();
  const bool exists = !s_.variables.variable_value(variable_name_).is_null();
  // The spread keeps its digits for a Variable that has a type of its own.
  if (!(exists && (code == kStatisticStandardDeviation || code == kStatisticVariance)))
    v = in_type(forms, v, column_.type == kNoType ? kInteger : column_.type);
  if (v.type == kText && !data_is_null(v.data)) {
    // Trailing blanks go first, then the limit applies. One byte is kept, so a text of blanks is
    // stored as a single blank and not as an empty one.
    size_t n = v.data.size();
    while (n > 1 && v.data[n - 1] == ' ') --n;
    v.data.resize(std::min(n, kStoredTextLimit));
  }
  s_.variables.set_variable(0, variable_name_, v.type, v.data);
}

void StatisticsRun::write(const std::vector<int>& codes) {
  Console& con = rows_.console;
  FormContext forms = rows_.values.forms();
  // The heading, cut to 8 characters, appears on the first line only. Each line starts with 9
  // characters, so "AGE" is followed by six blanks and the labels stay aligned.
  std::string first = column_.is_expression() || !has_column_ ? std::string(9, ' ') : column_.heading.substr(0, 8);
  first.resize(9, ' ');
  for (size_t i = 0; i < codes.size(); ++i) {
    const int code = codes[i];
    std::string line = i == 0 ? first : std::string(9, ' ');
    line += kLabels[code];
    HeldValue v = result(code);
    // A view's ROWS result is a null INTEGER, so the fixed text is written in place of a formatted
    // value.
    if (code == kStatisticRows && table_.is_view()) {
      line += kNotAvailable;
    } else if (code == kStatisticCount || code == kStatisticRows) {
      line += format_in_width(forms, kInteger, v.data, kCountWidth, false, true);
    } else {
      v = in_type(forms, v, column_.type);
      line += format_in_width(forms, v.type, v.data, result_width(v.type), v.type == kText, true);
    }
    con.put_text(line);
    con.new_line();
  }
}

// The selection found nothing. It warned (or noted an empty table) as it
// does for every command; while one statistic was being computed that went
// unseen and unsaid, so it is said again with the messages back on.
void StatisticsRun::no_rows() {
  // With messages on, the selection has already spoken, and only a source read by cursor is given
  // the warning here.
  if (!quiet_) {
    if (source_.by_cursor) db_.reporter().warn_no_rows_satisfy();
    return;
  }
  // Must precede the reports below, which would otherwise meet the silenced switches.
  quiet_.reset();
  ControlFlow& control = rows_.control;
  const int16_t pending = control.pending_error();
  // 406 becomes the end-of-data notice, 2059 or no error the no-rows warning; any other pending
  // error is left as it stands.
  if (pending == 406) {
    control.set_pending_error(0);
    db_.reporter().notice_end_of_data();
  } else if (pending == 2059 || pending == 0) {
    control.set_pending_error(0);
    db_.reporter().warn_no_rows_satisfy();
  }
}

void StatisticsRun::run() {
  // Operands, deepest first: [variable], [column or expression], table.
  size_t at = 0;
  // Tests the raw flag and not store_: the name is on the stack even when code 0 ignores it, and
  // skipping it would shift the later operands. The column flag below is read raw for the same
  // reason.
  if (r_.flags & kStatisticsStore) variable_name_ = text_of(r_.entries[at++]);
  has_column_ = !(r_.flags & kStatisticsRowsOnly);
  if (has_column_) column_entry_ = r_.entries[at++];
  const std::string table_text = text_of(r_.entries[at]);

  // Silences the catalog, permission and selection steps too; a request for all statistics keeps
  // its messages.
  if (code_ != kStatisticAll) quiet_.emplace(s_.switches, rows_.values.settings());
  if (!db_.require_database() || !db_.refresh_catalog()) return;
  ref_ = sel_.resolve_table_ref(table_reference(table_text));
  if (ref_.kind == TableKind::kNone) return;
  table_ = db_.catalog().get_table_info(ref_.table);
  // Comes ahead of the rows-only branch, so the stored count also needs read access.
  if (!rows_.permissions.check_access(table_, kLevelRead, -1)) return;

  if (rows_only_) {
    // The stored count: no row is read, the condition is not applied.
    quiet_.reset();
    if (store_)
      store(kStatisticRows);
    else
      write({kStatisticRows});
    return;
  }

  if (!resolve_column() || !prepare_condition()) return;
  work_ = sel_.make_work_cursor();
  // Set before the open call, so the destructor closes the source even when opening finds no rows.
  source_open_ = true;
  if (sel_.open_row_source(ref_, condition_.get(), {}, &work_, source_) == Opened::kNoRows) {
    no_rows();
    return;
  }
  // A view of one table is read with its slots repacked: the column's place
  // is taken again now that the selection is open.
  if (table_.is_view() && !column_.is_expression()) column_.offset = db_.catalog().get_column_info(column_.column).offset;
  if (sel_.first_source_row(source_) != SourceRow::kRow) {
    no_rows();
    return;
  }

  FarPtr record;
  int32_t read = 0;
  bool first = true;
  while (sel_.next_source_row(source_, &record) == SourceRow::kRow) {
    // Asked before rows 101, 201 and so on. A negative answer leaves the loop but not the method,
    // so the results cover the rows read so far.
    if (read > 0 && read % kRowsBetweenPolls == 0 && rows_.control.abort_prompt() < 0) break;
    ++read;
    std::optional<HeldValue> v = row_value(record);
    if (!v) return;
    // The first row settles an expression's type and whether the statistic suits it, before any
    // value is accumulated.
    if (first) {
      first = false;
      if (column_.is_expression()) {
        // A TEXT expression is refused for every statistic, COUNT included, although a TEXT column
        // may be counted.
        if (v->type == kText) {
          rows_.control.set_pending_error(kErrorTextExpression);
          return;
        }
        set_type(v->type);
      }
      // SUM of a TEXT column ends with kErrorFunctionNotAllowed, MINIMUM of a NOTE with
      // kErrorNoteStatistic. A request for all needs no test, as its list is chosen by type.
      if (code_ != kStatisticAll && !statistic_allowed(code_, column_.type)) {
        rows_.control.set_pending_error(column_.type == kNote ? kErrorNoteStatistic : kErrorFunctionNotAllowed);
        return;
      }
    }
    accumulate(v->data);
  }
  quiet_.reset();
  if (store_)
    store(code_);
  else
    write(code_ == kStatisticAll ? statistics_of_type(column_.type) : std::vector<int>{code_});
}

bool op_compute_statistics(Interpreter& in, void* context) {
  Statistics& statistics = *static_cast<Statistics*>(context);
  StatisticsRequest r;
  // The inline operands are fetched outside run_command, so they are consumed before the guard is
  // applied.
  r.flags = in.fetch_u8();
  InlineData l = in.fetch_inline();
  r.condition_header = l.header;
  r.condition_data = l.data;
  in.run_command(guard::kNotWhileCommand, [&] {
    auto entries = in.top_entries(Statistics::entry_count(r.flags));
    r.entries.assign(entries.begin(), entries.end());
    statistics.compute_statistics(r);
  });
  return false;
}

}  // namespace

// Relies on the order of the codes: DATE and TIME accept everything up to AVERAGE (4), which shuts
// out SUM, deviation and variance. Code 0 is refused for each type.
bool statistic_allowed(int code, TypeCode type) {
  if (code == kStatisticRows || code == kStatisticCount) return true;
  if (code < kStatisticCount || code > kStatisticRows) return false;
  switch (type) {
    case kNote: return false;
    case kText: return code == kStatisticMinimum || code == kStatisticMaximum;
    case kDate:
    case kTime: return code <= kStatisticAverage;
    default: return true;
  }
}

// The list goes to write() without a further check, so it may hold only codes that
// statistic_allowed accepts for the type.
std::vector<int> statistics_of_type(TypeCode type) {
  switch (type) {
    case kNote: return {kStatisticCount, kStatisticRows};
    case kText: return {kStatisticCount, kStatisticRows, kStatisticMinimum, kStatisticMaximum};
    case kDate:
    case kTime: return {kStatisticCount, kStatisticRows, kStatisticMinimum, kStatisticMaximum, kStatisticAverage};
    default:
      return {kStatisticCount,   kStatisticRows, kStatisticMinimum,           kStatisticMaximum,
              kStatisticSum,     kStatisticAverage, kStatisticStandardDeviation, kStatisticVariance};
  }
}

// Must agree with the way run() walks the entries: 0xA1 takes three (variable, column, table),
// 0x21 two, 0x48 the table alone.
uint32_t Statistics::entry_count(uint8_t flags) {
  return 1u + ((flags & kStatisticsRowsOnly) ? 0u : 1u) + ((flags & kStatisticsStore) ? 1u : 0u);
}

void Statistics::compute_statistics(const StatisticsRequest& request) {
  StatisticsRun run(s_, request);
  run.run();
}

// The table keeps a plain pointer as context, so the Statistics object must outlive the table's
// use.
void install_statistics_opcodes(OpcodeTable& table, Statistics& statistics) {
  table.install(Op::STATS, op_compute_statistics, &statistics);
}

}  // namespace marlin
