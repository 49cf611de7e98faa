#pragma once
// Bytes of a file by offset: the code file the code pool reads its blocks
// from, the row file the engine scans, or bytes held in memory (tests, tools
// and fuzz targets).
#include <cstdint>
#include <span>
#include <vector>

namespace marlin {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to out.size() bytes at the 0-based `offset`; returns how many
  // were read (fewer at the end of the file, 0 beyond it or when the file
  // cannot be read there).
  virtual uint32_t read_at(uint32_t offset, std::span<uint8_t> out) = 0;
};

class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint32_t read_at(uint32_t offset, std::span<uint8_t> out) override;
  std::vector<uint8_t>& bytes() { return bytes_; }
  // How many reads were made (tests compare evictions with reads).
  int reads() const { return reads_; }

 private:
  std::vector<uint8_t> bytes_;
  int reads_ = 0;
};

}  // namespace marlin
