#pragma once
// The byte layout of the three database files, shared by the engine (which
// reads them) and kdf (which writes them). Everything is little-endian; words
// are 16-bit, longs 32-bit; row-file positions count bytes from 1 (0 = none);
// index pages are 512 bytes numbered from 1.
//
// Catalog file ("<name>1.kdf"):
//   0    .. 55    header
//   56   .. 1096  lock area: never read as data. Byte 56 + t locks table t
//                 exclusively, byte 136 is the catalog lock, the word at
//                 137 + 2t counts the sessions that share table t.
//   1097 .. 1216  stored settings
//   1217 ..       table directory (42 bytes per table), then directly the
//                 column directory (18 bytes per column)
//
// Row file ("<name>2.kdf"): records of 10 header bytes (next position, previous
// position, signed data length L) and L data bytes, chained per table. A
// deleted row keeps its record with -L. Live rows have 1 <= L <= 4096.
//
// Invariants every writer keeps and every reader checks before use:
//  - header word 0x0E is 1218; the table count is 0..80 and the column count
//    0..800; the directories lie wholly inside the file;
//  - a table's columns are the entries first_column .. first_column + count - 1
//    (1-based) of the column directory;
//  - a column's slot lies inside the row's data part (at most 4096 bytes);
//  - a table's chain starts at first_row and ends at last_row, each next link
//    lies beyond its record's own position, and every record lies inside the
//    used length of the row file (header long 0x2A).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/little_endian.h"

namespace marlin {

namespace dbfile {

inline constexpr uint16_t kMagic = 0xFF37;
inline constexpr uint32_t kHeaderSize = 56;
inline constexpr uint32_t kLockAreaOffset = 56;
inline constexpr uint32_t kLockAreaSize = 1041;
inline constexpr uint32_t kStoredSettingsOffset = 1097;
inline constexpr uint32_t kStoredSettingsSize = 120;
inline constexpr uint32_t kImageSize = 1217;  // bytes 0..1216 held in memory
inline constexpr uint32_t kTableDirectoryOffset = 1217;
inline constexpr uint16_t kTableDirectoryPosition = 1218;  // 1-based, header word 0x0E
inline constexpr uint32_t kTableDescriptorSize = 42;
inline constexpr uint32_t kColumnDescriptorSize = 18;
inline constexpr int kMaxTables = 80;
inline constexpr int kMaxColumns = 800;

// Header fields (offsets in the catalog file).
inline constexpr uint32_t kHdrMagic = 0x00;
inline constexpr uint32_t kHdrOne = 0x02;
inline constexpr uint32_t kHdrCounterPosition = 0x04;   // 138
inline constexpr uint32_t kHdrSettingsPosition = 0x06;  // 1098
inline constexpr uint32_t kHdrTableDirPosition = 0x0E;
inline constexpr uint32_t kHdrColumnDirPosition = 0x10;
inline constexpr uint32_t kHdrHeaderSize = 0x12;        // 56
inline constexpr uint32_t kHdrCounterAreaSize = 0x14;   // 960
inline constexpr uint32_t kHdrSettingsSize = 0x16;      // 120
inline constexpr uint32_t kHdrTableDirBytes = 0x1E;
inline constexpr uint32_t kHdrColumnDirBytes = 0x20;
inline constexpr uint32_t kHdrOwnerPassword = 0x22;     // 8 bytes, scrambled
inline constexpr uint32_t kHdrRowFileLength = 0x2A;
inline constexpr uint32_t kHdrIndexFileLength = 0x2E;
inline constexpr uint32_t kHdrTableCount = 0x32;
inline constexpr uint32_t kHdrColumnCount = 0x34;

// Lock bytes.
inline constexpr uint32_t kProbeByte0 = 0;
inline constexpr uint32_t kProbeByte1 = 1;
inline constexpr uint32_t kTableLockBase = 56;     // + t
inline constexpr uint32_t kCatalogLockByte = 136;
inline constexpr uint32_t kSharedCounterBase = 137;  // + 2t, a word
// Held shared by every runtime that has the database open (either mode) and
// exclusively by kdf for a command that writes. It lies far past the lock
// area and every byte of data, so that even where byte-range locks are
// mandatory it never keeps anyone from reading the catalog.
inline constexpr uint32_t kDatabaseInUseByte = 0x7FFFFFFF;
// Image bytes of this process's own lock bookkeeping.
inline constexpr uint32_t kImageCatalogLockHeld = 56;  // 2 while held
inline constexpr uint32_t kImageTableLockBase = 57;    // + t: 0, 1 exclusive, 2 shared

// Row records.
inline constexpr uint32_t kRowHeaderSize = 10;
inline constexpr int32_t kMaxRowLength = 4096;
inline constexpr uint32_t kRowReadBuffer = 4106;  // header + largest data part
inline constexpr uint32_t kWindowBytes = 5120;
inline constexpr uint32_t kBlockSize = 512;
inline constexpr uint32_t kIndexPageSize = 512;
// A descriptor's row-size word of 2048 or more marks rows of variable length
// (2048 + the number of NOTE columns).
inline constexpr uint16_t kVariableRowWords = 2048;

}  // namespace dbfile

using Name8 = std::array<uint8_t, 8>;

// One 42-byte entry of the table directory.
struct TableDescriptor {
  Name8 name{};
  Name8 read_password{};
  Name8 modify_password{};
  uint16_t row_words = 0;    // fixed part in words, or 2048 + NOTE columns
  int16_t column_count = 0;
  int32_t row_count = 0;     // -1 marks a view
  int32_t first_row = 0;
  int32_t last_row = 0;
  int16_t first_column = 0;  // 1-based index into the column directory
};

// One 18-byte entry of the column directory.
struct ColumnDescriptor {
  Name8 name{};
  int16_t position = 0;  // 1-based word position of the slot in the data part
  int16_t type = 0;      // TypeCode; readers take its absolute value
  int16_t length = 0;    // declared length (TEXT: characters)
  int32_t index_anchor = 0;
};

TableDescriptor decode_table_descriptor(std::span<const uint8_t, dbfile::kTableDescriptorSize> bytes);
void encode_table_descriptor(const TableDescriptor& t, std::span<uint8_t, dbfile::kTableDescriptorSize> bytes);
ColumnDescriptor decode_column_descriptor(std::span<const uint8_t, dbfile::kColumnDescriptorSize> bytes);
void encode_column_descriptor(const ColumnDescriptor& c, std::span<uint8_t, dbfile::kColumnDescriptorSize> bytes);

// A name as stored: the first 8 characters, blank-padded.
Name8 make_name8(std::string_view name);
// The stored name up to its first zero byte, trailing blanks removed.
std::string name8_text(const Name8& name);

// The row header fields.
struct RowHeader {
  int32_t next = 0;
  int32_t previous = 0;
  int16_t length = 0;
};
// Inline: every row a scan visits passes through it.
inline RowHeader decode_row_header(const uint8_t* p) { return RowHeader{le32s(p), le32s(p + 4), le16s(p + 8)}; }
void encode_row_header(const RowHeader& h, uint8_t* bytes);

}  // namespace marlin
