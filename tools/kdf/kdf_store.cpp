/*
 * Loads a database's three files into memory, changes rows and directories there, and writes the
 * files back whole. Row positions count from 1, so position p starts at byte p - 1 of the row
 * vector, and 0 means no row. The used length of the row file is kept in the catalog's header
 * image, which append_row reads and advances; chain trusts neither that length nor the vector
 * alone. Row changes leave the indexes as they are, so a caller has to rebuild them before
 * writing.
 */
#include "tools/kdf/kdf_store.h"

#include <cstdlib>
#include <filesystem>

#include "base/little_endian.h"
#include "engine/stored_settings.h"
#include "platform/replacement_file.h"
#include "tools/common/files.h"

namespace marlin::kdf {

std::string catalog_path(const std::string& base) { return base + "1.kdf"; }
std::string rows_path(const std::string& base) { return base + "2.kdf"; }
std::string index_path(const std::string& base) { return base + "3.kdf"; }

namespace {

// File positions are 32-bit: no database file is longer.
constexpr uint64_t kMaxFileBytes = uint64_t(1) << 32;

std::optional<std::vector<uint8_t>> slurp(const std::string& path, std::string* problem) {
  // A FIFO would hold the read for ever and a device (/dev/zero) fill the
  // memory: a database file is a regular file.
  std::error_code ec;
  auto kind = std::filesystem::status(path, ec).type();
  // A missing file, or one whose status cannot be had, goes on to read_file, so that the reason
  // reported comes from the read itself.
  if (kind != std::filesystem::file_type::regular && kind != std::filesystem::file_type::not_found && !ec) {
    if (problem) *problem = "cannot read " + path + ": it is not a regular file";
    return std::nullopt;
  }
  std::string why;
  auto bytes = tools::read_file(path, kMaxFileBytes, &why);
  if (!bytes && problem) *problem = "cannot read " + path + ": " + why;
  return bytes;
}

// A row or index file that is not there reads as empty (the check then says
// what the catalog misses); one that is there but cannot be read is refused:
// taken as empty, a sound database would be reported as damaged.
std::optional<std::vector<uint8_t>> slurp_unless_missing(const std::string& path, std::string* problem) {
  std::error_code ec;
  // symlink_status looks at the link and not at its target, so a link that leads nowhere is not
  // taken for a missing file and goes on to slurp.
  if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found)
    return std::vector<uint8_t>{};
  return slurp(path, problem);
}

}  // namespace

Store Store::empty() {
  Store s;
  auto& img = s.catalog.image;
  // Zeroing the image also sets the row file length to 0, so the first row appended gets position
  // 1.
  img.fill(0);
  put_le16(&img[dbfile::kHdrMagic], dbfile::kMagic);
  put_le16(&img[dbfile::kHdrOne], 1);
  // The areas lie end to end: 138 + 960 = 1098, where the settings start, and 1098 + 120 = 1218,
  // the base from which catalog_bytes counts the column directory.
  put_le16(&img[dbfile::kHdrCounterPosition], 138);
  put_le16(&img[dbfile::kHdrSettingsPosition], 1098);
  put_le16(&img[dbfile::kHdrTableDirPosition], dbfile::kTableDirectoryPosition);
  put_le16(&img[dbfile::kHdrHeaderSize], 56);
  put_le16(&img[dbfile::kHdrCounterAreaSize], 960);
  put_le16(&img[dbfile::kHdrSettingsSize], 120);
  write_default_stored_settings(std::span<uint8_t, 120>(&img[dbfile::kStoredSettingsOffset], 120));
  return s;
}

std::optional<std::vector<uint8_t>> Store::read_catalog_bytes(const std::string& base, std::string* problem) {
  return slurp(catalog_path(base), problem);
}

std::optional<Store> Store::read(const std::string& base, std::string* problem) {
  auto bytes = slurp(catalog_path(base), problem);
  if (!bytes) return std::nullopt;
  auto cat = parse_catalog_file(*bytes, problem);
  if (!cat) return std::nullopt;
  Store s;
  s.catalog = std::move(*cat);
  // parse_catalog_file clears the lock area of the image: keep it as it was.
  std::copy(bytes->begin(), bytes->begin() + dbfile::kImageSize, s.catalog.image.begin());
  auto rows = slurp_unless_missing(rows_path(base), problem);
  if (!rows) return std::nullopt;
  auto index = slurp_unless_missing(index_path(base), problem);
  if (!index) return std::nullopt;
  s.rows = std::move(*rows);
  s.index = std::move(*index);
  return s;
}

// Counts, directory sizes and directory positions are worked out from the two vectors and set in
// the output alone; the image in memory keeps its old values. The file lengths are copied as they
// stand in the image, so whoever changes rows or pages must have set them.
std::vector<uint8_t> Store::catalog_bytes() const {
  int tables = catalog.table_count(), columns = catalog.column_count();
  std::vector<uint8_t> out(dbfile::kImageSize + size_t(tables) * dbfile::kTableDescriptorSize +
                           size_t(columns) * dbfile::kColumnDescriptorSize);
  std::copy(catalog.image.begin(), catalog.image.end(), out.begin());
  put_le16(&out[dbfile::kHdrTableDirPosition], dbfile::kTableDirectoryPosition);
  put_le16(&out[dbfile::kHdrColumnDirPosition], uint16_t(1218 + tables * dbfile::kTableDescriptorSize));
  put_le16(&out[dbfile::kHdrTableDirBytes], uint16_t(tables * dbfile::kTableDescriptorSize));
  put_le16(&out[dbfile::kHdrColumnDirBytes], uint16_t(columns * dbfile::kColumnDescriptorSize));
  put_le16(&out[dbfile::kHdrTableCount], uint16_t(tables));
  put_le16(&out[dbfile::kHdrColumnCount], uint16_t(columns));
  size_t at = dbfile::kTableDirectoryOffset;
  std::span<uint8_t> o(out);
  // Tables go first and columns straight after, which is what the column directory position set
  // above promises.
  for (const TableDescriptor& t : catalog.tables) {
    encode_table_descriptor(t, o.subspan(at).first<dbfile::kTableDescriptorSize>());
    at += dbfile::kTableDescriptorSize;
  }
  for (const ColumnDescriptor& c : catalog.columns) {
    encode_column_descriptor(c, o.subspan(at).first<dbfile::kColumnDescriptorSize>());
    at += dbfile::kColumnDescriptorSize;
  }
  return out;
}

