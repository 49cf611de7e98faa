/*
 * Joins a view's base tables in a nested loop and hands out each combined row that passes the
 * conditions. open matches base columns to view columns by name, prepares the conditions, has
 * plan_view choose the order and builds one Level per table; it must succeed before next is
 * called. next drives advance, which moves between levels with restart and fetch and puts complete
 * rows to full_condition. All levels share one combined row, held in row_, notes_ and length_ and
 * mirrored at record_, where the conditions and the caller read it.
 */
#include "engine/views/view_selection.h"

#include <algorithm>

#include "base/little_endian.h"
#include "core/opcode_info.h"
#include "engine/compare_slots.h"
#include "engine/conditions/condition_code.h"
#include "engine/conditions/condition_compiler.h"
#include "engine/conditions/condition_engine.h"
#include "engine/database.h"
#include "engine/views/view_definition.h"
#include "engine/views/view_index.h"
#include "values/value.h"

namespace marlin {

namespace {

constexpr uint32_t kMaxData = dbfile::kMaxRowLength;
// Written at the start of a slot it marks the value as null; a null NOTE has these four bytes as
// its content.
constexpr uint8_t kNullPattern[4] = {0xFF, 0xFF, 0xFF, 0x7F};

// Rounds up to an even offset, 5 to 6 while 6 stays, because NOTE values are addressed in two-byte
// words.
uint32_t even(uint32_t n) { return (n + 1) & ~1u; }

constexpr uint8_t kColumnZeroForNull = 160;

bool is_in_item(uint8_t op) { return op == condop::kIn || op == condop::kNotIn; }

}  // namespace

// The arena mark is taken before open allocates the record, so the destructor can give back
// everything taken since.
ViewSelection::ViewSelection(Database& db, ConditionEngine& conditions, std::unique_ptr<LevelIndex> index)
    : db_(db), conditions_(conditions), index_(std::move(index)), arena_top_(db.arena().mark_top()) {}

ViewSelection::~ViewSelection() {
  // Sources and the clause go before the arena space they use is given back.
  levels_.clear();
  // own_ was built on *own_clause_, so it has to go first.
  own_.reset();
  own_clause_.reset();
  db_.arena().release_top(arena_top_);
}

std::optional<int> ViewSelection::view_column_of(std::string_view name) const {
  for (size_t k = 0; k < columns_.size(); ++k)
    if (names_equal(columns_[k].name, name)) return int(k);
  return std::nullopt;
}

// The column's size must be at least 4, since the pattern is copied whole.
std::vector<uint8_t> ViewSelection::null_slot(const ColumnInfo& c) const {
  std::vector<uint8_t> s(c.size, 0);
  std::copy(kNullPattern, kNullPattern + 4, s.begin());
  return s;
}

// The user's condition is kept as a plain pointer, and items point into its clause, so both must
// stay valid as long as rows are read. A missing plan is no failure: the result is true and done_
// ends the first next.
bool ViewSelection::open(int16_t view, RowCondition* user) {
  Catalog& catalog = db_.catalog();
  const Settings& settings = conditions_.values().settings();
  ViewDefinition definition;
  if (!read_view_definition(db_, catalog.tables[size_t(view)].name, settings.quote_char, definition)) return false;
  if (definition.tables.size() == 1) layout_.emplace(catalog, view);
  view_ = catalog.get_table_info(view);
  auto refuse = [&] {
    db_.reporter().set_pending_error(dberr::kViewNotBuilt);
    return false;
  };

  for (int k = 0; k < view_.column_count; ++k) {
    ColumnInfo c = catalog.get_column_info(catalog.table_column(view, k));
    // The columns need not be in offset order, so the end of the fixed part is the furthest slot
    // end.
    fixed_end_ = std::max<uint32_t>(fixed_end_, uint32_t(c.offset) + c.size);
    columns_.push_back(c);
  }
  notes_.assign(columns_.size(), std::nullopt);
  note_level_.assign(columns_.size(), -1);
  uint32_t note_room = 0;
  // Even a null NOTE takes 4 bytes behind the fixed part, so the view must at least fit with all
  // of them null. A fixed end of 101 and two NOTE columns need 102 + 8 = 110 bytes.
  for (const ColumnInfo& c : columns_)
    if (c.abs_type() == kNote) note_room += 4;
  if (columns_.empty() || even(fixed_end_) + note_room > kMaxData) return refuse();

  // The base tables and the view columns each supplies.
  std::vector<PlanTable> tables;
  // Runs parallel to tables and definition.tables; LevelPlan::table indexes all three, so a table
  // must not be left out of one of them.
  std::vector<std::vector<BaseColumn>> supplied;
  for (int16_t t : definition.tables) {
    const TableInfo base = catalog.get_table_info(t);
    PlanTable pt;
    pt.rows = base.row_count;
    std::vector<BaseColumn> columns;
    for (size_t v = 0; v < columns_.size(); ++v) {
      for (int k = 0; k < base.column_count; ++k) {
        ColumnInfo b = catalog.get_column_info(catalog.table_column(t, k));
        if (!names_equal(b.name, columns_[v].name_text())) continue;
        // Values move between slots of one type only.
        if (b.abs_type() != columns_[v].abs_type()) return refuse();
        columns.push_back({int(v), b});
        pt.columns.push_back(int(v));
        pt.indexed.push_back(b.index_anchor != 0);
        // The first base column of that name supplies the view column, so a table lists each view
        // column at most once.
        break;
      }
    }
    tables.push_back(std::move(pt));
    supplied.push_back(std::move(columns));
  }

  // The null row has to be published before the items are gathered, because gather_items evaluates
  // trial keys against record_ and length_.
  row_.assign(kMaxData, 0);
  record_ = db_.arena().alloc_top(dbfile::kRowReadBuffer);
  reset_row();

  // The view's own condition, then the user's.
  if (definition.condition) {
    auto block =
        compile_condition_block(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(definition.condition->data()),
                                                       definition.condition->size()),
                              conditions_.values().forms());
    if (block)
      own_clause_ = conditions_.prepare_clause(le16(block->data()), std::span<const uint8_t>(*block).subspan(2), view);
    if (!own_clause_) return refuse();
    own_.emplace(conditions_, *own_clause_);
  }
  user_ = user;
  count_last_ = user_ && user_->remaining_rows() == kCountLast;
  // The view's items come first, then the user's. item_level and LevelPlan::item are positions in
  // this combined list, so plan_items below must keep its order.
  if (own_clause_) gather_items(own_clause_.get());
  if (user_ && user_->clause()) gather_items(user_->clause());

