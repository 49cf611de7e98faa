/*
 * Supplies the rows for one level of a view join, either by following the table's chain or by
 * reading the positions an index gives. Both sources read through a window of their own and hand
 * out live rows only. A caller must restart a source before asking for rows, and again for each
 * new outer row; until then a source yields nothing.
 */
#include "engine/views/level_access.h"

#include "engine/database.h"

namespace marlin {

namespace {

// What both sources share: the table and a row window from the arena's top.
class WindowedSource : public LevelSource {
 protected:
  // The window's bytes belong to the arena, not to this object, so a source must not be used once
  // that space is given back.
  WindowedSource(Database& db, const TableInfo& table) : db_(db), table_(table) {
    window_.data = db.arena().alloc_top(dbfile::kWindowBytes);
  }
  WindowRecord read(int32_t at) { return db_.rows().row_at_through_window(window_, at); }

  Database& db_;
  TableInfo table_;
  RowBuffer window_;
};

class ScanSource final : public WindowedSource {
 public:
  ScanSource(Database& db, const TableInfo& table) : WindowedSource(db, table) {}
  void restart(std::span<const uint8_t>) override { next_ = table_.first_row; }
  bool next(WindowRecord& row, bool& damaged) override {
    while (next_ > 0 && next_ <= table_.last_row) {
      const int32_t at = next_;
      WindowRecord r = read(at);
      if (r.status == WindowStatus::kNone) {
        damaged = true;
        next_ = 0;
        return false;
      }
      // A link that does not lead forward ends the walk after this row.
      const bool forward = r.next == 0 || r.next > at;
      if (!forward) damaged = true;
      next_ = forward ? r.next : 0;
      if (r.status == WindowStatus::kLive) {
        row = r;
        return true;
      }
    }
    return false;
  }

 private:
  int32_t next_ = 0;
};

class IndexSource final : public WindowedSource {
 public:
  IndexSource(Database& db, LevelIndex& index, const TableInfo& table, const ColumnInfo& column)
      : WindowedSource(db, table), index_(index), column_(column) {}
  void restart(std::span<const uint8_t> key) override {
    positions_.clear();
    next_ = 0;
    // restart has no result of its own, so a failed lookup is remembered here and reported by
    // next.
    failed_ = !index_.find(column_, key, positions_);
  }
  bool next(WindowRecord& row, bool& damaged) override {
    if (failed_) {
      damaged = true;
      return false;
    }
    while (next_ < positions_.size()) {
      const int32_t at = positions_[next_++];
      if (at < table_.first_row || at > table_.last_row) continue;  // not a row of this table
      row = read(at);
      // Rows that are not live are passed over without reporting damage. They have already been
      // read into `row`, so its content means nothing when next returns false.
      if (row.status == WindowStatus::kLive) return true;
    }
    return false;
  }

 private:
  LevelIndex& index_;
  ColumnInfo column_;
  std::vector<int32_t> positions_;
  size_t next_ = 0;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<LevelSource> make_scan_source(Database& db, const TableInfo& table) {
  return std::make_unique<ScanSource>(db, table);
}

std::unique_ptr<LevelSource> make_index_source(Database& db, LevelIndex& index, const TableInfo& table,
                                               const ColumnInfo& column) {
  return std::make_unique<IndexSource>(db, index, table, column);
}

}  // namespace marlin
