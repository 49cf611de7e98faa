#pragma once
// The fields of DATE values as format_in_width_into lays them out, kept for
// one listing: a listing shows the same dates again and again, and a date's
// field depends only on its day number, the field's width and the date
// format (compared at every lookup).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "values/display.h"
#include "values/form_context.h"

namespace marlin {

class DateFields {
 public:
  static constexpr size_t kMaxWidth = 32;  // wider fields are not kept

  // Writes the field of the (not null) DATE payload over `field`, formatted
  // the first time it is met.
  void write(const FormContext& forms, std::span<const uint8_t> data, DatePicture& dates, std::span<char> field);

 private:
  static constexpr size_t kEntries = 4096;
  struct Entry {
    int32_t day = 0;
    uint8_t width = 0;  // 0: empty
    char text[kMaxWidth];
  };
  std::vector<Entry> entries_;
  std::string format_;
};

}  // namespace marlin
