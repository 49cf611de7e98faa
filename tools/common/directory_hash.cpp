/*
 * Rebuilds the chains from scratch in one pass, remembering each chain's last entry so that a new
 * one is appended behind it.
 */
#include "tools/common/directory_hash.h"

namespace marlin::tools {

unsigned directory_hash(std::string_view name) {
  unsigned sum = 0;
  for (char c : name) sum += static_cast<unsigned char>(c);
  return sum & 63;
}

void link_hash_chains(Image& image) {
  image.chain_heads.fill(0xFFFF);
  std::array<int, 64> tail;
  tail.fill(-1);
  for (size_t i = 0; i < image.entries.size(); ++i) {
    ImageEntry& e = image.entries[i];
    e.next = 0xFFFF;
    if (e.kind != 1 || e.name.empty()) continue;
    unsigned h = directory_hash(e.name);
    // "AB" and "BA" both sum to 131, hash 3: the first becomes the head, the second its successor.
    if (tail[h] < 0) image.chain_heads[h] = uint16_t(i);
    else image.entries[size_t(tail[h])].next = uint16_t(i);
    tail[h] = int(i);
  }
}

}  // namespace marlin::tools
