#include "tools/kdf/table_io.h"

#ifdef MARLIN_KDF_SQLITE
#include <sqlite3.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "engine/stored_settings.h"
#include "tools/kdf/csv.h"
#include "tools/kdf/row_codec.h"
#include "tools/kdf/views.h"
#include "values/type_code.h"

namespace marlin::kdf {

Settings settings_of(const Store& store) {
  Settings s;
  load_stored_settings(std::span<const uint8_t, 120>(&store.catalog.image[dbfile::kStoredSettingsOffset], 120), s);
  return s;
}

namespace {

int find_table(const Store& store, const std::string& name, std::string* problem) {
  TableLookup t = store.catalog.FindTable(name);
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

int load_csv(Store& store, const std::string& table_name, const std::string& csv, const FormContext& forms,
             std::string* problem) {
  int table = find_table(store, table_name, problem);
  if (table < 0) return -1;
  auto records = parse_csv(csv, problem);
  if (!records) return -1;
  if (records->empty()) {
    if (problem) *problem = "the CSV has no header";
    return -1;
  }
  TableLayout layout = layout_of(store.catalog, table);
  std::vector<int> where;  // CSV field -> column
  std::set<int> used;
  for (const CsvField& f : records->front()) {
    int found = -1;
    for (size_t k = 0; k < layout.columns.size(); ++k)
      if (NamesEqual(layout.columns[k].name, f.text)) found = int(k);
    if (found < 0 || !used.insert(found).second) {
      if (problem) *problem = "header: " + f.text + (found < 0 ? " is no column of " : " named twice for ") + table_name;
      return -1;
    }
    where.push_back(found);
  }
  std::vector<std::vector<uint8_t>> rows;
  for (size_t r = 1; r < records->size(); ++r) {
    const CsvRecord& rec = (*records)[r];
    if (rec.size() != where.size()) {
      if (problem)
        *problem = "record " + std::to_string(r) + ": " + std::to_string(rec.size()) + " fields, the header has " +
                   std::to_string(where.size());
      return -1;
    }
    std::vector<CellText> cells(layout.columns.size());
    for (size_t i = 0; i < rec.size(); ++i)
      if (rec[i].quoted || !rec[i].text.empty()) cells[size_t(where[i])] = rec[i].text;
    std::string why;
    auto data = encode_row(layout, cells, forms, &why);
    if (!data) {
      if (problem) *problem = "record " + std::to_string(r) + ": " + why;
      return -1;
    }
    rows.push_back(std::move(*data));
  }
  for (const auto& data : rows) store.append_row(table, data);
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
  return int(unique.size());
}

std::string table_csv(const Store& store, int table, const Settings& settings, std::string* problem) {
  TableLayout layout = layout_of(store.catalog, table);
  std::string out;
  for (size_t k = 0; k < layout.columns.size(); ++k) out += (k ? "," : "") + csv_field(layout.columns[k].name_text());
  out += "\n";
  for (int32_t at : live_rows(store, table)) {
    auto cells = decode_row(layout, store.data_at(at), settings, problem);
    if (!cells) return {};
    for (size_t k = 0; k < cells->size(); ++k) {
      if (k) out += ",";
      const Cell& c = (*cells)[k];
      if (!c.null) out += csv_field(c.text);
    }
    out += "\n";
  }
  return out;
}

bool export_csv(const Store& store, const std::string& directory, const Settings& settings, std::string* problem) {
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  for (int t = 0; t < store.catalog.table_count(); ++t) {
    if (store.catalog.tables[size_t(t)].row_count == -1) continue;
    std::string csv = table_csv(store, t, settings, problem);
    if (csv.empty()) return false;
    std::string path = directory + "/" + name8_text(store.catalog.tables[size_t(t)].name) + ".csv";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << csv;
    if (!out) {
      if (problem) *problem = "cannot write " + path;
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
    case kReal: case kDouble: case kCurrency: return "REAL";
    default: return "TEXT";
  }
}

}  // namespace

bool export_sqlite(const Store& store, const std::string& file, const Settings& settings, std::string* problem) {
  std::error_code ec;
  std::filesystem::remove(file, ec);
  sqlite3* db = nullptr;
  auto fail = [&](const std::string& why) {
    if (problem) *problem = why + (db ? std::string(": ") + sqlite3_errmsg(db) : std::string());
    if (db) sqlite3_close(db);
    return false;
  };
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return fail("cannot open " + file);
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
      for (size_t k = 0; k < cells->size(); ++k) {
        const Cell& c = (*cells)[k];
        int i = int(k) + 1;
        if (c.null)
          sqlite3_bind_null(stmt, i);
        else if (c.type == kInteger)
          sqlite3_bind_int64(stmt, i, c.integer);
        else if (c.type == kReal || c.type == kDouble || c.type == kCurrency)
          sqlite3_bind_double(stmt, i, c.number);
        else
          sqlite3_bind_text(stmt, i, c.text.data(), int(c.text.size()), SQLITE_TRANSIENT);
      }
      if (sqlite3_step(stmt) != SQLITE_DONE) {
        sqlite3_finalize(stmt);
        return fail("cannot insert into " + name);
      }
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
  }
  std::vector<std::string> left_out;
  for (const std::string& view : sqlite_views(store, settings, &left_out))
    if (sqlite3_exec(db, view.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return fail("cannot create a view");
  if (problem && !left_out.empty()) {
    *problem = "views without an SQL form of their condition left out:";
    for (const std::string& v : left_out) *problem += " " + v;
  }
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("cannot commit");
  sqlite3_close(db);
  return true;
}
#else
bool export_sqlite(const Store&, const std::string&, const Settings&, std::string* problem) {
  if (problem) *problem = "this kdf was built without SQLite: export --sqlite is not available";
  return false;
}
#endif

}  // namespace marlin::kdf
