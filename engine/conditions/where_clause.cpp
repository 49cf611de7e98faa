#include "engine/conditions/where_clause.h"

#include "base/errors.h"
#include "engine/conditions/condition_code.h"
#include "engine/conditions/condition_program.h"

namespace marlin {

WhereClause::WhereClause(AddressSpace& mem) : mem_(mem) {
  // Twice the code area: the index analysis runs a right operand alone
  // behind the code, where the constants it pushes keep their offsets.
  auto seg = mem_.allocate_bytes(2 * cond::kCodeArea);
  if (!seg) throw FatalError(58);
  code = FarPtr{*seg, 0};
}

WhereClause::~WhereClause() { mem_.free(code.seg); }

}  // namespace marlin