  std::vector<PlanItem> plan_items;
  for (const Item& i : items_) plan_items.push_back(i.plan);
  plan_ = plan_view(tables, plan_items);
  if (!plan_) {
    done_ = true;
    return true;
  }

  for (size_t d = 0; d < plan_->levels.size(); ++d) {
    const LevelPlan& lp = plan_->levels[d];
    Level level;
    level.plan = lp;
    level.table = catalog.get_table_info(definition.tables[size_t(lp.table)]);
    // Links are compared with the combined row and the rest is copied into it. The lookup needs
    // the base table's own column, which carries the index, while the key is made in the form of
    // the view column.
    for (const BaseColumn& c : supplied[size_t(lp.table)]) {
      (std::find(lp.links.begin(), lp.links.end(), c.view_column) != lp.links.end() ? level.links : level.news)
          .push_back(c);
      if (lp.access != LevelAccessKind::kScan && c.view_column == lp.key_column) level.key_base = c.base;
      // Only the level that supplies a NOTE first owns it; a deeper level where it is a link must
      // not make copy_new clear it.
      if (columns_[size_t(c.view_column)].abs_type() == kNote &&
          std::find(lp.new_columns.begin(), lp.new_columns.end(), c.view_column) != lp.new_columns.end())
        note_level_[size_t(c.view_column)] = int(d);
    }
    // An item that could not be placed alone is not tested early; the whole condition still covers
    // it at the last level.
    for (size_t i = 0; i < items_.size(); ++i)
      if (plan_->item_level[i] == int(d) && items_[i].entry) level.items.push_back(i);
    // Made for lookup levels too, since restart falls back to it when there is no index source or
    // no usable key.
    level.scan = make_scan_source(db_, level.table);
    // A TEXT value cut to a shorter view column has another key than the
    // base table's whole text: such a level scans.
    const bool key_whole = lp.access == LevelAccessKind::kScan || level.key_base.abs_type() != kText ||
                           columns_[size_t(lp.key_column)].length >= level.key_base.length;
    if (lp.access != LevelAccessKind::kScan && index_ && key_whole)
      level.index = make_index_source(db_, *index_, level.table, level.key_base);
    if (lp.access == LevelAccessKind::kItemIndex) {
      const Item& item = items_[size_t(lp.item)];
      const ColumnInfo& key_column = columns_[size_t(lp.key_column)];
      // FAILS looks for nulls, so its key is simply the null slot and nothing is evaluated.
      if (item.record.opcode == condop::kFails) {
        level.constant_key = null_slot(key_column);
      } else if (item.plan.constant_key && item.key_entry) {
        // Evaluated once here rather than for every outer row. If no key comes out, constant_key
        // stays empty and restart tries the operand again.
        level.constant_key = conditions_.evaluate_key(*item.clause, *item.key_entry, key_column, view_,
                                                     record_.plus(int(dbfile::kRowHeaderSize)), int16_t(length_));
      }
    }
    levels_.push_back(std::move(level));
  }
  return true;
}

