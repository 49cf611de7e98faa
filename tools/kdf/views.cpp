/*
 * Keeps the views of a database: adds them, reads them back, checks them, and writes them as
 * schema lines or as SQL for SQLite. A view is a catalog entry with a row count of -1; the tables
 * it joins are rows of VIEWS, and its condition is a token list in a NOTE of VIEWWHER. add_view
 * writes all three, and read_views gathers them again into the SchemaView records that the check,
 * the description and the SQL start from. A condition passes through condition_tokens on its way
 * in and is rebuilt from its tokens on its way out.
 */
#include "tools/kdf/views.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "base/little_endian.h"
#include "engine/conditions/condition_compiler.h"
#include "engine/views/view_condition_text.h"
#include "tools/kdf/row_codec.h"
#include "values/form_context.h"
#include "values/type_code.h"

namespace marlin::kdf {

namespace {

std::string upper(std::string s) {
  // The cast matters: toupper is undefined for a negative char, which bytes from 128 up may be.
  for (char& c : s) c = char(std::toupper(uint8_t(c)));
  return s;
}

std::string trimmed(std::span<const uint8_t> bytes) {
  std::string s(bytes.begin(), bytes.end());
  // The count of 2 is needed because the set contains a zero byte, where a plain literal would
  // end. When all is padding, npos + 1 wraps to 0 and the whole text goes.
  s.erase(s.find_last_not_of(" \0", std::string::npos, 2) + 1);
  return s;
}

// Finds views as well as tables, as they share the catalog and its names; callers that want a
// table test the row count themselves.
int table_of(const Store& store, const std::string& name) {
  TableLookup t = store.catalog.find_table(std::string_view(name));
  return t.kind == TableKind::kNone ? -1 : t.table;
}

std::vector<ColumnInfo> columns_of(const Store& store, int table) { return layout_of(store.catalog, table).columns; }

// The view's columns from its tables; nothing with the reason.
std::optional<std::vector<ColumnDescriptor>> view_columns(const Store& store, const std::vector<int>& tables,
                                                          std::string* problem) {
  std::vector<ColumnDescriptor> out;
  for (int t : tables) {
    for (const ColumnInfo& c : columns_of(store, t)) {
      // A name shared by several tables gives one column, placed where the first table has it.
      // Later tables must agree on its type and can only widen it: lengths 8 and 20 give 20.
      auto same = std::find_if(out.begin(), out.end(),
                               [&](const ColumnDescriptor& d) { return names_equal(d.name, c.name_text()); });
      if (same == out.end()) {
        ColumnDescriptor d;
        d.name = c.name;
        d.type = int16_t(c.abs_type());
        d.length = c.length;
        out.push_back(d);
        continue;
      }
      if (same->type != int16_t(c.abs_type())) {
        if (problem) *problem = "column " + c.name_text() + " has two types in the view's tables";
        return std::nullopt;
      }
      same->length = std::max(same->length, c.length);
    }
  }
  // Positions are given out only now, because a later table may have widened an earlier column.
  // They count 16-bit words from 1: after a first slot of 8 bytes the next column stands at word
  // 5.
  uint32_t at = 0;
  int notes = 0;
  for (ColumnDescriptor& d : out) {
    d.position = int16_t(at / 2 + 1);
    at += slot_size(d.type, d.length);
    if (d.type == kNote) ++notes;
  }
  // Each NOTE counts four bytes beyond its slot, so slots of 4090 bytes with two NOTE columns come
  // to 4098 and are refused.
  if (at + 4u * uint32_t(notes) > uint32_t(dbfile::kMaxRowLength)) {
    if (problem) *problem = "the view's row is longer than 4096 bytes";
    return std::nullopt;
  }
  return out;
}

// The table with these columns unless the database has one of that name.
int ensure_table(Store& store, const std::string& name, const std::vector<std::pair<std::string, int16_t>>& cols,
                 const Name8& no_password) {
  if (int t = table_of(store, name); t >= 0) return t;
  std::vector<ColumnDescriptor> columns;
  uint32_t at = 0;
  int notes = 0;
  for (const auto& [n, type] : cols) {
    ColumnDescriptor d;
    d.name = make_name8(n);
    d.type = type;
    // TEXT columns here hold view and table names, for which 8 is enough; the other types have a
    // length of their own.
    d.length = type == kText ? 8 : slot_size(type, 0);
    d.position = int16_t(at / 2 + 1);
    at += slot_size(type, d.length);
    if (type == kNote) ++notes;
    columns.push_back(d);
  }
  TableDescriptor td;
  td.name = make_name8(name);
  td.read_password = td.modify_password = no_password;
  // With a NOTE the row varies in length, and the word count is a fixed base plus the number of
  // notes. Otherwise it is the slots in words, rounded up.
  td.row_words = notes ? uint16_t(dbfile::kVariableRowWords + notes) : uint16_t((at + 1) / 2);
  return store.add_table(td, columns);
}

// Only the text and the settings go in, no table, so a condition that compiles may still name a
// column the view lacks.
bool compiles(const std::string& text, const Settings& settings) {
  FormContext forms{settings, 1988, nullptr};
  return compile_condition_block(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                               forms)
      .has_value();
}

}  // namespace

// Splits a condition into the tokens a view stores. With the double quote as quote character, NAME
// = "SMITH" keeps the quotes on its last token, while CITY = "NEW YORK" stores NEW YORK without
// them: the blank inside already marks it as a text. Unquoted words are taken as they stand, so
// operators and parentheses become tokens of their own only when blanks surround them.
std::optional<std::vector<std::string>> condition_tokens(const std::string& where, uint8_t quote,
                                                         std::string* problem) {
  auto fail = [&](const std::string& why) -> std::optional<std::vector<std::string>> {
    if (problem) *problem = why;
    return std::nullopt;
  };
  std::vector<std::string> out;
  const char q = char(quote);
  for (size_t i = 0; i < where.size();) {
    if (where[i] == ' ' || where[i] == '\t') {
      ++i;
      continue;
    }
    std::string token;
    while (i < where.size() && where[i] != ' ' && where[i] != '\t') {
      if (where[i] != q) {
        token.push_back(where[i++]);
        continue;
      }
      // A quoted text runs to its closing quote; a doubled quote is one.
      size_t j = i + 1;
      // Holds the text with its doubled quotes made single. It is used only when the text has a
      // blank; otherwise the original spelling is copied, quotes and all.
      std::string inner;
      for (;; ++j) {
        if (j >= where.size()) return fail("a quoted text is not closed");
        if (where[j] == q) {
          if (j + 1 < where.size() && where[j + 1] == q) {
            inner.push_back(q);
            ++j;
            continue;
          }
          break;
        }
        inner.push_back(where[j]);
      }
      if (inner.find(' ') != std::string::npos) {
        // Such a text becomes a whole token without quotes, so nothing may touch it on either
        // side: ("NEW YORK") is refused and ( "NEW YORK" ) is accepted.
        if (!token.empty() || (j + 1 < where.size() && where[j + 1] != ' ' && where[j + 1] != '\t'))
          return fail("a quoted text with blanks must stand apart");
        // Once the quotes are dropped, nothing would show that a token like (A B) had been a
        // quoted text.
        if (!inner.empty() && inner.front() == '(' && inner.back() == ')')
          return fail("a quoted text in parentheses with blanks cannot be stored");
        token = inner;
      } else {
        token.append(where, i, j + 1 - i);
      }
      // Goes on behind the closing quote; characters that follow directly still belong to this
      // token.
      i = j + 1;
    }
    out.push_back(token);
  }
  std::vector<uint8_t> list = make_token_list(out);
  // The size is judged from the two words at the head of the list, the first plus four times the
  // second: 100 and 7 count as 128.
  if (le16(&list[0]) + 4u * le16(&list[2]) > kMaxWhere) return fail("the condition is too long for a view");
  return out;
}

// Takes a line such as view V CUST ORDERS where AMT > 10 apart into the name V, the tables CUST
// and ORDERS and the condition AMT > 10. The first word is not examined, so the caller must
// already know that this is a view line. The view is emptied at the start, and what a refused line
// leaves in it is not to be used.
bool parse_view_line(const std::string& line, SchemaView& view, std::string* problem) {
  view = {};
  std::string rest = line;
  // Folding keeps the length, so an offset found here holds in the line as well, and the condition
  // is cut from the line in its own spelling.
  const std::string folded = upper(line);
  for (size_t at = folded.find("WHERE"); at != std::string::npos; at = folded.find("WHERE", at + 1)) {
    // Blanks or the line's ends must enclose the word, so names such as NOWHERE or WHEREABOUTS do
    // not start a condition. The first one that stands alone does, and any later one belongs to
    // the text.
    const bool alone = (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t') &&
                       (at + 5 == line.size() || line[at + 5] == ' ' || line[at + 5] == '\t');
    if (!alone) continue;
    rest = line.substr(0, at);
    view.where = line.substr(at + 5);
    // With nothing but blanks behind the word, the search gives npos and the whole text is erased,
    // which the test below then refuses.
    view.where.erase(0, view.where.find_first_not_of(" \t"));
    view.where.erase(view.where.find_last_not_of(" \t\r") + 1);
    if (view.where.empty()) {
      if (problem) *problem = "where needs a condition";
      return false;
    }
    break;
  }
  std::vector<std::string> words;
  for (size_t i = 0; i < rest.size();) {
    size_t b = rest.find_first_not_of(" \t\r", i);
    if (b == std::string::npos) break;
    size_t e = rest.find_first_of(" \t\r", b);
    words.push_back(rest.substr(b, e == std::string::npos ? std::string::npos : e - b));
    i = e == std::string::npos ? rest.size() : e;
  }
  if (words.size() < 3 || words[1].size() > 8) {
    if (problem) *problem = "view NAME TABLE... [where TEXT]";
    return false;
  }
  view.name = words[1];
  view.tables.assign(words.begin() + 2, words.end());
  return true;
}

// Adds the view whole or not at all. The checks come first, then everything is written to a copy
// of the store, and the copy replaces the original only at the very end, so a refusal at any step
// leaves the caller's store as it was.
bool add_view(Store& store, const SchemaView& view, const Settings& settings, const PasswordKey& key,
              std::string* problem) {
  auto fail = [&](const std::string& why) {
    if (problem) *problem = why;
    return false;
  };
  if (view.name.empty() || view.name.size() > 8) return fail("a view name has 1 to 8 characters");
  if (table_of(store, view.name) >= 0) return fail("the name " + view.name + " is already in use");
  if (view.tables.empty()) return fail("a view needs at least one table");
  std::vector<int> tables;
  for (const std::string& name : view.tables) {
    int t = table_of(store, name);
    if (t < 0) return fail("table " + name + " does not exist");
    // A view cannot be built on another view, which the row count of -1 shows, nor on a system
    // table.
    if (store.catalog.tables[size_t(t)].row_count == -1 || is_system_table_name(store.catalog.tables[size_t(t)].name))
      return fail(name + " is no plain table");
    if (std::find(tables.begin(), tables.end(), t) != tables.end()) return fail("table " + name + " twice in the view");
    tables.push_back(t);
  }
  auto columns = view_columns(store, tables, problem);
  if (!columns) return false;
  std::optional<std::vector<std::string>> tokens;
  if (!view.where.empty()) {
    tokens = condition_tokens(view.where, settings.quote_char, problem);
    if (!tokens) return false;
    // What gets compiled is the text rebuilt from the tokens, not the one typed, because the
    // rebuilt one is what later readers of the view will see.
    auto text = rebuild_condition_text(make_token_list(*tokens), settings.quote_char);
    if (!text || !compiles(*text, settings)) return fail("the condition does not compile: " + view.where);
  }
  // Counts the view itself and whichever of the two system tables is still to be made. With 78
  // tables and neither present, a view with a condition would make 81 and is refused.
  const int added =
      (store.catalog.table_count() + 1 + (table_of(store, "VIEWS") < 0) + (tokens && table_of(store, "VIEWWHER") < 0));
  if (added > dbfile::kMaxTables) return fail("more than 80 tables");
  // The 5 stands for the three columns of VIEWS and the two of VIEWWHER, counted whether or not
  // these tables are there already.
  if (store.catalog.column_count() + int(columns->size()) + 5 > dbfile::kMaxColumns)
    return fail("more than 800 columns");

  // Serves as both passwords of the view and of any system table made along with it.
  const Name8 no_password = scramble_password("NONE", key);
  Store changed = store;
  const int views =
      ensure_table(changed, "VIEWS",
                   {{"VNAME", int16_t(kText)}, {"VSEQ", int16_t(kInteger)}, {"VTABLE", int16_t(kText)}}, no_password);
  const int where =
      tokens ? ensure_table(changed, "VIEWWHER", {{"VNAME", int16_t(kText)}, {"VWHERE", int16_t(kNote)}}, no_password)
             : -1;
  FormContext forms{settings, 1988, nullptr};
  const std::string name = upper(view.name);
  // One row per table, numbered from 1 in the order given. The table's name comes from the
  // catalog, so the spelling stored is the catalog's and not the one typed.
  for (size_t k = 0; k < view.tables.size(); ++k) {
    auto data = encode_row(layout_of(changed.catalog, views),
                           {name, std::to_string(k + 1), name8_text(store.catalog.tables[size_t(tables[k])].name)},
                           forms, problem);
    if (!data) return false;
    changed.append_row(views, *data);
  }
  if (tokens) {
    // The list is binary and may hold zero bytes, so the string is built from its two ends and not
    // from a pointer.
    std::vector<uint8_t> list = make_token_list(*tokens);
    auto data =
        encode_row(layout_of(changed.catalog, where), {name, std::string(list.begin(), list.end())}, forms, problem);
    if (!data) return false;
    changed.append_row(where, *data);
  }
  TableDescriptor td;
  td.name = make_name8(name);
  td.row_count = -1;
  td.read_password = td.modify_password = no_password;
  int notes = 0;
  uint32_t end = 0;
  for (const ColumnDescriptor& d : *columns) {
    // The row ends where its furthest slot ends: position 5 with a slot of 8 bytes ends at byte
    // 16, which makes 8 words.
    end = std::max<uint32_t>(end, 2u * uint32_t(d.position - 1) + slot_size(d.type, d.length));
    if (d.type == kNote) ++notes;
  }
  td.row_words = notes ? uint16_t(dbfile::kVariableRowWords + notes) : uint16_t((end + 1) / 2);
  changed.add_table(td, *columns);
  // The last gate before the caller's store is replaced: the finished catalog is checked as a
  // whole.
  std::string why = Catalog::check(changed.catalog.tables, changed.catalog.columns);
  if (!why.empty()) return fail(why);
  store = std::move(changed);
  return true;
}

// The catalog decides which views exist; rows of VIEWS and VIEWWHER only fill them in, and rows
// that name no such view are ignored. The list is returned even when something is wrong, and
// `problem` then holds the last reason found.
std::vector<SchemaView> read_views(const Store& store, const Settings& settings, std::string* problem) {
  std::vector<SchemaView> out;
  // Maps the folded name to an index and not to a pointer, since `out` may move its elements while
  // it grows.
  std::map<std::string, size_t> by_name;
  for (int t = 0; t < store.catalog.table_count(); ++t)
    if (store.catalog.tables[size_t(t)].row_count == -1) {
      by_name[upper(name8_text(store.catalog.tables[size_t(t)].name))] = out.size();
      out.push_back({name8_text(store.catalog.tables[size_t(t)].name), {}, {}});
    }
  // Calls `each` for the live rows of a system table. A missing table is no problem, as a database
  // without views or without conditions need not have it; one with too few columns is, because the
  // callers pick columns by their place.
  auto rows_of = [&](const std::string& table, size_t columns, auto&& each) {
    int t = table_of(store, table);
    if (t < 0) return;
    std::vector<ColumnInfo> cols = columns_of(store, t);
    if (cols.size() < columns) {
      if (problem) *problem = table + " lacks columns";
      return;
    }
    for (int32_t at : store.chain(t)) {
      if (store.header_at(at).length < 1) continue;
      each(cols, store.data_at(at));
    }
  };
  rows_of("VIEWS", 3, [&](const std::vector<ColumnInfo>& cols, std::span<const uint8_t> data) {
    auto v = slot_of(cols[0], data), t = slot_of(cols[2], data);
    if (!v || !t) return;
    auto it = by_name.find(upper(trimmed(v->first(std::min<size_t>(v->size(), 8)))));
    if (it == by_name.end()) return;
    std::string table = trimmed(t->first(std::min<size_t>(t->size(), 8)));
    auto& list = out[it->second].tables;
    // The tables are listed in the order of the row chain, and a repeated name is taken once.
    if (std::find(list.begin(), list.end(), table) == list.end()) list.push_back(table);
  });
  std::set<size_t> seen;
  rows_of("VIEWWHER", 2, [&](const std::vector<ColumnInfo>& cols, std::span<const uint8_t> data) {
    auto v = slot_of(cols[0], data);
    auto n = note_of(cols[1], data);
    if (!v) return;
    auto it = by_name.find(upper(trimmed(v->first(std::min<size_t>(v->size(), 8)))));
    // Only the first row counts for each view; further conditions under the same name are passed
    // over.
    if (it == by_name.end() || seen.count(it->second)) return;
    seen.insert(it->second);
    auto text = n ? rebuild_condition_text(*n, settings.quote_char) : std::nullopt;
    if (!text) {
      if (problem) *problem = "the condition of view " + out[it->second].name + " cannot be read";
      // The mark for a condition that is there but cannot be read, so that it is not taken for a
      // view without one. check_views tests for it.
      out[it->second].where = "?";
      return;
    }
    if (!text->empty()) text->pop_back();  // the blank behind the last token
    out[it->second].where = *text;
  });
  return out;
}

// Gathers every problem instead of stopping at the first, so one run shows all that is wrong with
// the views. An empty result means that nothing was found.
std::vector<std::string> check_views(const Store& store, const Settings& settings) {
  std::vector<std::string> problems;
  std::string why;
  std::vector<SchemaView> views = read_views(store, settings, &why);
  if (!why.empty()) problems.push_back(why);
  for (const SchemaView& v : views) {
    const std::string where = "view " + v.name + ": ";
    if (v.tables.empty()) problems.push_back(where + "no VIEWS rows name its tables");
    std::vector<int> tables;
    for (const std::string& t : v.tables) {
      int n = table_of(store, t);
      // A view named as a source counts as missing here, just as add_view refuses one.
      if (n < 0 || store.catalog.tables[size_t(n)].row_count == -1)
        problems.push_back(where + "table " + t + " does not exist");
      else
        tables.push_back(n);
    }
    const int self = table_of(store, v.name);
    for (const ColumnInfo& c : columns_of(store, self)) {
      bool found = false;
      for (int t : tables)
        for (const ColumnInfo& b : columns_of(store, t))
          if (names_equal(b.name, c.name_text())) {
            found = true;
            if (b.abs_type() != c.abs_type())
              problems.push_back(where + "column " + c.name_text() + " has another type in " +
                                 name8_text(store.catalog.tables[size_t(t)].name));
          }
      // Without a single table found, every column would be reported, which adds nothing to the
      // reasons above.
      if (!found && !tables.empty())
        problems.push_back(where + "column " + c.name_text() + " is in none of its tables");
    }
    if (!v.where.empty() && (v.where == "?" || !compiles(v.where, settings)))
      problems.push_back(where + "its condition does not compile");
  }
  return problems;
}

// One line per view in the form parse_view_line reads. No reason is asked for, so a condition that
// cannot be read shows as a question mark.
std::string describe_views(const Store& store, const Settings& settings) {
  std::string out;
  for (const SchemaView& v : read_views(store, settings, nullptr)) {
    out += "view " + v.name;
    for (const std::string& t : v.tables) out += " " + t;
    if (!v.where.empty()) out += " where " + v.where;
    out += "\n";
  }
  return out;
}

namespace {

std::string identifier(const std::string& s) { return "\"" + s + "\""; }

// The condition in SQL, or nothing when it uses what SQL has no plain form for.
std::optional<std::string> sql_condition(const std::string& where, const std::set<std::string>& columns,
                                         const Settings& settings) {
  // Symbols and words of the same meaning lead to the same SQL. EXISTS and FAILS follow their
  // column, so AMT EXISTS becomes "AMT" IS NOT NULL.
  static const std::map<std::string, std::string> ops = {
      {"=", "="},          {"EQ", "="},  {"<>", "<>"},   {"NE", "<>"},     {"<", "<"},
      {"LT", "<"},         {">", ">"},   {"GT", ">"},    {"<=", "<="},     {"LE", "<="},
      {">=", ">="},        {"GE", ">="}, {"AND", "AND"}, {"OR", "OR"},     {"NOT", "NOT"},
      {"(", "("},          {")", ")"},   {"IS", "IS"},   {"NULL", "NULL"}, {"EXISTS", "IS NOT NULL"},
      {"FAILS", "IS NULL"}};
  auto tokens = condition_tokens(where, settings.quote_char, nullptr);
  if (!tokens) return std::nullopt;
  std::string out;
  // Each token is tried as an operator, a column, a number and at last a text. A quoted word still
  // has its quotes at this point, so a quoted AND is not mistaken for the operator.
  for (std::string t : *tokens) {
    const std::string u = upper(t);
    std::string piece;
    if (auto op = ops.find(u); op != ops.end()) {
      piece = op->second;
    } else if (columns.count(u)) {
      piece = identifier(u);
    } else if (!t.empty() && (std::isdigit(uint8_t(t[0])) || t[0] == '-') &&
               t.find_first_not_of("0123456789.-") == std::string::npos) {
      piece = t;
    } else {
      if (t.size() >= 2 && t.front() == char(settings.quote_char) && t.back() == char(settings.quote_char))
        t = t.substr(1, t.size() - 2);
      // Wildcards and these signs may make a token more than a plain text, a date such as 1/2/88
      // for one, so the whole condition is given up and not translated wrongly.
      if (t.find_first_of(std::string{char(settings.multi_wildcard), char(settings.single_wildcard), '.', '&', ':', '/',
                                      '*'}) != std::string::npos)
        return std::nullopt;
      if (u == "CONTAINS" || u == "BETWEEN" || u == "IN" || u == "COUNT" || u == "LIMIT" || u == "SELECT")
        return std::nullopt;
      std::string lit = "'";
      // A single quote is doubled as SQL wants it: O'NEIL becomes 'O''NEIL'. NOCASE makes SQLite
      // compare the ASCII letters without regard to case.
      for (char c : t) lit += c == '\'' ? std::string("''") : std::string(1, c);
      piece = lit + "' COLLATE NOCASE";
    }
    out += (out.empty() ? "" : " ") + piece;
  }
  return out;
}

}  // namespace

// Builds one CREATE VIEW statement per view. A view that cannot be expressed in full is not
// written in part; its name goes to `left_out` instead.
std::vector<std::string> sqlite_views(const Store& store, const Settings& settings,
                                      std::vector<std::string>* left_out) {
  std::vector<std::string> out;
  for (const SchemaView& v : read_views(store, settings, nullptr)) {
    const int self = table_of(store, v.name);
    std::vector<int> tables;
    for (const std::string& t : v.tables)
      if (int n = table_of(store, t); n >= 0) tables.push_back(n);
    std::map<std::string, std::string> source;  // view column: the first table that has it
    std::vector<std::string> joins;
    std::string select;
    std::set<std::string> names;
    for (const ColumnInfo& c : columns_of(store, self)) names.insert(upper(c.name_text()));
    for (int t : tables) {
      const std::string table = identifier(name8_text(store.catalog.tables[size_t(t)].name));
      for (const ColumnInfo& b : columns_of(store, t)) {
        const std::string n = upper(b.name_text());
        if (!names.count(n)) continue;
        const std::string qualified = table + "." + identifier(n);
        // The first table with a column supplies it, and each later one adds a join. With CNO in
        // both CUST and ORDERS, the select takes "CUST"."CNO" and the join reads "CUST"."CNO" =
        // "ORDERS"."CNO". Tables that share no column are combined row by row without any
        // condition.
        if (auto s = source.find(n); s != source.end()) {
          joins.push_back(s->second + " = " + qualified);
        } else {
          source[n] = qualified;
          select += (select.empty() ? "" : ", ") + qualified + " AS " + identifier(n);
        }
      }
    }
    std::string from;
    for (int t : tables)
      from += (from.empty() ? "" : ", ") + identifier(name8_text(store.catalog.tables[size_t(t)].name));
    std::string inner = "SELECT " + select + " FROM " + from;
    for (size_t k = 0; k < joins.size(); ++k) inner += (k ? " AND " : " WHERE ") + joins[k];
    // The join is wrapped in an inner select so that the condition can use bare column names,
    // which would be ambiguous among the joined tables.
    std::string sql = "CREATE VIEW " + identifier(v.name) + " AS SELECT * FROM (" + inner + ")";
    if (!v.where.empty()) {
      auto condition = sql_condition(v.where, names, settings);
      if (!condition || select.empty()) {
        if (left_out) left_out->push_back(v.name);
        continue;
      }
      sql += " WHERE " + *condition;
    }
    // The sizes differ when a table was not found; a join over the remaining ones would give other
    // rows, so the view is left out.
    if (select.empty() || tables.size() != v.tables.size()) {
      if (left_out) left_out->push_back(v.name);
      continue;
    }
    out.push_back(sql);
  }
  return out;
}

}  // namespace marlin::kdf
