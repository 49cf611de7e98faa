#pragma once
// Waiting in a test for a state that another thread or process must reach
// (a file, a screen's text, a thread asleep in a wait): the test looks for
// the state itself rather than sleeping, and the limit is long enough for a
// loaded machine or a sanitizer build, so that only a fault runs out of it.
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace marlin::test_support {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kStateWaitLimit = 30s;

// Whether `done` holds within `limit`; looks every 20 ms.
template <typename F>
bool wait_until(F done, std::chrono::milliseconds limit = kStateWaitLimit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Whether thread `tid` of this process sleeps (waits in the kernel: a
// sleep, a poll, a lock); false for 0, which no thread has, and for a
// thread that has ended.
inline bool thread_sleeps(pid_t tid) {
  if (tid == 0) return false;
  std::string stat;
  try {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    stat.assign(std::istreambuf_iterator<char>(in), {});
  } catch (const std::ios_base::failure&) {
    return false;  // ended while it was read (ESRCH)
  }
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

}  // namespace marlin::test_support
