#pragma once
// The host form of a prepared clause's condition code: the row part and the
// COUNT part decoded once into tests that read the row's slots directly, so
// that a row is decided without the interpreter. Only code made of the
// instructions decoded here gets a host form (a part with anything else runs
// through the interpreter as before), and a row the host form cannot decide
// exactly as the interpreter would (a null column value, a row too short for
// a column) is handed back: the caller then runs the part through the
// interpreter, before anything has been changed. See condition_program.cpp
// for what each decoded instruction does to the interpreter's state and how
// the host form matches it.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/address_space.h"

namespace marlin {

class Catalog;
class ValueSpace;
class WhereClause;

// The row a part is run for, as EvaluateCondition has it.
struct ProgramRow {
  // The data part's bytes in memory; nullptr (and length 0) when they are
  // not one run of bytes inside memory.
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  int32_t ordinal = 0;  // the cursor's ordinal before this row is counted

  // A data part that lies inside memory and does not wrap at its segment's
  // end is read as one run of bytes; any other is left to the interpreter,
  // which reads (and faults on) its slots one by one. `memory` is the
  // address space's storage, which never moves.
  static ProgramRow of(const uint8_t* memory, FarPtr row, int16_t data_length, int32_t ordinal) {
    ProgramRow r;
    r.ordinal = ordinal;
    if (data_length > 0 && row.off + uint32_t(data_length) <= 0x10000u &&
        row.linear() + uint32_t(data_length) <= AddressSpace::kSize) {
      r.bytes = memory + row.linear();
      r.length = uint32_t(data_length);
    }
    return r;
  }
};

class ConditionProgram {
 public:
  // The host form of the clause's code for rows of table `table`, or nothing
  // when neither part can have one. `values` is used for the constants'
  // conversions, whose temporaries are released before this returns.
  static std::unique_ptr<ConditionProgram> build(ValueSpace& values, const Catalog& catalog,
                                                 const WhereClause& clause, int16_t table);
  ~ConditionProgram();

  int16_t table() const { return table_; }
  // The row as the parts read it.
  ProgramRow row(FarPtr data, int16_t data_length, int32_t ordinal) const {
    return ProgramRow::of(memory_, data, data_length, ordinal);
  }
  bool has_row_part() const { return row_ >= 0; }
  bool has_count_part() const { return count_ >= 0; }

  // The interpreter's result of the part for the row: 2 satisfied, 1 not
  // satisfied; 0 when the interpreter has to run it.
  uint32_t run_row_part(const ProgramRow& row) const { return run(size_t(row_), row); }
  uint32_t run_count_part(const ProgramRow& row) const { return run(size_t(count_), row); }
  // Whether every part the clause has got a host form.
  bool complete() const { return complete_; }
  // Both parts of a complete program for the row: 0 rejected by the row
  // part, 1 counted and accepted, 2 counted and rejected by the COUNT part;
  // -1 when the interpreter has to evaluate the row.
  int decide(const ProgramRow& row) const;

  // What an interpreted run of either part could need at most: nested
  // evaluations below the part's own, and temporaries with their bytes in
  // the scratch arena. Where these do not fit, only the interpreter gives
  // the exact outcome (a fatal error).
  int nesting() const { return nesting_; }
  uint32_t temporaries() const { return temporaries_; }
  uint32_t temporary_bytes() const { return temporary_bytes_; }
  // References to NOTE columns, whose temporaries take up to the row's
  // length each besides temporary_bytes().
  uint32_t note_references() const { return note_references_; }
  // The currency decimals the constants were prepared with.
  int16_t currency_decimals() const { return currency_decimals_; }

  struct Column;
  struct Test;
  struct Part;

 private:
  explicit ConditionProgram(const ValueSpace& values);
  uint32_t run(size_t part, const ProgramRow& row) const;
  int test(const Test& t, const ProgramRow& row) const;
  int group(const Test& t, const ProgramRow& row) const;
  int other(const Test& t, const ProgramRow& row) const;
  bool in_list(const Test& t, std::span<const uint8_t> data, bool null) const;
  int general(const Test& t, const Column& c, std::span<const uint8_t> slot) const;

  const ValueSpace& values_;
  const uint8_t* memory_ = nullptr;
  const std::vector<uint8_t>* in_area_ = nullptr;  // the clause's IN value area
  int16_t table_ = -1;
  int row_ = -1, count_ = -1;
  bool complete_ = false;
  int nesting_ = 0;
  uint32_t temporaries_ = 0, temporary_bytes_ = 0, note_references_ = 0;
  int16_t currency_decimals_ = 0;
  std::vector<Part> parts_;
  friend class ProgramDecoder;
};

}  // namespace marlin
