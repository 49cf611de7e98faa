#pragma once
// The search of IN and NOT IN: whether a clause's IN value list holds a value
// equal to the operand. The IN instructions and the compiled form of conditions
// both search with this, so that they cannot differ.
#include <cstdint>
#include <span>

#include "engine/conditions/condition_context.h"
#include "values/type_code.h"

namespace marlin {

struct Settings;

// The operand is given by its TypeCode, its data (the characters for TEXT
// and NOTE, else the payload) and whether it is null. Two nulls are equal, a
// null and a non-null are not; an operand of another kind than the list's
// values (texts are one kind) equals none of them; the others compare by
// type without conversion, texts with the case rule of = (case_sensitive).
// A value shorter than its type's payload is the type error when reached.
bool in_list_holds(const Settings& settings, const InValueLists& lists, const InValueList& list, TypeCode type,
                   std::span<const uint8_t> data, bool null);

}  // namespace marlin
