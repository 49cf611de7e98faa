#pragma once
// The application's blocks and the code pool they run from.
//
// The block directory is the descriptor's (core/descriptor.h). Block names
// compare exactly, byte for byte.
//
// Code-file layout: only the main block is read at start-up; a procedure
// block is read when a procedure run needs it, into the pool above its
// caller's block. A block that does not fit above the top goes to the pool
// base, and the callers whose bytes it overwrites are marked evicted; each is
// read again when control returns to it. The frame of depth d records the
// block that depth runs (length, offset, state); the paragraph it sits at is
// the segment of the instruction pointer saved in frame d + 1, or of the
// current instruction pointer for the deepest depth.
//
// Bound layout: the blocks were bound into the executable with the
// descriptor. They lie, in code-file order, from the pool base on; nothing is
// ever read and no frame records a block.
//
// Invariants:
//  - A block never extends past the pool: one longer than the pool is fatal
//    error 58 before anything is read.
//  - A code file shorter than its directory says ends the run (RunFailure with
//    the block and the offset) when that block is read; the short block is
//    never executed.
//  - The top is the paragraph after the block of the running depth (or of the
//    nearest depth below it that has a block of its own).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/address_space.h"
#include "base/byte_source.h"
#include "core/control_flow.h"
#include "core/descriptor.h"
#include "core/interpreter.h"
#include "values/type_code.h"

namespace marlin {

class ValueSpace;

// What resolve_block returns for a menu or text block that is not there.
inline constexpr CodeAddress kBlockNotFound{0xFFFF, 0xFFFF};
// Block names are converted to text of at most this many characters.
inline constexpr size_t kBlockNameLength = 14;

// Where the blocks are read from: the open code file (start-up's companion
// file), or bytes in memory.
using CodeFile = ByteSource;
using MemoryCodeFile = MemoryByteSource;

class CodePool {
 public:
  CodePool(AddressSpace& mem, ControlFlow& control);
  ~CodePool();
  CodePool(const CodePool&) = delete;
  CodePool& operator=(const CodePool&) = delete;

  // The directory that the lookups search (a copy is kept).
  void set_directory(const Descriptor& descriptor) {
    dir_ = descriptor;
    last_lookup_ = {};
    last_procedure_ = {};
  }
  const Descriptor& directory() const { return dir_; }

  // --- set-up (start-up) ---------------------------------------------------

  // Code-file layout: allocates pool_size + 32 bytes (fatal error 58 when
  // there is no room); the base is the first paragraph strictly above the
  // allocation's start; top = base.
  void allocate(uint32_t pool_size, CodeFile& file);
  // Reads the main block (code-file offset 0) at the pool base and records it
  // in frame 0 as loaded. Fatal error 58 when it is longer than the pool.
  // Returns its CodeAddress (base : 0).
  CodeAddress load_main_block(uint16_t length);
  // Bound layout: places the bound blocks (the bytes that the directory's
  // offsets index) from a fresh pool base on. RunFailure when conventional
  // memory cannot hold them. Returns the main block's CodeAddress.
  CodeAddress place_bound_blocks(std::span<const uint8_t> blocks);

  bool bound() const { return bound_; }
  uint16_t base() const { return base_; }
  uint16_t top() const { return top_; }
  uint32_t size() const { return size_; }

  // --- lookups -------------------------------------------------------------

  // The section whose name equals `name` exactly: its entry index (and it
  // becomes the current entry), or kNoDirectoryEntry.
  uint16_t find_section(std::string_view name);
  // The block's code-file offset (kind 1: the section's own), or -1. A found
  // block becomes the current entry.
  int64_t find_block(std::string_view section, std::string_view block, uint8_t kind);
  // The lookup of procedure runs, menus and text blocks. With a section the
  // block is looked for in it; without, `name` is a section and the whole
  // section is used. Kind 2 (and the whole-section run) loads the block one
  // depth deeper and returns its address. Kinds 8 and 16 load nothing: the
  // bound layout returns the block's address, the code-file layout base : 0
  // and the caller reads current_entry() itself (read_current_entry). Not
  // found: kBlockNotFound for kinds 8 and 16 without a section, otherwise
  // fatal error 4.
  CodeAddress resolve_block(uint8_t kind, std::string_view name, std::string_view block = {},
                            bool with_section = false);

  uint16_t current_entry() const { return current_; }
  const DescriptorEntry& entry(uint16_t index) const { return dir_.entries.at(index); }
  // The bytes of the current entry's block: read from the code file, or from
  // the bound blocks. RunFailure when the file is shorter than the directory.
  std::vector<uint8_t> read_current_entry();

  // --- blocks and depths ---------------------------------------------------

