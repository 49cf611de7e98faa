// kdf: makes, checks, dumps and exports databases (the three .kdf files).
#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

#include "base/reason_text.h"
#include "base/version.h"
#include "engine/password_scramble.h"
#include "platform/clock.h"
#include "platform/file_size_limit.h"
#include "tools/common/files.h"
#include "tools/common/safe_output.h"
#include "tools/kdf/check.h"
#include "tools/kdf/counted.h"
#include "tools/kdf/index_builder.h"
#include "tools/kdf/kdf_store.h"
#include "tools/kdf/query_commands.h"
#include "tools/kdf/schema.h"
#include "tools/kdf/table_io.h"
#include "tools/kdf/write_lock.h"

namespace {

using namespace marlin;
using namespace marlin::kdf;

constexpr const char* kUsage =
    "usage: kdf COMMAND DATABASE ...   (kdf --version prints the version)\n"
    "  DATABASE is the path of the database without the 1.kdf/2.kdf/3.kdf ending.\n"
    "  create DATABASE SCHEMA [--force]   make a database from a schema file\n"
    "  load DATABASE TABLE FILE.csv [--cp437]\n"
    "                                     append the rows of a CSV file (UTF-8, or\n"
    "                                     code page 437 bytes with --cp437) to a table\n"
    "  delete DATABASE TABLE N...         delete live rows by their number (1 = first)\n"
    "  delete DATABASE TABLE --where CONDITION\n"
    "                                     delete the rows that satisfy the condition\n"
    "  list DATABASE TABLE [CONDITION] [--sort COL[,COL...]] [--csv]\n"
    "                                     the rows (of a table or a view) that satisfy\n"
    "                                     the condition, listed as an application\n"
    "                                     lists them (or as CSV)\n"
    "  count DATABASE TABLE [CONDITION]   how many rows (of a table or a view) satisfy\n"
    "                                     the condition\n"
    "  index DATABASE TABLE COLUMN        build the column's index (rebuilt on load/delete)\n"
    "  view DATABASE NAME TABLE... [--where TEXT]\n"
    "                                     define a view joining the tables\n"
    "  check DATABASE                     check every invariant; exit 1 on damage\n"
    "  dump DATABASE [--passwords]        the schema, with the rows as comments (the\n"
    "                                     passwords as comments unless --passwords)\n"
    "  export DATABASE --csv DIR [--cp437]\n"
    "                                     one TABLE.csv per table (UTF-8 unless --cp437)\n"
    "  export DATABASE --sqlite FILE      every table into an SQLite database\n"
    "A command that writes waits up to --wait SECONDS (default 10) for another kdf\n"
    "writing the same database, and refuses a database a running application has open.\n"
    "See docs/kdf.md for the schema and CSV conventions.\n";

int fail(const std::string& why) {
  std::cerr << "kdf: " << escape_control_bytes(why) << "\n";
  return 1;
}

// What kdf reads whole: a schema, and a CSV file of rows to load.
constexpr uint64_t kMaxSchemaBytes = uint64_t(16) << 20;
constexpr uint64_t kMaxCsvBytes = uint64_t(1) << 30;

bool read_text(const std::string& path, uint64_t limit, std::string& out, std::string& why) {
  auto text = tools::read_text_file(path, limit, &why);
  if (!text) return false;
  out = std::move(*text);
  return true;
}

int32_t current_year() { return platform::SystemClock().date().year; }

// Takes a flag out of the arguments wherever it stands; whether it was there.
bool take_flag(std::vector<std::string>& a, const std::string& flag) {
  auto it = std::find(a.begin() + std::min<ptrdiff_t>(1, ptrdiff_t(a.size())), a.end(), flag);
  if (it == a.end()) return false;
  a.erase(it);
  return true;
}

// Takes "--wait SECONDS" out of the arguments; false when its value is no
// number of seconds.
bool take_wait(std::vector<std::string>& a, int& seconds) {
  auto it = std::find(a.begin(), a.end(), "--wait");
  if (it == a.end()) return true;
  if (it + 1 == a.end()) return false;
  const std::string& v = *(it + 1);
  if (v.empty() || v.size() > 6 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  seconds = std::stoi(v);
  a.erase(it, it + 2);
  return true;
}

std::vector<std::string> database_files(const std::string& base) {
  return {catalog_path(base), rows_path(base), index_path(base)};
}

// Warns once when the database has damage that kdf check reports; whether
// it has.
bool warn_of_damage(const std::string& base) {
  CheckReport damage = check_database(base);
  if (damage.ok()) return false;
  std::cerr << "kdf: warning: "
            << escape_control_bytes(base + " is damaged (" + damage.problems.front() +
                                    "); what follows may be incomplete, see kdf check")
            << "\n";
  return true;
}

int run(std::vector<std::string> a) {
  if (a.empty()) return fail("missing command (kdf --help)");
  int wait_seconds = kDefaultWaitSeconds;
  if (!take_wait(a, wait_seconds)) return fail("--wait takes a number of seconds");
  if (is_query_command(a)) return run_query_command(a, wait_seconds);
  const bool cp437 = (a[0] == "load" || a[0] == "export") && take_flag(a, "--cp437");
  if (a[0] == "--help" || a[0] == "-h") {
    std::cout << kUsage;
    return 0;
  }
  if (a[0] == "--version") {
    std::cout << "kdf " << kMarlinVersion << "\n";
    return 0;
  }
  const std::string& cmd = a[0];
  if (cmd != "create" && cmd != "load" && cmd != "delete" && cmd != "index" && cmd != "check" && cmd != "dump" && cmd != "export" &&
      cmd != "view")
    return fail("unknown command " + cmd + " (kdf --help)");
  if (a.size() < 2) return fail("missing DATABASE (kdf --help)");
  const std::string& base = a[1];
  // The files are named by appending to it: "" or "dir/" would name "1.kdf".
  if (base.empty() || base.back() == '/') return fail("DATABASE needs a base name: \"" + base + "\" has none");
  auto key = password_key_of_environment();
  if (!key) return fail("MARLIN_PASSWORD_KEY is not eight hexadecimal words separated by commas");
  std::string why;

  if (cmd == "create") {
    if (a.size() < 3 || a.size() > 4 || (a.size() == 4 && a[3] != "--force"))
      return fail("usage: kdf create DATABASE SCHEMA [--force]");
    if (a.size() == 3 && std::filesystem::exists(catalog_path(base)))
      return fail(catalog_path(base) + " exists (use --force to replace it)");
    for (const std::string& out : database_files(base))
      if (std::string refused = tools::refuse_own_input(out, {a[2]}); !refused.empty()) return fail(refused);
    std::string text;
    if (!read_text(a[2], kMaxSchemaBytes, text, why)) return fail("cannot read " + a[2] + ": " + why);
    auto schema = parse_schema(text, &why);
    if (!schema) return fail(a[2] + ": " + why);
    auto store = build_database(*schema, *key, &why);
    if (!store) return fail(a[2] + ": " + why);
    auto lock = lock_for_writing(base, wait_seconds, &why);
    if (!lock) return fail(why);
    if (!store->write(base, &why)) return fail(why);
    return 0;
  }

  if (cmd == "check") {
    if (a.size() != 2) return fail("usage: kdf check DATABASE");
    // A catalog that cannot be read at all is no damage to report: there is
    // nothing to check.
    if (!std::filesystem::exists(catalog_path(base))) return fail("cannot read " + catalog_path(base));
    CheckReport r = check_database(base);
    for (const std::string& p : r.problems) std::cout << "damage: " << p << "\n";
    if (!r.ok()) {
      std::cout << base << ": " << r.problems.size() << " problem(s)\n";
      return 1;
    }
    std::cout << base << ": ok, " << counted(r.tables, "table") << ", " << counted(r.live_rows, "live row") << "\n";
    return 0;
  }

  // A command that writes holds the lock from before it reads until its
  // last file is in place.
  std::optional<platform::ByteLock> lock;
  if (cmd == "load" || cmd == "delete" || cmd == "index" || cmd == "view") {
    lock = lock_for_writing(base, wait_seconds, &why);
    if (!lock) return fail(why);
  }
  auto store = Store::read(base, &why);
  if (!store) return fail(base + ": " + why);
  if (cmd == "load" || cmd == "delete" || cmd == "index" || cmd == "view") {
    // The writer keeps the invariants of a sound database; on a damaged one
    // it could link new rows to records that are not there.
    CheckReport damage = check_database(base);
    if (!damage.ok()) return fail(base + " is damaged (" + damage.problems.front() + "); see kdf check");
  }
  Settings settings = settings_of(*store);
  FormContext forms{settings, current_year(), nullptr};

  if (cmd == "load") {
    if (a.size() != 4) return fail("usage: kdf load DATABASE TABLE FILE.csv [--cp437]");
    for (const std::string& out : database_files(base))
      if (std::string refused = tools::refuse_own_input(out, {a[3]}); !refused.empty()) return fail(refused);
    std::string csv;
    if (!read_text(a[3], kMaxCsvBytes, csv, why)) return fail("cannot read " + a[3] + ": " + why);
    int n = load_csv(*store, a[2], csv, CsvOptions{a[3], cp437}, forms, &why);
    if (n < 0) return fail(why);
    if (!store->write(base, &why)) return fail(why);
    std::cout << counted(n, "row") << " loaded into " << a[2] << "\n";
    return 0;
  }
  if (cmd == "delete") {
    if (a.size() < 4) return fail("usage: kdf delete DATABASE TABLE N...");
    std::vector<int> numbers;
    for (size_t i = 3; i < a.size(); ++i) {
      try {
        size_t used = 0;
        numbers.push_back(std::stoi(a[i], &used));
        if (used != a[i].size()) throw std::invalid_argument(a[i]);
      } catch (const std::exception&) {
        return fail(a[i] + " is no row number");
      }
    }
    int n = delete_rows(*store, a[2], numbers, &why);
    if (n < 0) return fail(why);
    if (!store->write(base, &why)) return fail(why);
    std::cout << counted(n, "row") << " deleted from " << a[2] << "\n";
    return 0;
  }
  if (cmd == "view") {
    SchemaView view;
    if (a.size() < 4) return fail("usage: kdf view DATABASE NAME TABLE... [--where TEXT]");
    view.name = a[2];
    for (size_t i = 3; i < a.size(); ++i) {
      if (a[i] == "--where") {
        if (i + 2 != a.size() || a[i + 1].empty()) return fail("--where takes one condition text, last");
        view.where = a[i + 1];
        break;
      }
      view.tables.push_back(a[i]);
    }
    if (!add_view(*store, view, settings, *key, &why)) return fail("view " + view.name + ": " + why);
    if (!store->write(base, &why)) return fail(why);
    std::cout << "view " << view.name << " of " << view.tables.size() << " tables defined\n";
    return 0;
  }
  if (cmd == "index") {
    if (a.size() != 4) return fail("usage: kdf index DATABASE TABLE COLUMN");
    if (!build_index(*store, a[2], a[3], &why)) return fail(why);
    if (!store->write(base, &why)) return fail(why);
    return 0;
  }
  if (cmd == "dump") {
    const bool show_passwords = std::find(a.begin() + 2, a.end(), "--passwords") != a.end();
    const bool damaged = warn_of_damage(base);
    std::cout << describe_schema(*store, *key, show_passwords);
    std::cout << describe_views(*store, settings);
    for (int t = 0; t < store->catalog.table_count(); ++t) {
      if (store->catalog.tables[size_t(t)].row_count == -1) continue;
      std::string csv = table_csv(*store, t, settings, false, &why);
      if (csv.empty()) return fail(why);
      std::cout << "\n" << commented_rows(name8_text(store->catalog.tables[size_t(t)].name), csv);
    }
    return damaged ? 1 : 0;
  }
  if (cmd == "export") {
    if (a.size() != 4 || (a[2] != "--csv" && a[2] != "--sqlite") || a[3].empty())
      return fail("usage: kdf export DATABASE --csv DIR [--cp437] | --sqlite FILE");
    const bool damaged = warn_of_damage(base);
    bool ok = a[2] == "--csv" ? export_csv(*store, a[3], settings, cp437, database_files(base), &why)
                              : export_sqlite(*store, a[3], settings, database_files(base), &why);
    if (!ok) return fail(why);
    if (!why.empty()) std::cerr << "kdf: " << why << "\n";
    return damaged ? 1 : 0;
  }
  return fail("unknown command " + cmd + " (kdf --help)");
}

}  // namespace

int main(int argc, char** argv) {
  marlin::platform::treat_file_size_limit_as_write_error();
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return run(args);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
