/*
 * Collects records in a caller's buffer, sorts them there, and falls back on two temporary files
 * once the buffer overflows. The caller fills each slot that next_record gives out, then calls
 * finish, and only then takes the result from memory or from the file. The run lengths in runs_
 * are the only record of where runs lie in the current file, since runs follow each other without
 * gaps or headers. Failed file operations end in an exception, while an abort comes back as
 * nullptr or false and leaves the files to the destructor.
 */
#include "engine/sort/sort_runs.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/errors.h"
#include "engine/engine_reporter.h"
#include "engine/sort/record_sort.h"

namespace marlin {

namespace {
constexpr uint32_t kBufferSlack = 100;
}

// With R = 40 the first bound decides (180 against 120 bytes), with R = 200 the second (600
// against 500). The sums are made in 64 bits so that a large R cannot wrap.
bool SortRuns::buffer_fits(uint32_t buffer_bytes, uint32_t record_size) {
  // The merge's thirds must each hold a record, on top of the 2R + 100 the
  // collection needs; a buffer that fails either would merge nothing.
  return record_size > 0 && uint64_t(buffer_bytes) >= 2ull * record_size + kBufferSlack &&
         uint64_t(buffer_bytes) >= 3ull * record_size;
}

SortRuns::SortRuns(const SortKeys& keys, std::span<uint8_t> buffer, std::span<uint8_t> spare, SortFileSystem& files,
                   std::function<int()> abort_check)
    : keys_(keys),
      buffer_(buffer),
      spare_(spare),
      files_(files),
      abort_check_(std::move(abort_check)),
      size_(keys.record_size),
      capacity_(size_ ? uint32_t(buffer.size() / size_) : 0) {
  // Both `keys` and the memory behind the spans are only referred to, so they must outlive this
  // object.
  if (!buffer_fits(uint32_t(buffer.size()), size_) || spare.size() < size_)
    throw FatalError(dbfatal::kMemoryExhausted);
}

// Also runs after fail_io has thrown from a method, so close_and_remove must leave a file not
// open. A file that was moved out has handle -1 and is passed over.
SortRuns::~SortRuns() {
  if (first_.open()) files_.close_and_remove(first_);
  if (second_.open()) files_.close_and_remove(second_);
  if (result_.open()) files_.close_and_remove(result_);
}

// Never returns, so callers go on without a check of their own.
void SortRuns::fail_io() {
  if (first_.open()) files_.close_and_remove(first_);
  if (second_.open()) files_.close_and_remove(second_);
  throw FatalError(dbfatal::kWriteFailed);
}

uint8_t* SortRuns::next_record() {
  // Spills only when one more record is wanted, so exactly capacity_ records still stay in memory.
  // The slot returned counts as filled at once and must be written before the next call or finish,
  // which may sort it.
  if (filled_ == capacity_) {
    if (!sort_records(buffer_.data(), filled_, keys_, spare_.data(), abort_check_)) return nullptr;
    spill();
  }
  ++count_;
  return buffer_.data() + size_t(filled_++) * size_;
}

// Appends the (sorted) buffer to the first file as a run.
void SortRuns::spill() {
  if (!first_.open()) {
    if (!files_.create(first_) || !files_.create(second_)) fail_io();
  }
  uint64_t offset = 0;
  // The new run starts behind all earlier ones: after two runs of 100 records with R = 20 it goes
  // to offset 4000.
  for (uint64_t n : runs_) offset += n * size_;
  if (!files_.write_at(first_, offset, buffer_.first(size_t(filled_) * size_))) fail_io();
  runs_.push_back(filled_);
  ++written_;
  filled_ = 0;
}

bool SortRuns::finish() {
  if (!sort_records(buffer_.data(), filled_, keys_, spare_.data(), abort_check_)) return false;
  if (runs_.empty()) return true;
  // Some run is already on file here, so the rest of the buffer must join it as a run; the merge
  // then overwrites the buffer.
  if (filled_ > 0) spill();
  return merge();
}

// Ask in_memory before this call, since it tests result_, which is no longer open afterwards.
SortFile SortRuns::release_result() { return std::exchange(result_, SortFile{}); }

uint32_t SortRuns::fill_run(int third, const SortFile& in, uint64_t& next, uint64_t& left, uint32_t chunk) {
  uint32_t n = uint32_t(std::min<uint64_t>(chunk, left));
  const size_t third_bytes = buffer_.size() / 3;
  std::span<uint8_t> dst = buffer_.subspan(size_t(third) * third_bytes, size_t(n) * size_);
  // `n` never exceeds what the run has left, so a short read means missing data and not a normal
  // end of file.
  if (files_.read_at(in, next, dst) != dst.size()) fail_io();
  next += dst.size();
  left -= n;
  return n;
}

void SortRuns::flush_output(const SortFile& out, uint64_t& out_offset, uint32_t& out_filled) {
  if (out_filled == 0) return;
  const size_t third_bytes = buffer_.size() / 3;
  std::span<const uint8_t> bytes = buffer_.subspan(2 * third_bytes, size_t(out_filled) * size_);
  if (!files_.write_at(out, out_offset, bytes)) fail_io();
  out_offset += bytes.size();
  out_filled = 0;
}

bool SortRuns::merge() {
  const size_t third_bytes = buffer_.size() / 3;
  // At least 1, because the constructor demands M >= 3R. With M = 1000 and R = 30 a third is 333
  // bytes and holds 11 records; the bytes left over stay unused.
  const uint32_t chunk = uint32_t(third_bytes / size_);
  uint8_t* third_base[3] = {buffer_.data(), buffer_.data() + third_bytes, buffer_.data() + 2 * third_bytes};
  SortFile* in = &first_;
  SortFile* out = &second_;

  // Five runs become 3, then 2, then 1. Each pass writes as many bytes as the one before, so
  // starting again at offset 0 replaces the old contents completely.
  while (runs_.size() > 1) {
    std::vector<uint64_t> merged;
    uint64_t in_offset = 0, out_offset = 0;
    for (size_t r = 0; r < runs_.size(); r += 2) {
      if (abort_check_ && abort_check_() == -1) return false;
      if (r + 1 == runs_.size()) {
        // An odd last run goes through unchanged.
        uint64_t next = in_offset, left = runs_[r];
        while (left > 0) {
          uint32_t n = fill_run(0, *in, next, left, chunk);
          // flush_output writes from the last third only, so the chunk has to be moved there
          // first.
          std::memcpy(third_base[2], third_base[0], size_t(n) * size_);
          uint32_t filled = n;
          flush_output(*out, out_offset, filled);
        }
        merged.push_back(runs_[r]);
        in_offset += runs_[r] * size_;
        break;
      }
      uint64_t next[2] = {in_offset, in_offset + runs_[r] * size_};
      uint64_t left[2] = {runs_[r], runs_[r + 1]};
      uint32_t have[2] = {0, 0}, pos[2] = {0, 0};
      uint32_t out_filled = 0;
      // Refills third i once it is used up, and gives false only when the run itself is exhausted.
      // A refill overwrites the third, so record pointers are taken after this call.
      auto ready = [&](int i) {
        if (pos[i] == have[i] && left[i] > 0) {
          have[i] = fill_run(i, *in, next[i], left[i], chunk);
          pos[i] = 0;
        }
        return pos[i] < have[i];
      };
      auto emit = [&](int i) {
        std::memcpy(third_base[2] + size_t(out_filled) * size_, third_base[i] + size_t(pos[i]) * size_, size_);
        ++pos[i];
        if (++out_filled == chunk) flush_output(*out, out_offset, out_filled);
      };
      while (ready(0) && ready(1)) {
        const uint8_t* a = third_base[0] + size_t(pos[0]) * size_;
        const uint8_t* b = third_base[1] + size_t(pos[1]) * size_;
        emit(CompareRecords(keys_, a, b) == kRecordFirst ? 0 : 1);
      }
      // At most one run still has records here, and they are already in order.
      for (int i = 0; i < 2; ++i)
        while (ready(i)) emit(i);
      flush_output(*out, out_offset, out_filled);
      merged.push_back(runs_[r] + runs_[r + 1]);
      in_offset += (runs_[r] + runs_[r + 1]) * size_;
    }
    runs_ = std::move(merged);
    // Swaps only the pointers, so after an odd number of passes the result lies in second_.
    std::swap(in, out);
  }
  // `in` holds the single run now; the other file goes.
  result_ = std::exchange(*in, SortFile{});
  files_.close_and_remove(*out);
  return true;
}

}  // namespace marlin
