#pragma once
// The erase command (ERASE): deletes every ordinary file that matches a
// DOS file pattern.
//
// One stack entry, the file pattern (any Value; its display text in upper
// case). The matches are all collected before the first is deleted, at most
// 500 of them; a pattern of every file of a directory asks first.
// Each deleted file is announced with its full path while notices are on,
// and between files the user may stop the command.
//
// The open database's three files are never deleted: each match is compared
// with the files the database has open by the host's file identity, so no
// spelling of their names gets past (case, "." and "..", another drive
// mapped to the same directory, a symbolic or a hard link). Directories and
// anything but ordinary files are never deleted, and a pattern too
// long for its fields is refused rather than cut to a different one.
#include <cstdint>
#include <string_view>

namespace marlin {

class Console;
class ControlFlow;
class Database;
class Messages;
class OpcodeTable;
class ValueSpace;
struct RunSwitches;

namespace platform {
class DosFiles;
class DosPaths;
}  // namespace platform

inline constexpr int16_t kErrorCannotErase = 2262;
inline constexpr int16_t kErrorNoFilesToErase = 2077;
inline constexpr size_t kEraseNameLimit = 500;
inline constexpr size_t kEraseSpecLimit = 70;
inline constexpr int kFatalNoNameList = 61;
inline constexpr std::string_view kEraseAllQuestion =
    "Press [ENTER] to erase all files, Press [ESC] to stop the command";

struct EraseServices {
  Console& console;
  ValueSpace& values;
  ControlFlow& control;
  Messages& messages;
  const RunSwitches& switches;
  platform::DosFiles& files;
  const platform::DosPaths& paths;
  const Database& database;
};

// The command once the pattern's text is known.
void erase_files(EraseServices& s, std::string_view pattern);

// Opcode 175.
void install_erase_command(OpcodeTable& table, EraseServices& services);

}  // namespace marlin
