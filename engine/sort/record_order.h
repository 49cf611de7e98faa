#pragma once
// compare_records with the shape of the keys decided once: a single TEXT key
// or a single INTEGER, DATE or TIME key (whose null, 0x7FFFFFFF, is the
// largest signed value and so already orders after every other) compares
// its slots directly; any other list of keys goes through compare_records.
#include <cstdint>
#include <cstdlib>

#include "base/little_endian.h"
#include "engine/compare_slots.h"
#include "engine/sort/sort_keys.h"
#include "values/type_code.h"

namespace marlin {

class RecordOrder {
 public:
  explicit RecordOrder(const SortKeys& keys) : keys_(keys) {
    if (keys.keys.size() != 1) return;
    const SortKey& k = keys.keys[0];
    const int type = std::abs(int(k.type));
    at_ = k.record_offset;
    size_ = k.size;
    descending_ = k.descending;
    if (type == kText) shape_ = Shape::kText;
    if ((type == kInteger || type == kDate || type == kTime) && k.size >= 4) shape_ = Shape::kInteger;
  }

  // A single TEXT or INTEGER key gives each record a 64-bit prefix whose
  // unsigned order, reversed for a descending key, is the records' order
  // wherever two prefixes differ: the text's first eight bytes by their rank
  // (a null, and only the largest texts, at the top), or the integer's
  // order. Equal INTEGER prefixes are equal keys; equal text prefixes are
  // decided by compare().
  bool has_prefix() const { return shape_ != Shape::kGeneral; }
  uint64_t prefix(const uint8_t* record) const {
    const uint8_t* key = record + at_;
    if (shape_ == Shape::kInteger) return uint64_t(le32(key) ^ 0x80000000u);
    if (size_ >= 4 && le32(key) == 0x7FFFFFFFu) return UINT64_MAX;
    uint64_t p = 0;
    for (uint32_t i = 0; i < 8; ++i) p = p << 8 | (i < size_ ? kTextRank[key[i]] : 0u);
    return p;
  }

  // compare(a, b) for records whose prefixes (of an order that has them)
  // are pa and pb.
  int compare_prefixed(const uint8_t* a, uint64_t pa, const uint8_t* b, uint64_t pb) const {
    if (pa != pb) return (pa < pb) != descending_ ? kRecordFirst : kRecordSecond;
    if (shape_ == Shape::kInteger) return kRecordsEqual;
    return compare(a, b);
  }

  // 0 equal, kRecordFirst when a comes before b, kRecordSecond after.
  int compare(const uint8_t* a, const uint8_t* b) const {
    switch (shape_) {
      case Shape::kText: return of_slots(compare_text_slots(a + at_, b + at_, size_));
      case Shape::kInteger: {
        const int32_t x = le32s(a + at_), y = le32s(b + at_);
        return of_slots(x == y ? kSlotsEqual : (x < y ? kFirstLess : kFirstGreater));
      }
      case Shape::kGeneral: break;
    }
    return compare_records(keys_, a, b);
  }

 private:
  enum class Shape : uint8_t { kGeneral, kText, kInteger };
  int of_slots(int r) const {
    if (r == kSlotsEqual) return kRecordsEqual;
    return (r == kFirstLess) != descending_ ? kRecordFirst : kRecordSecond;
  }

  const SortKeys& keys_;
  Shape shape_ = Shape::kGeneral;
  uint32_t at_ = 0, size_ = 0;
  bool descending_ = false;
};

}  // namespace marlin