// The view columns a stretch of a clause's code reads: the names pushed
// right before a column reference.
std::vector<int> ViewSelection::columns_of(const WhereClause& clause, uint16_t from, uint16_t length) const {
  AddressSpace& mem = db_.memory();
  const uint16_t code_length = mem.read16(clause.code);
  // The copy includes the leading length word, so from, p and the constants' offsets all count
  // from the start of the clause.
  std::vector<uint8_t> code(2u + code_length);
  mem.copy_out(clause.code.linear(), code);
  std::vector<int> out;
  const uint32_t end = std::min<uint32_t>(uint32_t(from) + length, uint32_t(code.size()));
  for (uint32_t p = from; p < end;) {
    // A constant push takes three bytes, the opcode and a two-byte offset, so the instruction that
    // uses the name is at p + 3.
    if (code[p] == condop::kSegmentConstant && p + 3 < end &&
        (code[p + 3] == condop::kColumn || code[p + 3] == kColumnZeroForNull ||
         code[p + 3] == condop::kNameColumnOrVariable)) {
      const uint16_t at = le16(&code[p + 1]);
      // The offset points at the constant's length word, with its type word before it and the
      // characters after it: for offset 40 the type is at 38, the length at 40 and the name from
      // 42. The bounds tests come first in each pair so that no read leaves the copy.
      if (at >= 2 && at + 2u <= code.size() && le16(&code[at - 2]) == kText &&
          at + 2u + le16(&code[at]) <= code.size()) {
        const std::optional<int> v =
            view_column_of(std::string_view(reinterpret_cast<const char*>(&code[at + 2]), le16(&code[at])));
        if (v && std::find(out.begin(), out.end(), *v) == out.end()) out.push_back(*v);
      }
    }
    auto n = operand_length(&code[p], uint32_t(code.size() - p));
    if (!n) break;
    // One byte for the opcode plus its operands; stepping by whole instructions keeps operand
    // bytes from being taken for opcodes.
    p += 1 + *n;
  }
  return out;
}

// Turns a clause's records into planner items and places each to run alone. A record whose column
// is not one of the view's is passed over and left to the whole condition.
void ViewSelection::gather_items(WhereClause* clause) {
  uint16_t at = 0;
  for (const ConditionRecord& rec : clause->records) {
    if (is_in_item(rec.opcode)) continue;
    const std::optional<int> left_column = view_column_of(rec.column);
    if (!left_column) continue;
    const int left = *left_column;
    Item item;
    item.clause = clause;
    item.record = rec;
    item.plan.opcode = rec.opcode;
    std::vector<int> right = columns_of(*clause, rec.right_start, rec.right_length);
    // The left column leads and repeats are dropped, so A = A + B lists A and B once each.
    item.plan.columns = {left};
    for (int c : right)
      if (c != left) item.plan.columns.push_back(c);
    item.entry = conditions_.place_item(*clause, rec, at);
    if (rec.opcode == condop::kFails) {
      item.plan.key_column = left;
      item.plan.constant_key = true;
    } else if (rec.opcode == condop::kEqual && columns_[size_t(left)].abs_type() != kNote) {
      // The key must be one the index can take: tried once on the row as it
      // stands (every slot null).
      item.key_entry = conditions_.place_right_operand(*clause, rec, at);
      if (item.key_entry && conditions_.evaluate_key(*clause, *item.key_entry, columns_[size_t(left)], view_,
                                                    record_.plus(int(dbfile::kRowHeaderSize)), int16_t(length_))) {
        item.plan.key_column = left;
        // With a column on the right the key changes with the outer rows, so the planner may use
        // it only once those columns are supplied.
        item.plan.constant_key = right.empty();
      }
    }
    items_.push_back(std::move(item));
  }
}

