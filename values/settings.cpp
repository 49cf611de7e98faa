/*
 * Translates settings between the form used at run time and the words that are stored. A
 * convention word expands into the pair of separator characters and is recovered from it, while
 * component orders become three place numbers and are rebuilt from them. Date and time orders
 * share the same two helpers and differ only in the letters passed in.
 */
#include "values/settings.h"
#include "values/character_case.h"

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
  // A pair that matches no convention also ends here, so converting back with set_convention can
  // change the characters.
  return CurrencyConvention::kCommaGroups;
}

namespace {

// letters[k] is the item letter of component k; `alternate` is a second
// letter for the last component, stored as its place plus 10.
std::array<uint16_t, 3> places_of(const std::string& order, const char (&letters)[3], char alternate) {
  std::array<uint16_t, 3> places{};
  for (size_t i = 0; i < order.size() && i < 3; ++i) {
    char c = fold_ascii_upper(order[i]);
    for (size_t k = 0; k < 3; ++k) {
      // The first occurrence of a letter wins: "MMD" gives {3, 1, 0}, and since no component has
      // place 2, order_from rebuilds only "M".
      if (c == letters[k] && places[k] == 0) places[k] = uint16_t(i + 1);
    }
    // Y and Z share the last slot: "MDZ" gives {2, 1, 13}.
    if (alternate && c == alternate && places[2] == 0) places[2] = uint16_t(i + 11);
  }
  return places;
}

std::string order_from(const std::array<uint16_t, 3>& places, const char (&letters)[3], char alternate) {
  std::string order;
  for (uint16_t place = 1; place <= 3; ++place) {
    char found = 0;
    for (size_t k = 0; k < 3 && !found; ++k) {
      if (places[k] == place) found = letters[k];
      if (k == 2 && alternate && places[k] == place + 10) found = alternate;
    }
    if (!found) break;
    order += found;
  }
  return order;
}

constexpr char kDateLetters[3] = {'D', 'M', 'Y'};
constexpr char kTimeLetters[3] = {'H', 'M', 'S'};

}  // namespace

std::array<uint16_t, 3> date_order_places(const std::string& order) { return places_of(order, kDateLetters, 'Z'); }
std::string date_order_from_places(const std::array<uint16_t, 3>& p) { return order_from(p, kDateLetters, 'Z'); }
std::array<uint16_t, 3> time_order_places(const std::string& order) { return places_of(order, kTimeLetters, 0); }
std::string time_order_from_places(const std::array<uint16_t, 3>& p) { return order_from(p, kTimeLetters, 0); }

}  // namespace marlin
