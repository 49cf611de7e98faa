#pragma once
// Rows as text: building a row's data part from the text of each column
// (parsed in the database's settings), and reading a row back as display
// texts or as typed values for export.
//
// Data-part layout the builder keeps: every column at its slot; in tables
// with NOTE columns the note bytes follow the fixed part, each starting at
// an even offset (the slot gives its 1-based word position and its length).
// A null is the marker FF FF FF 7F followed by zeros; a null NOTE points to
// four bytes holding the marker.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "values/form_context.h"

namespace marlin::kdf {

struct TableLayout {
  TableInfo info;
  std::vector<ColumnInfo> columns;
  uint32_t fixed_size = 0;  // sum of the slots
  bool variable = false;    // has NOTE columns
};
TableLayout layout_of(const Catalog& catalog, int table);

// One column's text; nothing stands for null.
using CellText = std::optional<std::string>;

// The data part, or nothing with the reason (column name and what failed).
std::optional<std::vector<uint8_t>> encode_row(const TableLayout& layout, const std::vector<CellText>& cells,
                                               const FormContext& forms, std::string* problem);

// A column of a stored row.
struct Cell {
  bool null = false;
  std::string text;       // display form (texts as stored, trailing blanks cut)
  uint16_t type = 0;      // absolute type
  int64_t integer = 0;    // INTEGER, DATE, TIME; CURRENCY its scaled digits
  double number = 0.0;    // REAL, DOUBLE, CURRENCY (amount)
};

// Every column of the row's data part; nothing with the reason when a slot
// or a NOTE lies outside the data.
std::optional<std::vector<Cell>> decode_row(const TableLayout& layout, std::span<const uint8_t> data,
                                            const Settings& settings, std::string* problem);

// The slot of a column inside a data part, or nothing when it does not fit.
std::optional<std::span<const uint8_t>> slot_of(const ColumnInfo& column, std::span<const uint8_t> data);
// The bytes of a NOTE value, or nothing when the slot points outside the data.
std::optional<std::span<const uint8_t>> note_of(const ColumnInfo& column, std::span<const uint8_t> data);

}  // namespace marlin::kdf
