/*
 * Checks the application descriptor, from its byte layout to the lookups made in it, and the
 * trailer that finds a descriptor appended to another file. The tests other than the chain one
 * start from sample(), and refusals are made by damaging a good record or changing a field.
 * link_directory_chains has to run after the entries are filled in, because lookups and the
 * serialised record depend on the links it makes. Refusals arrive as RunFailure, whose text
 * failure_of hands back for searching.
 */
#include "core/descriptor.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/errors.h"
#include "base/little_endian.h"

namespace marlin {
namespace {

// The directory of a small application: one section with a main block, a
// procedure, a menu and a text block, then the end entry.
Descriptor sample() {
  Descriptor d;
  d.application = "MARLIN.APP";
  d.main_length = 6928;
  d.main_frame_length = 6928;
  d.entries = {
      {block_kind::kSection, "MARLIN.APP", 0, 8912},
      {block_kind::kProcedure, "MARLIN", 0, 6928},
      {block_kind::kProcedure, "SELECTUM", 6928, 1072},
      {block_kind::kMenu, "PRTOPT", 8000, 64},
      {block_kind::kText, "CONDIT", 8336, 576},
      {block_kind::kSection, "", 8912, 0},
  };
  link_directory_chains(d);
  return d;
}

// Returns the text of the RunFailure that f throws. A run without one gives an empty string, in
// which no expected phrase is found, so a missing refusal fails the test; other exceptions pass
// through.
std::string failure_of(std::function<void()> f) {
  try {
    f();
  } catch (const RunFailure& e) {
    return e.what();
  }
  return "";
}

TEST(Descriptor, SerialisesFieldByFieldAndParsesBack) {
  Descriptor d = sample();
  d.scratch_size = 0x1234;
  d.memory_reserve = 0x01020304;
  d.text_copy = -1;
  std::vector<uint8_t> bytes = serialise_descriptor(d);
  // The header takes 0xA8 = 168 bytes, ending with the 64 two-byte chain heads that start at 0x28.
  // An entry takes 22, so six of them make 168 + 132 = 300 bytes.
  ASSERT_EQ(bytes.size(), kDescriptorHeaderBytes + 6 * kDirectoryEntryBytes);
  EXPECT_EQ(le16(&bytes[0x16]), 0x1234);
  EXPECT_EQ(le32(&bytes[0x18]), 0x01020304u);
  EXPECT_EQ(bytes[0x0F], 0xFF);
  int h = directory_hash("MARLIN.APP");
  EXPECT_EQ(le16(&bytes[0x28 + 2 * h]), 0);  // the section is entry 0 of its chain
  EXPECT_EQ(bytes[0xA8 + 22], block_kind::kProcedure);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[0xA8 + 23])), "MARLIN");

  bytes.resize(bytes.size() + 40, 0xEE);  // bytes after the end entry do not count
  EXPECT_EQ(parse_descriptor(bytes), d);

  // An application name that fills its field has no NUL, and comes back whole.
  d.application = "FOURTEEN.CHARS";
  bytes = serialise_descriptor(d);
  // The 14 characters fill bytes 0 to 0x0D, so a terminator written after them would overwrite the
  // flags at 0x0E.
  EXPECT_EQ(bytes[0x0E], d.code_file_flags);
  EXPECT_EQ(parse_descriptor(bytes), d);
}

TEST(Descriptor, HashChainsLinkOnlyNamedSectionsInFileOrder) {
  // "AB" and "BA" share a chain; the block "AB" and the end entry are not linked.
  Descriptor d;
  d.entries = {{1, "AB", 0, 16}, {2, "AB", 0, 16}, {1, "BA", 16, 16}, {2, "X", 16, 16}, {1, "", 32, 0}};
  link_directory_chains(d);
  int h = directory_hash("AB");
  // 65 + 66 = 131 and 131 % 64 = 3. A sum does not depend on the order of the letters, which is
  // why "BA" lands on the same chain.
  EXPECT_EQ(h, ('A' + 'B') % 64);
  EXPECT_EQ(d.chain_heads[size_t(h)], 0);
  EXPECT_EQ(d.entries[0].next, 2);
  EXPECT_EQ(d.entries[2].next, kNoDirectoryEntry);
  EXPECT_EQ(d.entries[1].next, kNoDirectoryEntry);
  EXPECT_EQ(find_section(d, "BA"), 2);
  EXPECT_FALSE(find_section(d, "ba").has_value());  // names compare exactly
  EXPECT_EQ(find_block(d, 0, "AB", block_kind::kProcedure), 1);
  EXPECT_FALSE(find_block(d, 0, "X", block_kind::kProcedure).has_value());  // another section's block
  EXPECT_EQ(find_block(d, 2, "X", block_kind::kProcedure), 3);
}

