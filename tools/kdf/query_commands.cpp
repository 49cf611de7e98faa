/*
 * Runs the list, count and delete --where commands. The arguments become one QueryRequest,
 * run_query selects the rows, and the result is printed or, for delete, applied to a Store. A
 * delete takes the write lock, checks the database, queries, and changes a copy in memory, which
 * is written only when all the steps before it have succeeded. Results go to standard output,
 * while warnings and errors go to standard error with control bytes escaped.
 */
#include "tools/kdf/query_commands.h"

#include <algorithm>
#include <iostream>

#include "base/reason_text.h"
#include "tools/kdf/check.h"
#include "tools/kdf/kdf_store.h"
#include "tools/kdf/query_engine.h"
#include "tools/kdf/counted.h"
#include "tools/kdf/index_builder.h"
#include "tools/kdf/table_io.h"
#include "tools/kdf/write_lock.h"

namespace marlin::kdf {

namespace {

int fail(const std::string& why) {
  std::cerr << "kdf: " << escape_control_bytes(why) << "\n";
  return 1;
}

struct QueryArguments {
  QueryRequest request;
  bool csv = false;
  bool where = false;
};

// Nothing with the reason when an option lacks its value.
std::optional<QueryArguments> parse(const std::vector<std::string>& a, std::string* problem) {
  QueryArguments q;
  q.request.base = a[1];
  q.request.table = a[2];
  std::string condition;
  for (size_t i = 3; i < a.size(); ++i) {
    if (a[i] == "--csv") {
      q.csv = true;
    } else if (a[i] == "--sort" || a[i] == "--where") {
      if (i + 1 == a.size()) {
        *problem = a[i] + " needs its value";
        return std::nullopt;
      }
      // Values of --where and loose words join into one condition with spaces between, in the
      // order given, so an unquoted condition split by the shell is put together again.
      if (a[i] == "--where") {
        q.where = true;
        condition += (condition.empty() ? "" : " ") + a[++i];
        continue;
      }
      std::string list = a[++i];
      // For "A,B" the commas are taken at 1 and at the end, 3, giving A and B. Because of <=, an
      // empty list still yields one empty name, so the checks on sort see that --sort was given.
      for (size_t at = 0; at <= list.size();) {
        size_t comma = std::min(list.find(',', at), list.size());
        q.request.sort.push_back(list.substr(at, comma - at));
        at = comma + 1;
      }
    } else {
      condition += (condition.empty() ? "" : " ") + a[i];
    }
  }
  q.request.condition = condition;
  return q;
}

int list_or_count(const std::string& command, const QueryArguments& q) {
  std::string why;
  auto result = run_query(q.request, &why);
  if (!result) return fail(why);
  for (const std::string& warning : result->warnings) std::cerr << "kdf: " << escape_control_bytes(warning) << "\n";
  if (command == "count") {
    std::cout << result->rows.size() << "\n";
    return 0;
  }
  if (!q.csv) {
    std::cout << listing_text(*result);
    return 0;
  }
  // The spans copy no bytes, so result has to live until rows_csv is done.
  std::vector<std::span<const uint8_t>> rows;
  for (const SelectedRow& r : result->rows) rows.push_back(r.data);
  std::string csv = rows_csv(result->catalog, result->table, rows, result->settings, false, &why);
  // An empty text counts as failure here, with the reason in why.
  if (csv.empty()) return fail(why);
  std::cout << csv;
  return 0;
}

int delete_where(QueryArguments q, int wait_seconds) {
  std::string why;
  // The lock first, so that the rows found are the rows deleted.
  auto lock = lock_for_writing(q.request.base, wait_seconds, &why);
  if (!lock) return fail(why);
  if (CheckReport damage = check_database(q.request.base); !damage.ok())
    return fail(q.request.base + " is damaged (" + damage.problems.front() + "); see kdf check");
  q.request.caller_holds_in_use = true;
  q.request.tables_only = true;
  auto result = run_query(q.request, &why);
  if (!result) return fail(why);
  auto store = Store::read(q.request.base, &why);
  if (!store) return fail(q.request.base + ": " + why);
  // The rows were found by a separate read, so each position is checked against this copy's chain.
  // Taking the chain once is enough, since delete_row leaves the links alone.
  std::vector<int32_t> chain = store->chain(result->table);
  for (const SelectedRow& row : result->rows) {
    if (std::find(chain.begin(), chain.end(), row.position) == chain.end())
      return fail("row at " + std::to_string(row.position) + " is not in the chain of " + q.request.table);
    store->delete_row(result->table, row.position);
  }
  // The indexes lose the deleted rows too, as after a delete by number.
  if (!result->rows.empty() && !rebuild_indexes(*store, &why)) return fail(why);
  // With no row matched, the files are not rewritten and the message says "0 rows".
  if (!result->rows.empty() && !store->write(q.request.base, &why)) return fail(why);
  std::cout << counted(static_cast<long long>(result->rows.size()), "row") << " deleted from " << q.request.table << "\n";
  return 0;
}

}  // namespace

// A delete without --where is not taken here. A true result also means that there is a first
// argument, which run_query_command reads unchecked.
bool is_query_command(const std::vector<std::string>& a) {
  if (a.empty()) return false;
  if (a[0] == "list" || a[0] == "count") return true;
  return a[0] == "delete" && std::find(a.begin(), a.end(), "--where") != a.end();
}

int run_query_command(const std::vector<std::string>& a, int wait_seconds) {
  const std::string& command = a[0];
  const char* usage = command == "list"    ? "usage: kdf list DATABASE TABLE [CONDITION] [--sort COL[,COL...]] [--csv]"
                      : command == "count" ? "usage: kdf count DATABASE TABLE [CONDITION]"
                                           : "usage: kdf delete DATABASE TABLE --where CONDITION";
  // parse reads the database and table arguments without a test of its own, so this one must come
  // first.
  if (a.size() < 3) return fail(usage);
  std::string why;
  auto q = parse(a, &why);
  if (!q) return fail(why + " (" + usage + ")");
  if (command == "delete") {
    // Unlike list and count, delete insists on a condition, and one of spaces alone does not
    // count.
    if (q->csv || !q->request.sort.empty() || q->request.condition.find_first_not_of(' ') == std::string::npos)
      return fail(usage);
    return delete_where(*q, wait_seconds);
  }
  // list and count take their condition as plain words, so --where is refused.
  if (q->where || (command == "count" && (q->csv || !q->request.sort.empty()))) return fail(usage);
  return list_or_count(command, *q);
}

}  // namespace marlin::kdf