// ---- the combined row ---------------------------------------------------------

void ViewSelection::reset_row() {
  std::fill(row_.begin(), row_.end(), 0);
  for (size_t v = 0; v < columns_.size(); ++v) {
    notes_[v].reset();
    if (columns_[v].abs_type() != kNote) std::copy(kNullPattern, kNullPattern + 4, row_.begin() + columns_[v].offset);
  }
  lay_out_notes();
  publish_row();
}

// Packs the NOTE values behind the fixed part in column order. A change in one note's size moves
// those after it, so all are laid out again each time, and length_ becomes the end of the last
// one.
void ViewSelection::lay_out_notes() {
  uint32_t at = even(fixed_end_);
  for (size_t v = 0; v < columns_.size(); ++v) {
    if (columns_[v].abs_type() != kNote) continue;
    std::span<const uint8_t> bytes =
        notes_[v] ? std::span<const uint8_t>(*notes_[v]) : std::span<const uint8_t>(kNullPattern);
    // The slot holds a word number counted from 1 and the byte length. A value at byte 102 gets
    // word 52, and note_of turns that back with 2 x (52 - 1) = 102.
    put_le16(&row_[columns_[v].offset], uint16_t(at / 2 + 1));
    put_le16(&row_[columns_[v].offset + 2u], uint16_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), row_.begin() + at);
    // Clears the padding byte after an odd length, which could otherwise still hold a byte of an
    // earlier row.
    if (bytes.size() % 2) row_[at + bytes.size()] = 0;
    at += even(uint32_t(bytes.size()));
  }
  length_ = at;
}

// Only the first length_ bytes are copied, so lay_out_notes must have set the length before. The
// header is zero except for that length at offset 8.
void ViewSelection::publish_row() {
  uint8_t header[dbfile::kRowHeaderSize] = {};
  put_le16(header + 8, uint16_t(length_));
  db_.memory().copy_in(record_.linear(), header);
  db_.memory().copy_in(record_.plus(int(dbfile::kRowHeaderSize)).linear(),
                       std::span<const uint8_t>(row_).first(length_));
}

// Nothing is returned for a null note and equally for a slot or value that does not lie within
// data, so callers treat both as null. The result points into data and lasts no longer than it.
std::optional<std::span<const uint8_t>> ViewSelection::note_of(const ColumnInfo& base,
                                                               std::span<const uint8_t> data) const {
  if (size_t(base.offset) + 4 > data.size()) return std::nullopt;
  const uint16_t word = le16(&data[base.offset]), length = le16(&data[base.offset + 2u]);
  // Testing for word 0 first keeps word - 1 from wrapping around.
  if (word < 1 || 2u * (word - 1u) + length > data.size()) return std::nullopt;
  std::span<const uint8_t> bytes = data.subspan(2u * (word - 1u), length);
  if (bytes.size() >= 4 && data_is_null(bytes.first(4))) return std::nullopt;
  return bytes;
}

// Brings a base value into the form of the view column's slot, for links_match as well as
// copy_new. A null value, or one that data is too short to hold, gives a null slot.
void ViewSelection::fit(const BaseColumn& c, std::span<const uint8_t> data, std::span<uint8_t> slot) const {
  const ColumnInfo& v = columns_[size_t(c.view_column)];
  std::fill(slot.begin(), slot.end(), 0);
  const bool text = v.abs_type() == kText;
  const size_t have = text ? c.base.size : std::min<size_t>(c.base.size, slot.size());
  if (size_t(c.base.offset) + have > data.size() || data_is_null(data.subspan(c.base.offset, 4))) {
    std::copy(kNullPattern, kNullPattern + 4, slot.begin());
    return;
  }
  if (!text) {
    std::copy_n(data.begin() + c.base.offset, have, slot.begin());
    return;
  }
  // A base length of 8 in a view column of 12 copies 8 bytes and adds 4 blanks; a base length of
  // 20 copies the first 12. Slot bytes beyond the view length stay zero.
  const size_t n = std::min<size_t>(size_t(std::max<int16_t>(c.base.length, 0)), size_t(v.length));
  std::copy_n(data.begin() + c.base.offset, n, slot.begin());
  std::fill(slot.begin() + long(n), slot.begin() + v.length, uint8_t(' '));
}

