#pragma once
// A database held wholly in memory by kdf: the catalog (header image with the
// stored settings, both directories), the row file and the index file.
// Changes are made here and written back whole; every change keeps the
// invariants the engine checks (see engine/database_format.h).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/catalog.h"

namespace marlin::kdf {

// The three file names of a database: base + "1.kdf", "2.kdf", "3.kdf".
std::string catalog_path(const std::string& base);
std::string rows_path(const std::string& base);
std::string index_path(const std::string& base);

struct Store {
  Catalog catalog;
  std::vector<uint8_t> rows;
  std::vector<uint8_t> index;

  // A database with no tables and default stored settings.
  static Store empty();
  // Reads the three files (a missing row or index file reads as empty).
  // Nothing, with the reason, when a file cannot be read or the catalog
  // cannot be parsed.
  static std::optional<Store> read(const std::string& base, std::string* problem);
  // Raw catalog bytes, for the checker (which must see what the parser refuses).
  static std::optional<std::vector<uint8_t>> read_catalog_bytes(const std::string& base, std::string* problem);
  // Writes the three files; false with the reason on failure.
  bool write(const std::string& base, std::string* problem) const;

  // The catalog file as bytes: header (counts, sizes, positions set), the
  // image's settings area, the directories.
  std::vector<uint8_t> catalog_bytes() const;

  // Appends a table with its columns (already laid out). Returns its number.
  int add_table(const TableDescriptor& table, const std::vector<ColumnDescriptor>& columns);
  // Appends a live row (its data part) at the end of the row file and links
  // it after the table's last row.
  int32_t append_row(int table, std::span<const uint8_t> data);
  // Marks the row at `position` deleted (its length negated).
  void delete_row(int table, int32_t position);

  int32_t row_file_length() const { return catalog.header_long(dbfile::kHdrRowFileLength); }
  // Positions of the table's rows in chain order (live and deleted), walked
  // with the same forward-only rule as the engine; stops at damage.
  std::vector<int32_t> chain(int table) const;
  RowHeader header_at(int32_t position) const;
  std::span<const uint8_t> data_at(int32_t position) const;
};

}  // namespace marlin::kdf
