/*
 * Maps an Image to a little-endian record with fixed offsets and back. The writer copies the
 * fields as they stand and checks nothing, while the reader throws on the first damage it finds.
 * Reading runs in stages: the header, then the entries, then the chain links and block ranges,
 * which need the final entry count and the code size.
 */
#include "tools/common/descriptor_codec.h"

#include <cstring>

#include "base/little_endian.h"

namespace marlin::tools {
namespace {

constexpr size_t kHeads = 0x28;
// The 64 two-byte heads fill 0x28 to 0xA7, so the entries follow them directly.
constexpr size_t kEntries = 0xA8;
constexpr size_t kEntrySize = 22;

bool is_end_entry(const ImageEntry& e) { return e.kind == 1 && e.name.empty(); }

}  // namespace

// Adds no end entry itself; read_image accepts the result only if the list already holds one.
std::vector<uint8_t> descriptor_bytes(const Image& image) {
  std::vector<uint8_t> d(kEntries + kEntrySize * image.entries.size(), 0);
  // Copies at most 13 of the field's 14 bytes, so the zero fill leaves the terminator that
  // read_image looks for. Entry names get 12 of 13 likewise.
  std::memcpy(d.data(), image.application.data(), std::min<size_t>(image.application.size(), 13));
  d[0x0E] = image.code_file_flags;
  d[0x0F] = uint8_t(image.text_copy);
  put_le16(&d[0x10], image.value_slots);
  put_le16(&d[0x12], image.text_blocks);
  put_le16(&d[0x14], image.text_heap);
  put_le16(&d[0x16], image.scratch_size);
  put_le32(&d[0x18], image.memory_reserve);
  put_le16(&d[0x1C], image.main_length);
  put_le16(&d[0x1E], image.main_frame_length);
  std::memcpy(&d[0x20], image.reserved.data(), 8);
  for (size_t i = 0; i < 64; ++i) put_le16(&d[kHeads + 2 * i], image.chain_heads[i]);
  for (size_t i = 0; i < image.entries.size(); ++i) {
    const ImageEntry& e = image.entries[i];
    uint8_t* p = &d[kEntries + kEntrySize * i];
    p[0] = e.kind;
    std::memcpy(p + 1, e.name.data(), std::min<size_t>(e.name.size(), 12));
    put_le32(p + 14, e.offset);
    put_le16(p + 18, e.length);
    put_le16(p + 20, e.next);
  }
  return d;
}

Image read_image(std::span<const uint8_t> d, std::span<const uint8_t> code) {
  // The fixed header offsets read below lie inside these 190 bytes, so they need no check of their
  // own.
  if (d.size() < kEntries + kEntrySize)
    throw DamagedImage("descriptor is " + std::to_string(d.size()) + " bytes, too short to hold a directory");
  Image image;
  const uint8_t* name_end = static_cast<const uint8_t*>(std::memchr(d.data(), 0, 14));
  if (!name_end) throw DamagedImage("descriptor's application name is not terminated");
  image.application.assign(reinterpret_cast<const char*>(d.data()), size_t(name_end - d.data()));
  image.code_file_flags = d[0x0E];
  image.text_copy = int8_t(d[0x0F]);
  image.value_slots = le16(&d[0x10]);
  image.text_blocks = le16(&d[0x12]);
  image.text_heap = le16(&d[0x14]);
  image.scratch_size = le16(&d[0x16]);
  image.memory_reserve = le32(&d[0x18]);
  image.main_length = le16(&d[0x1C]);
  image.main_frame_length = le16(&d[0x1E]);
  std::memcpy(image.reserved.data(), &d[0x20], 8);
  for (size_t i = 0; i < 64; ++i) image.chain_heads[i] = le16(&d[kHeads + 2 * i]);

  // The record stores no entry count: the walk tests each 22-byte slot for room before reading it
  // and stops at the end entry, which stays in the list. Bytes after it are ignored.
  for (size_t at = kEntries;; at += kEntrySize) {
    size_t index = (at - kEntries) / kEntrySize;
    if (at + kEntrySize > d.size())
      throw DamagedImage("directory has no end entry within the descriptor's " + std::to_string(d.size()) +
                         " bytes");
    const uint8_t* p = &d[at];
    ImageEntry e;
    e.kind = p[0];
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(p + 1, 0, 13));
    if (!end) throw DamagedImage("directory entry " + std::to_string(index) + " has an unterminated name");
    e.name.assign(reinterpret_cast<const char*>(p + 1), size_t(end - (p + 1)));
    e.offset = le32(p + 14);
    e.length = le16(p + 18);
    e.next = le16(p + 20);
    if (index == 0 && e.kind != 1) throw DamagedImage("directory does not begin with a section entry");
    image.entries.push_back(e);
    if (is_end_entry(e)) break;
  }
  const size_t count = image.entries.size();
  // 0xFFFF marks an empty chain; another value must index an entry, the end entry included.
  for (size_t i = 0; i < 64; ++i)
    if (image.chain_heads[i] != 0xFFFF && image.chain_heads[i] >= count)
      throw DamagedImage("hash chain " + std::to_string(i) + " starts outside the directory");
  for (size_t i = 0; i < count; ++i) {
    const ImageEntry& e = image.entries[i];
    if (e.next != 0xFFFF && e.next >= count)
      throw DamagedImage("directory entry " + std::to_string(i) + " links its chain outside the directory");
    // Added in 64 bits because offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 in 32 bits
    // and pass.
    if (uint64_t(e.offset) + e.length > code.size())
      throw DamagedImage("directory entry " + std::to_string(i) + " (" + e.name + ") reaches past the code file's " +
                         std::to_string(code.size()) + " bytes");
    // Section entries (kind 1) are exempt from the whole-paragraph rule.
    if (e.kind != 1 && e.length % 16 != 0)
      throw DamagedImage("block " + e.name + " has length " + std::to_string(e.length) +
                         ", not a multiple of 16");
  }
  image.code.assign(code.begin(), code.end());
  return image;
}

}  // namespace marlin::tools
