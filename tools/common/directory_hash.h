#pragma once
// The directory's hash chains: only section entries (kind 1) are linked; the
// hash of a name is the sum of its bytes modulo 64. The end entry (kind 1,
// empty name) is not linked: no lookup ever asks for the empty name.
#include <string_view>

#include "tools/common/image.h"

namespace marlin::tools {

unsigned directory_hash(std::string_view name);

// Sets chain_heads and every entry's next link: each chain runs in file order.
void link_hash_chains(Image& image);

}  // namespace marlin::tools
