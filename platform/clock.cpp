/*
 * Reads the host's clocks afresh on each call and keeps no state: one realtime reading is split
 * into local DOS fields, while the millisecond count comes from the monotonic clock, which setting
 * the date does not move.
 */
#include "platform/clock.h"

#include <sys/time.h>
#include <time.h>

namespace marlin::platform {

DosDateTime SystemClock::now() const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t secs = ts.tv_sec;
  tm local{};
  localtime_r(&secs, &local);
  DosDateTime t;
  t.date.year = uint16_t(local.tm_year + 1900);
  t.date.month = uint8_t(local.tm_mon + 1);
  t.date.day = uint8_t(local.tm_mday);
  t.date.weekday = uint8_t(local.tm_wday);
  t.time.hour = uint8_t(local.tm_hour);
  t.time.minute = uint8_t(local.tm_min);
  // A leap second shows as 59, the last second DOS knows.
  t.time.second = uint8_t(local.tm_sec > 59 ? 59 : local.tm_sec);
  // 987654321 ns gives 98; the range is 0..99.
  t.time.hundredths = uint8_t(ts.tv_nsec / 10000000);
  return t;
}

uint64_t SystemClock::monotonic_ms() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

}  // namespace marlin::platform
