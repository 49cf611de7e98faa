#pragma once
// While a view of one base table is read, its columns are repacked in the
// catalog held in memory: each column's slot follows the previous one in
// directory order without gaps, and the row-length word becomes the packed
// length in words (2048 + the NOTE columns when it has any). The layout as
// it was comes back when the guard goes, by whatever way the selection ends,
// so the repacked form never reaches the catalog file.
#include <cstdint>
#include <vector>

#include "engine/catalog.h"

namespace marlin {

class SingleTableLayout {
 public:
  SingleTableLayout(Catalog& catalog, int16_t view);
  ~SingleTableLayout();
  SingleTableLayout(const SingleTableLayout&) = delete;
  SingleTableLayout& operator=(const SingleTableLayout&) = delete;

 private:
  Catalog& catalog_;
  int16_t view_;
  uint16_t row_words_ = 0;
  int16_t first_column_ = 0;
  std::vector<int16_t> positions_;
};

}  // namespace marlin