  // Enters a new depth (fatal error 3 at 24) for the current entry's block,
  // type context 99, and reads the block (code-file layout). Returns the
  // block's paragraph. Inline: every procedure run loads its block.
  uint16_t load_block() { return load_block_of(entry(current_)); }
  // load_block of the current entry `e`.
  [[gnu::always_inline]] uint16_t load_block_of(const DescriptorEntry& e) {
    // The pool is checked before the depth is entered, so a block that can
    // never fit leaves the frames as they were.
    if (!bound_ && e.length > size_) control_.fatal_error(fatal::kMemoryExhausted);
    CallFrame& frame = control_.enter_depth(CallFrames::kNoTypeContext);
    if (bound_) return uint16_t(base_ + e.offset / 16);
    const int d = control_.depth();
    try {
      const uint16_t place = place_block(true, e.length, e.offset);
      frame.block_length = e.length;
      frame.block_offset = e.offset;
      frame.block_state = BlockState::kLoaded;
      return place;
    } catch (...) {
      // A read that ends the run still leaves the depth consistent for
      // whoever reports it.
      if (control_.depth() == d) control_.leave_depth();
      throw;
    }
  }
  // Places a block of `length` bytes and reads it from `offset`: at the top
  // when may_evict is set and it fits below the pool's end, else at the base.
  // With may_evict the loaded frames whose blocks the new one overlaps are
  // marked evicted. Returns the paragraph.
  uint16_t read_block(bool may_evict, uint16_t length, uint32_t offset) {
    // Never a write past the pool's end.
    if (length > size_) control_.fatal_error(fatal::kMemoryExhausted);
    return place_block(may_evict, length, offset);
  }
  // After a procedure has returned (its depth already left): makes the
  // caller's code present again and puts the top after it. Inline for a
  // caller whose block is still loaded: the top goes back after it.
  void restore_caller_block() {
    if (bound_) return;
    const CallFrame& f = control_.frames().current();
    if (f.block_state == BlockState::kLoaded) {
      top_ = uint16_t(control_.interpreter().ip().seg + paragraphs(f.block_length));
      return;
    }
    restore_evicted_or_older_block();
  }

  // The paragraph at which the block of depth d sits (code-file layout).
  uint16_t block_paragraph(int d) const;

  // Blocks placed in the pool by read_block since the pool was allocated
  // (each the load the code file would serve; see cached_blocks_).
  uint32_t blocks_read() const { return blocks_read_; }

  // The text of a name taken from a stack entry: its display text, cut to 14
  // characters.
  static std::string block_name(const ValueSpace& values, FarPtr name);
  // The same without a host string: a TEXT or NOTE that is not null is its
  // own display text, copied out (the names may be Variables' Values, which
  // move when the procedure's arguments are stored).
  struct BlockName {
    // Only the first `length` are written (a run that needs no names
    // declares two without filling them).
    std::array<char, kBlockNameLength> chars;
    size_t length = 0;
    // The TypeCode (TEXT or NOTE) when the name is a whole text, not cut;
    // 0 when it is a display text or was cut.
    TypeCode whole_text = 0;
    std::string_view view() const { return {chars.data(), length}; }
  };
  static BlockName block_name_of(const ValueSpace& values, FarPtr name);

  // --- the lookup of procedure runs ------------------------------------

  // resolve_block of a procedure (kind 2) named by `section` and `block`
  // (block_name_of). When both names are whole texts, they and the entry
  // found are remembered for same_procedure_names.
  CodeAddress resolve_procedure(const BlockName& section, const BlockName& block, bool with_section);
  // Whether the Values at `section` (and `block`, with_section) are the
  // whole texts the last remembered resolve_procedure was named by: then
  // block_name_of gives the same names, and the directory, which is fixed,
  // the same entry. Asked before the arguments are stored, as the names
  // are taken then.
  bool same_procedure_names(FarPtr section, FarPtr block, bool with_section) const {
    const RememberedProcedure& r = last_procedure_;
    return r.found && r.with_section == with_section && is_whole_text(section, r.section) &&
           (!with_section || is_whole_text(block, r.block));
  }
  // resolve_procedure of the remembered names, once same_procedure_names
  // has said that the names are those: the entry becomes the current entry
  // and its block is loaded one depth deeper.
  [[gnu::always_inline]] CodeAddress resolve_remembered_procedure() {
    current_ = last_procedure_.current;
    return CodeAddress{load_block_of(*last_procedure_.entry), 0};
  }

