#pragma once
// The combined rows of a view that is read sorted: written one after another
// to a temporary file as row records (a header with no links, then the data
// part), so that the sort and the cursor read them by position through a row
// window as they read a table's rows. The file goes when the last holder
// lets go.
#include <cstdint>
#include <span>
#include <string>

#include "engine/row_reader.h"

namespace marlin {

class Database;

class ViewSpill {
 public:
  // Fatal error 56 when the temporary file cannot be made.
  explicit ViewSpill(Database& db);
  ~ViewSpill();
  ViewSpill(const ViewSpill&) = delete;
  ViewSpill& operator=(const ViewSpill&) = delete;

  // Appends a record (header and data part); its position.
  int32_t append(std::span<const uint8_t> record);
  RowReader& rows() { return reader_; }

 private:
  class File final : public ByteSource {
   public:
    File(Database& db, int handle) : db_(db), handle_(handle) {}
    uint32_t read_at(uint32_t offset, std::span<uint8_t> out) override;

   private:
    Database& db_;
    int handle_;
  };

  Database& db_;
  std::string name_;
  int handle_ = -1;
  uint32_t used_ = 0;
  File file_;
  RowReader reader_;
};

}  // namespace marlin
