/*
 * Decides whether the user of the run may read or change a table, or change stored settings.
 * check_access is the combined path: the owner passes at once, then the grants table decides if a
 * usable one exists, and only otherwise do the table's own passwords count. A refusal is returned
 * as false with a pending error in the reporter, unless the caller asked for quiet. The checks
 * change no member; their outcome depends on user_password_, key_ and what source_ points to at
 * the time of the call.
 */
#include "engine/permissions.h"

#include <vector>

#include "base/little_endian.h"
#include "engine/engine_reporter.h"
#include "engine/row_reader.h"

namespace marlin {

namespace {

constexpr uint32_t kUserIdOffset = 0;
constexpr uint32_t kTableNameOffset = 8;
constexpr uint32_t kLevelOffset = 16;
constexpr uint32_t kColumnCountOffset = 20;
constexpr uint32_t kColumnListOffset = 28;
constexpr uint32_t kGrantMinimumLength = 22;  // through the column count word

constexpr uint16_t kEnterKeyChar = 0x0D;

// Borrows the characters without copying. A temporary string lives until the end of the full
// expression, long enough for names_equal.
std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

void Permissions::set_user_password(std::span<const uint8_t> scrambled_value) {
  if (scrambled_value.size() > kPasswordBytes) {
    reporter_.set_pending_error(permerr::kPasswordTooLong);
    return;
  }
  user_password_ = unscramble_password(scrambled_value, key_);
}

// Enter ends the input and is not stored; a full password ends it without waiting for Enter. Enter
// at once gives an empty password, not NONE.
void Permissions::set_user_password(const PasswordKeys& keys) {
  if (keys.show_prompt) keys.show_prompt(kPasswordPrompt);
  std::string typed;
  while (typed.size() < kPasswordBytes) {
    uint16_t key = keys.read_key();
    uint8_t c = uint8_t(key & 0xFF);
    if (c == kEnterKeyChar) break;
    typed.push_back(char(c));
  }
  user_password_ = typed;
}

bool Permissions::equals_user(std::string_view readable) const {
  return names_equal(as_bytes(readable), as_bytes(normalise_password(user_password_, key_)));
}

bool Permissions::passes(std::span<const uint8_t> stored) const {
  std::string readable = unscramble_password(stored, key_);
  return names_equal(as_bytes(readable), as_bytes(kNoPassword)) || equals_user(readable);
}

// An owner password that reads NONE makes everyone the owner, because passes accepts it.
bool Permissions::is_owner() const {
  // Without a database there is nothing to protect: the owner checks of the
  // commands that need a database refuse on their own.
  if (!source_.catalog || !source_.database_open || !source_.database_open()) return true;
  return passes(std::span<const uint8_t>(source_.catalog->image).subspan(dbfile::kHdrOwnerPassword, kPasswordBytes));
}

bool Permissions::may_modify(const TableInfo& table, bool quiet) const {
  if (is_owner() || passes(table.modify_password)) return true;
  if (!quiet) reporter_.set_pending_error(permerr::kAccessRefused);
  return false;
}

bool Permissions::may_read(const TableInfo& table, bool quiet) const {
  if (is_owner() || passes(table.modify_password) || passes(table.read_password)) return true;
  if (!quiet) reporter_.set_pending_error(permerr::kAccessRefused);
  return false;
}

bool Permissions::may_change_stored_settings() const {
  // Tested first because is_owner is true without an open database and would let the change
  // through.
  if (!source_.database_open || !source_.database_open()) {
    reporter_.set_pending_error(permerr::kNoDatabaseForSettings);
    return false;
  }
  if (is_owner()) return true;
  reporter_.set_pending_error(permerr::kSettingsNotOwner);
  return false;
}

// Walks the grants rows until one applies to table, level and user. An empty result leaves the
// decision to the passwords; false means that grants exist but refuse, with no fallback to
// passwords.
std::optional<bool> Permissions::check_grants(const TableInfo& table, int level, int16_t column,
                                             bool quiet) const {
  if (!source_.catalog || !source_.rows) return std::nullopt;
  const Catalog& catalog = *source_.catalog;
  TableLookup grants = catalog.find_table(kGrantsTable);
  if (grants.kind != TableKind::kTable) return std::nullopt;
  const TableInfo g = catalog.get_table_info(grants.table);

  std::vector<uint8_t> buffer(dbfile::kRowReadBuffer);
  bool saw_row = false;
  int32_t at = g.first_row;
  // Forward links only, and never beyond the table's last row: a damaged
  // chain ends the walk.
  while (at > 0 && at <= g.last_row) {
    RecordKind kind = source_.rows->read_record(at, buffer);
    if (kind == RecordKind::kInvalid) break;
    const int32_t next = le32s(buffer.data());
    if (kind == RecordKind::kLive) {
      saw_row = true;
      const int16_t length = int16_t(le16(buffer.data() + 8));
      std::span<const uint8_t> data(buffer.data() + dbfile::kRowHeaderSize, size_t(length));
      // A row too short to hold the column count is passed over, though it still counts for
      // saw_row.
      if (data.size() >= kGrantMinimumLength) {
        const int32_t granted = le32s(data.data() + kLevelOffset);
        const std::string user = unscramble_password(data.subspan(kUserIdOffset, kPasswordBytes), key_);
        const bool applies = names_equal(data.subspan(kTableNameOffset, 8), table.name) &&
                             (granted == kLevelAll || granted == level) &&
                             (names_equal(as_bytes(user), as_bytes(kPublicUser)) || equals_user(user));
        if (applies) {
          const uint16_t listed = le16(data.data() + kColumnCountOffset);
          // Column lists restrict modification only; a request without a column, or a count of 0,
          // covers the whole table.
          if (level != kLevelModify || column < 0 || listed == 0) return true;
          const Name8 wanted = catalog.get_column_info(column).name;
          for (uint32_t i = 0; i < listed; ++i) {
            const size_t off = kColumnListOffset + 8 * size_t(i);
            // The count may promise more than the row holds: entry 2 starts at 28 + 16 = 44 and
            // needs 52 bytes.
            if (off + 8 > data.size()) break;
            if (names_equal(data.subspan(off, 8), wanted)) return true;
          }
          if (!quiet) reporter_.set_pending_error(permerr::kAccessRefused);
          return false;
        }
      }
    }
    if (next != 0 && next <= at) break;
    at = next;
  }
  if (!saw_row) return std::nullopt;  // an empty grants table is ignored
  if (!quiet) reporter_.set_pending_error(permerr::kAccessRefused);
  return false;
}

bool Permissions::check_access(const TableInfo& table, int level, int16_t column, bool quiet) const {
  if (is_owner()) return true;
  // Tests whether there is an answer, not whether it is true: a refusal by the grants is returned
  // here too.
  if (std::optional<bool> granted = check_grants(table, level, column, quiet)) return *granted;
  return level > kLevelRead ? may_modify(table, quiet) : may_read(table, quiet);
}

}  // namespace marlin
