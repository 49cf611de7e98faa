/*
 * Names the data types and throws FatalError(1) for codes outside 1..8; kNames is indexed by type
 * code, so its order must follow the constants.
 */
#include "values/type_code.h"

#include "base/errors.h"

namespace marlin {

std::string_view type_name(unsigned t) {
  static constexpr std::string_view kNames[9] = {"",         "INTEGER ", "REAL    ", "TEXT    ", "DATE    ",
                                                 "TIME    ", "CURRENCY", "DOUBLE  ", "NOTE    "};
  return t < 9 ? kNames[t] : std::string_view{};
}

void val_check_type(unsigned t) {
  if (!is_data_type(t)) throw FatalError(1);
}

}  // namespace marlin
