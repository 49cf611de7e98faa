#pragma once
// The columns of the current row: where a column's value lies and how long
// it is, as the name references and the expression evaluation read it.
#include <optional>
#include <span>

#include "engine/catalog.h"
#include "engine/conditions/condition_context.h"

namespace marlin {

class AddressSpace;

// The slot of column `column` (directory index) in the context's row; for a
// NOTE the note's bytes, for TEXT and NOTE the length without trailing blanks
// (the whole length when all are blanks). Nothing without a row context or
// when a note lies outside the row.
std::optional<ColumnSlot> row_column(const AddressSpace& mem, const Catalog& catalog, const ConditionContext& cx,
                                     int16_t column);

// Text length without trailing blanks, or the full length when all blank.
uint16_t trimmed_text_length(std::span<const uint8_t> chars);

}  // namespace marlin
