#pragma once
// The application's blocks and the code pool they run from.
//
// The block directory (part of the application descriptor) lists the
// application file sections (kind 1), each followed by its blocks: procedure
// blocks (2), text blocks (8) and menu blocks (16); a kind-1 entry with an
// empty name ends the last section. Only sections are linked into the 64
// hash chains. Block names compare exactly, byte for byte.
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
#include <vector>

#include "base/address_space.h"
#include "core/interpreter.h"

namespace marlin {

class ControlFlow;
class ValueSpace;
namespace platform { class DosFiles; }

enum class BlockKind : uint8_t {
  kSection = 1,
  kProcedure = 2,
  kTextBlock = 8,
  kMenuBlock = 16,
};

inline constexpr uint16_t kNoEntry = 0xFFFF;
// What resolve_block returns for a menu or text block that is not there.
inline constexpr CodeAddress kBlockNotFound{0xFFFF, 0xFFFF};
// Block names are converted to text of at most this many characters.
inline constexpr size_t kBlockNameLength = 14;

struct DirectoryEntry {
  uint8_t kind = 0;
  std::string name;  // up to the NUL of the 13-byte field
  uint32_t offset = 0;
  uint16_t length = 0;
  uint16_t next = kNoEntry;  // next entry of the same hash chain
};

struct BlockDirectory {
  static constexpr int kChains = 64;
  static constexpr uint32_t kHeadsOffset = 0x28;
  static constexpr uint32_t kEntriesOffset = 0xA8;
  static constexpr uint32_t kEntrySize = 22;

  std::array<uint16_t, kChains> heads{};
  std::vector<DirectoryEntry> entries;  // up to and including the end entry

  // Reads the hash heads and the entries of a descriptor record, up to and
  // including the end entry (kind 1, empty name). Nothing, with the reason in
  // `error`, when the record ends before the end entry.
  static std::optional<BlockDirectory> parse(std::span<const uint8_t> descriptor, std::string* error = nullptr);
  // The low 6 bits of the sum of the name's bytes.
  static int hash(std::string_view name);
};

// Where the blocks are read from: the open code file, or bytes in memory.
class CodeFile {
 public:
  virtual ~CodeFile() = default;
  // Reads up to out.size() bytes at `offset`; returns how many were read
  // (fewer at the end of the file, 0 when the file cannot be read there).
  virtual uint32_t read_at(uint32_t offset, std::span<uint8_t> out) = 0;
};

// A code file opened through the DOS file layer (read-only, deny-none).
class DosCodeFile final : public CodeFile {
 public:
  DosCodeFile(platform::DosFiles& files, int handle) : files_(files), handle_(handle) {}
  uint32_t read_at(uint32_t offset, std::span<uint8_t> out) override;

 private:
  platform::DosFiles& files_;
  int handle_;
};

// A code file held in memory (tests and tools).
class MemoryCodeFile final : public CodeFile {
 public:
  explicit MemoryCodeFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint32_t read_at(uint32_t offset, std::span<uint8_t> out) override;
  std::vector<uint8_t>& bytes() { return bytes_; }
  // How many reads were made (tests compare evictions with reads).
  int reads() const { return reads_; }

 private:
  std::vector<uint8_t> bytes_;
  int reads_ = 0;
};

class CodePool {
 public:
  CodePool(AddressSpace& mem, ControlFlow& control);
  ~CodePool();
  CodePool(const CodePool&) = delete;
  CodePool& operator=(const CodePool&) = delete;

  void set_directory(BlockDirectory directory) { dir_ = std::move(directory); }
  const BlockDirectory& directory() const { return dir_; }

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
  // becomes the current entry), or kNoEntry.
  uint16_t find_section(std::string_view name);
  // The block's code-file offset (kind 1: the section's own), or -1. A found
  // block becomes the current entry.
  int64_t find_block(std::string_view section, std::string_view block, BlockKind kind);
  // The lookup of procedure runs, menus and text blocks. With a section the
  // block is looked for in it; without, `name` is a section and the whole
  // section is used. Kind 2 (and the whole-section run) loads the block one
  // depth deeper and returns its address. Kinds 8 and 16 load nothing: the
  // bound layout returns the block's address, the code-file layout base : 0
  // and the caller reads current_entry() itself (read_current_entry). Not
  // found: kBlockNotFound for kinds 8 and 16 without a section, otherwise
  // fatal error 4.
  CodeAddress resolve_block(BlockKind kind, std::string_view name, std::string_view block = {},
                            bool with_section = false);

  uint16_t current_entry() const { return current_; }
  const DirectoryEntry& entry(uint16_t index) const { return dir_.entries.at(index); }
  // The bytes of the current entry's block: read from the code file, or from
  // the bound blocks. RunFailure when the file is shorter than the directory.
  std::vector<uint8_t> read_current_entry();

  // --- blocks and depths ---------------------------------------------------

  // Enters a new depth (fatal error 3 at 24) for the current entry's block,
  // type context 99, and reads the block (code-file layout). Returns the
  // block's paragraph.
  uint16_t load_block();
  // Places a block of `length` bytes and reads it from `offset`: at the top
  // when may_evict is set and it fits below the pool's end, else at the base.
  // With may_evict the loaded frames whose blocks the new one overlaps are
  // marked evicted. Returns the paragraph.
  uint16_t read_block(bool may_evict, uint16_t length, uint32_t offset);
  // After a procedure has returned (its depth already left): makes the
  // caller's code present again and puts the top after it.
  void restore_caller_block();

  // The paragraph at which the block of depth d sits (code-file layout).
  uint16_t block_paragraph(int d) const;

  // The text of a name taken from a stack entry: its display text, cut to 14
  // characters.
  static std::string block_name(const ValueSpace& values, FarPtr name);

 private:
  void read_into(uint16_t paragraph, uint16_t length, uint32_t offset);
  void mark_overlapped(uint16_t place, uint16_t length);
  static uint16_t paragraphs(uint32_t bytes) { return uint16_t((bytes + 15) / 16); }

  AddressSpace& mem_;
  ControlFlow& control_;
  BlockDirectory dir_;
  CodeFile* file_ = nullptr;
  bool bound_ = false;
  uint16_t allocation_ = 0;  // segment of the pool's (or the bound blocks') allocation
  uint16_t base_ = 0;
  uint16_t top_ = 0;
  uint32_t size_ = 0;
  uint16_t current_ = kNoEntry;
};

}  // namespace marlin
