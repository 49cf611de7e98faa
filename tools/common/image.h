#pragma once
// An application image as the tools handle it: the descriptor's fields, its
// directory in file order (sections, their blocks, the end entry) and the
// code file's bytes.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace marlin::tools {

struct ImageEntry {
  uint8_t kind = 0;  // 1 section (and the end entry), 2 procedure, 8 text, 16 menu
  std::string name;
  uint32_t offset = 0;
  uint16_t length = 0;
  uint16_t next = 0xFFFF;  // next entry of the same hash chain
};

struct Image {
  std::string application;
  uint8_t code_file_flags = 1;
  int8_t text_copy = 0;
  uint16_t value_slots = 128;
  uint16_t text_blocks = 128;
  uint16_t text_heap = 3000;
  uint16_t scratch_size = 4000;
  uint32_t memory_reserve = 42000;
  uint16_t main_length = 0;
  uint16_t main_frame_length = 0;
  std::array<uint8_t, 8> reserved{};
  std::array<uint16_t, 64> chain_heads{};
  std::vector<ImageEntry> entries;
  std::vector<uint8_t> code;
};

}  // namespace marlin::tools
