#pragma once
// Passwords and permissions: the user password of the run and the checks the
// commands make before they show a table, read its rows or change a setting
// kept in the database.
//
// A stored password passes when it reads "NONE" or equals the user password.
// Both sides are compared in their stored reading: the user password is
// passed through scrambling and back first, because bytes 128..159 do not
// survive the stored form; the comparison is then that of names (a..z
// folded, at most 8 characters).
//
// The grants table "PASSTAB" (data-part offsets): 0 user id (8 bytes,
// scrambled, "PUBLIC" for everyone), 8 table name (8 chars), 16 level (long:
// 1 read, 2 modify, 5 all), 20 number of column names (word, 0 all columns),
// 28 the column names (8 chars each).
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/catalog.h"
#include "engine/password_scramble.h"

namespace marlin {

class EngineReporter;
class RowReader;

// ErrorCodes of the checks.
namespace permerr {
inline constexpr int16_t kAccessRefused = 41;
inline constexpr int16_t kSettingsNotOwner = 186;
inline constexpr int16_t kNoDatabaseForSettings = 93;
inline constexpr int16_t kPasswordTooLong = 198;
}  // namespace permerr

inline constexpr int kLevelRead = 1;
inline constexpr int kLevelModify = 2;
inline constexpr int kLevelAll = 5;

inline constexpr std::string_view kPasswordPrompt = "Enter your password:";
inline constexpr std::string_view kNoPassword = "NONE";
inline constexpr std::string_view kGrantsTable = "PASSTAB";
inline constexpr std::string_view kPublicUser = "PUBLIC";

// What the checks read of the open database. Database gives the real one
// (catalog, row reader, whether a database is open).
struct PermissionSource {
  std::function<bool()> database_open;
  const Catalog* catalog = nullptr;
  RowReader* rows = nullptr;
};

// The keyboard for the password prompt: the prompt is shown, keys are read
// without echo; the character of each key is its low byte.
struct PasswordKeys {
  std::function<void(std::string_view)> show_prompt;
  std::function<uint16_t()> read_key;
};

class Permissions {
 public:
  Permissions(PermissionSource source, EngineReporter& reporter, PasswordKey key = kDefaultPasswordKey)
      : source_(std::move(source)), reporter_(reporter), key_(key) {}

  const PasswordKey& key() const { return key_; }
  void set_key(const PasswordKey& key) { key_ = key; }

  const std::string& user_password() const { return user_password_; }

  // With a value (the stored, scrambled form of SET PASSWORD): unscrambled;
  // more than 8 characters is pending ErrorCode 198 and no change.
  void set_user_password(std::span<const uint8_t> scrambled_value);
  // A null value: the user password becomes the null display text.
  void set_user_password_null(std::string_view null_text) { user_password_ = std::string(null_text.substr(0, 8)); }
  // Without a value: the prompt, then up to 8 keys until Enter.
  void set_user_password(const PasswordKeys& keys);

  // Whether a stored password is "NONE" or equals the user password.
  bool passes(std::span<const uint8_t> stored) const;
  bool is_owner() const;
  // False with pending ErrorCode 41 (the quiet forms without).
  bool may_read(const TableInfo& table, bool quiet = false) const;
  bool may_modify(const TableInfo& table, bool quiet = false) const;
  // The combined check of the commands; column -1 for none, else a 0-based
  // directory index. The quiet form refuses without the ErrorCode (a list
  // of what the user may see leaves the others out, it refuses nothing).
  bool check_access(const TableInfo& table, int level, int16_t column, bool quiet = false) const;
  // True for the owner; false with pending ErrorCode 93 without a database,
  // 186 for anyone else.
  bool may_change_stored_settings() const;

 private:
  bool equals_user(std::string_view readable) const;
  // Whether the grants allow it; nothing when no usable grants table exists.
  std::optional<bool> check_grants(const TableInfo& table, int level, int16_t column, bool quiet) const;

  PermissionSource source_;
  EngineReporter& reporter_;
  PasswordKey key_;
  std::string user_password_ = std::string(kNoPassword);
};

}  // namespace marlin
