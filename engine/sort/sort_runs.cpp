#include "engine/sort/sort_runs.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/errors.h"
#include "engine/engine_reporter.h"
#include "engine/sort/record_sort.h"
#include "engine/sort/run_merge.h"

namespace marlin {

namespace {
constexpr uint32_t kBufferSlack = 100;
}

// With R = 40 the first bound decides (180 against 120 bytes), with R = 200 the second (600
// against 500). The sums are made in 64 bits so that a large R cannot wrap.
bool SortRuns::buffer_fits(uint32_t buffer_bytes, uint32_t record_size) {
  // On top of the 2R + 100 the collection needs, three records: the limit
  // of the merge that split the buffer in thirds, kept so that the same
  // buffers are refused.
  return record_size > 0 && uint64_t(buffer_bytes) >= 2ull * record_size + kBufferSlack &&
         uint64_t(buffer_bytes) >= 3ull * record_size;
}

SortRuns::SortRuns(const SortKeys& keys, std::span<uint8_t> buffer, std::span<uint8_t> spare, SortFileSystem& files,
                   std::function<bool()> abort_check)
    : keys_(keys),
      buffer_(buffer),
      spare_(spare),
      files_(files),
      abort_check_(std::move(abort_check)),
      size_(keys.record_size),
      capacity_(size_ ? uint32_t(buffer.size() / size_) : 0) {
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

namespace {

// How often merging pairwise pass after pass, one prompt before each pair,
// offered the abort prompt: the merge offers it as often.
uint64_t pairwise_prompts(size_t runs) {
  uint64_t prompts = 0;
  while (runs > 1) {
    prompts += (runs + 1) / 2;
    runs = (runs + 1) / 2;
  }
  return prompts;
}

}  // namespace

bool SortRuns::merge() {
  const RecordOrder order(keys_);
  // Records too large for every run to have one in the read budget are
  // merged in groups, pass after pass (the later group first on ties, as
  // within a group).
  const size_t fan_in = std::max<size_t>(2, kMergeReadBudget / size_);
  size_t passes = 0;
  for (size_t n = runs_.size(); n > 1; n = (n + fan_in - 1) / fan_in) ++passes;
  AbortPacer pacer(abort_check_, pairwise_prompts(runs_.size()), count_ * passes);
  uint64_t written = 0;
  const auto fail = [this] { fail_io(); };
  SortFile* in = &first_;
  SortFile* out = &second_;
  while (runs_.size() > 1) {
    std::vector<uint64_t> merged;
    uint64_t in_offset = 0, out_offset = 0;
    for (size_t r = 0; r < runs_.size(); r += fan_in) {
      const std::span<const uint64_t> group = std::span<const uint64_t>(runs_).subspan(r, std::min(fan_in, runs_.size() - r));
      RunMerge m(order, size_, files_, *in, in_offset, group);
      if (!m.merge(*out, out_offset, buffer_, pacer, written, fail)) return false;
      uint64_t records = 0;
      for (uint64_t n : group) records += n;
      merged.push_back(records);
      in_offset += records * size_;
    }
    runs_ = std::move(merged);
    std::swap(in, out);
  }
  // `in` holds the single run now; the other file goes.
  result_ = std::exchange(*in, SortFile{});
  files_.close_and_remove(*out);
  return true;
}

}  // namespace marlin