bool Store::write(const std::string& base, std::string* problem) const {
  // Each file through a new one that is on the disk before it is renamed
  // into place; the data files first, so that a catalog is never published
  // that points at rows or pages which are not there.
  for (auto [path, bytes] : {std::pair{rows_path(base), std::span<const uint8_t>(rows)},
                             std::pair{index_path(base), std::span<const uint8_t>(index)}}) {
    // An empty string means success. The first failure ends the write, so the catalog is not
    // replaced unless both data files were.
    std::string why = platform::replace_file(path, bytes);
    if (!why.empty()) {
      if (problem) *problem = why;
      return false;
    }
  }
  std::string why = platform::replace_file(catalog_path(base), catalog_bytes());
  if (problem && !why.empty()) *problem = why;
  return why.empty();
}

int Store::add_table(const TableDescriptor& table, const std::vector<ColumnDescriptor>& columns) {
  TableDescriptor t = table;
  // Column numbers count from 1 and must be taken before the insert: with 5 columns in the
  // directory, the new table's first is 6. The table number returned counts from 0.
  t.first_column = int16_t(catalog.columns.size() + 1);
  t.column_count = int16_t(columns.size());
  catalog.tables.push_back(t);
  catalog.columns.insert(catalog.columns.end(), columns.begin(), columns.end());
  return catalog.table_count() - 1;
}

// The position is not checked here; it must be one that chain returned or append_row has just
// made.
RowHeader Store::header_at(int32_t position) const { return decode_row_header(&rows[size_t(position - 1)]); }

// The absolute length keeps a deleted row's data readable. The span points into rows, so it does
// not outlast an append_row.
std::span<const uint8_t> Store::data_at(int32_t position) const {
  RowHeader h = header_at(position);
  return std::span<const uint8_t>(rows).subspan(size_t(position - 1) + dbfile::kRowHeaderSize,
                                                size_t(std::abs(int(h.length))));
}

// The new row's header gets no next link, the old last row as its previous one, and the data
// length. The record is complete before rows is resized, so data may itself be a span into rows.
// Data longer than kMaxRowLength would make chain stop at this row.
int32_t Store::append_row(int table, std::span<const uint8_t> data) {
  TableDescriptor& t = catalog.tables[size_t(table)];
  int32_t used = row_file_length();
  int32_t position = used + 1;
  std::vector<uint8_t> record(dbfile::kRowHeaderSize + data.size());
  encode_row_header(RowHeader{0, t.last_row, int16_t(data.size())}, record.data());
  std::copy(data.begin(), data.end(), record.begin() + dbfile::kRowHeaderSize);
  if (rows.size() < size_t(used)) rows.resize(size_t(used), 0);
  // The header's length decides where the file ends: bytes beyond it are dropped, so that the
  // record lands exactly at its position.
  rows.resize(size_t(used));
  rows.insert(rows.end(), record.begin(), record.end());
  // The next link is the first field of a row header. The old last row must be linked before
  // last_row moves on.
  if (t.last_row != 0) put_le32(&rows[size_t(t.last_row - 1)], uint32_t(position));
  if (t.first_row == 0) t.first_row = position;
  t.last_row = position;
  ++t.row_count;
  catalog.set_header_long(dbfile::kHdrRowFileLength, used + int32_t(record.size()));
  return position;
}

// A length of 40 becomes -40, while links and data stay, so chain still passes through the row. A
// row already deleted, or one of length 0, is left alone, which keeps row_count from dropping
// twice.
void Store::delete_row(int table, int32_t position) {
  RowHeader h = header_at(position);
  if (h.length <= 0) return;
  put_le16(&rows[size_t(position - 1) + 8], uint16_t(-h.length));
  --catalog.tables[size_t(table)].row_count;
}

// A row is listed only if its header and data lie within both the header's length and the vector,
// so header_at and data_at can take the positions returned. The sums are 64-bit because a damaged
// position near the 32-bit limit would overflow.
std::vector<int32_t> Store::chain(int table) const {
  std::vector<int32_t> out;
  const TableDescriptor& t = catalog.tables[size_t(table)];
  int32_t used = std::min<int64_t>(row_file_length(), int64_t(rows.size()));
  for (int32_t at = t.first_row; at != 0;) {
    if (at < 1 || at > t.last_row || int64_t(at) + dbfile::kRowHeaderSize - 1 > used) break;
    RowHeader h = header_at(at);
    if (std::abs(int(h.length)) > dbfile::kMaxRowLength ||
        int64_t(at) + dbfile::kRowHeaderSize + std::abs(int(h.length)) - 1 > used)
      break;
    // The row is kept before its link is judged, so a bad link loses only the rows after it. Links
    // must go forward, which rules out loops.
    out.push_back(at);
    if (h.next != 0 && h.next <= at) break;
    at = h.next;
  }
  return out;
}

}  // namespace marlin::kdf
