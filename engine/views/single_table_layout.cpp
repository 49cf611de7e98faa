/*
 * Repacks a view's column positions in the in-memory catalog for the guard's lifetime, remembering
 * the old values in directory order so the destructor can put them back.
 */
#include "engine/views/single_table_layout.h"

#include "values/type_code.h"

namespace marlin {

SingleTableLayout::SingleTableLayout(Catalog& catalog, int16_t view) : catalog_(catalog), view_(view) {
  TableDescriptor& t = catalog_.tables[size_t(view)];
  row_words_ = t.row_words;
  first_column_ = t.first_column;
  uint32_t at = 0;
  int notes = 0;
  for (int k = 0; k < t.column_count; ++k) {
    ColumnDescriptor& c = catalog_.columns[size_t(catalog_.table_column(view, k))];
    positions_.push_back(c.position);
    // Positions are 1-based words: slots of 4 and 8 bytes get positions 1 and 3, and the row
    // becomes 6 words.
    c.position = int16_t(at / 2 + 1);
    at += slot_size(c.type, c.length);
    if (std::abs(c.type) == kNote) ++notes;
  }
  t.row_words = notes ? uint16_t(dbfile::kVariableRowWords + notes) : uint16_t((at + 1) / 2);
}

SingleTableLayout::~SingleTableLayout() {
  // A catalog reloaded meanwhile (another user's change) keeps what it read
  // unless it still describes the same view.
  if (view_ >= catalog_.table_count()) return;
  // Indexing is valid only after the count check above, as a reload may have shortened the table
  // list.
  TableDescriptor& t = catalog_.tables[size_t(view_)];
  if (t.first_column != first_column_ || size_t(t.column_count) != positions_.size()) return;
  t.row_words = row_words_;
  for (size_t k = 0; k < positions_.size(); ++k)
    catalog_.columns[size_t(catalog_.table_column(view_, int(k)))].position = positions_[k];
}

}  // namespace marlin
