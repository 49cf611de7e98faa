/*
 * Finds an application's blocks by name and places their bytes in memory to run. A lookup sets
 * current_, the entry that loading and read_current_entry then use, so no other lookup may come
 * between. Loading enters a depth and puts the block at the pool's top or base; on return, the
 * frames and saved instruction pointers tell where the caller's block sits and whether it must be
 * read back. Up to a byte limit, blocks read are kept by offset and length, so repeated loads need
 * no file access.
 */
#include "core/code_pool.h"

#include <algorithm>
#include <utility>

#include "core/control_flow.h"
#include "values/conversion.h"
#include "values/value.h"

namespace marlin {

// --- the pool ---------------------------------------------------------------------

CodePool::CodePool(AddressSpace& mem, ControlFlow& control)
    : mem_(mem), memory_(std::as_const(mem).bytes(0u, AddressSpace::kSize).data()), control_(control) {}

// Segment 0 stands for no allocation; in either layout the one segment held here is released.
CodePool::~CodePool() {
  if (allocation_ != 0) mem_.free(allocation_);
}

// The new memory is obtained before the old is freed, so a pool that cannot be had leaves the
// existing one in place.
void CodePool::allocate(uint32_t pool_size, CodeFile& file) {
  auto seg = mem_.allocate_bytes(pool_size + 32);
  if (!seg) control_.fatal_error(fatal::kMemoryExhausted);
  if (allocation_ != 0) mem_.free(allocation_);
  allocation_ = *seg;
  // The allocation starts on a paragraph (offset 0), so the first paragraph
  // strictly above its start is the next one; pool_size bytes from there end
  // 16 bytes before the allocation does.
  base_ = uint16_t(allocation_ + 1);
  top_ = base_;
  size_ = pool_size;
  file_ = &file;
  blocks_read_ = 0;
  cached_blocks_.clear();
  cached_bytes_ = 0;
  // last_cached_ points into the map just cleared, so both must be reset together. A real key has
  // at most 48 bits (32 of offset, 16 of length), so all ones matches no block.
  last_cached_key_ = ~uint64_t(0);
  last_cached_ = nullptr;
  bound_ = false;
}

// Frame 0 needs the length because a return to depth 0 computes the top from it.
CodeAddress CodePool::load_main_block(uint16_t length) {
  uint16_t place = read_block(false, length, 0);
  CallFrame& f0 = control_.frames().frame(0);
  f0.block_length = length;
  f0.block_offset = 0;
  f0.block_state = BlockState::kLoaded;
  return CodeAddress{place, 0};
}

CodeAddress CodePool::place_bound_blocks(std::span<const uint8_t> blocks) {
  auto seg = mem_.allocate_bytes(uint32_t(blocks.size()) + 16);
  if (!seg) throw RunFailure("not enough memory for the application's blocks");
  if (allocation_ != 0) mem_.free(allocation_);
  allocation_ = *seg;
  base_ = allocation_;
  top_ = base_;
  size_ = 0;
  file_ = nullptr;
  // With bound_ set, load_block_of skips its length check, which a size_ of 0 would otherwise fail
  // for every block that is not empty.
  bound_ = true;
  mem_.copy_in(uint32_t(base_) * 16, blocks);
  return CodeAddress{base_, 0};
}

uint16_t CodePool::find_section(std::string_view name) {
  auto s = marlin::find_section(dir_, name);
  if (!s) return kNoDirectoryEntry;
  current_ = *s;
  return *s;
}

// The section becomes current before the block is searched for, so a missing block leaves current_
// on the section, while a missing section leaves it unchanged.
int64_t CodePool::find_block(std::string_view section, std::string_view block, uint8_t kind) {
  uint16_t s = find_section(section);
  if (s == kNoDirectoryEntry) return -1;
  if (kind == block_kind::kSection) return dir_.entries[s].offset;
  auto b = marlin::find_block(dir_, s, block, kind);
  if (!b) return -1;
  current_ = *b;
  return dir_.entries[*b].offset;
}

CodeAddress CodePool::resolve_block(uint8_t kind, std::string_view name, std::string_view block,
                                    bool with_section) {
  Lookup& last = last_lookup_;
  int64_t offset;
  if (last.found && last.kind == kind && last.with_section == with_section && last.name == name &&
      last.block == block) {
    offset = last.offset;
    current_ = last.current;
  } else {
    offset = with_section ? find_block(name, block, kind) : find_block(name, {}, block_kind::kSection);
    // Failed lookups are not remembered. The current entry is stored with the offset because a
    // repeated lookup must leave current_ as the full search would.
    if (offset >= 0) last = {true, kind, with_section, std::string(name), std::string(block), offset, current_};
  }
  if (offset < 0) {
    if (!with_section && (kind == block_kind::kText || kind == block_kind::kMenu)) return kBlockNotFound;
    control_.fatal_error(fatal::kBlockNotFound);
  }
  if (kind == block_kind::kText || kind == block_kind::kMenu) {
    // Offsets count bytes from the base, so offset 0x120 gives base + 0x12. The remainder is
    // dropped, so this relies on bound blocks starting on paragraphs.
    if (bound_) return CodeAddress{uint16_t(base_ + uint32_t(offset) / 16), 0};
    return CodeAddress{base_, 0};
  }
  return CodeAddress{load_block(), 0};
}

CodeAddress CodePool::resolve_procedure(const BlockName& section, const BlockName& block, bool with_section) {
  // Cleared before the lookup, so that one ending in a fatal error, or named by a cut or converted
  // text, does not leave the previous procedure remembered.
  last_procedure_.found = false;
  const CodeAddress code = resolve_block(block_kind::kProcedure, section.view(), block.view(), with_section);
  if (section.whole_text != 0 && (!with_section || block.whole_text != 0)) {
    // The entry the lookup left current (the load does not change it).
    last_procedure_ = {true, with_section, name_bytes(section), with_section ? name_bytes(block) : NameBytes{},
                       current_, &entry(current_)};
  }
  return code;
}

// The TypeCode and length lead the bytes, so a longer text with the same beginning does not match.
// For a 4-character name the size is 8: the first mask is all ones, the other two are zero, and
// those words are ignored.
CodePool::NameBytes CodePool::name_bytes(const BlockName& name) {
  std::array<uint8_t, 24> bytes{}, counted{};
  put_le16(bytes.data(), name.whole_text);
  put_le16(bytes.data() + 2, uint16_t(name.length));
  std::copy_n(name.chars.begin(), name.length, bytes.begin() + 4);
  NameBytes out;
  out.size = uint32_t(4 + name.length);
  std::fill_n(counted.begin(), out.size, uint8_t(0xFF));
  for (size_t w = 0; w < out.words.size(); ++w) {
    out.words[w] = le64(bytes.data() + 8 * w);
    out.masks[w] = le64(counted.data() + 8 * w);
  }
  return out;
}

// The reference points just after the TypeCode, hence the 2 subtracted. Testing lin < 2 first
// keeps that subtraction from wrapping. Byte 9 of the name is bits 8 to 15 of word 1.
bool CodePool::is_whole_text_near_end(uint32_t lin, const NameBytes& name) const {
  const uint32_t n = name.size;
  if (lin < 2 || n == 0 || lin - 2 > AddressSpace::kSize - n) return false;
  for (uint32_t i = 0; i < n; ++i) {
    if (memory_[lin - 2 + i] != uint8_t(name.words[i / 8] >> (8 * (i % 8)))) return false;
  }
  return true;
}

std::vector<uint8_t> CodePool::read_current_entry() {
  const DescriptorEntry& e = entry(current_);
  std::vector<uint8_t> out(e.length);
  if (bound_) {
    mem_.copy_out(uint32_t(base_) * 16 + e.offset, out);
    return out;
  }
  if (!file_ || file_->read_at(e.offset, out) != e.length) {
    throw RunFailure("code file is shorter than its directory says: block \"" + e.name + "\" (" +
                     std::to_string(e.length) + " bytes at offset " + std::to_string(e.offset) + ")");
  }
  return out;
}

// At depth 3, block 3 is located by the running instruction pointer and block 2 by the one saved
// in frame 3. The first test also keeps d + 1 within the frames.
uint16_t CodePool::block_paragraph(int d) const {
  if (d >= control_.depth()) return control_.interpreter().ip().seg;
  return control_.frames().frame(d + 1).ip.seg;
}

void CodePool::read_kept_or_from_file(uint16_t paragraph, uint64_t key, uint16_t length, uint32_t offset) {
  if (auto cached = cached_blocks_.find(key); cached != cached_blocks_.end()) {
    // A block's first read comes from the file, its second from the map, and from then on
    // read_into serves it directly while it stays the last one. The pointer holds because map
    // elements do not move on insertion.
    last_cached_key_ = key;
    last_cached_ = &cached->second;
    mem_.copy_in(uint32_t(paragraph) * 16, cached->second);
    return;
  }
  std::vector<uint8_t> bytes(length);
  uint32_t got = file_ ? file_->read_at(offset, bytes) : 0;
  // Checked before the copy, so a short read leaves the pool's bytes untouched.
  if (got != length) {
    throw RunFailure("code file is shorter than its directory says: " + std::to_string(length) +
                     " bytes wanted at offset " + std::to_string(offset) + ", " + std::to_string(got) + " there");
  }
  mem_.copy_in(uint32_t(paragraph) * 16, bytes);
  // A block that would exceed the limit is just not kept; a smaller one may still be added later.
  if (cached_bytes_ + length <= kCachedBytesLimit) {
    cached_bytes_ += length;
    cached_blocks_.emplace(key, std::move(bytes));
  }
}

// Runs once the depth is left and the caller's instruction pointer is back, since both are read
// here.
void CodePool::restore_evicted_or_older_block() {
  CallFrames& frames = control_.frames();
  Interpreter& in = control_.interpreter();
  const int d = control_.depth();
  CallFrame& f = frames.frame(d);
  switch (f.block_state) {
    case BlockState::kLoaded:
      // With segment 0x2001 and length 100, 7 paragraphs are taken and the top becomes 0x2008.
      top_ = uint16_t(in.ip().seg + paragraphs(f.block_length));
      return;
    case BlockState::kEvicted: {
      // The block may return at another paragraph than before, so the segment is replaced while
      // the offset within the block is kept.
      uint16_t place = read_block(false, f.block_length, f.block_offset);
      FarPtr ip = in.ip();
      ip.seg = place;
      in.set_ip(ip);
      f.block_state = BlockState::kLoaded;
      // Read back at the base, it may overwrite older callers' blocks that
      // are still marked loaded: mark them as any other read would, so they
      // are read again rather than run from overwritten bytes.
      mark_overlapped(place, f.block_length);
      return;
    }
    case BlockState::kNoOwnBlock: {
      // The caller is a nested evaluation inside an older block: put that
      // block back where it was, since the saved instruction pointers of the
      // depths above it still point there.
      for (int i = d - 1; i >= 0; --i) {
        CallFrame& older = frames.frame(i);
        // Nested evaluations run in an older frame's block, so the walk continues down to the
        // frame that owns it.
        if (older.block_state == BlockState::kNoOwnBlock) continue;
        uint16_t paragraph = block_paragraph(i);
        if (older.block_state == BlockState::kEvicted) {
          // From its old paragraph it fits as it did when first placed, so
          // it lands there again. The overlap walk stops at this frame,
          // still marked evicted while it is read.
          top_ = paragraph;
          read_block(true, older.block_length, older.block_offset);
          older.block_state = BlockState::kLoaded;
        } else {
          top_ = uint16_t(paragraph + paragraphs(older.block_length));
        }
        return;
      }
      return;
    }
  }
}

CodePool::BlockName CodePool::block_name_of(const ValueSpace& values, FarPtr name) {
  BlockName out;
  auto keep = [&out](std::span<const uint8_t> chars) {
    out.length = std::min(chars.size(), kBlockNameLength);
    std::copy_n(chars.begin(), out.length, reinterpret_cast<uint8_t*>(out.chars.data()));
  };
  const TypeCode t = values.type_of(name);
  if (val_is_text(t) && !values.is_null(name)) {
    const auto chars = values.text_chars(name);
    keep(chars);
    // A 15-character name is cut to 14 and keeps whole_text 0, so resolve_procedure does not
    // remember it; otherwise its cut form could stand for a different text.
    if (chars.size() <= kBlockNameLength) out.whole_text = t;
  } else {
    const std::string s = display_text(values, name);
    keep(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
  }
  return out;
}

// The view points into a temporary, so the characters are copied before it goes away.
std::string CodePool::block_name(const ValueSpace& values, FarPtr name) {
  return std::string(block_name_of(values, name).view());
}

}  // namespace marlin
