#pragma once
// The catalog of the open database: the header image and the two directories
// as read from the catalog file, the working copies (TableInfo, ColumnInfo)
// that scans and commands use, name comparison and lookups.
//
// A catalog is only ever installed whole and checked (see check()): every
// table's column range lies inside the column directory, every column has a
// type 1..8 and a slot inside a row's data part. Code that holds a TableInfo
// or ColumnInfo may therefore use its fields without further range checks
// against the directory; row contents are still checked against each record.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/database_format.h"

namespace marlin {

// Working copy of a table descriptor.
struct TableInfo {
  Name8 name{};
  Name8 read_password{};
  Name8 modify_password{};
  uint16_t row_size = 0;  // 2 x the row-size word; 4096 or more: variable-length rows
  int16_t column_count = 0;
  int32_t row_count = 0;
  int32_t first_row = 0;
  int32_t last_row = 0;
  int16_t first_column = 0;  // 1-based directory index, as stored
  int16_t table_number = -1;

  bool variable_rows() const { return row_size >= 4096; }
  bool is_view() const { return row_count == -1; }
  std::string name_text() const { return name8_text(name); }
};

// Working copy of a column descriptor.
struct ColumnInfo {
  Name8 name{};
  uint16_t offset = 0;  // byte offset of the slot in the row's data part
  int16_t type = 0;     // as stored (take abs_type() to decide by type)
  int16_t length = 0;   // declared length
  int32_t index_anchor = 0;
  uint16_t size = 0;    // slot size
  int16_t column_number = -1;  // 0-based index into the column directory

  uint16_t abs_type() const { return uint16_t(type < 0 ? -type : type); }
  std::string name_text() const { return name8_text(name); }
};

// Slot sizes by type: TEXT its declared length raised to even and at least 4,
// CURRENCY and DOUBLE 8, every other type 4.
uint16_t slot_size(int16_t type, int16_t declared_length);

// Names compare on at most 8 characters with a..z folded; a name that ends
// (zero byte or end of the span) equals the other when the other's rest, up
// to the eighth character, is blanks only.
bool names_equal(std::span<const uint8_t> stored, std::span<const uint8_t> given);
bool names_equal(const Name8& stored, std::string_view given);

enum class TableKind : int { kNone = -1, kSystemCompcols = 0, kTable = 1, kView = 2 };

struct TableLookup {
  TableKind kind = TableKind::kNone;
  int16_t table = -1;
};

struct ColumnLookup {
  bool found = false;
  int16_t column = -1;  // 0-based directory index
};

// The system tables (the table pick list leaves them out).
inline constexpr std::array<std::string_view, 6> kSystemTableNames = {"COMPCOLS", "FORMS",  "REPORTS",
                                                                      "RULES",    "VIEWS", "VIEWWHER"};
bool is_system_table_name(const Name8& name);

class Catalog {
 public:
  // The in-memory image of catalog bytes 0..1216 (header, lock bookkeeping,
  // stored settings).
  std::array<uint8_t, dbfile::kImageSize> image{};
  std::vector<TableDescriptor> tables;
  std::vector<ColumnDescriptor> columns;

  int table_count() const { return int(tables.size()); }
  int column_count() const { return int(columns.size()); }

  // The header check made at open and at each refresh: the table directory
  // at 1218, the counts in range. Returns the counts, or nothing.
  struct Counts {
    int tables = 0;
    int columns = 0;
  };
  static std::optional<Counts> check_header(std::span<const uint8_t> header56);
  // Every directory invariant that readers rely on (see the file comment);
  // an empty text when they all hold, else what is wrong.
  static std::string check(const std::vector<TableDescriptor>& tables, const std::vector<ColumnDescriptor>& columns);

  TableLookup find_table(std::span<const uint8_t> name) const;
  TableLookup find_table(std::string_view name) const;
  // A name of the number sign followed by a decimal n selects the table's
  // n-th column when no column has that name.
  ColumnLookup find_column(std::span<const uint8_t> name, int16_t table) const;
  ColumnLookup find_column(std::string_view name, int16_t table) const;

  // Valid numbers only (0..count-1): the caller has looked them up.
  TableInfo get_table_info(int16_t table) const;
  ColumnInfo get_column_info(int16_t column) const;
  // 0-based directory index of the table's k-th column (k from 0).
  int16_t table_column(int16_t table, int k) const;
  // Sum of the slot sizes of the table's columns (a NOTE counts its 4-byte slot).
  uint32_t fixed_row_size(int16_t table) const;

  // Header longs as held in the image.
  int32_t header_long(uint32_t offset) const;
  void set_header_long(uint32_t offset, int32_t v);
};

// A whole catalog file parsed and checked, as kdf and the fuzz target read
// it. Nothing when the header, the directories or their invariants fail;
// `problem` then says why.
std::optional<Catalog> parse_catalog_file(std::span<const uint8_t> file, std::string* problem = nullptr);

}  // namespace marlin