bool ViewSelection::links_match(const Level& level, std::span<const uint8_t> data) const {
  uint8_t slot[kMaxData];
  for (const BaseColumn& c : level.links) {
    const ColumnInfo& v = columns_[size_t(c.view_column)];
    int order;
    if (v.abs_type() == kNote) {
      auto mine = note_of(c.base, data);
      const auto& held = notes_[size_t(c.view_column)];
      std::span<const uint8_t> a = mine ? *mine : std::span<const uint8_t>(kNullPattern);
      std::span<const uint8_t> b = held ? std::span<const uint8_t>(*held) : std::span<const uint8_t>(kNullPattern);
      // Two null notes match and a null never matches a value; kFirstLess stands here only for
      // "not equal".
      order = (!mine || !held) ? (!mine && !held ? kSlotsEqual : kFirstLess) : compare_slots(kNote, a, b);
    } else {
      // The base value is fitted first because row_ holds the fitted form: a text cut by an
      // earlier level could not equal the uncut one.
      fit(c, data, std::span<uint8_t>(slot, v.size));
      order = compare_slots(v.type, std::span<const uint8_t>(slot, v.size),
                           std::span<const uint8_t>(row_).subspan(v.offset, v.size));
    }
    if (order != kSlotsEqual) return false;
  }
  return true;
}

void ViewSelection::copy_new(size_t k, std::span<const uint8_t> data) {
  // The deeper levels fill their columns again for this row: their notes
  // take no room meanwhile.
  for (size_t v = 0; v < columns_.size(); ++v)
    if (note_level_[v] > int(k)) notes_[v].reset();
  const Level& level = levels_[k];
  for (const BaseColumn& c : level.news) {
    const ColumnInfo& v = columns_[size_t(c.view_column)];
    if (v.abs_type() != kNote) {
      fit(c, data, std::span<uint8_t>(row_).subspan(v.offset, v.size));
      continue;
    }
    // Cleared before reading, so that a null in this row does not leave the previous row's note
    // standing.
    notes_[size_t(c.view_column)].reset();
    auto bytes = note_of(c.base, data);
    if (!bytes) continue;
    // The room left below the limit with every other note where it is.
    uint32_t used = even(fixed_end_);
    for (size_t u = 0; u < columns_.size(); ++u)
      if (columns_[u].abs_type() == kNote && int(u) != c.view_column)
        used += notes_[u] ? even(uint32_t(notes_[u]->size())) : 4;
    const uint32_t room = kMaxData - used;
    std::span<const uint8_t> kept = *bytes;
    if (kept.size() > room) {
      kept = kept.first(room);
      db_.reporter().warn_column_truncated(v.name_text());
    }
    notes_[size_t(c.view_column)].emplace(kept.begin(), kept.end());
  }
  // Slots of deeper levels other than notes keep older values for now; the planner gives this
  // level only items whose listed columns are filled.
  lay_out_notes();
  publish_row();
}

// ---- the nested loop ----------------------------------------------------------

bool ViewSelection::restart(size_t k) {
  Level& level = levels_[k];
  // Set anew on each restart, because the previous outer row may have left the index source
  // active.
  level.active = level.scan.get();
  if (level.index) {
    std::optional<std::vector<uint8_t>> key;
    if (level.plan.access == LevelAccessKind::kLinkIndex) {
      const ColumnInfo& v = columns_[size_t(level.plan.key_column)];
      // The link's slot was filled by an outer level, so that level must have fetched its row
      // before this one restarts.
      key.emplace(row_.begin() + v.offset, row_.begin() + v.offset + v.size);
    } else if (level.constant_key) {
      key = level.constant_key;
    } else {
      // The key depends on outer columns and is computed from the published row, which the outer
      // level's copy_new has just updated.
      const Item& item = items_[size_t(level.plan.item)];
      if (item.key_entry)
        key = conditions_.evaluate_key(*item.clause, *item.key_entry, columns_[size_t(level.plan.key_column)], view_,
                                      record_.plus(int(dbfile::kRowHeaderSize)), int16_t(length_));
    }
    // A key the index cannot take (a wildcard, a value of another type)
    // leaves the level to its scan, which the item then filters.
    if (key) {
      level.active = level.index.get();
      level.active->restart(*key);
      return true;
    }
  }
  level.active->restart({});
  return true;
}

