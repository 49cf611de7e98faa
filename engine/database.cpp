/*
 * Keeps one database's three files open and its catalog in memory, and carries the checked reads
 * and writes on them. An open takes the in-use byte, reads and checks the catalog, loads the
 * settings from its image, opens the two data files and then binds the locks. In single-user mode,
 * changed lengths gather in the image and are written at a close or a save; with multi-user
 * locking active, they are changed in the file itself under the catalog lock. The handle in
 * handles_[0] decides whether a database counts as open.
 */
#include "engine/database.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/errors.h"
#include "base/little_endian.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"

namespace marlin {

namespace {

using platform::Access;
using platform::OpenMode;
using platform::Sharing;

constexpr OpenMode kPlainReadWrite{Access::kReadWrite, Sharing::kCompatibility};
constexpr OpenMode kPlainReadOnly{Access::kReadOnly, Sharing::kCompatibility};

constexpr size_t kNameLimit = 70;

bool is_separator(char c) { return c == '\\' || c == ':' || c == '/'; }

// The directory part of a name, up to and including its last separator.
std::string directory_part(const std::string& name) {
  // `C:\DATA\SHOP` gives cut 8 and so `C:\DATA\`; a name without a separator gives an empty
  // string.
  size_t cut = 0;
  for (size_t i = 0; i < name.size(); ++i)
    if (is_separator(name[i])) cut = i + 1;
  return name.substr(0, cut);
}

}  // namespace

Database::Database(AddressSpace& memory, platform::DosFiles& files, const platform::DosPaths& paths,
                   Settings& settings, EngineReporter& reporter)
    : mem_(memory),
      files_(files),
      paths_(paths),
      settings_(settings),
      reporter_(reporter),
      locks_(files),
      row_reader_(memory, row_file_) {}

Database::~Database() {
  // No write-back here: the orderly end closes the database itself; a
  // destructor running after a fatal error must not write anything.
  for (int& h : handles_) {
    if (h >= 0) files_.close(h);
    h = -1;
  }
}

uint32_t Database::DataFile::read_at(uint32_t offset, std::span<uint8_t> dst) {
  // The handle is looked up at each read, so this object stays usable across opens and closes.
  int h = db_.handles_[size_t(file_)];
  if (h < 0) return 0;
  return db_.read_at(offset, h, dst);
}

IndexFile Database::index_file() {
  if (!is_open()) return {};
  int32_t used = catalog_.header_long(dbfile::kHdrIndexFileLength);
  return IndexFile(index_bytes_, used > 0 ? int32_t(uint32_t(used) / index_page::kPageBytes) : 0);
}

// ---- reads and writes ------------------------------------------------------

uint32_t Database::read_exact(int handle, std::span<uint8_t> buffer) {
  // A short read is no error here: the count comes back, and a caller that needs all the bytes
  // must compare it, as load_catalog does.
  auto r = files_.read(handle, buffer);
  if (!r) throw FatalError(dbfatal::kReadFailed);
  return r.value;
}

uint32_t Database::read_at(uint32_t offset, int handle, std::span<uint8_t> buffer) {
  // Seeks take a signed offset, so one above INT32_MAX is refused before the cast could turn it
  // negative.
  if (offset > uint32_t(INT32_MAX) || !files_.seek(handle, int32_t(offset), platform::SeekOrigin::kStart)) {
    // Reading from wherever the file happened to stand would hand out
    // unrelated bytes: the read gives nothing, as at the end of the file.
    reporter_.show_text(" LSEEK FAILED ");
    return 0;
  }
  return read_exact(handle, buffer);
}

bool Database::is_database_handle(int handle) const {
  // Closed entries of handles_ hold -1, so without the sign test a handle of -1 would pass as the
  // database's.
  return handle >= 0 && std::find(handles_.begin(), handles_.end(), handle) != handles_.end();
}

void Database::write_checked(int handle, std::span<const uint8_t> bytes) {
  // Handles outside handles_, such as those of temporary files, are not refused while the database
  // is read-only. The test precedes the empty check, so even an empty write to a read-only
  // database fails.
  if (read_only_ && is_database_handle(handle)) {
    reporter_.warn_read_only();
    throw FatalError(dbfatal::kWriteFailed);
  }
  if (bytes.empty()) return;  // an empty DOS write would cut the file short
  auto w = files_.write(handle, bytes);
  if (!w || w.value != bytes.size()) throw FatalError(dbfatal::kWriteFailed);
}

void Database::write_at(uint32_t offset, int handle, std::span<const uint8_t> bytes) {
  if (read_only_ && is_database_handle(handle)) {
    reporter_.warn_read_only();
    throw FatalError(dbfatal::kWriteFailed);
  }
  if (offset > uint32_t(INT32_MAX) || !files_.seek(handle, int32_t(offset), platform::SeekOrigin::kStart))
    throw FatalError(dbfatal::kWriteFailed);
  write_checked(handle, bytes);
}

// ---- opening and closing ---------------------------------------------------

bool Database::require_database() {
  if (is_open()) return true;
  reporter_.set_pending_error(dberr::kNoDatabase);
  return false;
}

int Database::open_shared(const std::string& file) {
  // Read-write access is tried first even for a read-only open. The handle may therefore allow
  // writing, and it is the read_only_ tests in the write methods that prevent it.
  auto r = files_.open(file, platform::kReadWriteDenyNone);
  if (!r && read_only_) r = files_.open(file, platform::kReadOnlyDenyNone);
  return r ? r.value : -1;
}

// `length_offset` names the header long with the file's used length, so the catalog must be loaded
// before this is called.
int Database::open_data_file(const std::string& file, uint32_t length_offset) {
  int h;
  if (switches_.multi_user) {
    h = open_shared(file);
  } else {
    auto r = files_.open(file, kPlainReadWrite);
    if (!r && read_only_) r = files_.open(file, kPlainReadOnly);
    h = r ? r.value : -1;
  }
  if (h >= 0) return h;
  // A missing data file is made only while the header records no data for it.
  if (catalog_.header_long(length_offset) > 0) return -1;
  return create_data_file(file);
}

bool Database::hold_in_use(const std::string& catalog_name) {
  // kdf finishes a command in well under a second; a writer that holds the
  // byte for longer than this is taken as stuck and the open fails.
  constexpr int kTries = 100;
  // A hundred pauses of 100 ms limit the waiting to about 10 seconds. A round that finds the
  // catalog replaced also counts as a try but does not sleep.
  constexpr auto kPause = std::chrono::milliseconds(100);
  auto host = paths_.to_host(catalog_name);
  if (!host) return true;  // the open itself fails as it always did
  for (int tries = 0;; ++tries) {
    switch (in_use_.try_lock(host.value, dbfile::kDatabaseInUseByte, platform::LockKind::kShared)) {
      case platform::LockOutcome::kLocked:
        // A kdf that finished meanwhile has renamed a new catalog into place.
        if (in_use_.still_names(host.value)) return true;
        if (tries == kTries) return false;
        continue;
      case platform::LockOutcome::kHeldExclusive:
        if (tries == kTries) return false;
        std::this_thread::sleep_for(kPause);
        continue;
      default:
        return true;  // no file to hold, or no record locks on this file system
    }
  }
}

// Reads and checks everything in local copies and replaces catalog_ only after the last check, so
// a failure at any step leaves the old catalog whole. An open passes true to take the stored
// settings too; a refresh passes false.
bool Database::load_catalog(bool with_settings) {
  int h = handles_[0];
  std::array<uint8_t, dbfile::kImageSize> image = catalog_.image;
  if (with_settings) {
    // Zeros keep bytes of a previously open database out of the new image, of which only the
    // settings and the header are read here.
    image.fill(0);
    std::span<uint8_t> settings(&image[dbfile::kStoredSettingsOffset], dbfile::kStoredSettingsSize);
    if (read_at(dbfile::kStoredSettingsOffset, h, settings) != dbfile::kStoredSettingsSize) return false;
  }
  std::span<uint8_t> header(image.data(), dbfile::kHeaderSize);
  if (read_at(0, h, header) != dbfile::kHeaderSize) return false;
  auto counts = Catalog::check_header(header);
  if (!counts) return false;
  // The column descriptors follow directly behind the table descriptors, so one read fetches both
  // directories.
  size_t table_bytes = size_t(counts->tables) * dbfile::kTableDescriptorSize;
  size_t column_bytes = size_t(counts->columns) * dbfile::kColumnDescriptorSize;
  std::vector<uint8_t> dirs(table_bytes + column_bytes);
  // A catalog shorter than its header says is refused, never filled from
  // whatever a buffer held before.
  if (read_at(dbfile::kTableDirectoryOffset, h, dirs) != dirs.size()) return false;
  std::vector<TableDescriptor> tables;
  std::vector<ColumnDescriptor> columns;
  std::span<const uint8_t> d(dirs);
  for (int i = 0; i < counts->tables; ++i)
    tables.push_back(decode_table_descriptor(d.subspan(size_t(i) * dbfile::kTableDescriptorSize)
                                                 .first<dbfile::kTableDescriptorSize>()));
  for (int i = 0; i < counts->columns; ++i)
    columns.push_back(decode_column_descriptor(
        d.subspan(table_bytes + size_t(i) * dbfile::kColumnDescriptorSize).first<dbfile::kColumnDescriptorSize>()));
  if (!Catalog::check(tables, columns).empty()) return false;
  if (with_settings) {
    catalog_.image = image;
  } else {
    // A refresh keeps this process's lock bookkeeping and its settings bytes.
    std::copy(image.begin(), image.begin() + dbfile::kHeaderSize, catalog_.image.begin());
  }
  catalog_.tables = std::move(tables);
  catalog_.columns = std::move(columns);
  return true;
}

bool Database::open_database(std::span<const uint8_t> raw_name, int mode) {
  // The open database is closed before the name is even looked at: after a
  // failed open, whatever the reason, no database is open.
  if (is_open()) close_database();
  read_only_ = (mode == 1);
  std::string name(reinterpret_cast<const char*>(raw_name.data()), std::min(raw_name.size(), kNameLimit));
  // The part after the last separator may have 1 to 7 characters: with the file's digit added it
  // still fits the 8 characters of a DOS file name.
  size_t base = name.size() - directory_part(name).size();
  if (name.size() >= 74 || base < 1 || base > 7) {
    reporter_.set_pending_error(dberr::kBadDatabaseName);
    return false;
  }
  name_ = name;
  if (name.size() >= 2 && name[1] == ':') {
    full_path_ = name;
  } else if (!name.empty() && (name[0] == '\\' || name[0] == '/')) {
    full_path_ = std::string(1, paths_.current_drive()) + ":" + name;
  } else {
    std::string dir = paths_.current_path();
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    full_path_ = dir + name;
  }

  // Failures from here on must go through this: close_files gives back the in-use byte and the
  // handles opened so far. The code is set after it, so that the reason for the failed open is set
  // last, behind a possible close error.
  auto fail = [&](int16_t code) {
    close_files();
    reporter_.set_pending_error(code);
    return false;
  };
  // Taken before the catalog is opened, so that the file opened next is not one a kdf is about to
  // replace.
  if (switches_.hold_in_use && !hold_in_use(name + "1.kdf")) return fail(dberr::kInvalidDatabase);
  int h;
  if (switches_.multi_user) {
    h = open_shared(name + "1.kdf");
  } else {
    auto r = files_.open(name + "1.kdf", kPlainReadWrite);
    if (!r && read_only_) r = files_.open(name + "1.kdf", kPlainReadOnly);
    h = r ? r.value : -1;
  }
  if (h < 0) return fail(dberr::kInvalidDatabase);
  // From here is_open() is true, and load_catalog reads through this entry.
  handles_[0] = h;
  if (!load_catalog(true)) return fail(dberr::kInvalidDatabase);
  load_stored_settings(std::span<const uint8_t, 120>(&catalog_.image[dbfile::kStoredSettingsOffset], 120),
                       settings_);
  // The settings now match the file, so flags left from earlier changes must not cause a write to
  // this database.
  flags_.clear();
  catalog_changed_ = false;

  handles_[1] = open_data_file(name + "2.kdf", dbfile::kHdrRowFileLength);
  if (handles_[1] < 0) return fail(dberr::kInvalidDatabase);
  handles_[2] = open_data_file(name + "3.kdf", dbfile::kHdrIndexFileLength);
  if (handles_[2] < 0) return fail(dberr::kInvalidDatabase);

  reporter_.notice_database_exists();
  locks_.bind(handles_[0], &catalog_.image, switches_.multi_user);
  // Locking is switched off only when both probe bytes are held elsewhere; one alone leaves it as
  // bind set it.
  if (switches_.multi_user && locks_.held_elsewhere(dbfile::kProbeByte0) &&
      locks_.held_elsewhere(dbfile::kProbeByte1))
    locks_.set_active(false);
  return true;
}

bool Database::refresh_catalog() {
  if (!multi_user_active()) return true;
  if (load_catalog(false)) return true;
  reporter_.set_pending_error(dberr::kInvalidDatabase);
  return false;
}

void Database::write_changed_settings() {
  std::span<uint8_t, 120> area(&catalog_.image[dbfile::kStoredSettingsOffset], 120);
  // The qualifier is needed: a plain save_stored_settings would find the member of that name,
  // which takes no arguments.
  marlin::save_stored_settings(settings_, flags_, area);
  // Field by field: the bytes of the items not changed here stay as the
  // file holds them, whoever wrote them since the open.
  for (size_t i = 0; i < size_t(StoredItem::kCount); ++i) {
    if (!flags_.changed(StoredItem(i))) continue;
    const StoredFields fields = stored_item_fields(StoredItem(i));
    for (size_t k = 0; k < fields.count; ++k) {
      const StoredField& f = fields.field[k];
      write_at(uint32_t(dbfile::kStoredSettingsOffset + f.offset), handles_[0],
              std::span<const uint8_t>(area.subspan(f.offset, f.width)));
    }
  }
  // Cleared only after the last write: a write that throws leaves the flags set.
  flags_.clear();
}

void Database::write_catalog() {
  if (!catalog_changed_) return;
  auto& img = catalog_.image;
  int tables = catalog_.table_count(), columns = catalog_.column_count();
  put_le16(&img[dbfile::kHdrTableCount], uint16_t(tables));
  put_le16(&img[dbfile::kHdrColumnCount], uint16_t(columns));
  put_le16(&img[dbfile::kHdrTableDirBytes], uint16_t(tables * dbfile::kTableDescriptorSize));
  put_le16(&img[dbfile::kHdrColumnDirBytes], uint16_t(columns * dbfile::kColumnDescriptorSize));
  // The column directory's position moves by one descriptor size with each table, matching the
  // order in which both directories are written below.
  put_le16(&img[dbfile::kHdrColumnDirPosition], uint16_t(1218 + tables * dbfile::kTableDescriptorSize));
  write_at(0, handles_[0], std::span<const uint8_t>(img.data(), dbfile::kHeaderSize));
  std::vector<uint8_t> dirs(size_t(tables) * dbfile::kTableDescriptorSize +
                            size_t(columns) * dbfile::kColumnDescriptorSize);
  std::span<uint8_t> d(dirs);
  for (int i = 0; i < tables; ++i)
    encode_table_descriptor(catalog_.tables[size_t(i)],
                            d.subspan(size_t(i) * dbfile::kTableDescriptorSize).first<dbfile::kTableDescriptorSize>());
  for (int i = 0; i < columns; ++i)
    encode_column_descriptor(catalog_.columns[size_t(i)],
                             d.subspan(size_t(tables) * dbfile::kTableDescriptorSize +
                                       size_t(i) * dbfile::kColumnDescriptorSize)
                                 .first<dbfile::kColumnDescriptorSize>());
  if (!dirs.empty()) write_at(dbfile::kTableDirectoryOffset, handles_[0], dirs);
  catalog_changed_ = false;
}

void Database::close_files() {
  bool failed = false;
  // An entry becomes -1 even when its close fails, so that is_open() turns false and no handle is
  // closed twice. The failure is reported once, after the locks are given up.
  for (int& h : handles_) {
    if (h >= 0 && !files_.close(h)) failed = true;
    h = -1;
  }
  in_use_.release();
  locks_.unbind();
  if (failed) reporter_.set_pending_error(dberr::kCloseFailed);
}

void Database::close_database() {
  if (!is_open()) return;
  // These writes go through handles_[0] and so must precede close_files. With multi-user locking
  // active nothing is written here: settings are saved by save_settings_now under the lock, and
  // allocate_space has already written the lengths.
  if (!multi_user_active() && !read_only_) {
    write_changed_settings();
    write_catalog();
  }
  close_files();
  if (close_hook_) close_hook_();
}

bool Database::save_stored_settings() {
  if (!is_open()) return false;
  if (read_only_) return true;
  // Reached only for a writable database; the read-only return above counts as success, since
  // there is nothing to save.
  save_settings_now();
  if (!multi_user_active()) write_catalog();
  return true;
}

void Database::save_settings_now() {
  if (!is_open() || read_only_) return;
  const bool shared = multi_user_active();
  if (shared) locks_.lock_catalog();
  write_changed_settings();
  if (shared) locks_.unlock_catalog();
}

void Database::end_command(bool save_settings) {
  // The save needs the caller's request, the switch and an open database; the releases below run
  // at the end of each command regardless.
  if (save_settings && switches_.save_settings_immediately && is_open()) save_stored_settings();
  reporter_.release_statement_temporaries();
  arena_.reset();
  release_at_command_end();
}

// ---- space, data files and temporary names --------------------------------

int32_t Database::allocate_space(uint32_t header_offset, int32_t amount) {
  if (!multi_user_active()) {
    // The old length is the offset where the new space starts: with 4096 in the header, an amount
    // of 512 returns 4096 and leaves 4608. Only the image changes here, and catalog_changed_ makes
    // write_catalog write it later.
    int32_t old = catalog_.header_long(header_offset);
    if (amount != 0) {
      catalog_.set_header_long(header_offset, old + amount);
      catalog_changed_ = true;
    }
    return old;
  }
  uint8_t bytes[4] = {0, 0, 0, 0};
  if (amount == 0) {
    read_at(header_offset, handles_[0], bytes);
    catalog_.set_header_long(header_offset, le32s(bytes));
    return le32s(bytes);
  }
  // Reading, adding and writing under one lock keeps two users from being given the same offset.
  // The file's value is used because another user may have raised it since the image was read.
  locks_.lock_catalog();
  read_at(header_offset, handles_[0], bytes);
  int32_t old = le32s(bytes);
  put_le32(bytes, uint32_t(old + amount));
  write_at(header_offset, handles_[0], bytes);
  locks_.unlock_catalog();
  catalog_.set_header_long(header_offset, old + amount);
  return old;
}

int Database::create_data_file(std::string_view name) {
  std::string file(name);
  // During an open the locks are not bound yet, so the switch decides; once they are bound, their
  // active state does.
  bool shared = is_open() && locks_.image_bound() ? locks_.active() : switches_.multi_user;
  platform::DosResult<int> r;
  if (shared) {
    r = files_.open(file, platform::kReadWriteDenyNone);
    // create_new takes no sharing mode, so the new file is closed and opened again as deny-none.
    // The second open also succeeds when another process created the file in between and
    // create_new failed for that reason.
    if (!r) {
      auto made = files_.create_new(file);
      if (made) files_.close(made.value);
      r = files_.open(file, platform::kReadWriteDenyNone);
    }
  } else {
    r = files_.open(file, kPlainReadWrite);
    // Only a missing file is created; another error, such as denied access, is reported below.
    if (!r && (r.error == platform::kDosFileNotFound)) r = files_.create_new(file);
  }
  if (r) return r.value;
  reporter_.set_message_parameter(file, 0);
  reporter_.set_pending_error(dberr::kCannotCreate);
  return -1;
}

std::string Database::make_temp_file_name() {
  std::string prefix;
  if (switches_.temporary_directory == 1) {
    prefix = directory_part(name_);
    if (prefix.size() > 65) throw FatalError(dbfatal::kTempPrefixTooLong);
  }
  // A success leaves the template as it is, so the next call tries the same name first and moves
  // on only if it cannot be created.
  for (int attempt = 0; attempt < 125; ++attempt) {
    std::string candidate = prefix + temp_template_;
    auto made = files_.create_new(candidate);
    if (made) {
      files_.close(made.value);
      return candidate;
    }
    // After 125 steps the names start over in the `_K@` series, which later restarts use again.
    if (temp_counter_ == 125) {
      temp_counter_ = 0;
      temp_template_ = "_K@AAAAA.$$$";
    } else {
      ++temp_counter_;
      // Each group of 26 counter values moves one letter: 1 gives `_K!BAAAA.$$$`, 25 gives
      // `_K!ZAAAA.$$$` and 26 gives `_K!ZBAAA.$$$`. The highest count, 125, reaches index 7, the
      // last letter before the dot.
      ++temp_template_[size_t(3 + temp_counter_ / 26)];
    }
  }
  throw FatalError(dbfatal::kWriteFailed);
}

}  // namespace marlin
