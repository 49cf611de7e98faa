#include "tools/kdf/table_io.h"

#ifdef MARLIN_KDF_SQLITE
#include <sqlite3.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "engine/stored_settings.h"
#include "platform/replacement_file.h"
#include "tools/common/currency_text.h"
#include "tools/common/safe_output.h"
#include "tools/kdf/csv.h"
#include "tools/kdf/row_codec.h"
#include "tools/kdf/text_encoding.h"
#include "tools/kdf/views.h"
#include "values/currency.h"
#include "values/day_number.h"
#include "values/display.h"
#include "values/type_code.h"
#include "tools/kdf/index_builder.h"

namespace marlin::kdf {

Settings settings_of(const Store& store) {
  Settings s;
  load_stored_settings(std::span<const uint8_t, 120>(&store.catalog.image[dbfile::kStoredSettingsOffset], 120), s);
  return s;
}

namespace {

int find_table(const Store& store, const std::string& name, std::string* problem) {
  TableLookup t = store.catalog.find_table(name);
  if (t.kind == TableKind::kNone) {
    if (problem) *problem = "no table " + name;
    return -1;
  }
  if (store.catalog.tables[size_t(t.table)].row_count == -1) {
    if (problem) *problem = name + " is a view";
    return -1;
  }
  return t.table;
}

std::vector<int32_t> live_rows(const Store& store, int table) {
  std::vector<int32_t> out;
  for (int32_t at : store.chain(table))
    if (store.header_at(at).length > 0) out.push_back(at);
  return out;
}

}  // namespace

int load_csv(Store& store, const std::string& table_name, std::string_view csv, const CsvOptions& options,
             const FormContext& forms, std::string* problem) {
  auto fail_at = [&](int line, const std::string& why) {
    if (problem) *problem = options.file + ":" + std::to_string(line) + ": " + why;
    return -1;
  };
  int table = find_table(store, table_name, problem);
  if (table < 0) return -1;
  if (!options.cp437) csv = without_byte_order_mark(csv);
  std::string why;
  int line = 0;
  auto records = parse_csv(csv, &why, &line);
  if (!records) return fail_at(line, why);
  if (records->empty()) {
    if (problem) *problem = options.file + ": the CSV has no header";
    return -1;
  }
  if (!options.cp437) {
    // The header first: its names say where a text of the rows belongs.
    for (CsvRecord& rec : *records)
      for (size_t i = 0; i < rec.size(); ++i) {
        CsvField& f = rec[i];
        Unconvertible bad;
        auto converted = utf8_text_to_cp437(f.text, &bad);
        if (!converted) {
          int at = f.line + int(std::count(f.text.begin(), f.text.begin() + long(bad.offset), '\n'));
          const CsvRecord& header = records->front();
          std::string where = &rec == &header ? "the header"
                              : i < header.size() ? "column " + header[i].text
                                                  : "field " + std::to_string(i + 1);
          return fail_at(at, where + ": " + describe_unconvertible(f.text, bad));
        }
        f.text = std::move(*converted);
      }
  }
  TableLayout layout = layout_of(store.catalog, table);
  std::vector<int> where;  // CSV field -> column
  std::set<int> used;
  for (const CsvField& f : records->front()) {
    int found = -1;
    for (size_t k = 0; k < layout.columns.size(); ++k)
      if (names_equal(layout.columns[k].name, f.text)) found = int(k);
    if (found < 0 || !used.insert(found).second)
      return fail_at(f.line, "header: " + f.text + (found < 0 ? " is no column of " : " named twice for ") + table_name);
    where.push_back(found);
  }
  std::vector<std::vector<uint8_t>> rows;
  for (size_t r = 1; r < records->size(); ++r) {
    const CsvRecord& rec = (*records)[r];
    if (rec.size() != where.size())
      return fail_at(rec.front().line, std::to_string(rec.size()) + " fields, the header has " +
                                           std::to_string(where.size()));
    std::vector<CellText> cells(layout.columns.size());
    for (size_t i = 0; i < rec.size(); ++i)
      if (rec[i].quoted || !rec[i].text.empty()) cells[size_t(where[i])] = rec[i].text;
    auto data = encode_row(layout, cells, forms, &why);
    if (!data) return fail_at(rec.front().line, why);
    rows.push_back(std::move(*data));
  }
  for (const auto& data : rows) store.append_row(table, data);
  if (!rows.empty() && !rebuild_indexes(store, problem)) return -1;
  return int(rows.size());
}

int delete_rows(Store& store, const std::string& table_name, const std::vector<int>& numbers, std::string* problem) {
  int table = find_table(store, table_name, problem);
  if (table < 0) return -1;
  std::vector<int32_t> live = live_rows(store, table);
  std::set<int> unique(numbers.begin(), numbers.end());
  for (int n : unique)
    if (n < 1 || size_t(n) > live.size()) {
      if (problem) *problem = "no row " + std::to_string(n) + " in " + table_name;
      return -1;
    }
  for (int n : unique) store.delete_row(table, live[size_t(n - 1)]);
  if (!unique.empty() && !rebuild_indexes(store, problem)) return -1;
  return int(unique.size());
}

namespace {

// The settings a CSV is written in: the database's own, with the year of a
// date in four digits, so that no century is lost.
Settings four_digit_years(Settings s) {
  std::string picture;
  for (size_t i = 0; i < s.date_format.size();) {
    size_t run = s.date_format.find_first_not_of('Y', i);
    if (run == i) {
      picture.push_back(s.date_format[i++]);
      continue;
    }
    if (run == std::string::npos) run = s.date_format.size();
    picture.append(run - i == 2 ? 4 : run - i, 'Y');
    i = run;
  }
  s.date_format = picture;
  return s;
}

// The shortest text that reads back as the same number.
template <typename T>
std::string exact_number(T x, const Settings& s) {
  char buffer[64];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, x);
  std::string out(buffer, r.ptr);
  for (char& c : out)
    if (c == '.') c = char(s.decimal_char);
  return out;
}

std::string csv_value(const Cell& c, const Settings& four_digit, bool cp437) {
  switch (c.type) {
    case kDate: {
      std::string t = display_date(int32_t(c.integer), -30, four_digit);
      size_t first = t.find_first_not_of(' '), last = t.find_last_not_of(' ');
      return first == std::string::npos ? std::string() : t.substr(first, last - first + 1);
    }
    case kReal: return exact_number(float(c.number), four_digit);
    case kDouble: return exact_number(c.number, four_digit);
    case kText: case kNote: return cp437 ? c.text : cp437_text_to_utf8(c.text);
    default: return c.text;
  }
}

}  // namespace

