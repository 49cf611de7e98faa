// Any bytes as a view's VIEWWHER token list, over a view of some of three
// small tables: the token list is rebuilt into a condition text or refused,
// and the view is then read by kdf's query, which runs the runtime's own
// view selection (definition, condition, plan, join). It ends with the
// combined rows or a reason, never with more rows than the join can give,
// nor a row longer than a row's limit.
//
// Input: a byte choosing the view's tables and their order, a byte choosing
// the statement's condition and sort, then the token list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "engine/database_format.h"
#include "engine/views/view_condition_text.h"
#include "tools/kdf/kdf_store.h"
#include "tools/kdf/query_engine.h"
#include "tools/kdf/row_codec.h"
#include "tools/kdf/schema.h"
#include "tools/kdf/table_io.h"
#include "tools/kdf/views.h"

namespace {

using namespace marlin;

constexpr const char* kSchema =
    "system-tables\n"
    "table A\n  K INTEGER\n  T TEXT 6\n  M NOTE\n"
    "table B\n  K INTEGER\n  N INTEGER\n  X REAL\n"
    "table C\n  N INTEGER\n  T TEXT 6\n  D DATE\n"
    "index B K\n"
    "index C N\n"
    // Makes the VIEWWHER table the fuzzed view's row goes into.
    "view W A where K > 0\n";
constexpr int kRowsPerTable = 4;

const std::vector<std::vector<std::string>> kTableChoices = {
    {"A"}, {"B"}, {"C"}, {"A", "B"}, {"B", "A"}, {"B", "C"}, {"C", "B"}, {"A", "C"},
    {"A", "B", "C"}, {"C", "B", "A"}, {"B", "A", "C"}, {"A", "C", "B"},
};

struct Query {
  const char* condition;
  std::vector<std::string> sort;
};
const std::vector<Query> kQueries = {
    {"", {}}, {"K > 1", {}}, {"T CONTAINS a OR N = 2", {"T"}}, {"LIMIT = 2", {"K"}},
};

// The database without the fuzzed view, made once; a scratch directory for
// the files of each input.
struct Rig {
  Rig() {
    std::random_device rd;
    root = std::filesystem::temp_directory_path() / ("marlin-fuzz-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(root);
    std::string why;
    auto schema = kdf::parse_schema(kSchema, &why);
    if (!schema) std::abort();
    auto made = kdf::build_database(*schema, kDefaultPasswordKey, &why);
    if (!made) std::abort();
    settings = kdf::settings_of(*made);
    FormContext forms{settings, 1988, nullptr};
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"A", "K,T,M\n1,abc,note\n2,xa,\n3,,m\n2,b,long note\n"},
        {"B", "K,N,X\n1,2,1.5\n2,2,\n4,1,3\n2,3,0.5\n"},
        {"C", "N,T,D\n2,abc,01/02/88\n1,xa,\n3,q,12/31/99\n2,,\n"},
    };
    for (const auto& [table, csv] : rows)
      if (kdf::load_csv(*made, table, csv, kdf::CsvOptions{std::string(table) + ".csv", true}, forms, &why) < 0)
        std::abort();
    store = std::move(*made);
    base = (root / "F").string();
  }
  ~Rig() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  void write(const kdf::Store& s) const {
    auto put = [](const std::string& path, std::span<const uint8_t> bytes) {
      std::ofstream(path, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    put(kdf::catalog_path(base), s.catalog_bytes());
    put(kdf::rows_path(base), s.rows);
    put(kdf::index_path(base), s.index);
  }

  std::filesystem::path root;
  std::string base;
  Settings settings;
  kdf::Store store;
};

// A rebuilt text holds each token (at most the text area, quoted with its
// quotes doubled) and a blank after it.
void rebuild(std::span<const uint8_t> list) {
  for (uint8_t quote : {uint8_t('"'), uint8_t('\'')}) {
    auto text = rebuild_condition_text(list, quote);
    if (!text) continue;
    if (list.size() < 4) std::abort();
    const size_t n = le16(list.data()), area = 4u * le16(list.data() + 2);
    if (n + area > kMaxWhere) std::abort();
    if (text->size() > n * (2 * area + 3)) std::abort();
  }
}

void read_view(std::span<const uint8_t> list, uint8_t tables, uint8_t query) {
  static Rig rig;
  kdf::Store s = rig.store;
  std::string why;
  const std::vector<std::string>& chosen = kTableChoices[tables % kTableChoices.size()];
  if (!kdf::add_view(s, kdf::SchemaView{"V", chosen, ""}, rig.settings, kDefaultPasswordKey, &why)) std::abort();
  const int where = s.catalog.find_table(std::string_view("VIEWWHER")).table;
  FormContext forms{rig.settings, 1988, nullptr};
  auto row = kdf::encode_row(kdf::layout_of(s.catalog, where), {"V", std::string(list.begin(), list.end())}, forms,
                             &why);
  if (!row) return;  // longer than a row holds
  s.append_row(where, *row);
  rig.write(s);

  const Query& q = kQueries[query % kQueries.size()];
  kdf::QueryRequest request;
  request.base = rig.base;
  request.table = "V";
  request.condition = q.condition;
  request.sort = q.sort;
  auto result = kdf::run_query(request, &why);
  if (!result) return;
  size_t most = 1;
  for (size_t k = 0; k < chosen.size(); ++k) most *= kRowsPerTable;
  if (result->rows.size() > most) std::abort();
  for (const kdf::SelectedRow& r : result->rows)
    if (r.data.size() > size_t(dbfile::kMaxRowLength)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::span<const uint8_t> list(data + 2, size - 2);
  rebuild(list);
  read_view(list, data[0], data[1]);
  return 0;
}
