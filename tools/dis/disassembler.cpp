#include "tools/dis/disassembler.h"

#include "tools/common/code_forms.h"
#include "tools/common/directory_hash.h"
#include "tools/dis/block_decoder.h"
#include "tools/dis/constant_format.h"

namespace marlin::disassembler {
namespace {

// CURRENCY constants are written as amounts at this many decimals (the
// default setting); the digits do not depend on it.
constexpr int kListingDecimals = 2;

std::string quoted_name(const std::string& name) {
  return quoted(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
}

}  // namespace

std::string disassemble(const tools::Image& image) {
  std::string out;
  auto line = [&](const std::string& s) { out += s + "\n"; };
  line(".application " + quoted_name(image.application));
  line(".codefile " + std::to_string(image.code_file_flags));
  line(".textcopy " + std::to_string(image.text_copy));
  line(".slots " + std::to_string(image.value_slots));
  line(".textblocks " + std::to_string(image.text_blocks));
  line(".heap " + std::to_string(image.text_heap));
  line(".scratch " + std::to_string(image.scratch_size));
  line(".reserve " + std::to_string(image.memory_reserve));

  // The main block's length is what the assembler writes unless told otherwise.
  uint16_t main_length = 0;
  if (image.entries.size() > 1 && image.entries[1].kind != 1) main_length = image.entries[1].length;
  if (image.main_length != main_length) line(".mainlength " + std::to_string(image.main_length));
  if (image.main_frame_length != main_length) line(".framelength " + std::to_string(image.main_frame_length));
  bool reserved = false;
  for (uint8_t b : image.reserved) reserved |= b != 0;
  if (reserved) {
    std::string s = ".reserved";
    for (uint8_t b : image.reserved) s += " " + std::to_string(b);
    line(s);
  }
  line(".decimals " + std::to_string(kListingDecimals));

  tools::Image relinked = image;
  tools::link_hash_chains(relinked);
  bool chains_differ = relinked.chain_heads != image.chain_heads;
  for (size_t i = 0; i < image.entries.size() && !chains_differ; ++i)
    chains_differ = relinked.entries[i].next != image.entries[i].next;
  if (chains_differ)
    line("; note: the directory's hash chains are not linked in file order; reassembly links them so");

  uint32_t at = 0;          // where the assembler would place the next block
  size_t section = 0;       // index of the current section entry
  auto section_end = [&]() {
    const tools::ImageEntry& s = image.entries[section];
    if (s.offset + s.length != at || s.offset > at)
      line("; note: section " + quoted_name(s.name) + " is given as offset " + std::to_string(s.offset) +
           ", length " + std::to_string(s.length) + "; reassembly covers its blocks exactly");
  };
  for (size_t i = 0; i < image.entries.size(); ++i) {
    const tools::ImageEntry& e = image.entries[i];
    if (e.kind == 1) {
      if (i > 0) section_end();
      if (e.name.empty()) {
        if (e.offset != at)
          line("; note: the end entry gives offset " + std::to_string(e.offset) + "; the blocks end at " +
               std::to_string(at));
        break;
      }
      section = i;
      line("");
      line(".section " + quoted_name(e.name));
      continue;
    }
    line("");
    if (e.offset != at)
      line("; note: this block lies at offset " + std::to_string(e.offset) + "; reassembly places it at " +
           std::to_string(at));
    BlockContent content = BlockContent::Code;
    if (e.kind == 2) {
      line(".block " + quoted_name(e.name));
    } else if (e.kind == 8) {
      line(".textblock " + quoted_name(e.name));
      content = BlockContent::Screen;
    } else if (e.kind == 16) {
      line(".menublock " + quoted_name(e.name));
      content = BlockContent::Menu;
    } else {
      line(".block " + quoted_name(e.name) + " kind " + std::to_string(e.kind));
    }
    std::span<const uint8_t> bytes(image.code.data() + e.offset, e.length);
    for (const std::string& l : decode_block(bytes, content, kListingDecimals)) line(l);
    line(".end");
    at += tools::round_to_paragraph(e.length);
  }
  return out;
}

}  // namespace marlin::disassembler
