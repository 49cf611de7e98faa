/*
 * Walks a clause's value list from its first element until one equals the operand. Elements are
 * stored back to back in the shared area, so each is reached only through the lengths of those
 * before it.
 */
#include "engine/conditions/in_list_search.h"

#include "base/little_endian.h"
#include "values/comparison.h"
#include "values/operator_tables.h"
#include "values/settings.h"
#include "values/value.h"

namespace marlin {

bool in_list_holds(const Settings& settings, const InValueLists& lists, const InValueList& list, TypeCode type,
                   std::span<const uint8_t> data, bool null) {
  if (type != list.type && !(val_is_text(type) && val_is_text(list.type))) return false;
  const TypeCode compared = val_is_text(list.type) ? kText : list.type;
  uint32_t at = list.first;
  for (uint16_t k = 0; k < list.count; ++k) {
    const uint16_t n = le16(lists.area.data() + at);
    // An empty last value ends at the area's end: no element is named there.
    std::span<const uint8_t> v(lists.area.data() + at + 2, n);
    // A 3-byte value at offset 10 has its length at 10 and its bytes at 12 to 14, so the next
    // starts at 15.
    at += 2 + n;
    const bool v_null = data_is_null(v);
    if (null || v_null) {
      if (null && v_null) return true;
      continue;
    }
    if (relation_by_type(settings, compared, data, v, settings.case_sensitive) == kRelEqual) return true;
  }
  return false;
}

}  // namespace marlin
