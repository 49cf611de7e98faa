#pragma once
// A count with its noun, singular for one: "1 row", "3 rows".

#include <string>
#include <string_view>

namespace marlin::kdf {

inline std::string counted(long long n, std::string_view noun) {
  std::string text = std::to_string(n) + " " + std::string(noun);
  if (n != 1) text += "s";
  return text;
}

}  // namespace marlin::kdf
