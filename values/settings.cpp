#include "values/settings.h"

namespace marlin {

void Settings::set_convention(CurrencyConvention c) {
  switch (c) {
    case CurrencyConvention::kPointGroups: thousands_char = '.'; decimal_char = ','; break;
    case CurrencyConvention::kCommaGroups: thousands_char = ','; decimal_char = '.'; break;
    case CurrencyConvention::kBlankGroups: thousands_char = ' '; decimal_char = ','; break;
  }
}

CurrencyConvention Settings::convention() const {
  if (thousands_char == '.' && decimal_char == ',') return CurrencyConvention::kPointGroups;
  if (thousands_char == ' ' && decimal_char == ',') return CurrencyConvention::kBlankGroups;
  return CurrencyConvention::kCommaGroups;
}

}  // namespace marlin
