#include "tools/dis/disassembler.h"

#include "tools/common/code_forms.h"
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
  const Descriptor& d = image.descriptor;
  std::string out;
  auto line = [&](const std::string& s) { out += s + "\n"; };
  // The field holds 13 characters and its NUL; a full field without the NUL
  // is cut, as the record is written again.
  if (d.application.size() > kDescriptorNameBytes - 1)
    line("; note: the application name fills its field without a terminator; it is cut to 13 characters");
  line(".application " + quoted_name(d.application.substr(0, kDescriptorNameBytes - 1)));
  line(".codefile " + std::to_string(d.code_file_flags));
  line(".textcopy " + std::to_string(d.text_copy));
  line(".slots " + std::to_string(d.value_slots));
  line(".textblocks " + std::to_string(d.text_blocks));
  line(".heap " + std::to_string(d.text_heap));
  line(".scratch " + std::to_string(d.scratch_size));
  line(".reserve " + std::to_string(d.memory_reserve));

  // The main block's length is what the assembler writes unless told otherwise.
  uint16_t main_length = 0;
  if (d.entries.size() > 1 && d.entries[1].kind != 1) main_length = d.entries[1].length;
  if (d.main_length != main_length) line(".mainlength " + std::to_string(d.main_length));
  if (d.main_frame_length != main_length) line(".framelength " + std::to_string(d.main_frame_length));
  bool reserved = false;
  for (uint8_t b : d.reserved) reserved |= b != 0;
  if (reserved) {
    std::string s = ".reserved";
    for (uint8_t b : d.reserved) s += " " + std::to_string(b);
    line(s);
  }
  line(".decimals " + std::to_string(kListingDecimals));

  Descriptor relinked = d;
  link_directory_chains(relinked);
  bool chains_differ = relinked.chain_heads != d.chain_heads;
  for (size_t i = 0; i < d.entries.size() && !chains_differ; ++i)
    chains_differ = relinked.entries[i].next != d.entries[i].next;
  if (chains_differ)
    line("; note: the directory's hash chains are not linked in file order; reassembly links them so");

  uint32_t at = 0;          // where the assembler would place the next block
  size_t section = 0;       // index of the current section entry
  auto section_end = [&]() {
    const DescriptorEntry& s = d.entries[section];
    if (s.offset + s.length != at || s.offset > at)
      line("; note: section " + quoted_name(s.name) + " is given as offset " + std::to_string(s.offset) +
           ", length " + std::to_string(s.length) + "; reassembly covers its blocks exactly");
  };
  for (size_t i = 0; i < d.entries.size(); ++i) {
    const DescriptorEntry& e = d.entries[i];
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
    // The descriptor's parser admits only the kinds 2, 8 and 16 here.
    BlockContent content = BlockContent::Code;
    if (e.kind == block_kind::kText) {
      line(".textblock " + quoted_name(e.name));
      content = BlockContent::Screen;
    } else if (e.kind == block_kind::kMenu) {
      line(".menublock " + quoted_name(e.name));
      content = BlockContent::Menu;
    } else {
      line(".block " + quoted_name(e.name));
    }
    std::span<const uint8_t> bytes(image.code.data() + e.offset, e.length);
    for (const std::string& l : decode_block(bytes, content, kListingDecimals)) line(l);
    line(".end");
    at += tools::round_to_paragraph(e.length);
  }
  return out;
}

}  // namespace marlin::disassembler