 private:
  // Writes the block's bytes at the paragraph; inline for the block served
  // last, the rest from the kept blocks or the file.
  void read_into(uint16_t paragraph, uint16_t length, uint32_t offset) {
    ++blocks_read_;
    const uint64_t key = uint64_t(offset) << 16 | length;
    if (key == last_cached_key_) {
      mem_.copy_in(uint32_t(paragraph) * 16, *last_cached_);
      return;
    }
    read_kept_or_from_file(paragraph, key, length, offset);
  }
  void read_kept_or_from_file(uint16_t paragraph, uint64_t key, uint16_t length, uint32_t offset);
  // read_block once the length is known to fit in the pool.
  uint16_t place_block(bool may_evict, uint16_t length, uint32_t offset) {
    const uint32_t used = uint32_t(top_ - base_) * 16;
    const uint16_t place = (may_evict && used + length < size_) ? top_ : base_;
    read_into(place, length, offset);
    top_ = uint16_t(place + paragraphs(length));
    if (may_evict) mark_overlapped(place, length);
    return place;
  }
  // Marks evicted the loaded frames below the running depth whose blocks
  // [place, place + length) overlaps, down to the first one already evicted.
  void mark_overlapped(uint16_t place, uint16_t length) {
    const uint32_t begin = uint32_t(place) * 16, end = begin + length;
    CallFrames& frames = control_.frames();
    for (int d = control_.depth() - 1; d >= 0; --d) {
      CallFrame& f = frames.frame_within_depth(d);
      if (f.block_state == BlockState::kEvicted) break;
      if (f.block_state == BlockState::kNoOwnBlock) continue;
      // Below the running depth: the paragraph is the next frame's saved
      // instruction pointer's (block_paragraph).
      const uint32_t s = uint32_t(frames.frame_within_depth(d + 1).ip.seg) * 16;
      if (s < end && begin < s + f.block_length) f.block_state = BlockState::kEvicted;
    }
  }
  // restore_caller_block for a caller whose block was evicted, or that has
  // no block of its own.
  void restore_evicted_or_older_block();
  static uint16_t paragraphs(uint32_t bytes) { return uint16_t((bytes + 15) / 16); }

  AddressSpace& mem_;
  // The address space's bytes, which never move (for the names' compare).
  const uint8_t* const memory_;
  ControlFlow& control_;
  Descriptor dir_;
  CodeFile* file_ = nullptr;
  bool bound_ = false;
  uint16_t allocation_ = 0;  // segment of the pool's (or the bound blocks') allocation
  uint16_t base_ = 0;
  uint16_t top_ = 0;
  uint32_t size_ = 0;
  uint16_t current_ = kNoDirectoryEntry;
  uint32_t blocks_read_ = 0;
  // The last lookup of resolve_block that found its block, and the current
  // entry it left: the directory is fixed, so the same names find the same.
  struct Lookup {
    bool found = false;
    uint8_t kind = 0;
    bool with_section = false;
    std::string name, block;
    int64_t offset = -1;
    uint16_t current = kNoDirectoryEntry;
  };
  Lookup last_lookup_;
  // The names of the last procedure lookup that found its block with whole
  // texts for names, as the Values' bytes (TypeCode, length, characters),
  // and the entry it left current.
  struct NameBytes {
    // The bytes as three little-endian words, zero past the name, and the
    // masks of the bytes that belong to it.
    std::array<uint64_t, 3> words{}, masks{};
    uint32_t size = 0;  // 4 + the length; 0: no name
  };
  struct RememberedProcedure {
    bool found = false;
    bool with_section = false;
    NameBytes section, block;
    uint16_t current = kNoDirectoryEntry;
    const DescriptorEntry* entry = nullptr;  // of current, in dir_
  };
  RememberedProcedure last_procedure_;
  static NameBytes name_bytes(const BlockName& name);
  // Whether the Value at `ref` starts with the name's bytes (inside memory):
  // then it is that whole text. Compared as three masked words (a name has
  // at most 18 bytes); a Value whose 24 bytes from its TypeCode would pass
  // the end of memory is compared byte by byte.
  [[gnu::always_inline]] bool is_whole_text(FarPtr ref, const NameBytes& name) const {
    const uint32_t lin = ref.linear();
    if (lin < 2 || lin - 2 > AddressSpace::kSize - 24) return is_whole_text_near_end(lin, name);
    const uint8_t* p = memory_ + lin - 2;
    return name.size != 0 && (((le64(p) ^ name.words[0]) & name.masks[0]) |
                              ((le64(p + 8) ^ name.words[1]) & name.masks[1]) |
                              ((le64(p + 16) ^ name.words[2]) & name.masks[2])) == 0;
  }
  bool is_whole_text_near_end(uint32_t lin, const NameBytes& name) const;
  // The bytes of every block read so far, by code-file offset and length:
  // the code file does not change while the application runs, so a block
  // read again (a procedure run, an evicted caller) is copied from here
  // instead of asking the host, with the same bytes. Bounded: past the limit
  // further blocks are read from the file each time.
  static constexpr size_t kCachedBytesLimit = size_t(1) << 20;
  std::unordered_map<uint64_t, std::vector<uint8_t>> cached_blocks_;
  size_t cached_bytes_ = 0;
  // The block served last (a procedure run again and again reads the same
  // one): its key and bytes, which stay where they are in the map until it
  // is cleared.
  uint64_t last_cached_key_ = ~uint64_t(0);
  const std::vector<uint8_t>* last_cached_ = nullptr;
};

}  // namespace marlin
