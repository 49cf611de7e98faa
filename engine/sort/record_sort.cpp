#include "engine/sort/record_sort.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "engine/engine_reporter.h"
#include "engine/sort/record_order.h"

namespace marlin {

namespace {

// Both ends are inclusive, and hi < lo means empty. The indexes are signed because a part left of
// index 0 is {0, -1}.
struct Range {
  int64_t lo = 0;
  int64_t hi = 0;
};

// The quicksort moves 4-byte record numbers, not the records: the same
// comparisons of the same bytes and the same exchanges, so the same order,
// which is put into the buffer once at the end. The key's shape is a
// parameter so that each comparison is the shape's own code.
template <RecordOrder::Shape S>
class Sorter {
 public:
  Sorter(uint8_t* records, uint32_t count, const RecordOrder& order, uint32_t size)
      : base_(records), order_(order), size_(size), index_(count) {
    for (uint32_t i = 0; i < count; ++i) index_[i] = i;
  }

  const uint8_t* at(int64_t i) const { return record(index_[size_t(i)]); }
  int compare(int64_t i, int64_t j) const { return order_.compare_as<S>(at(i), at(j)); }
  void exchange(int64_t i, int64_t j) { std::swap(index_[size_t(i)], index_[size_t(j)]); }

  void order_small(int64_t lo, int64_t hi) {
    // Takes exactly 2 or 3 records. Keys 3, 2, 1 become 2, 3, 1, then 2, 1, 3, then 1, 2, 3.
    if (compare(lo, lo + 1) == kRecordSecond) exchange(lo, lo + 1);
    if (hi == lo + 2) {
      if (compare(lo + 1, lo + 2) == kRecordSecond) exchange(lo + 1, lo + 2);
      if (compare(lo, lo + 1) == kRecordSecond) exchange(lo, lo + 1);
    }
  }

  // Three-way partition around the pivot: [lo, lt) before it, [lt, gt]
  // equal to it, (gt, hi] after it. The pivot's record stays where it lies
  // while its number moves.
  void partition(int64_t lo, int64_t hi, int64_t& lt, int64_t& gt) {
    const int64_t k = hi - lo;
    const uint8_t* pivot = at(lo + k / ((k % 16) + 1));
    lt = lo;
    gt = hi;
    int64_t i = lo;
    while (i <= gt) {
      int r = order_.compare_as<S>(at(i), pivot);
      if (r == kRecordFirst)
        exchange(lt++, i++);
      else if (r == kRecordSecond)
        exchange(i, gt--);
      else
        ++i;
    }
  }

  // Place p receives record index_[p], cycle by cycle through `spare`.
  void arrange(uint8_t* spare) {
    for (uint32_t start = 0; start < index_.size(); ++start) {
      if (index_[start] == start) continue;
      std::memcpy(spare, record(start), size_);
      uint32_t place = start;
      for (;;) {
        const uint32_t from = index_[place];
        index_[place] = place;
        if (from == start) {
          std::memcpy(record(place), spare, size_);
          break;
        }
        std::memcpy(record(place), record(from), size_);
        place = from;
      }
    }
  }

 private:
  uint8_t* record(uint32_t n) const { return base_ + size_t(n) * size_; }

  uint8_t* base_;
  const RecordOrder& order_;
  const uint32_t size_;
  std::vector<uint32_t> index_;
};

template <RecordOrder::Shape S>
bool sort_shaped(uint8_t* records, uint32_t count, const RecordOrder& order, uint32_t size, uint8_t* spare,
                 const std::function<bool()>& abort_check) {
  Sorter<S> s(records, count, order, size);
  Range stack[kSortStackRanges];
  int depth = 0;
  stack[depth++] = {0, int64_t(count) - 1};
  int pops = 0;
  while (depth > 0) {
    Range r = stack[--depth];
    if (++pops == kPopsPerAbortCheck) {
      pops = 0;
      if (abort_check && abort_check()) return false;
    }
    while (r.hi - r.lo + 1 > 3) {
      int64_t lt = 0, gt = 0;
      s.partition(r.lo, r.hi, lt, gt);
      Range left{r.lo, lt - 1}, right{gt + 1, r.hi};
      const int64_t left_n = left.hi - left.lo + 1, right_n = right.hi - right.lo + 1;
      Range larger = left_n >= right_n ? left : right;
      Range smaller = left_n >= right_n ? right : left;
      if (larger.hi >= larger.lo) {
        // Smaller part first keeps the stack within log2(count) ranges, far
        // below its 50 for any buffer the sort is given.
        if (depth == kSortStackRanges) throw FatalError(dbfatal::kMemoryExhausted);
        stack[depth++] = larger;
      }
      r = smaller;
    }
    if (r.hi > r.lo) s.order_small(r.lo, r.hi);
  }
  s.arrange(spare);
  return true;
}

}  // namespace

bool sort_records(uint8_t* records, uint32_t count, const SortKeys& keys, uint8_t* spare,
                  const std::function<bool()>& abort_check) {
  if (count < 2) return true;
  const RecordOrder order(keys);
  using Shape = RecordOrder::Shape;
  switch (order.shape()) {
    case Shape::kText: return sort_shaped<Shape::kText>(records, count, order, keys.record_size, spare, abort_check);
    case Shape::kInteger:
      return sort_shaped<Shape::kInteger>(records, count, order, keys.record_size, spare, abort_check);
    case Shape::kGeneral: break;
  }
  return sort_shaped<Shape::kGeneral>(records, count, order, keys.record_size, spare, abort_check);
}

}  // namespace marlin
