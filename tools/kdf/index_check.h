#pragma once
// The index part of `kdf check`: every index's tree against its invariants
// (pages inside the file, node bounds, key order, at most five levels, no
// page or chain element reached twice) and against the table's rows (every
// live row under its key, no entry without a live row).
#include "tools/kdf/check.h"
#include "tools/kdf/kdf_store.h"

namespace marlin::kdf {

void check_indexes(const Store& store, CheckReport& report);

}  // namespace marlin::kdf
