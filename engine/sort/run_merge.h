#pragma once
// Merging many sorted runs at once through a tournament (a loser tree): each
// record written costs one comparison per level of the tree, and on equal
// keys the record of the later run comes first. That is the order that
// merging the runs pairwise, pass after pass, gives when each tie takes the
// second run's record: a merged run holds later runs' records before
// earlier runs' on equal keys, and each run's own records in their order.
//
// The runs are read in chunks into one host buffer of at most
// kMergeReadBudget bytes, an equal share for each run; the merged records
// collect in the caller's output buffer and are written out when it is
// full.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/sort/record_order.h"
#include "engine/sort/sort_runs.h"

namespace marlin {

inline constexpr uint32_t kMergeReadBudget = 1u << 20;

// The abort prompt offered a given number of times, spread evenly over the
// records a merge writes: the first before the first record.
class AbortPacer {
 public:
  AbortPacer(std::function<bool()> check, uint64_t prompts, uint64_t records)
      : check_(std::move(check)), prompts_(prompts), records_(records) {}
  // False when the user stopped at a prompt due before record `written`.
  bool before(uint64_t written) {
    while (asked_ < prompts_ && asked_ * records_ <= written * prompts_) {
      ++asked_;
      if (check_ && check_()) return false;
    }
    return true;
  }

 private:
  std::function<bool()> check_;
  uint64_t prompts_, records_, asked_ = 0;
};

class RunMerge {
 public:
  // `runs`: the record counts of consecutive runs of `in` from `in_offset`;
  // at most kMergeReadBudget / record_size of them (and at least two).
  RunMerge(const RecordOrder& order, uint32_t record_size, SortFileSystem& files, const SortFile& in,
           uint64_t in_offset, std::span<const uint64_t> runs);

  // Writes the merged records to `out` from `out_offset` through `output`
  // (whole records of it are used); `written` counts the records for the
  // pacer. False when the user stopped; a failed read or write is `fail`.
  bool merge(const SortFile& out, uint64_t& out_offset, std::span<uint8_t> output, AbortPacer& pacer,
             uint64_t& written, const std::function<void()>& fail);

 private:
  struct Source {
    uint64_t next = 0;  // file offset of the first record not yet read
    uint64_t left = 0;  // records not yet read
    const uint8_t* at = nullptr;
    const uint8_t* end = nullptr;
    uint64_t key = 0;  // of the record at `at`: see take_key
    bool done = false;
  };
  // The tournament's key of a run's current record: wherever two keys
  // differ, the smaller one's record goes first. It is the prefix (reversed
  // for a descending key) of an order that has prefixes, 0 for another
  // order; a run that is done has the largest key, as may a record (a null
  // text ascending), so equal keys are decided by wins_tied.
  void take_key(Source& s) const {
    if (s.done) {
      s.key = UINT64_MAX;
    } else if (prefixed_) {
      const uint64_t p = order_.prefix(s.at);
      s.key = order_.descending() ? ~p : p;
    } else {
      s.key = 0;
    }
  }
  // Whether run a's current record goes before run b's, their keys (and so
  // their prefixes) equal.
  bool wins_tied(uint32_t a, uint32_t b) const {
    const Source& x = sources_[a];
    const Source& y = sources_[b];
    if (x.done) return false;
    if (y.done) return true;
    const int r = order_.compare_prefixed(x.at, x.key, y.at, y.key);
    if (r != kRecordsEqual) return r == kRecordFirst;
    return a > b;
  }
  // Whether run a's current record goes before run b's.
  bool wins(uint32_t a, uint32_t b) const {
    const uint64_t ka = sources_[a].key, kb = sources_[b].key;
    return ka < kb || (ka == kb && wins_tied(a, b));
  }
  void refill(uint32_t s, const std::function<void()>& fail);

  const RecordOrder& order_;
  const uint32_t size_;
  const bool prefixed_;
  SortFileSystem& files_;
  const SortFile& in_;
  uint32_t chunk_records_ = 0;
  std::vector<uint8_t> buffer_;
  std::vector<Source> sources_;
  std::vector<uint32_t> losers_;  // [0] the winner, [1..k-1] the losers of the inner nodes
  std::vector<uint64_t> loser_keys_;  // the keys of losers_' runs, beside them for the climb
};

}  // namespace marlin
