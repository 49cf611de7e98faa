/*
 * Writes records end to end through one file handle and answers the row reader's byte requests
 * through the same handle, open from constructor to destructor.
 */
#include "engine/views/view_spill.h"

#include "base/errors.h"
#include "engine/database.h"
#include "platform/dos_file.h"

namespace marlin {

namespace {

int create_temporary(Database& db, std::string& name) {
  name = db.make_temp_file_name();
  const int handle = db.create_data_file(name);
  if (handle < 0) {
    // The throw leaves the constructor unfinished, so the destructor won't run to remove the name.
    db.files().remove(name);
    throw FatalError(dbfatal::kWriteFailed);
  }
  return handle;
}

}  // namespace

// Relies on declaration order: name_ must exist before create_temporary fills it, and handle_
// before file_ copies it.
ViewSpill::ViewSpill(Database& db)
    : db_(db), handle_(create_temporary(db, name_)), file_(db, handle_), reader_(db.memory(), file_) {}

ViewSpill::~ViewSpill() {
  db_.files().close(handle_);
  db_.files().remove(name_);
}

int32_t ViewSpill::append(std::span<const uint8_t> record) {
  // Positions are the byte offset plus one: after a first record of 20 bytes at 1, the next gets
  // 21.
  const int32_t position = int32_t(used_) + 1;
  db_.write_at(used_, handle_, record);
  used_ += uint32_t(record.size());
  return position;
}

uint32_t ViewSpill::File::read_at(uint32_t offset, std::span<uint8_t> out) { return db_.read_at(offset, handle_, out); }

}  // namespace marlin
