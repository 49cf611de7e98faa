#pragma once
// The columns of a row listing: their headings, types, widths and places on
// the line, the functions they carry, and the heading lines.
//
// Place rule: position 0 of a line stays blank, the first column starts at
// 1 and each next one at the previous start + width + 1. Columns are listed
// up to the first that does not end inside the line width; that one is kept
// too, cut to end at the line width, when more than 7 characters remain and
// it is not a NOTE; the rest are dropped.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "engine/catalog.h"
#include "values/settings.h"
#include "values/type_code.h"

namespace marlin {

// Functions of a column.
inline constexpr int kFunctionNone = 0;
inline constexpr int kFunctionCount = 1;
inline constexpr int kFunctionMinimum = 2;
inline constexpr int kFunctionMaximum = 3;
inline constexpr int kFunctionAverage = 4;
inline constexpr int kFunctionSum = 5;
inline constexpr int kFunctionTotal = -5;  // the total marker

inline constexpr int kHeadingLength = 19;  // a 20-byte field with its terminator
inline constexpr int kMaxRequestedWidth = 79;
inline constexpr int kCountDefaultWidth = 10;
// An expression's type is known only at its first value, after the places
// of the columns are fixed: without a requested width it takes the width
// of the types without one of their own.
inline constexpr int kExpressionDefaultWidth = 15;
inline constexpr int kMinimumCutWidth = 8;  // a cut column keeps more than 7 characters
inline constexpr std::string_view kExpressionHeading = "COMPUTED";

struct ListColumn {
  std::string heading;
  int16_t column = -1;   // directory index; -1 for an expression
  TypeCode type = kNoType;  // an expression's is set by its first value
  int start = 0;
  int width = 0;
  int function = kFunctionNone;
  // A table column: its slot.
  uint16_t offset = 0;
  uint16_t size = 0;
  // An expression: its code.
  FarPtr code;

  bool is_expression() const { return column < 0; }
};

// The default width of a type; TEXT takes its declared length between 8 and
// 40; DATE and TIME the longest text their formats produce, at least 8.
int default_column_width(TypeCode type, int declared_length, const Settings& settings);

// Every column of a table as a listing of ALL its columns shows it: the
// column's name as heading, the default width of its type.
std::vector<ListColumn> all_table_columns(const Catalog& catalog, const TableInfo& table, const Settings& settings);

// What a table column shows of a row's data part: a NOTE's characters, a
// TEXT's without its trailing blanks, else the slot. A slot or note beyond
// the data reads as a null.
std::span<const uint8_t> column_slot(const ListColumn& column, std::span<const uint8_t> data);

// The width of a spec: the requested width (at most 79), or the default;
// COUNT without a request gets 10.
int column_width(int requested, int function, int default_width);

// Whether the function is allowed on a column of the type.
bool function_allowed(int function, TypeCode type);

// The heading of a named column with a function: "COUNT ", "MINIMUM ",
// "MAXIMUM ", "AVERAGE " or "SUM " and the name; cut to 19 characters.
std::string function_heading(int function, const std::string& name);

// Places the columns (starts) and fits them to the line width: drops and
// cuts as the place rule says. Returns the new line width (the end of the
// last listed column, plus one while that is inside the old width).
int fit_columns(std::vector<ListColumn>& columns, int line_width);

// The two heading lines: the headings at their starts cut to their widths,
// and "-" under every column. Trailing blanks removed.
std::string heading_line(const std::vector<ListColumn>& columns, int line_width);
std::string dash_line(const std::vector<ListColumn>& columns, int line_width);

}  // namespace marlin
