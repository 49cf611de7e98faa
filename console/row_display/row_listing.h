#pragma once
// The row listing put together for a run: the permission checks, the sort
// of selections and the listing command, with the condition engine giving
// the conditions and the expression columns. The runtime builds one and
// installs its opcode.
#include <memory>

#include "console/row_display/display_rows.h"
#include "engine/permissions.h"
#include "engine/sort/selection_sort.h"

namespace marlin {

class ConditionEngine;

struct RowListingParts {
  Console& console;
  ValueSpace& values;
  ControlFlow& control;
  Paging& paging;
  const RunSwitches& switches;
  Engine& engine;
  // Without it, listings take no condition and expression columns fail.
  ConditionEngine* conditions = nullptr;
  // The key table of stored passwords (MARLIN_PASSWORD_KEY or the default).
  PasswordKey password_key = kDefaultPasswordKey;
};

class RowListing {
 public:
  explicit RowListing(const RowListingParts& parts);
  RowListing(const RowListing&) = delete;
  RowListing& operator=(const RowListing&) = delete;

  Permissions& permissions() { return permissions_; }
  SelectionSorter& sorter() { return sorter_; }
  RowDisplay& display() { return display_; }

  void install(OpcodeTable& table) { install_row_display_opcodes(table, display_); }

 private:
  Permissions permissions_;
  SelectionSorter sorter_;
  RowDisplay display_;
};

}  // namespace marlin
