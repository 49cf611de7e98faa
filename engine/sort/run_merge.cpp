/*
 * Merges sorted runs lying one after another in a file into a single run. Each run has an equal
 * slice of one buffer, which refill loads again when the slice is used up. merge plays the runs
 * against each other once to build the tree, then copies out the winner, steps its run forward and
 * replays only the path above it. The sources are used up on the way, so an object serves for one
 * merge.
 */
#include "engine/sort/run_merge.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace marlin {

RunMerge::RunMerge(const RecordOrder& order, uint32_t record_size, SortFileSystem& files, const SortFile& in,
                   uint64_t in_offset, std::span<const uint64_t> runs)
    : order_(order), size_(record_size), prefixed_(order.has_prefix()), files_(files), in_(in) {
  const size_t k = runs.size();
  // Rounded down to whole records: 4 runs of 100-byte records get 1048576 / 4 / 100 = 2621 records
  // each.
  chunk_records_ = std::max<uint32_t>(1, uint32_t(kMergeReadBudget / k / size_));
  buffer_.resize(k * size_t(chunk_records_) * size_);
  sources_.resize(k);
  uint64_t offset = in_offset;
  for (size_t s = 0; s < k; ++s) {
    sources_[s].next = offset;
    sources_[s].left = runs[s];
    offset += runs[s] * size_;
  }
}

void RunMerge::refill(uint32_t s, const std::function<void()>& fail) {
  Source& src = sources_[s];
  if (src.left == 0) {
    src.done = true;
    return;
  }
  const uint32_t n = uint32_t(std::min<uint64_t>(chunk_records_, src.left));
  std::span<uint8_t> dst(buffer_.data() + size_t(s) * chunk_records_ * size_, size_t(n) * size_);
  // `fail` must not return: the lines below take the slice as full.
  if (files_.read_at(in_, src.next, dst) != dst.size()) fail();
  src.next += dst.size();
  src.left -= n;
  src.at = dst.data();
  src.end = dst.data() + dst.size();
}

bool RunMerge::merge(const SortFile& out, uint64_t& out_offset, std::span<uint8_t> output, AbortPacer& pacer,
                     uint64_t& written, const std::function<void()>& fail) {
  const uint32_t k = uint32_t(sources_.size());
  for (uint32_t s = 0; s < k; ++s) {
    refill(s, fail);
    take_key(sources_[s]);
  }

  // The tournament: leaves k..2k-1 stand for the runs; each inner node keeps
  // the loser of its match, the winner goes up.
  losers_.assign(k, 0);
  std::vector<uint32_t> winners(2 * size_t(k));
  for (uint32_t s = 0; s < k; ++s) winners[k + s] = s;
  // Counting down decides both children before their parent. With k = 3, node 2 plays runs 1 and
  // 2, then node 1 plays that winner against run 0.
  for (uint32_t node = k - 1; node >= 1; --node) {
    const uint32_t l = winners[2 * node], r = winners[2 * node + 1];
    const bool left_wins = wins(l, r);
    winners[node] = left_wins ? l : r;
    losers_[node] = left_wins ? r : l;
  }
  losers_[0] = winners[1];
  loser_keys_.resize(k);
  for (uint32_t node = 0; node < k; ++node) loser_keys_[node] = sources_[losers_[node]].key;

  const uint32_t capacity = uint32_t(output.size() / size_);
  uint32_t filled = 0;
  auto flush = [&] {
    if (filled == 0) return;
    std::span<const uint8_t> bytes = output.first(size_t(filled) * size_);
    if (!files_.write_at(out, out_offset, bytes)) fail();
    out_offset += bytes.size();
    filled = 0;
  };
  for (;;) {
    uint32_t w = losers_[0];
    Source& src = sources_[w];
    // A done run loses to one that still has records, so a done winner means that the merge is
    // complete.
    if (src.done) break;
    if (!pacer.before(written)) return false;
    std::memcpy(output.data() + size_t(filled) * size_, src.at, size_);
    ++written;
    if (++filled == capacity) flush();
    src.at += size_;
    if (src.at == src.end) refill(w, fail);
    take_key(src);
    // The run's next record plays its way up again.
    uint64_t key = src.key;
    // Run 2 of 4 sits at leaf 6, so it meets nodes 3 and 1. A stored loser that beats the climber
    // moves on up, and the climber stays in its place.
    for (uint32_t node = (w + k) / 2; node >= 1; node /= 2) {
      const uint32_t l = losers_[node];
      const uint64_t lk = loser_keys_[node];
      if (lk < key || (lk == key && wins_tied(l, w))) {
        losers_[node] = w;
        loser_keys_[node] = key;
        w = l;
        key = lk;
      }
    }
    losers_[0] = w;
  }
  flush();
  return true;
}

}  // namespace marlin
