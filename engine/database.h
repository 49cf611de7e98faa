#pragma once
// The open database: its three files (catalog "<name>1.kdf", rows
// "<name>2.kdf", index pages "<name>3.kdf"), the catalog held in memory, the
// checked read and write primitives every other engine part uses, space
// allocation at the end of the row and index files, temporary file names,
// the stored settings and the end-of-command work.
//
// At most one database is open. This program reads tables and never changes
// the catalog's header or directories, so they are written back (at a close
// or a settings save, single-user mode only) only when this process changed
// them: a close never overwrites what another program wrote meanwhile. The
// stored settings are written back at a close and at a settings save, the
// bytes of the flagged items only, and their flags are cleared once written.
//
// Read errors are fatal error 52; a failed seek before a read shows
// " LSEEK FAILED " and the read gives no bytes, as at the end of the file.
// Any write to the database's files while it is read-only shows the
// read-only warning and is fatal error 56, as is a short write.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "engine/buffer_arena.h"
#include "engine/catalog.h"
#include "engine/catalog_locks.h"
#include "engine/engine_reporter.h"
#include "engine/index/index_file.h"
#include "engine/row_reader.h"
#include "engine/stored_settings.h"
#include "platform/byte_lock.h"
#include "values/settings.h"

namespace marlin {

namespace platform {
class DosFiles;
class DosPaths;
}  // namespace platform

// The engine's switches of the settings command.
struct DatabaseSwitches {
  // Coordination with other users; read when a database is opened.
  bool multi_user = false;
  // A SET that changes a stored setting saves it at once (save_settings_now);
  // also read at the end of each command that asks for a save.
  bool save_settings_immediately = true;
  // 1 (temporary files with the database): temporary files go to the
  // database's directory; otherwise to the current directory.
  int temporary_directory = 1;
  // The catalog's in-use byte is held shared while a database is open; a
  // tool that holds it exclusively itself for a whole command turns this off.
  bool hold_in_use = true;
};

class Database {
 public:
  Database(AddressSpace& memory, platform::DosFiles& files, const platform::DosPaths& paths, Settings& settings,
           EngineReporter& reporter);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  DatabaseSwitches& switches() { return switches_; }
  StoredSettingsFlags& settings_flags() { return flags_; }
  BufferArena& arena() { return arena_; }
  CatalogLocks& locks() { return locks_; }
  EngineReporter& reporter() { return reporter_; }
  AddressSpace& memory() { return mem_; }
  platform::DosFiles& files() { return files_; }

  // --- opening and closing -------------------------------------------------

  // mode 1 opens read-only. False with a pending ErrorCode and no database
  // open.
  bool open_database(std::span<const uint8_t> name, int mode);
  bool open_database(std::string_view name, int mode) {
    return open_database(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(name.data()), name.size()), mode);
  }
  void close_database();
  bool is_open() const { return handles_[0] >= 0; }
  bool read_only() const { return read_only_; }
  bool multi_user_active() const { return is_open() && locks_.active(); }
  const std::string& name() const { return name_; }
  const std::string& full_path() const { return full_path_; }
  int handle(int file) const { return handles_[size_t(file)]; }  // 0 catalog, 1 rows, 2 index

  // False with pending ErrorCode 93 when no database is open.
  bool require_database();
  // Multi-user mode: the header and directories again from the file; false
  // with pending ErrorCode 7 when they are no longer valid (the catalog in
  // memory then stays as it was). Single-user mode: nothing, true.
  bool refresh_catalog();

  const Catalog& catalog() const { return catalog_; }
  Catalog& catalog() { return catalog_; }

  // --- reads and writes ----------------------------------------------------

  uint32_t read_exact(int handle, std::span<uint8_t> buffer);
  uint32_t read_at(uint32_t offset, int handle, std::span<uint8_t> buffer);
  void write_checked(int handle, std::span<const uint8_t> bytes);
  void write_at(uint32_t offset, int handle, std::span<const uint8_t> bytes);

  // Adds `amount` to the length long at header offset 0x2A (rows) or 0x2E
  // (index) and returns its old value; amount 0 only reads it. In multi-user
  // mode the long is read and written in the file under the catalog lock.
  int32_t allocate_space(uint32_t header_offset, int32_t amount);

  // Creates (or opens) a file for reading and writing; -1 with pending
  // ErrorCode 31 and the name as parameter 1.
  int create_data_file(std::string_view name);
  // The path of a temporary file that did not exist: it is created empty
  // (create-new), so no other process can be handed the same name.
  std::string make_temp_file_name();

  // --- settings and command end -------------------------------------------

  // False without a database; nothing (true) while read-only.
  bool save_stored_settings();
  // The SET command's save: the flagged stored settings only, field by field,
  // never the catalog header or directories; under the catalog lock in
  // multi-user mode. Nothing without a database or while read-only.
  void save_settings_now();
  // The engine's work when a command ends.
  void end_command(bool save_settings);
  void release_at_command_end() { locks_.release_at_command_end(); }
  // Run by close_database after the files are closed (the cursors are reset).
  void set_close_hook(std::function<void()> hook) { close_hook_ = std::move(hook); }

  // The row file as bytes by offset, and a reader over it.
  FileBytes& row_file() { return row_file_; }
  RowReader& rows() { return row_reader_; }
  // The index file's pages, as many as its used length (header 0x2E) holds.
  IndexFile index_file();

 private:
  // One of the data files (1 rows, 2 index pages) as bytes by offset.
  class DataFile final : public FileBytes {
   public:
    DataFile(Database& db, int file) : db_(db), file_(file) {}
    uint32_t read_at(uint32_t offset, std::span<uint8_t> dst) override;

   private:
    Database& db_;
    int file_;
  };

  // Takes the catalog's in-use byte shared for as long as the database is
  // open, so that kdf never rewrites it under this run; waits a while for a
  // kdf that is writing it. False when that kdf does not finish in time.
  bool hold_in_use(const std::string& catalog_name);
  bool load_catalog(bool with_settings);
  bool is_database_handle(int handle) const;
  // The bytes of the flagged stored settings, then the flags cleared.
  void write_changed_settings();
  // The header and directories, when this process changed them.
  void write_catalog();
  void close_files();
  int open_data_file(const std::string& file, uint32_t length_offset);
  int open_shared(const std::string& file);

  AddressSpace& mem_;
  platform::DosFiles& files_;
  const platform::DosPaths& paths_;
  Settings& settings_;
  EngineReporter& reporter_;
  DatabaseSwitches switches_;
  StoredSettingsFlags flags_;
  BufferArena arena_;
  CatalogLocks locks_;
  Catalog catalog_;
  DataFile row_file_{*this, 1};
  RowReader row_reader_;
  DataFile index_bytes_{*this, 2};

  std::array<int, 3> handles_{-1, -1, -1};
  platform::ByteLock in_use_;
  std::string name_;
  std::string full_path_;
  bool read_only_ = false;
  bool catalog_changed_ = false;

  // Temporary names: template and counter live for the whole run.
  std::string temp_template_ = "_K!AAAAA.$$$";
  int temp_counter_ = 0;

  std::function<void()> close_hook_;
};

}  // namespace marlin
