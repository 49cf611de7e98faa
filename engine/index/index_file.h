#pragma once
// The pages of one index file as the readers see them: page n at offset
// (n - 1) x 512, and only the pages the file holds. A page outside the file
// or one that cannot be read whole is refused, so that a damaged pointer
// ends the reader's work instead of reading elsewhere.
#include <cstdint>

#include "base/byte_source.h"
#include "engine/index/index_pages.h"

namespace marlin {

class IndexFile {
 public:
  IndexFile() = default;
  // `page_count`: the pages the file holds (its used length div 512).
  IndexFile(ByteSource& bytes, int32_t page_count) : bytes_(&bytes), page_count_(page_count) {}

  int32_t page_count() const { return page_count_; }
  bool holds(int32_t page) const { return bytes_ && page >= 1 && page <= page_count_; }

  // False when the page lies outside the file or is short.
  bool read(int32_t page, IndexPage& out) const {
    if (!holds(page)) return false;
    return bytes_->read_at(uint32_t(page - 1) * index_page::kPageBytes, out) == index_page::kPageBytes;
  }

 private:
  ByteSource* bytes_ = nullptr;
  int32_t page_count_ = 0;
};

}  // namespace marlin
