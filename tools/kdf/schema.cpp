#include "tools/kdf/schema.h"

#include <algorithm>
#include <sstream>

#include "base/little_endian.h"
#include "engine/permissions.h"
#include "tools/kdf/table_io.h"
#include "values/character_case.h"
#include "values/type_code.h"
#include "tools/kdf/index_builder.h"

namespace marlin::kdf {

namespace {

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> w;
  std::istringstream in(line);
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

std::optional<uint16_t> type_named(const std::string& word) {
  std::string u = fold_ascii_upper(word);
  for (uint16_t t = kInteger; t <= kNote; ++t) {
    std::string name(type_name(t));
    name.erase(name.find_last_not_of(' ') + 1);
    if (u == name) return t;
  }
  return std::nullopt;
}

std::optional<int> number(const std::string& s) {
  if (s.empty() || s.size() > 6 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoi(s);
}

bool valid_name(const std::string& s) { return !s.empty() && s.size() <= 8; }

// The columns of the system tables as this system lays them out.
std::vector<SchemaTable> system_tables() {
  auto t = [](std::string name, std::vector<SchemaColumn> cols) {
    SchemaTable st;
    st.name = std::move(name);
    st.columns = std::move(cols);
    return st;
  };
  return {
      t("COMPCOLS", {{"CCTABLE", kText, 8}, {"CCCOLUMN", kText, 8}, {"CCEXPR", kNote, 0}}),
      t("FORMS", {{"FNAME", kText, 8}, {"FTABLE", kText, 8}, {"FDATA", kNote, 0}}),
      t("REPORTS", {{"RNAME", kText, 8}, {"RTABLE", kText, 8}, {"RDATA", kNote, 0}}),
      t("RULES", {{"RULENAME", kText, 8}, {"RTABLE", kText, 8}, {"RDATA", kNote, 0}}),
      t("VIEWS", {{"VNAME", kText, 8}, {"VSEQ", kInteger, 0}, {"VTABLE", kText, 8}}),
      t("VIEWWHER", {{"VNAME", kText, 8}, {"VWHERE", kNote, 0}}),
  };
}

SchemaTable passtab() {
  SchemaTable st;
  st.name = "PASSTAB";
  st.columns = {{"PWUSERID", kText, 8, 0},
                {"PWTABLE", kText, 8, 8},
                {"PWPERM", kInteger, 0, 16},
                {"PWUPDCOL", kInteger, 0, 20},
                {"PWCOLIST", kText, 80, 28}};
  return st;
}

}  // namespace

std::optional<Schema> parse_schema(const std::string& text, std::string* problem) {
  Schema schema;
  std::istringstream in(text);
  std::string line;
  int line_number = 0;
  SchemaTable* current = nullptr;
  auto fail = [&](const std::string& why) -> std::optional<Schema> {
    if (problem) *problem = "line " + std::to_string(line_number) + ": " + why;
    return std::nullopt;
  };
  while (std::getline(in, line)) {
    ++line_number;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    auto w = words_of(line);
    if (w.empty()) continue;
    std::string key = fold_ascii_upper(w[0]);
    if (key == "OWNER") {
      if (w.size() != 2 || w[1].size() > 8) return fail("owner takes one password of at most 8 characters");
      schema.owner_password = w[1];
    } else if (key == "SYSTEM-TABLES") {
      schema.system_tables = true;
    } else if (key == "TABLE") {
      if (w.size() < 2 || !valid_name(w[1])) return fail("a table needs a name of 1 to 8 characters");
      SchemaTable t;
      t.name = w[1];
      for (size_t i = 2; i < w.size(); i += 2) {
        std::string k = fold_ascii_upper(w[i]);
        if (i + 1 >= w.size() || w[i + 1].size() > 8 || (k != "READ" && k != "MODIFY"))
          return fail("expected read PASSWORD or modify PASSWORD");
        (k == "READ" ? t.read_password : t.modify_password) = w[i + 1];
      }
      schema.tables.push_back(t);
      current = &schema.tables.back();
    } else if (key == "VIEW") {
      SchemaView v;
      std::string why;
      if (!parse_view_line(line, v, &why)) return fail(why);
      schema.views.push_back(v);
      current = nullptr;
    } else if (key == "GRANT") {
      if (w.size() < 4) return fail("grant USER TABLE LEVEL [COLUMN ...]");
      SchemaGrant g;
      g.user = w[1];
      g.table = w[2];
      auto level = number(w[3]);
      if (!level || (*level != 1 && *level != 2 && *level != 5)) return fail("a grant level is 1, 2 or 5");
      g.level = *level;
      g.columns.assign(w.begin() + 4, w.end());
      if (g.user.size() > 8 || !valid_name(g.table) || g.columns.size() > 10) return fail("bad grant");
      schema.grants.push_back(g);
    } else if (key == "INDEX") {
      if (w.size() != 3 || !valid_name(w[1]) || !valid_name(w[2])) return fail("index TABLE COLUMN");
      schema.indexes.push_back({w[1], w[2]});
    } else {
      if (!current) return fail("a column outside a table");
      if (!valid_name(w[0])) return fail("a column needs a name of 1 to 8 characters");
      if (w.size() < 2) return fail("a column needs a type");
      auto type = type_named(w[1]);
      if (!type) return fail("unknown type " + w[1]);
      SchemaColumn c;
      c.name = w[0];
      c.type = *type;
      size_t i = 2;
      if (i < w.size() && number(w[i])) c.length = *number(w[i++]);
      if (i + 1 < w.size() && fold_ascii_upper(w[i]) == "AT" && number(w[i + 1])) {
        c.at = *number(w[i + 1]);
        i += 2;
      }
      if (i != w.size()) return fail("unexpected " + w[i]);
      if (c.type == kText && (c.length < 1 || c.length > 4096)) return fail("TEXT needs a length of 1 to 4096");
      if (c.at >= 0 && c.at % 2) return fail("a column offset must be even");
      current->columns.push_back(c);
    }
  }
  return schema;
}

std::optional<Store> build_database(const Schema& schema, const PasswordKey& key, std::string* problem) {
  auto fail = [&](const std::string& why) -> std::optional<Store> {
    if (problem) *problem = why;
    return std::nullopt;
  };
  std::vector<SchemaTable> tables = schema.tables;
  if (schema.system_tables) {
    for (const SchemaTable& t : system_tables()) tables.push_back(t);
  }
  if (!schema.grants.empty()) tables.push_back(passtab());

  Store store = Store::empty();
  Name8 owner = scramble_password(schema.owner_password, key);
  std::copy(owner.begin(), owner.end(), store.catalog.image.begin() + dbfile::kHdrOwnerPassword);
  for (const SchemaTable& t : tables) {
    if (store.catalog.find_table(t.name).kind != TableKind::kNone) return fail("table " + t.name + " twice");
    if (store.catalog.table_count() == dbfile::kMaxTables) return fail("more than 80 tables");
    if (store.catalog.column_count() + int(t.columns.size()) > dbfile::kMaxColumns)
      return fail("more than 800 columns");
    std::vector<ColumnDescriptor> columns;
    int offset = 0, notes = 0;
    uint32_t fixed = 0;
    std::vector<std::pair<int, int>> taken;
    for (const SchemaColumn& c : t.columns) {
      for (const ColumnDescriptor& d : columns)
        if (names_equal(d.name, c.name)) return fail("column " + c.name + " twice in " + t.name);
      int at = c.at >= 0 ? c.at : offset;
      int length = c.type == kText ? c.length : slot_size(int16_t(c.type), 0);
      int size = slot_size(int16_t(c.type), int16_t(length));
      if (at + size > dbfile::kMaxRowLength) return fail("the row of " + t.name + " is longer than 4096 bytes");
      for (auto [a, b] : taken)
        if (at < b && a < at + size) return fail("column " + c.name + " overlaps another in " + t.name);
      taken.emplace_back(at, at + size);
      ColumnDescriptor d;
      d.name = make_name8(fold_ascii_upper(c.name));
      d.position = int16_t(at / 2 + 1);
      d.type = int16_t(c.type);
      d.length = int16_t(length);
      columns.push_back(d);
      offset = at + size;
      fixed = std::max<uint32_t>(fixed, uint32_t(at + size));
      if (c.type == kNote) ++notes;
    }
    TableDescriptor td;
    td.name = make_name8(fold_ascii_upper(t.name));
    td.read_password = scramble_password(t.read_password, key);
    td.modify_password = scramble_password(t.modify_password, key);
    td.row_words = notes ? uint16_t(dbfile::kVariableRowWords + notes) : uint16_t((fixed + 1) / 2);
    store.add_table(td, columns);
  }
  std::string why = Catalog::check(store.catalog.tables, store.catalog.columns);
  if (!why.empty()) return fail(why);

  if (!schema.grants.empty()) {
    int pt = store.catalog.find_table("PASSTAB").table;
    for (const SchemaGrant& g : schema.grants) {
      std::vector<uint8_t> data(28 + 80, ' ');
      Name8 user = scramble_password(g.user, key);
      std::copy(user.begin(), user.end(), data.begin());
      Name8 table = make_name8(fold_ascii_upper(g.table));
      std::copy(table.begin(), table.end(), data.begin() + 8);
      put_le32(&data[16], uint32_t(g.level));
      put_le32(&data[20], uint32_t(g.columns.size()));
      std::fill(data.begin() + 24, data.begin() + 28, uint8_t(0));
      for (size_t i = 0; i < g.columns.size(); ++i) {
        Name8 n = make_name8(fold_ascii_upper(g.columns[i]));
        std::copy(n.begin(), n.end(), data.begin() + 28 + 8 * long(i));
      }
      store.append_row(pt, data);
    }
  }
  for (const SchemaIndex& ix : schema.indexes)
    if (!build_index(store, ix.table, ix.column, &why)) return fail("index " + ix.table + " " + ix.column + ": " + why);
  for (const SchemaView& v : schema.views)
    if (!add_view(store, v, settings_of(store), key, &why)) return fail("view " + v.name + ": " + why);
  return store;
}

std::string describe_schema(const Store& store, const PasswordKey& key, bool show_passwords) {
  std::ostringstream out;
  std::string owner = unscramble_password(
      [&] {
        Name8 n;
        std::copy_n(store.catalog.image.begin() + dbfile::kHdrOwnerPassword, 8, n.begin());
        return n;
      }(),
      key);
  // Passwords are secrets: a dump shows that they are set, and their text only
  // when the owner asks for it (kdf dump --passwords). A masked password is
  // a comment, so that the schema still reads back (without it).
  const auto is_set = [](const std::string& password) { return !password.empty() && password != kNoPassword; };
  if (!is_set(owner))
    out << "owner NONE\n";
  else if (show_passwords)
    out << "owner " << owner << "\n";
  else
    out << "# owner password set (kdf dump --passwords shows it)\n";
  for (int t = 0; t < store.catalog.table_count(); ++t) {
    const TableDescriptor& d = store.catalog.tables[size_t(t)];
    if (d.row_count == -1) continue;  // views have `view` lines of their own
    out << "table " << name8_text(d.name);
    std::string rp = unscramble_password(d.read_password, key), mp = unscramble_password(d.modify_password, key);
    std::string masked;
    for (auto [word, password] : {std::pair{"read", rp}, std::pair{"modify", mp}}) {
      if (!is_set(password)) continue;
      if (show_passwords)
        out << " " << word << " " << password;
      else
        masked += std::string(masked.empty() ? "" : ",") + " " + word;
    }
    if (!masked.empty()) out << "   #" << masked << " password set";
    out << "\n";
    uint32_t expect = 0;
    for (int k = 0; k < d.column_count; ++k) {
      const ColumnDescriptor& c = store.catalog.columns[size_t(store.catalog.table_column(int16_t(t), k))];
      std::string type(type_name(uint16_t(std::abs(c.type))));
      type.erase(type.find_last_not_of(' ') + 1);
      out << "  " << name8_text(c.name) << " " << type;
      if (std::abs(c.type) == kText) out << " " << c.length;
      uint32_t at = 2u * uint32_t(c.position - 1);
      if (at != expect) out << " at " << at;
      expect = at + slot_size(c.type, c.length);
      out << "\n";
    }
  }
  for (int t = 0; t < store.catalog.table_count(); ++t) {
    const TableDescriptor& d = store.catalog.tables[size_t(t)];
    for (int k = 0; k < d.column_count; ++k) {
      const ColumnDescriptor& c = store.catalog.columns[size_t(store.catalog.table_column(int16_t(t), k))];
      if (c.index_anchor != 0) out << "index " << name8_text(d.name) << " " << name8_text(c.name) << "\n";
    }
  }
  return out.str();
}

std::string commented_rows(const std::string& table, const std::string& csv) {
  std::string out = "# rows " + table + "\n";
  size_t at = 0;
  while (at < csv.size()) {
    size_t end = csv.find('\n', at);
    if (end == std::string::npos) end = csv.size();
    out += "# " + csv.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return out;
}

}  // namespace marlin::kdf
