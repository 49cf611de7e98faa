#pragma once
// The application descriptor: the sizes of the run-time tables and the
// directory of the application's blocks. A little-endian record:
//
//   0x00  14 bytes  application file name, NUL-terminated unless it fills
//                   the field (informational)
//   0x0E  u8        code-file flags: low 7 bits non-zero = blocks are read
//                   from the code file; 0 = they are bound into the runtime
//   0x0F  s8        text-copy flag (FETCH copies TEXT and NOTE values)
//   0x10  u16       fixed value slots of the VariableStore
//   0x12  u16       text blocks of the VariableStore
//   0x14  u16       bytes of the VariableStore text heap (start-up adds 4)
//   0x16  u16       bytes of the scratch arena
//   0x18  u32       conventional memory the engine's split must leave free
//   0x1C  u16       main-block length (only meaningful with a code file)
//   0x1E  u16       main-block length as loaded into call frame 0
//   0x20  8 bytes   reserved, zero
//   0x28  64 x u16  heads of the directory's hash chains, 0xFFFF = empty
//   0xA8  22 bytes  each: directory entries in file order, up to and
//                   including the end entry
//
// Directory entry: u8 kind, 13-byte NUL-terminated name (bytes after the
// NUL are filler), u32 code-file offset, u16 length (a multiple of 16),
// u16 next entry of the same hash chain (0xFFFF = none).
//
// Entries come in groups: a section entry (kind 1) covers the whole range of
// its blocks; the blocks of that section follow it up to the next section
// entry. The last entry is a section entry with an empty name whose offset
// is the end of the last block and whose length is 0. Only section entries
// are linked into the hash chains; a name's chain is the sum of its bytes
// modulo 64.
//
// The parser takes nothing on trust: the directory must end inside the
// record, every chain link must name a section entry of its own chain and no
// chain may loop, and (checked against the code once its size is known)
// every block must lie inside the code.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marlin {

inline constexpr size_t kDescriptorNameBytes = 14;
inline constexpr size_t kDescriptorHeaderBytes = 0xA8;
inline constexpr size_t kDirectoryEntryBytes = 22;
inline constexpr size_t kEntryNameBytes = 13;
inline constexpr int kDirectoryChains = 64;
inline constexpr uint16_t kNoDirectoryEntry = 0xFFFF;

namespace block_kind {
inline constexpr uint8_t kSection = 1;
inline constexpr uint8_t kProcedure = 2;
inline constexpr uint8_t kText = 8;
inline constexpr uint8_t kMenu = 16;
}  // namespace block_kind

bool is_block_kind(uint8_t kind);

struct DescriptorEntry {
  uint8_t kind = 0;
  std::string name;  // at most 12 characters (the NUL takes the 13th byte)
  uint32_t offset = 0;
  uint16_t length = 0;
  uint16_t next = kNoDirectoryEntry;  // next entry of the same hash chain

  bool is_end_entry() const { return kind == block_kind::kSection && name.empty(); }
  bool operator==(const DescriptorEntry&) const = default;
};

struct Descriptor {
  std::string application;  // at most 14 characters
  uint8_t code_file_flags = 1;
  int8_t text_copy = 0;
  uint16_t value_slots = 128;
  uint16_t text_blocks = 128;
  uint16_t text_heap = 3000;
  uint16_t scratch_size = 4000;
  uint32_t memory_reserve = 42000;
  uint16_t main_length = 0;        // 0x1C
  uint16_t main_frame_length = 0;  // 0x1E
  std::array<uint8_t, 8> reserved{};
  std::array<uint16_t, kDirectoryChains> chain_heads = empty_chains();
  std::vector<DescriptorEntry> entries;  // in file order, the end entry last

  // Blocks come from a code file: the flags' low 7 bits are set and the
  // main block has a length. Otherwise the blocks are bound (no code file,
  // no code pool).
  bool uses_code_file() const { return (code_file_flags & 0x7F) != 0 && main_length != 0; }
  // The main-block length start-up works with: 0x1C with a code file, else 0.
  uint16_t effective_main_length() const { return uses_code_file() ? main_length : 0; }

  bool operator==(const Descriptor&) const = default;

  static constexpr std::array<uint16_t, kDirectoryChains> empty_chains() {
    std::array<uint16_t, kDirectoryChains> a{};
    for (auto& h : a) h = kNoDirectoryEntry;
    return a;
  }
};

// The chain of a name: the sum of its bytes (unsigned) modulo 64.
int directory_hash(std::string_view name);

// Rebuilds chain_heads and every entry's `next` from the entries: each named
// section entry is linked, in file order, into the chain of its name. Block
// entries and the end entry get `next` = 0xFFFF.
void link_directory_chains(Descriptor& d);

// Parses the record field by field. Throws RunFailure with a one-line reason
// ("application descriptor: ...") when the record is too short, the
// directory has no end entry inside it, an entry has an unknown kind, a name
// without its NUL, a length that is not a multiple of 16, or a chain link
// that is out of range, names a block entry or an entry of another chain, or
// loops. Bytes after the end entry are ignored.
Descriptor parse_descriptor(std::span<const uint8_t> record);

// Checks the directory against the code it describes (the code file, or the
// bound blocks): every entry's offset and length, the end entry's offset and
// the main block must lie inside `code_size` bytes. Throws RunFailure.
void check_descriptor_code(const Descriptor& d, uint64_t code_size);

// The record as parse_descriptor reads it: header, then every entry. Names
// longer than their field are cut; chain heads and links are written as they
// stand in `d` (call link_directory_chains first for fresh ones).
std::vector<uint8_t> serialise_descriptor(const Descriptor& d);

// Lookups over the parsed directory. find_section compares names byte for
// byte along the hash chain of the name; find_block walks the entries after
// the section up to the next section entry.
std::optional<uint16_t> find_section(const Descriptor& d, std::string_view name);
std::optional<uint16_t> find_block(const Descriptor& d, uint16_t section, std::string_view name, uint8_t kind);

// --- the bound image ---------------------------------------------------------
//
// `marlin-asm --bind` copies the runtime executable and appends:
//
//   [descriptor record][blocks][u32 descriptor length][u32 blocks length][magic]
//
// the lengths little-endian, the magic the 8 bytes of kBoundImageMagic. The
// blocks are the code as the directory's offsets address it (offset 0 = the
// first byte after the descriptor record); with a descriptor whose code-file
// flags are non-zero the blocks may be empty and the code file is used.
// Start-up reads the last 16 bytes of its own executable; when they end with
// the magic and the lengths fit in the file, the bound image is used.

inline constexpr std::array<uint8_t, 8> kBoundImageMagic = {'M', 'R', 'L', 'N', 'B', 'N', 'D', '1'};
inline constexpr size_t kBoundTrailerBytes = 16;

// The bytes to append to a copy of the runtime.
std::vector<uint8_t> bound_image_bytes(std::span<const uint8_t> descriptor_record,
                                       std::span<const uint8_t> blocks);

// Where the parts of a bound image lie in a file of `file_size` bytes.
struct BoundImageLayout {
  uint64_t descriptor_offset = 0;
  uint32_t descriptor_length = 0;
  uint64_t blocks_offset = 0;
  uint32_t blocks_length = 0;
};

// Reads the 16-byte trailer (the last 16 bytes of the file). Nothing when the
// magic is absent; RunFailure when the magic is there but the lengths do not
// fit in the file (a damaged bound image is not silently ignored).
std::optional<BoundImageLayout> read_bound_trailer(std::span<const uint8_t> trailer, uint64_t file_size);

}  // namespace marlin
