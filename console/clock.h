#pragma once
// The date and time as the console reads them from the clock: the date with
// a 16-bit year, the time to the second (hundredths are dropped). Start-up
// reads the date once; its year is the default year of typed dates.
#include <cstdint>

#include "platform/clock.h"

namespace marlin {

struct ConsoleDate {
  uint16_t year = 1980;
  uint8_t month = 1;
  uint8_t day = 1;
};

struct ConsoleTime {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
};

inline ConsoleDate con_get_date(const platform::Clock& clock) {
  platform::DosDate d = clock.date();
  return ConsoleDate{d.year, d.month, d.day};
}

inline ConsoleTime con_get_time(const platform::Clock& clock) {
  platform::DosTime t = clock.time();
  return ConsoleTime{t.hour, t.minute, t.second};
}

}  // namespace marlin
