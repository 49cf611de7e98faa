/*
 * Turns the bytes of a catalog file into a checked Catalog and answers lookups on it.
 * parse_catalog_file tests the header, decodes the table directory and the column directory behind
 * it, and returns a catalog only when Catalog::check finds nothing wrong. Lookups compare names
 * and yield a directory index, from which get_table_info and get_column_info build working copies.
 * The check, the column copy and the row sum share slot_size, so they agree on slot widths.
 */
#include "engine/catalog.h"

#include <algorithm>
#include <cstdlib>

#include "base/little_endian.h"
#include "values/character_case.h"

namespace marlin {

namespace {

std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The name as a span ending at its first zero byte.
std::span<const uint8_t> up_to_zero(std::span<const uint8_t> s) {
  // Without a zero byte the whole span is the name.
  auto it = std::find(s.begin(), s.end(), uint8_t(0));
  return s.first(size_t(it - s.begin()));
}

}  // namespace

// The sign of the type is ignored, so -3 is sized like 3. A TEXT of length 5 takes 6 bytes, one of
// length 1 is raised to 2 and then to 4, and a negative length counts as 0 and gives 4. The
// rounding is done in int, where 32767 + 1 cannot overflow.
uint16_t slot_size(int16_t type, int16_t declared_length) {
  int t = std::abs(int(type));
  if (t == 3) {
    int n = declared_length < 0 ? 0 : declared_length;
    n = (n + 1) & ~1;
    return uint16_t(std::max(n, 4));
  }
  return (t == 6 || t == 7) ? 8 : 4;
}

bool names_equal(std::span<const uint8_t> stored, std::span<const uint8_t> given) {
  stored = up_to_zero(stored);
  given = up_to_zero(given);
  size_t i = 0;
  // "AB" and "ab  " match: the first two characters fold alike, then the shorter name ends and the
  // rest is blanks. "AB" and "ABC" differ because the rest holds a C. If both names end together
  // the rest is empty and they are equal.
  for (; i < 8; ++i) {
    bool s_end = i >= stored.size(), g_end = i >= given.size();
    if (s_end || g_end) {
      // The longer one must hold blanks only up to its end or the 8th character.
      std::span<const uint8_t> rest = s_end ? given : stored;
      for (size_t j = i; j < 8 && j < rest.size(); ++j)
        if (rest[j] != ' ') return false;
      return true;
    }
    if (fold_ascii_upper(stored[i]) != fold_ascii_upper(given[i])) return false;
  }
  return true;
}

bool names_equal(const Name8& stored, std::string_view given) { return names_equal(stored, as_bytes(given)); }

bool is_system_table_name(const Name8& name) {
  for (std::string_view s : kSystemTableNames)
    if (names_equal(name, s)) return true;
  return false;
}

std::optional<Catalog::Counts> Catalog::check_header(std::span<const uint8_t> h) {
  // The size must be tested first, since the reads below index into the span.
  if (h.size() < dbfile::kHeaderSize) return std::nullopt;
  if (le16(&h[dbfile::kHdrTableDirPosition]) != dbfile::kTableDirectoryPosition) return std::nullopt;
  // The counts are read as signed words, so a stored value of 32768 or more turns negative and is
  // refused.
  int tables = le16s(&h[dbfile::kHdrTableCount]);
  int columns = le16s(&h[dbfile::kHdrColumnCount]);
  if (tables < 0 || tables > dbfile::kMaxTables || columns < 0 || columns > dbfile::kMaxColumns) return std::nullopt;
  return Counts{tables, columns};
}

std::string Catalog::check(const std::vector<TableDescriptor>& tables, const std::vector<ColumnDescriptor>& columns) {
  for (size_t ci = 0; ci < columns.size(); ++ci) {
    const ColumnDescriptor& c = columns[ci];
    int type = std::abs(int(c.type));
    if (type < 1 || type > 8) return "column " + std::to_string(ci + 1) + " has type " + std::to_string(c.type);
    if (type == 3 && c.length < 1) return "column " + std::to_string(ci + 1) + " is a TEXT of length " + std::to_string(c.length);
    if (c.position < 1) return "column " + std::to_string(ci + 1) + " has position " + std::to_string(c.position);
    // Positions count 2-byte words from 1: a DOUBLE at position 3 starts at byte 4 and ends at 12.
    // The test above for positions below 1 keeps this unsigned subtraction from wrapping.
    uint32_t end = 2u * uint32_t(c.position - 1) + slot_size(c.type, c.length);
    if (end > uint32_t(dbfile::kMaxRowLength))
      return "column " + std::to_string(ci + 1) + " lies outside the row";
  }
  for (size_t ti = 0; ti < tables.size(); ++ti) {
    const TableDescriptor& t = tables[ti];
    std::string which = "table " + std::to_string(ti + 1);
    if (t.column_count < 0) return which + " has a negative column count";
    // The sum is made in int so that two large 16-bit values cannot wrap past the test. First
    // column 5 with 3 columns gives 4 + 3 = 7, so the directory needs at least 7 entries. A table
    // without columns may hold any first column.
    if (t.column_count > 0 &&
        (t.first_column < 1 || int(t.first_column) - 1 + int(t.column_count) > int(columns.size())))
      return which + " has columns outside the column directory";
    if (t.first_row < 0 || t.last_row < 0) return which + " has a negative row position";
    // Zero stands for no row, so an empty table has both ends zero.
    if ((t.first_row == 0) != (t.last_row == 0)) return which + " has only one end of its row chain";
    if (t.first_row > t.last_row) return which + " has its first row after its last";
  }
  return {};
}

// The first match in directory order wins. COMPCOLS is tested before the row count, so it keeps
// its own kind even with a count of -1. With no match the result is kNone and table -1.
TableLookup Catalog::find_table(std::span<const uint8_t> name) const {
  for (size_t i = 0; i < tables.size(); ++i) {
    if (!names_equal(tables[i].name, name)) continue;
    TableLookup r;
    r.table = int16_t(i);
    if (names_equal(as_bytes("COMPCOLS"), name))
      r.kind = TableKind::kSystemCompcols;
    else if (tables[i].row_count == -1)
      r.kind = TableKind::kView;
    else
      r.kind = TableKind::kTable;
    return r;
  }
  return {};
}

TableLookup Catalog::find_table(std::string_view name) const { return find_table(as_bytes(name)); }

// Real names are tried before the number form, so a column actually named "#2" hides the second
// column. "#3 " becomes n = 3 and selects k = 2; "#", "#0" and a number above the column count
// find nothing.
ColumnLookup Catalog::find_column(std::span<const uint8_t> name, int16_t table) const {
  if (table < 0 || table >= table_count()) return {};
  const TableDescriptor& t = tables[size_t(table)];
  for (int k = 0; k < t.column_count; ++k) {
    int16_t c = table_column(table, k);
    if (names_equal(columns[size_t(c)].name, name)) return {true, c};
  }
  name = up_to_zero(name);
  if (!name.empty() && name[0] == '#') {
    long n = 0;
    size_t i = 1;
    // The bound on n stops the loop before the value can overflow. Digits left over then fail the
    // blank test below, and a number that ended there is already larger than a 16-bit column
    // count.
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9' && n <= 100000; ++i) n = n * 10 + (name[i] - '0');
    // Trailing blanks are allowed after the number; anything else is no number.
    bool digits = i > 1;
    for (; i < name.size(); ++i)
      if (name[i] != ' ') digits = false;
    if (digits && n >= 1 && n <= t.column_count) return {true, table_column(table, int(n - 1))};
  }
  return {};
}

ColumnLookup Catalog::find_column(std::string_view name, int16_t table) const {
  return find_column(as_bytes(name), table);
}

// First column 5 and k = 0 give index 4. Neither argument is checked here.
int16_t Catalog::table_column(int16_t table, int k) const {
  return int16_t(tables[size_t(table)].first_column - 1 + k);
}

// An index outside the directory, negative ones included, makes at() throw. The result is a copy
// and does not follow later changes to the descriptor.
TableInfo Catalog::get_table_info(int16_t table) const {
  const TableDescriptor& d = tables.at(size_t(table));
  TableInfo t;
  t.name = d.name;
  t.read_password = d.read_password;
  t.modify_password = d.modify_password;
  t.row_size = uint16_t(2u * d.row_words);
  t.column_count = d.column_count;
  t.row_count = d.row_count;
  t.first_row = d.first_row;
  t.last_row = d.last_row;
  t.first_column = d.first_column;
  t.table_number = table;
  return t;
}

ColumnInfo Catalog::get_column_info(int16_t column) const {
  const ColumnDescriptor& d = columns.at(size_t(column));
  ColumnInfo c;
  c.name = d.name;
  // Position 1 is offset 0, position 3 is offset 4.
  c.offset = uint16_t(2 * d.position - 2);
  c.type = d.type;
  c.length = d.length;
  c.index_anchor = d.index_anchor;
  c.size = slot_size(d.type, d.length);
  c.column_number = column;
  return c;
}

// Columns of type 1, TEXT of length 5 and type 6 add up to 4 + 6 + 8 = 18.
uint32_t Catalog::fixed_row_size(int16_t table) const {
  uint32_t sum = 0;
  const TableDescriptor& t = tables.at(size_t(table));
  for (int k = 0; k < t.column_count; ++k) {
    const ColumnDescriptor& c = columns[size_t(table_column(table, k))];
    sum += slot_size(c.type, c.length);
  }
  return sum;
}

// The offset is not checked; all four bytes must lie inside the image.
int32_t Catalog::header_long(uint32_t offset) const { return le32s(&image[offset]); }
void Catalog::set_header_long(uint32_t offset, int32_t v) { put_le32(&image[offset], uint32_t(v)); }

std::optional<Catalog> parse_catalog_file(std::span<const uint8_t> file, std::string* problem) {
  auto fail = [&](std::string why) -> std::optional<Catalog> {
    if (problem) *problem = std::move(why);
    return std::nullopt;
  };
  if (file.size() < dbfile::kImageSize) return fail("the catalog file is shorter than its header and settings");
  auto counts = Catalog::check_header(file.first(dbfile::kHeaderSize));
  if (!counts) return fail("the catalog header is invalid");
  uint64_t need = dbfile::kTableDirectoryOffset + uint64_t(counts->tables) * dbfile::kTableDescriptorSize +
                  uint64_t(counts->columns) * dbfile::kColumnDescriptorSize;
  if (file.size() < need) return fail("the directories do not fit the catalog file");
  Catalog cat;
  std::copy(file.begin(), file.begin() + dbfile::kImageSize, cat.image.begin());
  // The lock area is not taken over from the file; a parsed catalog starts with it zeroed.
  std::fill(cat.image.begin() + dbfile::kLockAreaOffset,
            cat.image.begin() + dbfile::kLockAreaOffset + dbfile::kLockAreaSize, uint8_t(0));
  // One running offset serves both loops: the column directory begins right after the last table
  // descriptor present, so tables must be decoded first.
  size_t at = dbfile::kTableDirectoryOffset;
  for (int i = 0; i < counts->tables; ++i, at += dbfile::kTableDescriptorSize)
    cat.tables.push_back(decode_table_descriptor(file.subspan(at).first<dbfile::kTableDescriptorSize>()));
  for (int i = 0; i < counts->columns; ++i, at += dbfile::kColumnDescriptorSize)
    cat.columns.push_back(decode_column_descriptor(file.subspan(at).first<dbfile::kColumnDescriptorSize>()));
  std::string why = Catalog::check(cat.tables, cat.columns);
  if (!why.empty()) return fail(why);
  return cat;
}

}  // namespace marlin
