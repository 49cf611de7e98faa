/*
 * Builds a list of names from the disk or the catalog, lets the user pick one and stores the
 * picked text in a variable. choose_command decodes the flag byte and the stack entries,
 * choice_list has the list built, and run_menu takes the keys. The names are copied into the
 * MenuList before the user is waited for, so the menu needs nothing from the database while it is
 * up. The list builders share add_name, which cuts and trims a name, drops repeats and limits the
 * count.
 */
#include <array>
#include <string_view>
#include <vector>

#include "base/little_endian.h"
#include "console/pick_lists/pick_list_commands.h"
#include "core/console_port.h"
#include "core/interpreter.h"
#include "core/variables.h"
#include "engine/engine.h"
#include "engine/permissions.h"
#include "platform/dos_find.h"
#include "values/value.h"

namespace marlin {

namespace {

constexpr size_t kChoiceNameLength = 8;
constexpr std::string_view kDatabasePattern = "*.kdf";
// SALES1.KDF has 10 characters, so its first 10 - 5 = 5, SALES, are the database's name.
constexpr size_t kDatabaseFileSuffix = 5;  // the file's digit and ".kdf"

struct ListWords {
  const char* title;
  const char* word;  // in the empty list's notice
};

// Indexed by the ChoiceList value less 1, so the order here must follow that enum: kDatabases (1)
// takes entry 0, kColumns (6) entry 5.
constexpr std::array<ListWords, 6> kListWords = {{{"Choose a database", "databases"},
                                                  {"Choose a table", "tables"},
                                                  {"Choose a view", "views"},
                                                  {"Choose a form", "forms"},
                                                  {"Choose a report", "reports"},
                                                  {"Choose a column", "columns"}}};

std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A name as the list holds it: at most 8 characters, up to a zero byte,
// without trailing blanks. A name that is already there (compared as the
// catalog compares names) is left out, as is an empty one.
void add_name(MenuList& list, std::string_view name) {
  if (list.items.size() >= kMenuMaxItems) return;
  // The cut comes before the comparison, so names that agree in their first 8 characters count as
  // one: CUSTOMERS and CUSTOMERLIST both become CUSTOMER and the second is left out.
  name = name.substr(0, std::min(name.size(), kChoiceNameLength));
  name = name.substr(0, std::min(name.find('\0'), name.size()));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.empty()) return;
  for (const std::string& held : list.items)
    if (names_equal(as_bytes(held), as_bytes(name))) return;
  list.items.emplace_back(name);
}

// The null mark is the four bytes FF FF FF 7F, low byte first. A slot shorter than that cannot
// hold it and is taken as a name.
bool is_null_slot(std::span<const uint8_t> slot) { return slot.size() >= 4 && le32(slot.data()) == 0x7FFFFFFFu; }

}  // namespace

bool PickListCommands::may_read(const TableInfo& table) const {
  return s_.permissions.check_access(table, kLevelRead, -1, true);
}

MenuList PickListCommands::database_names() {
  MenuList list;
  platform::DosSearch search(s_.paths);
  for (auto found = search.find_first(kDatabasePattern, 0); found; found = search.find_next()) {
    const std::string& file = found.value.name;
    // The size test keeps the subtraction from wrapping below zero and skips a file with nothing
    // before its digit. SALES1.KDF and SALES2.KDF both give SALES, which add_name keeps once.
    if (file.size() > kDatabaseFileSuffix) add_name(list, std::string_view(file).substr(0, file.size() - kDatabaseFileSuffix));
  }
  return list;
}

MenuList PickListCommands::table_names(bool views) {
  MenuList list;
  const Catalog& catalog = s_.engine.database().catalog();
  for (int t = 0; t < catalog.table_count(); ++t) {
    const TableInfo info = catalog.get_table_info(int16_t(t));
    // One walk serves both lists: `views` decides which kind is passed over. The permission check
    // comes last, for entries that would be listed.
    if (info.is_view() != views || is_system_table_name(info.name)) continue;
    if (may_read(info)) add_name(list, info.name_text());
  }
  return list;
}

