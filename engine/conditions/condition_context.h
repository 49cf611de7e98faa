#pragma once
// What a condition sees while it runs for one row: the table and the row,
// the cursor's ordinal, the clause's IN value lists, the record and replay
// mode with its record array, and the column-reference watch. The name
// references and the IN and COUNT instructions read it; the evaluator sets it
// around each run.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/address_space.h"
#include "engine/catalog.h"
#include "values/comparison.h"

namespace marlin {

enum class ReplayMode : uint8_t { kPlain, kRecord, kReplay };

// The record array of one selection. Each entry remembers the code offset of
// the instruction that wrote it, and a replaying instruction reads the entry
// of its own offset: when a parenthesised group or the row part is decided
// early, the instructions that did not run are simply not asked for, and the
// later ones still find their own entries.
class RecordArray {
 public:
  // Fixed capacity: a condition with more name references than this cannot
  // be recorded and runs in plain mode.
  static constexpr uint32_t kCapacity = 64;

  void clear() {
    size_ = 0;
    next_ = 0;
  }
  // False when full.
  bool append(uint16_t code_offset, uint32_t entry) {
    if (size_ == kCapacity) return false;
    offsets_[size_] = code_offset;
    entries_[size_++] = entry;
    return true;
  }
  void rewind() { next_ = 0; }
  // The entry written by the instruction at `code_offset`; false when none was.
  bool take(uint16_t code_offset, uint32_t& entry) {
    for (uint32_t n = 0; n < size_; ++n) {
      uint32_t k = next_ + n < size_ ? next_ + n : next_ + n - size_;
      if (offsets_[k] == code_offset) {
        entry = entries_[k];
        next_ = k + 1;
        return true;
      }
    }
    return false;
  }
  uint32_t size() const { return size_; }
  uint32_t entry(uint32_t k) const { return entries_[k]; }

 private:
  std::array<uint16_t, kCapacity> offsets_{};
  std::array<uint32_t, kCapacity> entries_{};
  uint32_t size_ = 0;
  uint32_t next_ = 0;
};

inline constexpr uint32_t kRecordedColumn = 0x80000000u;

// The IN value lists of one prepared clause: values of all lists in one
// area of at most 5120 bytes, each a length word and the bytes.
struct InValueList {
  uint16_t type = 0;   // the TypeCode of the list's values (TEXT is kept as NOTE)
  uint16_t count = 0;
  uint32_t first = 0;  // offset of the first value in the area
};
struct InValueLists {
  std::vector<uint8_t> area;  // at most cond::kInValueArea bytes
  std::vector<InValueList> lists;
};

// A column of the current row as the name references make Values of it.
struct ColumnSlot {
  FarPtr slot;
  uint16_t type = 0;    // absolute TypeCode
  uint16_t length = 0;  // TEXT and NOTE: without trailing blanks (all of it when all blank)
  // The slot holds the null marker. A TEXT slot has at least 4 bytes, so
  // this is seen also where the declared length is shorter.
  bool null = false;
  int16_t number = -1;  // directory index
};

class ConditionContext : public RowCounter {
 public:
  // --- the row ---
  const TableInfo* table = nullptr;  // nullptr: no row context
  FarPtr row;                        // the row's data part
  int16_t data_length = 0;           // bytes of the data part (notes lie inside it)
  int32_t ordinal = 0;
  const InValueLists* in_lists = nullptr;

  // --- record and replay ---
  ReplayMode mode = ReplayMode::kPlain;
  RecordArray* record = nullptr;  // set while mode is not plain
  bool record_overflow = false;   // set when an append found the array full

  // --- the column-reference watch of the index analysis ---
  bool watch = false;
  bool seen = false;

  int32_t row_counter() const override { return ordinal; }
};

}  // namespace marlin
