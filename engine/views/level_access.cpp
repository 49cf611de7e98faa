#include "engine/views/level_access.h"

#include "engine/database.h"

namespace marlin {

namespace {

class ScanSource final : public LevelSource {
 public:
  ScanSource(Database& db, const TableInfo& table) : db_(db), table_(table) {
    window_.data = db.arena().alloc_top(dbfile::kWindowBytes);
  }
  void restart(std::span<const uint8_t>) override { next_ = table_.first_row; }
  int next(WindowRecord& row, bool& damaged) override {
    while (next_ > 0 && next_ <= table_.last_row) {
      const int32_t at = next_;
      WindowRecord r = db_.rows().RowAtThroughWindow(window_, at);
      if (r.status < 0) {
        damaged = true;
        next_ = 0;
        return -1;
      }
      if (r.next != 0 && r.next <= at) {
        // A link that does not lead forward ends the walk after this row.
        damaged = true;
        next_ = 0;
      } else {
        next_ = r.next;
      }
      if (r.status == 1) {
        row = r;
        return 1;
      }
    }
    return -1;
  }

 private:
  Database& db_;
  TableInfo table_;
  RowBuffer window_;
  int32_t next_ = 0;
};

class IndexSource final : public LevelSource {
 public:
  IndexSource(Database& db, IndexLookup& index, const TableInfo& table, const ColumnInfo& column)
      : db_(db), index_(index), table_(table), column_(column) {
    window_.data = db.arena().alloc_top(dbfile::kWindowBytes);
  }
  void restart(std::span<const uint8_t> key) override {
    positions_.clear();
    next_ = 0;
    failed_ = !index_.find(column_, key, positions_);
  }
  int next(WindowRecord& row, bool& damaged) override {
    if (failed_) {
      damaged = true;
      failed_ = false;
      positions_.clear();
    }
    while (next_ < positions_.size()) {
      const int32_t at = positions_[next_++];
      if (at < table_.first_row || at > table_.last_row) continue;  // not a row of this table
      WindowRecord r = db_.rows().RowAtThroughWindow(window_, at);
      if (r.status == 1) {
        row = r;
        return 1;
      }
    }
    return -1;
  }

 private:
  Database& db_;
  IndexLookup& index_;
  TableInfo table_;
  ColumnInfo column_;
  RowBuffer window_;
  std::vector<int32_t> positions_;
  size_t next_ = 0;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<LevelSource> make_scan_source(Database& db, const TableInfo& table) {
  return std::make_unique<ScanSource>(db, table);
}

std::unique_ptr<LevelSource> make_index_source(Database& db, IndexLookup& index, const TableInfo& table,
                                               const ColumnInfo& column) {
  return std::make_unique<IndexSource>(db, index, table, column);
}

}  // namespace marlin
