/*
 * Turns the application descriptor record into a Descriptor and back, and answers lookups in its
 * directory. Parsing settles what the record alone can show; check_descriptor_code follows once
 * the code size is known, because offsets mean nothing before that. Chain heads and links are
 * stored data, not computed on writing, so a directory built or changed in memory goes through
 * link_directory_chains before it is serialised or searched. A lookup takes two steps:
 * find_section yields an entry index, and find_block starts from that index. The last two
 * functions append and locate the same record behind an executable.
 */
#include "core/descriptor.h"

#include <algorithm>
#include <string>

#include "base/errors.h"
#include "base/little_endian.h"

namespace marlin {
namespace {

// Refusals by the parser and by the code check share this prefix. As it never returns, callers may
// use a value straight after the test that guards it.
[[noreturn]] void damaged(const std::string& what) { throw RunFailure("application descriptor: " + what); }

std::string entry_label(size_t i) { return "directory entry " + std::to_string(i); }

// A NUL-terminated name inside a fixed field; nothing when the field holds no NUL.
std::optional<std::string> field_name(const uint8_t* p, size_t width) {
  const uint8_t* end = std::find(p, p + width, uint8_t(0));
  if (end == p + width) return std::nullopt;
  return std::string(p, end);
}

// Entry names keep their NUL inside the field; the application name may
// fill its field, as the parser reads one without a NUL whole.
void put_name(uint8_t* p, size_t width, std::string_view name, bool terminated = true) {
  // In a 13-byte entry field a 20-character name is cut to 12, which leaves room for the NUL that
  // parse_descriptor insists on.
  size_t n = std::min(name.size(), terminated ? width - 1 : width);
  std::copy_n(name.begin(), n, p);
  std::fill(p + n, p + width, uint8_t(0));
}

}  // namespace

bool is_block_kind(uint8_t kind) {
  return kind == block_kind::kSection || kind == block_kind::kProcedure || kind == block_kind::kText ||
         kind == block_kind::kMenu;
}

int directory_hash(std::string_view name) {
  unsigned sum = 0;
  // "AB" sums to 65 + 66 = 131 and so belongs to chain 3; "BA" lands there too.
  for (char c : name) sum += uint8_t(c);
  return int(sum % kDirectoryChains);
}

void link_directory_chains(Descriptor& d) {
  d.chain_heads = Descriptor::empty_chains();
  // The last entry linked so far in each chain, so that appending keeps file order without walking
  // the chain. Sections 0 and 3 with equal hashes give head 0, then entry 0 linking to 3.
  std::array<uint16_t, kDirectoryChains> tails = Descriptor::empty_chains();
  for (size_t i = 0; i < d.entries.size(); ++i) {
    DescriptorEntry& e = d.entries[i];
    // Clearing here cannot undo a link made in this pass, since links are only written into
    // entries with a lower index.
    e.next = kNoDirectoryEntry;
    if (e.kind != block_kind::kSection || e.name.empty()) continue;
    int h = directory_hash(e.name);
    if (tails[size_t(h)] == kNoDirectoryEntry)
      d.chain_heads[size_t(h)] = uint16_t(i);
    else
      d.entries[tails[size_t(h)]].next = uint16_t(i);
    tails[size_t(h)] = uint16_t(i);
  }
}

Descriptor parse_descriptor(std::span<const uint8_t> record) {
  // The minimum is 168 + 22 = 190 bytes, a header and one entry. The fixed-offset reads below
  // depend on it and do no bounds test of their own.
  if (record.size() < kDescriptorHeaderBytes + kDirectoryEntryBytes)
    damaged("record of " + std::to_string(record.size()) + " bytes is too short");
  const uint8_t* p = record.data();
  Descriptor d;
  // The application name is informational: a name without its NUL is taken
  // as the whole field rather than refused.
  d.application = field_name(p, kDescriptorNameBytes).value_or(std::string(p, p + kDescriptorNameBytes));
  d.code_file_flags = p[0x0E];
  d.text_copy = int8_t(p[0x0F]);
  d.value_slots = le16(p + 0x10);
  d.text_blocks = le16(p + 0x12);
  d.text_heap = le16(p + 0x14);
  d.scratch_size = le16(p + 0x16);
  d.memory_reserve = le32(p + 0x18);
  d.main_length = le16(p + 0x1C);
  d.main_frame_length = le16(p + 0x1E);
  std::copy_n(p + 0x20, 8, d.reserved.begin());
  // Taken as stored; they can only be checked once the number of entries is known.
  for (int i = 0; i < kDirectoryChains; ++i) d.chain_heads[size_t(i)] = le16(p + 0x28 + 2 * i);

  bool ended = false;
  // Only whole entries are read: entry 2 starts at 168 + 2 * 22 = 212 and needs a record of at
  // least 234 bytes.
  for (size_t at = kDescriptorHeaderBytes; at + kDirectoryEntryBytes <= record.size(); at += kDirectoryEntryBytes) {
    const uint8_t* q = p + at;
    size_t i = d.entries.size();
    DescriptorEntry e;
    e.kind = q[0];
    if (!is_block_kind(e.kind)) damaged(entry_label(i) + " has the unknown kind " + std::to_string(e.kind));
    auto name = field_name(q + 1, kEntryNameBytes);
    if (!name) damaged(entry_label(i) + " has a name without its terminator");
    e.name = *name;
    e.offset = le32(q + 14);
    e.length = le16(q + 18);
    e.next = le16(q + 20);
    if (e.length % 16 != 0) damaged(entry_label(i) + " (" + e.name + ") has a length that is not a multiple of 16");
    // A block belongs to the section entry before it, so a leading block would have no owner. A
    // directory holding just the end entry passes.
    if (i == 0 && e.kind != block_kind::kSection) damaged("the directory does not start with a section entry");
    d.entries.push_back(std::move(e));
    // Asks the stored entry, because the name has been moved out of `e`.
    if (d.entries.back().is_end_entry()) {
      ended = true;
      break;
    }
  }
  if (!ended) damaged("the directory has no end entry inside the record");
  // Indexes are 16 bits wide and 0xFFFF means no entry, so no real entry may have that index.
  if (d.entries.size() >= kNoDirectoryEntry) damaged("the directory has too many entries");

  // Every chain must hold named section entries of its own hash, each once.
  const size_t n = d.entries.size();
  // One set of marks serves all chains, so an entry reached a second time is refused whichever
  // chain leads there. This also bounds the walk to n entries.
  std::vector<bool> seen(n, false);
  for (int h = 0; h < kDirectoryChains; ++h) {
    for (uint16_t i = d.chain_heads[size_t(h)]; i != kNoDirectoryEntry; i = d.entries[i].next) {
      std::string chain = "hash chain " + std::to_string(h);
      // Must come before the entry is used, here and in the loop's own step to `next`.
      if (i >= n) damaged(chain + " links to entry " + std::to_string(i) + " outside the directory");
      const DescriptorEntry& e = d.entries[i];
      if (e.kind != block_kind::kSection) damaged(chain + " links to " + entry_label(i) + ", which is not a section");
      if (!e.name.empty() && directory_hash(e.name) != h)
        damaged(chain + " links to " + entry_label(i) + " (" + e.name + "), which belongs to another chain");
      if (seen[i]) damaged(chain + " loops at " + entry_label(i));
      seen[i] = true;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    const DescriptorEntry& e = d.entries[i];
    // A section with a link that no chain reaches points to a damaged head or link elsewhere.
    if (e.next != kNoDirectoryEntry && !seen[i] && e.kind == block_kind::kSection && !e.name.empty())
      damaged(entry_label(i) + " (" + e.name + ") has a chain link but is on no chain");
  }
  return d;
}

void check_descriptor_code(const Descriptor& d, uint64_t code_size) {
  for (size_t i = 0; i < d.entries.size(); ++i) {
    const DescriptorEntry& e = d.entries[i];
    // Added in 64 bits: offset 0xFFFFFFF0 with length 0x20 would wrap to 0x10 in 32 bits and pass.
    // An end equal to code_size is accepted, as the end entry needs.
    if (uint64_t(e.offset) + e.length > code_size)
      damaged(entry_label(i) + (e.name.empty() ? std::string(" (the end entry)") : " (" + e.name + ")") +
              " reaches byte " + std::to_string(uint64_t(e.offset) + e.length) + " of code that has " +
              std::to_string(code_size) + " bytes");
  }
  if (d.main_frame_length > code_size)
    damaged("the main block of " + std::to_string(d.main_frame_length) + " bytes is longer than the code (" +
            std::to_string(code_size) + " bytes)");
}

std::vector<uint8_t> serialise_descriptor(const Descriptor& d) {
  // Three entries give 168 + 3 * 22 = 234 bytes.
  std::vector<uint8_t> out(kDescriptorHeaderBytes + kDirectoryEntryBytes * d.entries.size(), 0);
  uint8_t* p = out.data();
  put_name(p, kDescriptorNameBytes, d.application, false);
  p[0x0E] = d.code_file_flags;
  p[0x0F] = uint8_t(d.text_copy);
  put_le16(p + 0x10, d.value_slots);
  put_le16(p + 0x12, d.text_blocks);
  put_le16(p + 0x14, d.text_heap);
  put_le16(p + 0x16, d.scratch_size);
  put_le32(p + 0x18, d.memory_reserve);
  put_le16(p + 0x1C, d.main_length);
  put_le16(p + 0x1E, d.main_frame_length);
  std::copy(d.reserved.begin(), d.reserved.end(), p + 0x20);
  for (int i = 0; i < kDirectoryChains; ++i) put_le16(p + 0x28 + 2 * i, d.chain_heads[size_t(i)]);
  for (size_t i = 0; i < d.entries.size(); ++i) {
    const DescriptorEntry& e = d.entries[i];
    uint8_t* q = p + kDescriptorHeaderBytes + kDirectoryEntryBytes * i;
    q[0] = e.kind;
    put_name(q + 1, kEntryNameBytes, e.name);
    put_le32(q + 14, e.offset);
    put_le16(q + 18, e.length);
    put_le16(q + 20, e.next);
  }
  return out;
}

std::optional<uint16_t> find_section(const Descriptor& d, std::string_view name) {
  // The walk is bounded by the directory's size, so even chains that were
  // never checked cannot loop forever.
  uint16_t i = d.chain_heads[size_t(directory_hash(name))];
  for (size_t steps = 0; i != kNoDirectoryEntry && i < d.entries.size() && steps <= d.entries.size(); ++steps) {
    const DescriptorEntry& e = d.entries[i];
    // Different names can share a chain, so the hash only narrows the search and the full name
    // decides.
    if (e.kind == block_kind::kSection && e.name == name) return i;
    i = e.next;
  }
  return std::nullopt;
}

std::optional<uint16_t> find_block(const Descriptor& d, uint16_t section, std::string_view name, uint8_t kind) {
  // Starts behind the section entry and stops at the next one, the end entry included, so equal
  // names in other sections are not found. The kind must match as well, which lets a procedure and
  // a text share a name.
  for (size_t i = size_t(section) + 1; i < d.entries.size(); ++i) {
    const DescriptorEntry& e = d.entries[i];
    if (e.kind == block_kind::kSection) break;
    if (e.kind == kind && e.name == name) return uint16_t(i);
  }
  return std::nullopt;
}

// --- the bound image -----------------------------------------------------------

std::vector<uint8_t> bound_image_bytes(std::span<const uint8_t> descriptor_record, std::span<const uint8_t> blocks) {
  std::vector<uint8_t> out(descriptor_record.begin(), descriptor_record.end());
  out.insert(out.end(), blocks.begin(), blocks.end());
  uint8_t trailer[kBoundTrailerBytes];
  put_le32(trailer, uint32_t(descriptor_record.size()));
  put_le32(trailer + 4, uint32_t(blocks.size()));
  std::copy(kBoundImageMagic.begin(), kBoundImageMagic.end(), trailer + 8);
  out.insert(out.end(), trailer, trailer + kBoundTrailerBytes);
  return out;
}

std::optional<BoundImageLayout> read_bound_trailer(std::span<const uint8_t> trailer, uint64_t file_size) {
  // The size test also keeps the subtractions below from wrapping under zero.
  if (trailer.size() != kBoundTrailerBytes || file_size < kBoundTrailerBytes) return std::nullopt;
  if (!std::equal(kBoundImageMagic.begin(), kBoundImageMagic.end(), trailer.begin() + 8)) return std::nullopt;
  BoundImageLayout l;
  l.descriptor_length = le32(trailer.data());
  l.blocks_length = le32(trailer.data() + 4);
  // Summed in 64 bits, since two lengths of 0x80000000 would add up to 0 in 32.
  uint64_t parts = uint64_t(l.descriptor_length) + l.blocks_length;
  if (parts > file_size - kBoundTrailerBytes)
    throw RunFailure("bound application image: its lengths reach beyond the start of the executable");
  // Offsets are worked out backwards from the end of the file. With 1238 bytes, 32 of blocks and
  // 190 of descriptor, the blocks start at 1238 - 16 - 32 = 1190 and the descriptor at 1000.
  l.blocks_offset = file_size - kBoundTrailerBytes - l.blocks_length;
  l.descriptor_offset = l.blocks_offset - l.descriptor_length;
  return l;
}

}  // namespace marlin