std::string table_csv(const Store& store, int table, const Settings& settings, bool cp437, std::string* problem) {
  std::vector<std::span<const uint8_t>> rows;
  for (int32_t at : live_rows(store, table)) rows.push_back(store.data_at(at));
  return rows_csv(store.catalog, table, rows, settings, cp437, problem);
}

std::string rows_csv(const Catalog& catalog, int table, const std::vector<std::span<const uint8_t>>& rows,
                     const Settings& settings, bool cp437, std::string* problem) {
  TableLayout layout = layout_of(catalog, table);
  const Settings four_digit = four_digit_years(settings);
  std::string out;
  for (size_t k = 0; k < layout.columns.size(); ++k) out += (k ? "," : "") + csv_field(layout.columns[k].name_text());
  out += "\n";
  for (std::span<const uint8_t> row : rows) {
    auto cells = decode_row(layout, row, settings, problem);
    if (!cells) return {};
    for (size_t k = 0; k < cells->size(); ++k) {
      if (k) out += ",";
      const Cell& c = (*cells)[k];
      if (!c.null) out += csv_field(csv_value(c, four_digit, cp437));
    }
    out += "\n";
  }
  return out;
}

bool export_csv(const Store& store, const std::string& directory, const Settings& settings, bool cp437,
                const std::vector<std::string>& inputs, std::string* problem) {
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  // Said here, or the first file's failure would blame a missing directory.
  if (ec) {
    if (problem) *problem = "cannot make the directory " + directory + ": " + ec.message();
    return false;
  }
  for (int t = 0; t < store.catalog.table_count(); ++t) {
    if (store.catalog.tables[size_t(t)].row_count == -1) continue;
    std::string csv = table_csv(store, t, settings, cp437, problem);
    if (csv.empty()) return false;
    std::string path = directory + "/" + name8_text(store.catalog.tables[size_t(t)].name) + ".csv";
    std::string why = tools::write_output(
        path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(csv.data()), csv.size()), inputs);
    if (!why.empty()) {
      if (problem) *problem = why;
      return false;
    }
  }
  return true;
}