// The first 8 bytes of each live row of a system table (FORMS, REPORTS)
// name one entry. The walk follows the row chain forwards only and never
// past the table's last row, so a damaged chain ends it.
MenuList PickListCommands::row_names(std::string_view system_table) {
  MenuList list;
  Database& db = s_.engine.database();
  const TableLookup found = db.catalog().find_table(system_table);
  // A view of that name, or no table at all, gives an empty list rather than an error.
  if (found.kind != TableKind::kTable) return list;
  const TableInfo info = db.catalog().get_table_info(found.table);
  if (info.row_count == 0 || !may_read(info)) return list;
  std::vector<uint8_t> buffer(dbfile::kRowReadBuffer);
  for (int32_t at = info.first_row; at > 0 && at <= info.last_row && list.items.size() < kMenuMaxItems;) {
    const RecordKind kind = db.rows().read_record(at, buffer);
    if (kind == RecordKind::kInvalid) break;
    // The link is taken from live and other valid rows alike, so a row that is not live adds no
    // name but does not cut the chain either.
    const int32_t next = le32s(buffer.data());
    if (kind == RecordKind::kLive) {
      // The 16-bit length at byte 8 may be larger than a choice can be: 20 becomes 8, and only
      // those bytes after the row header are looked at.
      const size_t length = std::min<size_t>(le16(buffer.data() + 8), kChoiceNameLength);
      std::span<const uint8_t> name(buffer.data() + dbfile::kRowHeaderSize, length);
      if (!is_null_slot(name))
        add_name(list, std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
    }
    // A link of 0 passes this test and ends the loop at its condition. From row 600 a link to 400
    // stops here, which rules out an endless circle.
    if (next != 0 && next <= at) break;
    at = next;
  }
  return list;
}

MenuList PickListCommands::column_names(const std::string& table) {
  MenuList list;
  const Catalog& catalog = s_.engine.database().catalog();
  const TableLookup found = catalog.find_table(table);
  // Unlike row_names, this accepts a view as well as a table.
  if (found.kind == TableKind::kNone) return list;
  const TableInfo info = catalog.get_table_info(found.table);
  if (!may_read(info)) return list;
  for (int k = 0; k < info.column_count; ++k)
    add_name(list, catalog.get_column_info(catalog.table_column(found.table, k)).name_text());
  return list;
}

MenuList PickListCommands::choice_list(ChoiceList kind, const std::string& table) {
  MenuList list;
  Database& db = s_.engine.database();
  if (kind == ChoiceList::kDatabases) {
    list = database_names();
  } else if (db.is_open() && db.refresh_catalog()) {
    switch (kind) {
      case ChoiceList::kTables: list = table_names(false); break;
      case ChoiceList::kViews: list = table_names(true); break;
      case ChoiceList::kForms: list = row_names("FORMS"); break;
      case ChoiceList::kReports: list = row_names("REPORTS"); break;
      case ChoiceList::kColumns: list = column_names(table); break;
      default: break;
    }
    // The user may take his time to choose: no lock is held meanwhile.
    db.end_command(false);
  }
  // Set last, because the assignments above replace the whole list, title included. A list left
  // empty by a closed database gets its title too.
  list.title = kListWords[size_t(kind) - 1].title;
  return list;
}

void PickListCommands::choose_command(Interpreter& in, uint8_t flags) {
  // The flag byte 0x61 is 97: 97 / 16 = 6 asks for columns, and the low bits, 1, say that a row is
  // given.
  const int kind = flags / 16;
  if (kind < int(ChoiceList::kDatabases) || kind > int(ChoiceList::kColumns)) return;  // no such list
  const bool with_row = (flags & 0x0F) != 0;
  const bool with_table = kind == int(ChoiceList::kColumns);
  std::vector<uint32_t> entries;
  {
    // The entries come oldest first: the variable, then the table, then the row. With 0x61 there
    // are 1 + 1 + 1 = 3, and the row, when given, is the last.
    auto view = in.top_entries(1 + (with_table ? 1 : 0) + (with_row ? 1 : 0));
    entries.assign(view.begin(), view.end());
  }
  // -1 makes the menu start at the cursor's row. A bad row returns before any list is built.
  int row = -1;
  if (with_row && !take_row(entries.back(), row)) return;
  const std::string variable = entry_text(entries[0], kNameSignificant);
  const std::string table = with_table ? entry_text(entries[1], kChoiceNameLength) : std::string();

  const MenuList list = choice_list(ChoiceList(kind), table);
  Console& con = s_.console;
  if (list.items.empty()) {
    // The notice goes wherever output goes; the prompt only to the screen.
    con.put_text("No ");
    con.put_text(kListWords[size_t(kind) - 1].word);
    con.put_text(" available to be choosen");
    con.new_line();
    con.message("Press any key to continue ");
    con.read_key();
    con.message_end_line();
    return;
  }
  int choice = kMenuEscape;
  {
    ScreenOnlyScope screen_only(con);
    choice = run_menu(con, s_.values.settings(), list, 1, row);
  }
  // Esc and F10 store a text as well, so the variable is set whenever a menu was shown.
  store_text(variable, menu_choice_text(list, choice));
}

}  // namespace marlin
