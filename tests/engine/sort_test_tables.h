#pragma once
// A catalog and row file built in memory for the tests of the sort and of
// the permission checks: tables with columns laid out one after the other,
// rows appended to a row file as bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/little_endian.h"
#include "engine/catalog.h"
#include "engine/engine_reporter.h"
#include "engine/row_reader.h"

namespace marlin::testing_tables {

struct Column {
  std::string name;
  int16_t type;
  int16_t length = 4;
};

class Tables {
 public:
  // Returns the table number.
  int16_t add_table(std::string_view name, const std::vector<Column>& columns) {
    TableDescriptor t;
    t.name = make_name8(name);
    t.read_password = none_;
    t.modify_password = none_;
    t.column_count = int16_t(columns.size());
    t.first_column = int16_t(catalog.columns.size() + 1);
    int16_t position = 1;
    for (const Column& c : columns) {
      ColumnDescriptor d;
      d.name = make_name8(c.name);
      d.position = position;
      d.type = c.type;
      d.length = c.length;
      catalog.columns.push_back(d);
      position = int16_t(position + slot_size(c.type, c.length) / 2);
    }
    t.row_words = uint16_t(position - 1);
    catalog.tables.push_back(t);
    return int16_t(catalog.tables.size() - 1);
  }

  // Appends a live row (its data part) and links it after the table's last.
  int32_t add_row(int16_t table, const std::vector<uint8_t>& data) {
    TableDescriptor& t = catalog.tables[size_t(table)];
    const int32_t at = int32_t(file.bytes().size()) + 1;
    std::vector<uint8_t> record(dbfile::kRowHeaderSize + data.size());
    RowHeader h;
    h.previous = t.last_row;
    h.length = int16_t(data.size());
    encode_row_header(h, record.data());
    std::memcpy(record.data() + dbfile::kRowHeaderSize, data.data(), data.size());
    if (t.last_row != 0) put_le32(file.bytes().data() + (t.last_row - 1), uint32_t(at));
    if (t.first_row == 0) t.first_row = at;
    t.last_row = at;
    ++t.row_count;
    file.bytes().insert(file.bytes().end(), record.begin(), record.end());
    return at;
  }

  void set_none(const Name8& scrambled_none) {
    none_ = scrambled_none;
    for (auto& t : catalog.tables) t.read_password = t.modify_password = none_;
  }

  Catalog catalog;
  MemoryFileBytes file{{}};

 private:
  Name8 none_{};
};

// Little builders for a row's data part.
inline void put_text(std::vector<uint8_t>& row, size_t at, std::string_view text, size_t width) {
  if (row.size() < at + width) row.resize(at + width, 0);
  for (size_t i = 0; i < width; ++i) row[at + i] = i < text.size() ? uint8_t(text[i]) : uint8_t(' ');
}
inline void put_long(std::vector<uint8_t>& row, size_t at, int32_t v) {
  if (row.size() < at + 4) row.resize(at + 4, 0);
  put_le32(row.data() + at, uint32_t(v));
}

class RecordingReporter final : public EngineReporter {
 public:
  void set_pending_error(int16_t code) override { errors.push_back(code); }
  void set_message_parameter(std::string_view text, int k) override {
    if (k == 0) parameters.clear();
    parameters.emplace_back(text);
  }
  void warn_no_rows_satisfy() override { set_pending_error(2059); }
  void notice_end_of_data() override { set_pending_error(406); }
  void notice_database_exists() override {}
  void warn_read_only() override {}
  void show_text(std::string_view text) override { shown.emplace_back(text); }

  std::vector<int16_t> errors;
  std::vector<std::string> parameters;
  std::vector<std::string> shown;
};

}  // namespace marlin::testing_tables