TEST(Descriptor, RefusesDamagedRecordsWithAReason) {
  const std::vector<uint8_t> good = serialise_descriptor(sample());
  const size_t entry1 = kDescriptorHeaderBytes + kDirectoryEntryBytes;
  const int h = directory_hash("MARLIN.APP");
  // Offsets inside an entry: the kind is at 0, the name at 1, the length at 18 and the next link
  // at 20. Head 40 lies past the six entries, head 1 names a procedure, and the loop case makes
  // entry 0 its own successor. The wrong-chain case wraps with % 64 so that it stays within the
  // heads.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* reason;
  } cases[] = {
      {"too short", [](auto& b) { b.resize(kDescriptorHeaderBytes + 10); }, "too short"},
      {"cut before the end entry", [](auto& b) { b.resize(b.size() - 1); }, "no end entry"},
      {"unknown kind", [&](auto& b) { b[entry1] = 3; }, "unknown kind 3"},
      {"name without NUL", [&](auto& b) { std::fill_n(&b[entry1 + 1], 13, 'N'); }, "without its terminator"},
      {"length not in paragraphs", [&](auto& b) { put_le16(&b[entry1 + 18], 100); }, "multiple of 16"},
      {"block before any section", [](auto& b) { b[kDescriptorHeaderBytes] = block_kind::kProcedure; },
       "does not start with a section"},
      {"head outside the directory", [&](auto& b) { put_le16(&b[0x28 + 2 * h], 40); }, "outside the directory"},
      {"head naming a block", [&](auto& b) { put_le16(&b[0x28 + 2 * h], 1); }, "not a section"},
      {"section on another chain", [&](auto& b) { put_le16(&b[0x28 + 2 * ((h + 1) % 64)], 0); },
       "belongs to another chain"},
      {"chain loop", [&](auto& b) { put_le16(&b[kDescriptorHeaderBytes + 20], 0); }, "loops"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    c.damage(b);
    std::string reason = failure_of([&] { parse_descriptor(b); });
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
    EXPECT_EQ(reason.rfind("application descriptor: ", 0), 0u) << c.what;
  }
}

TEST(Descriptor, BlocksMustLieInsideTheCode) {
  Descriptor d = sample();
  // The last block ends at 8336 + 576 = 8912, so code of exactly that length passes and one byte
  // less is refused.
  check_descriptor_code(d, 8912);
  EXPECT_NE(failure_of([&] { check_descriptor_code(d, 8911); }).find("reaches byte 8912"), std::string::npos);
  // The entries still fit in 8912 bytes, so this refusal comes from the main block's own frame
  // length.
  d.main_frame_length = 9000;
  EXPECT_NE(failure_of([&] { check_descriptor_code(d, 8912); }).find("main block"), std::string::npos);
}

TEST(Descriptor, CodeFileOrBoundLayout) {
  Descriptor d = sample();
  EXPECT_TRUE(d.uses_code_file());
  EXPECT_EQ(d.effective_main_length(), 6928);
  d.code_file_flags = 0x80;  // bit 7 alone does not ask for a code file
  EXPECT_FALSE(d.uses_code_file());
  EXPECT_EQ(d.effective_main_length(), 0);
  d.code_file_flags = 1;
  d.main_length = 0;
  EXPECT_FALSE(d.uses_code_file());
}

TEST(BoundImage, TrailerFindsThePartsAtTheEndOfTheFile) {
  std::vector<uint8_t> file(1000, 0x90);  // stands for the runtime's own bytes
  std::vector<uint8_t> record = serialise_descriptor(sample());
  std::vector<uint8_t> blocks(48, 0x55);
  std::vector<uint8_t> tail = bound_image_bytes(record, blocks);
  file.insert(file.end(), tail.begin(), tail.end());

  // The trailer is read apart from the file, so the file size goes with it to give offsets from
  // the start of the file. The 300-byte record at 1000 puts the blocks at 1300.
  std::span<const uint8_t> trailer(file.data() + file.size() - kBoundTrailerBytes, kBoundTrailerBytes);
  auto layout = read_bound_trailer(trailer, file.size());
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->descriptor_offset, 1000u);
  EXPECT_EQ(layout->descriptor_length, record.size());
  EXPECT_EQ(layout->blocks_offset, 1000u + record.size());
  EXPECT_EQ(layout->blocks_length, 48u);

  std::vector<uint8_t> plain(64, 0);
  EXPECT_FALSE(read_bound_trailer(std::span<const uint8_t>(plain).last(16), plain.size()).has_value());

  std::vector<uint8_t> damaged(trailer.begin(), trailer.end());
  // A file without a trailer gives an empty optional, but here the trailer is still recognised and
  // its contents cannot fit the file, so it throws.
  put_le32(damaged.data(), 0x7FFFFFFF);
  EXPECT_THROW(read_bound_trailer(damaged, file.size()), RunFailure);
}

}  // namespace
}  // namespace marlin
