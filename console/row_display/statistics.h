#pragma once
// The statistics command (STATS): COUNT, MINIMUM, MAXIMUM, AVERAGE,
// SUM, standard deviation and variance of one column or expression over the
// rows of a table that satisfy a condition, and ROWS, the table's stored
// row count. One statistic can be stored in a variable; otherwise the
// results are written as labelled lines on the current output targets.
//
// Inline operands: a flag byte B and the condition block L. B & 15 is the
// statistic (0: every statistic the type allows), 0x20 the column is given
// by name (else by an expression), 0x40 ROWS without a column, 0x80 store
// the result. Stack entries, deepest first: [the variable name], [the
// column name or the expression's code], the table name.
//
// The rows come through the selection the row listing reads, so a table,
// a cursor reference and a view (its combined rows) are read the same way.
// A view has no stored row count: its ROWS is written " N/A " and stored as
// the null INTEGER. While one statistic
// is computed the error and notice messages and the bell are off; they are
// back on every way out, before anything is reported or written.
#include <cstdint>
#include <vector>

#include "base/address_space.h"
#include "console/row_display/display_rows.h"

namespace marlin {

class VariableStore;

inline constexpr int kStatisticAll = 0;
inline constexpr int kStatisticCount = 1;
inline constexpr int kStatisticMinimum = 2;
inline constexpr int kStatisticMaximum = 3;
inline constexpr int kStatisticAverage = 4;
inline constexpr int kStatisticSum = 5;
inline constexpr int kStatisticStandardDeviation = 6;
inline constexpr int kStatisticVariance = 7;
inline constexpr int kStatisticRows = 8;

inline constexpr uint8_t kStatisticsByName = 0x20;
inline constexpr uint8_t kStatisticsRowsOnly = 0x40;
inline constexpr uint8_t kStatisticsStore = 0x80;

inline constexpr int16_t kErrorNoteStatistic = 84;
inline constexpr int16_t kErrorTextExpression = 61;

struct StatisticsServices {
  RowDisplayServices rows;  // the parts the row listing reads rows with
  RunSwitches& switches;
  VariableStore& variables;
};

struct StatisticsRequest {
  uint8_t flags = 0;
  uint16_t condition_header = 0;
  FarPtr condition_data;
  std::vector<uint32_t> entries;  // the statement's stack entries, deepest first
};

// Whether statistic `code` (1..8) may be asked for a value of the type.
bool statistic_allowed(int code, TypeCode type);
// The statistics written for a type, in their order.
std::vector<int> statistics_of_type(TypeCode type);

class Statistics {
 public:
  explicit Statistics(const StatisticsServices& services) : s_(services) {}

  static uint32_t entry_count(uint8_t flags);
  void compute_statistics(const StatisticsRequest& request);

 private:
  StatisticsServices s_;
};

// Opcode 248 (guarded: not while another command runs).
void install_statistics_opcodes(OpcodeTable& table, Statistics& statistics);

}  // namespace marlin