ViewSelection::LevelRow ViewSelection::fetch(size_t k) {
  Level& level = levels_[k];
  AddressSpace& mem = db_.memory();
  for (;;) {
    WindowRecord r;
    bool damaged = false;
    const bool got = level.active->next(r, damaged);
    if (damaged) {
      db_.reporter().set_pending_error(dberr::kInvalidDatabase);
      return LevelRow::kFailed;
    }
    if (!got) return LevelRow::kNoMore;
    std::span<const uint8_t> data = mem.bytes(r.data(), uint32_t(r.length));
    // Tested on the base row itself, before anything is copied, so rows that do not join leave the
    // combined row untouched. Rows found by index pass through here too, as the lookup covers only
    // one link.
    if (!links_match(level, data)) continue;
    // Must come before the items, which are evaluated on the published record and not on data.
    copy_new(k, data);
    bool passed = true;
    for (size_t i : level.items) {
      const Item& item = items_[i];
      // The entry is present, because open put only placed items into level.items.
      const RowVerdict e = conditions_.evaluate_item(*item.clause, *item.entry, view_,
                                                    record_.plus(int(dbfile::kRowHeaderSize)), int16_t(length_));
      if (e == RowVerdict::kFailed) return LevelRow::kFailed;
      if (e == RowVerdict::kRejected) {
        passed = false;
        break;
      }
    }
    if (passed) return LevelRow::kRow;
  }
}

RowVerdict ViewSelection::full_condition() {
  const FarPtr data = record_.plus(int(dbfile::kRowHeaderSize));
  if (own_) {
    // No rows remaining ends the selection through kFailed, since advance stops there, while
    // kRejected would go on to the next combined row.
    if (own_->remaining_rows() == 0) return RowVerdict::kFailed;
    const RowVerdict v = own_->evaluate(view_, data, int16_t(length_), own_ordinal_);
    if (v != RowVerdict::kAccepted) return v;
  }
  // Reached only by rows the view's own condition accepted, so the user's condition is never run
  // on the others.
  if (user_) {
    if (user_->remaining_rows() == 0) return RowVerdict::kFailed;
    return user_->evaluate(view_, data, int16_t(length_), user_ordinal_);
  }
  return RowVerdict::kAccepted;
}

bool ViewSelection::advance() {
  if (done_ || levels_.empty()) return false;
  // Later calls resume at the innermost level, just after the row last returned; only the first
  // call starts from level 0.
  size_t k = levels_.size() - 1;
  if (!started_) {
    started_ = true;
    k = 0;
    restart(0);
  }
  for (;;) {
    const LevelRow got = fetch(k);
    if (got == LevelRow::kFailed) break;
    if (got == LevelRow::kNoMore) {
      if (k == 0) break;
      // The outer level is not restarted but fetches its next row, after which the inner level is
      // restarted for it. With two levels, every row of level 0 thus runs through level 1 once,
      // and running out at level 0 ends the join.
      --k;
      continue;
    }
    if (k + 1 < levels_.size()) {
      restart(++k);
      continue;
    }
    const RowVerdict verdict = full_condition();
    if (verdict == RowVerdict::kFailed) break;
    if (verdict == RowVerdict::kAccepted) return true;
  }
  done_ = true;
  return false;
}

std::optional<FarPtr> ViewSelection::next_last() {
  // COUNT = LAST: of all combined rows that pass, the last one alone.
  if (done_) return std::nullopt;
  // A copy is needed because each advance overwrites row_. At the end it is put back and
  // published; notes_ can stay as they are, since no level is read again.
  std::optional<std::vector<uint8_t>> last;
  while (advance()) last.emplace(row_.begin(), row_.begin() + length_);
  done_ = true;
  if (!last) return std::nullopt;
  std::copy(last->begin(), last->end(), row_.begin());
  length_ = uint32_t(last->size());
  publish_row();
  return record_;
}

// The same record_ is returned each time and the next call overwrites it, so a caller that needs a
// row longer must copy it.
std::optional<FarPtr> ViewSelection::next() {
  if (count_last_) return next_last();
  if (!advance()) return std::nullopt;
  return record_;
}

void install_views(Selections& selections, Database& db, ConditionEngine& conditions, LevelIndexMaker make_index) {
  // The opener holds db and conditions by reference, so both must outlive its use. Each selection
  // gets a LevelIndex of its own, and a failed open gives a null pointer.
  selections.set_view_opener([&db, &conditions, make_index = std::move(make_index)](
                                 int16_t view, RowCondition* condition) -> std::shared_ptr<ViewRows> {
    auto v = std::make_shared<ViewSelection>(
        db, conditions, make_index ? make_index() : std::make_unique<DatabaseLevelIndex>(db));
    if (!v->open(view, condition)) return nullptr;
    return v;
  });
}

}  // namespace marlin
