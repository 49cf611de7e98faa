#pragma once
// Sorting more records than the buffer holds: sorted runs appended to a
// first temporary file, then merged in one pass into the second (see
// run_merge.h; records too large for the merge's read budget take more
// passes between the two files).
//
// The buffer of M bytes takes M div R records per run; while merging it
// collects the output. On equal keys the later run's record is written
// first, as merging the runs pairwise with ties to the second run gives.
// The abort prompt is offered as often as that pairwise merge offered it
// (once before each pair of each pass), spread over the records written.
//
// Every way out (a failed write, a failed read, an abort at a prompt, any
// exception) closes and deletes the files this sort made, except the result
// file that release_result hands on.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/sort/sort_keys.h"

namespace marlin {

struct SortFile {
  std::string name;
  int handle = -1;
  bool open() const { return handle >= 0; }
};

// The temporary files of a sort; Database provides the real ones, tests can
// make creation or writing fail.
class SortFileSystem {
 public:
  virtual ~SortFileSystem() = default;
  // A new empty temporary file; false when it cannot be made.
  virtual bool create(SortFile& file) = 0;
  // All of the bytes at the offset, or false.
  virtual bool write_at(const SortFile& file, uint64_t offset, std::span<const uint8_t> bytes) = 0;
  // The bytes read at the offset (fewer at the end of the file).
  virtual uint32_t read_at(const SortFile& file, uint64_t offset, std::span<uint8_t> bytes) = 0;
  virtual void close_and_remove(SortFile& file) = 0;
};

class SortRuns {
 public:
  // `buffer` is the sort buffer (M bytes); `spare` one record. Refuses a
  // buffer below 2R + 100 or one whose thirds cannot hold a record (M < 3R):
  // pending ErrorCode 2047 and fatal error 58 — see check_buffer.
  SortRuns(const SortKeys& keys, std::span<uint8_t> buffer, std::span<uint8_t> spare, SortFileSystem& files,
           std::function<bool()> abort_check);
  ~SortRuns();
  SortRuns(const SortRuns&) = delete;
  SortRuns& operator=(const SortRuns&) = delete;

  // True when a buffer of `buffer_bytes` can sort records of `record_size`.
  static bool buffer_fits(uint32_t buffer_bytes, uint32_t record_size);

  // Space for the next record (spilling a full buffer as a run first), or
  // nullptr when the user aborted during the spill's sort.
  uint8_t* next_record();
  // Sorts what is left and merges. False when the user aborted.
  bool finish();

  uint64_t count() const { return count_; }
  uint32_t record_size() const { return size_; }
  size_t runs_written() const { return written_; }
  // After finish: whether the result is the buffer (no run written), its
  // bytes, or else the file holding every record in order.
  bool in_memory() const { return !result_.open(); }
  std::span<const uint8_t> memory_result() const { return buffer_.first(size_t(filled_) * size_); }
  // The result file passes to the caller, who closes and deletes it.
  SortFile release_result();

 private:
  void spill();
  bool merge();
  [[noreturn]] void fail_io();

  const SortKeys& keys_;
  std::span<uint8_t> buffer_;
  std::span<uint8_t> spare_;
  SortFileSystem& files_;
  std::function<bool()> abort_check_;
  uint32_t size_;
  uint32_t capacity_;  // records per run: M div R
  uint32_t filled_ = 0;
  uint64_t count_ = 0;
  size_t written_ = 0;
  std::vector<uint64_t> runs_;  // record counts of the runs in the current file
  SortFile first_, second_;
  SortFile result_;
};

}  // namespace marlin
