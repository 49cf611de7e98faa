/*
 * Tests whether a stored database's catalog, row file and index file agree, gathering problem
 * texts in a CheckReport instead of stopping at the first. The raw catalog bytes are tested before
 * the store is loaded. Each table's row chain is then walked, adding the byte ranges of its rows
 * to one list shared by all tables, which is sorted at the end to find overlaps. Views come last,
 * and only while the report is still ok.
 */
#include "tools/kdf/check.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "base/little_endian.h"
#include "tools/kdf/index_check.h"
#include "tools/kdf/kdf_store.h"
#include "tools/kdf/row_codec.h"
#include "tools/kdf/table_io.h"
#include "tools/kdf/views.h"
#include "values/type_code.h"

namespace marlin::kdf {

namespace {

// The bytes one row takes in the row file, header included, as 1-based positions with both ends
// inclusive. A row at 1 with 10 data bytes ends at the header size plus 10.
struct Span {
  int64_t first, last;
  int table;
};

// f must hold at least kImageSize bytes, which check_database tests first, because the fields are
// read in place with no length test here.
void check_header(const std::vector<uint8_t>& f, CheckReport& r) {
  auto word = [&](uint32_t at) { return le16(&f[at]); };
  int tables = le16s(&f[dbfile::kHdrTableCount]), columns = le16s(&f[dbfile::kHdrColumnCount]);
  if (word(dbfile::kHdrMagic) != dbfile::kMagic) r.problems.push_back("header: the first word is not 0xFF37");
  if (word(dbfile::kHdrTableDirPosition) != dbfile::kTableDirectoryPosition)
    r.problems.push_back("header: the table directory is not at 1218");
  if (tables < 0 || tables > dbfile::kMaxTables) r.problems.push_back("header: table count " + std::to_string(tables));
  if (columns < 0 || columns > dbfile::kMaxColumns)
    r.problems.push_back("header: column count " + std::to_string(columns));
  // The derived fields are compared only if both counts are in range, since a bad count would make
  // them look wrong too. With 0 tables the column directory must start right at 1218.
  if (tables >= 0 && tables <= dbfile::kMaxTables && columns >= 0 && columns <= dbfile::kMaxColumns) {
    if (word(dbfile::kHdrColumnDirPosition) != dbfile::kTableDirectoryPosition + dbfile::kTableDescriptorSize * tables)
      r.problems.push_back("header: the column directory position does not follow the table directory");
    if (word(dbfile::kHdrTableDirBytes) != dbfile::kTableDescriptorSize * tables)
      r.problems.push_back("header: the table directory size does not match the table count");
    if (word(dbfile::kHdrColumnDirBytes) != dbfile::kColumnDescriptorSize * columns)
      r.problems.push_back("header: the column directory size does not match the column count");
  }
}

void check_table(const Store& s, int t, std::vector<Span>& spans, CheckReport& r) {
  const TableDescriptor& d = s.catalog.tables[size_t(t)];
  std::string name = "table " + name8_text(d.name);
  if (name8_text(d.name).empty()) r.problems.push_back("table " + std::to_string(t + 1) + " has no name");
  for (int u = 0; u < t; ++u)
    if (names_equal(s.catalog.tables[size_t(u)].name, name8_text(d.name)))
      r.problems.push_back(name + " is named twice");

  TableLayout layout = layout_of(s.catalog, t);
  int notes = 0;
  for (size_t i = 0; i < layout.columns.size(); ++i) {
    const ColumnInfo& c = layout.columns[i];
    if (c.abs_type() == kNote) ++notes;
    for (size_t j = 0; j < i; ++j) {
      const ColumnInfo& o = layout.columns[j];
      if (names_equal(o.name, c.name_text())) r.problems.push_back(name + ": column " + c.name_text() + " twice");
      // The ranges are half-open: offset 0 size 4 and offset 4 size 4 only touch, as 4 < 4 fails,
      // whereas offset 0 size 4 and offset 3 size 2 overlap.
      if (c.offset < o.offset + o.size && o.offset < c.offset + c.size)
        r.problems.push_back(name + ": columns " + o.name_text() + " and " + c.name_text() + " overlap");
    }
  }
  // Rows without notes are measured in 2-byte words rounded up, so 7 bytes need 4 words. With
  // notes the expected figure is kVariableRowWords plus the number of note columns.
  uint16_t expect_words = notes ? uint16_t(dbfile::kVariableRowWords + notes) : uint16_t((layout.fixed_size + 1) / 2);
  if (d.row_count != -1 && d.row_words != expect_words)
    r.problems.push_back(name + ": row size word " + std::to_string(d.row_words) + ", its columns need " +
                         std::to_string(expect_words));
  // A row count of -1 marks a view, which has no chain to walk and adds nothing to spans or
  // live_rows.
  if (d.row_count == -1) {
    if (d.first_row != 0) r.problems.push_back(name + " is a view but has rows");
    return;
  }

  // The chain: forward only, within the used row file, links both ways.
  int64_t used = s.row_file_length();
  // The header may claim more bytes than were loaded, so the smaller figure bounds the walk below.
  if (int64_t(s.rows.size()) < used) used = int64_t(s.rows.size());
  int live = 0;
  int32_t previous = 0;
  int32_t at = d.first_row;
  std::set<int32_t> seen;
  // Positions are 1-based: a row's header ends kRowHeaderSize - 1 bytes after its position.
  constexpr int64_t kHeaderEnd = dbfile::kRowHeaderSize - 1;
  // The walk ends even on a damaged chain: at must grow with each step and may not pass used, so a
  // loop of links is caught at its first backward link.
  while (at != 0) {
    std::string where = name + ": row at " + std::to_string(at);
    if (at < 1 || int64_t(at) + kHeaderEnd > used) {
      r.problems.push_back(where + " lies outside the row file");
      break;
    }
    if (at > d.last_row) {
      r.problems.push_back(where + " lies beyond the table's last row");
      break;
    }
    RowHeader h = s.header_at(at);
    // A wrong back link is reported but the walk goes on, as only the next link steers it.
    if (h.previous != previous) r.problems.push_back(where + ": its previous link is " + std::to_string(h.previous));
    // A positive length marks a live row. A row with a negative length still takes up its bytes
    // and stays in the chain, so its size, links and range are checked too.
    int length = std::abs(int(h.length));
    if (length == 0 || length > dbfile::kMaxRowLength) {
      r.problems.push_back(where + ": length " + std::to_string(h.length) + " outside 1..4096");
      break;
    }
    if (int64_t(at) + kHeaderEnd + length > used) {
      r.problems.push_back(where + " goes on beyond the row file");
      break;
    }
    spans.push_back(Span{at, int64_t(at) + kHeaderEnd + length, t});
    if (h.length > 0) {
      ++live;
      auto data = s.data_at(at);
      if (!layout.variable && uint32_t(length) != layout.fixed_size)
        r.problems.push_back(where + ": length " + std::to_string(length) + ", the table's rows have " +
                             std::to_string(layout.fixed_size));
      if (layout.variable && uint32_t(length) < layout.fixed_size)
        r.problems.push_back(where + ": shorter than the table's slots");
      for (const ColumnInfo& c : layout.columns)
        if (c.abs_type() == kNote && !note_of(c, data))
          r.problems.push_back(where + ": note " + c.name_text() + " points outside the row");
    }
    if (h.next == 0) {
      if (at != d.last_row) r.problems.push_back(name + ": the chain ends at " + std::to_string(at) +
                                                 ", not at the last row " + std::to_string(d.last_row));
      break;
    }
    if (h.next <= at) {
      r.problems.push_back(where + ": its next link " + std::to_string(h.next) + " does not lead forward");
      break;
    }
    previous = at;
    at = h.next;
  }
  if (d.first_row == 0 && d.last_row != 0) r.problems.push_back(name + " has a last row but no first row");
  // After a walk that broke off, live covers only the rows reached, so a count mismatch may be
  // reported on top of the cause.
  if (d.row_count != live)
    r.problems.push_back(name + ": row count " + std::to_string(d.row_count) + ", its chain holds " +
                         std::to_string(live) + " live rows");
  r.live_rows += live;
}

}  // namespace

CheckReport check_database(const std::string& base) {
  CheckReport r;
  std::string unread;
  auto bytes = Store::read_catalog_bytes(base, &unread);
  if (!bytes) {
    r.problems.push_back(unread);
    return r;
  }
  if (bytes->size() < dbfile::kImageSize) {
    r.problems.push_back("the catalog file is shorter than its header and settings");
    return r;
  }
  check_header(*bytes, r);
  std::string why;
  auto store = Store::read(base, &why);
  if (!store) {
    r.problems.push_back(why);
    return r;
  }
  r.tables = store->catalog.table_count();
  int32_t row_length = store->row_file_length();
  if (row_length < 0 || size_t(row_length) > store->rows.size())
    r.problems.push_back("the header's row-file length " + std::to_string(row_length) + " exceeds the file's " +
                         std::to_string(store->rows.size()) + " bytes");
  int32_t index_length = store->catalog.header_long(dbfile::kHdrIndexFileLength);
  if (index_length < 0 || size_t(index_length) > store->index.size() || index_length % dbfile::kIndexPageSize)
    r.problems.push_back("the header's index-file length " + std::to_string(index_length) +
                         " is not whole pages within the file");
  std::vector<Span> spans;
  for (int t = 0; t < store->catalog.table_count(); ++t) check_table(*store, t, spans, r);
  check_indexes(*store, r);
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
  // With the ranges sorted by start, an overlap shows up between some pair of neighbours, though
  // not each overlapping pair is named: for 1-100, 10-20 and 50-60 only the first two are
  // reported.
  for (size_t i = 1; i < spans.size(); ++i)
    if (spans[i].first <= spans[i - 1].last)
      r.problems.push_back("rows at " + std::to_string(spans[i - 1].first) + " and " + std::to_string(spans[i].first) +
                           " overlap");
  // Views are read from the definition rows, so only a sound row file is
  // read for them.
  if (r.ok())
    for (std::string& p : check_views(*store, settings_of(*store))) r.problems.push_back(std::move(p));
  return r;
}

}  // namespace marlin::kdf