#ifdef MARLIN_KDF_SQLITE
namespace {

std::string quoted_identifier(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

const char* sqlite_type(uint16_t t) {
  switch (t) {
    case kInteger: return "INTEGER";
    case kReal: case kDouble: return "REAL";
    case kCurrency: return "NUMERIC";
    default: return "TEXT";
  }
}

std::string iso_date(int32_t day_number) {
  CalendarDate d = date_decode(day_number);
  char text[24];
  std::snprintf(text, sizeof text, "%s%04d-%02d-%02d", d.bc ? "-" : "", int(d.year), d.month, d.day);
  return text;
}

std::string clock_time(int64_t seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
  return text;
}

// The value of one stored cell bound to the statement.
void bind_cell(sqlite3_stmt* stmt, int i, const Cell& c, const Settings& settings) {
  auto bind_text = [&](const std::string& t) { sqlite3_bind_text(stmt, i, t.data(), int(t.size()), SQLITE_TRANSIENT); };
  if (c.null) {
    sqlite3_bind_null(stmt, i);
    return;
  }
  switch (c.type) {
    case kInteger: sqlite3_bind_int64(stmt, i, c.integer); break;
    // A REAL is the decimal it shows: the double nearest its shortest text.
    case kReal: sqlite3_bind_double(stmt, i, std::strtod(exact_number(float(c.number), Settings{}).c_str(), nullptr)); break;
    case kDouble: sqlite3_bind_double(stmt, i, c.number); break;
    case kCurrency: {
      std::string amount =
          tools::currency_scaled_to_amount(c.integer, effective_currency_decimals(settings.currency_decimals));
      sqlite3_bind_double(stmt, i, std::strtod(amount.c_str(), nullptr));
      break;
    }
    case kDate: bind_text(iso_date(int32_t(c.integer))); break;
    case kTime: bind_text(clock_time(c.integer)); break;
    default: bind_text(cp437_text_to_utf8(c.text)); break;
  }
}

}  // namespace

bool export_sqlite(const Store& store, const std::string& file, const Settings& settings,
                   const std::vector<std::string>& inputs, std::string* problem) {
  std::string refused = tools::refuse_own_input(file, inputs);
  if (!refused.empty()) {
    if (problem) *problem = refused;
    return false;
  }
  // Written whole into a new file, which replaces FILE only when complete.
  platform::ReplacementFile out(file);
  if (!out.ok()) {
    if (problem) *problem = out.error();
    return false;
  }
  sqlite3* db = nullptr;
  auto fail = [&](const std::string& why) {
    if (problem) *problem = why + (db ? std::string(": ") + sqlite3_errmsg(db) : std::string());
    if (db) sqlite3_close(db);
    return false;
  };
  if (sqlite3_open(out.new_path().c_str(), &db) != SQLITE_OK) return fail("cannot open " + out.new_path());
  if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("cannot begin");
  for (int t = 0; t < store.catalog.table_count(); ++t) {
    if (store.catalog.tables[size_t(t)].row_count == -1) continue;
    TableLayout layout = layout_of(store.catalog, t);
    std::string name = quoted_identifier(layout.info.name_text());
    std::string create = "CREATE TABLE " + name + " (", insert = "INSERT INTO " + name + " VALUES (";
    for (size_t k = 0; k < layout.columns.size(); ++k) {
      create += (k ? ", " : "") + quoted_identifier(layout.columns[k].name_text()) + " " +
                sqlite_type(layout.columns[k].abs_type());
      insert += k ? ", ?" : "?";
    }
    create += ")";
    insert += ")";
    if (layout.columns.empty()) continue;
    if (sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return fail("cannot create " + name);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return fail("cannot prepare");
    for (int32_t at : live_rows(store, t)) {
      auto cells = decode_row(layout, store.data_at(at), settings, problem);
      if (!cells) {
        sqlite3_finalize(stmt);
        return fail(name + " row at " + std::to_string(at) + ": " + (problem ? *problem : ""));
      }
      for (size_t k = 0; k < cells->size(); ++k) bind_cell(stmt, int(k) + 1, (*cells)[k], settings);
      if (sqlite3_step(stmt) != SQLITE_DONE) {
        sqlite3_finalize(stmt);
        return fail("cannot insert into " + name);
      }
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    // The table's indexes, named TABLE_COLUMN.
    for (const ColumnInfo& col : layout.columns) {
      if (col.index_anchor == 0) continue;
      std::string index = "CREATE INDEX " + quoted_identifier(layout.info.name_text() + "_" + col.name_text()) +
                          " ON " + name + " (" + quoted_identifier(col.name_text()) + ")";
      if (sqlite3_exec(db, index.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("cannot create the index of " + col.name_text());
    }
  }
  std::vector<std::string> left_out;
  for (const std::string& view : sqlite_views(store, settings, &left_out))
    if (sqlite3_exec(db, view.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return fail("cannot create a view");
  if (problem && !left_out.empty()) {
    *problem = "views without an SQL form of their condition left out:";
    for (const std::string& v : left_out) *problem += " " + v;
  }
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("cannot commit");
  if (sqlite3_close(db) != SQLITE_OK) return fail("cannot close " + out.new_path());
  db = nullptr;
  if (!out.commit()) return fail(out.error());
  return true;
}
#else
bool export_sqlite(const Store&, const std::string&, const Settings&, const std::vector<std::string>&,
                   std::string* problem) {
  if (problem) *problem = "this kdf was built without SQLite: export --sqlite is not available";
  return false;
}
#endif

}  // namespace marlin::kdf
