#pragma once
// The database engine of one run: the open database with its files and
// catalog, the three numbered cursors and the selections over them. The
// runtime builds it once, gives it the engine's start-up memory, and installs
// its opcodes.
#include "engine/database.h"
#include "engine/memory_split.h"
#include "engine/row_cursor.h"

namespace marlin {

class OpcodeTable;
class Interpreter;

class Engine {
 public:
  Engine(AddressSpace& memory, platform::DosFiles& files, const platform::DosPaths& paths, Settings& settings,
         EngineReporter& reporter);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The scan-slot buffers and the cache block of the memory split (after
  // split_memory): the cursors' windows and the buffer arena.
  void attach_memory(const EngineMemory& memory);

  Database& database() { return db_; }
  Selections& selections() { return selections_; }

 private:
  Database db_;
  Selections selections_;
};

// Opcode 179 (open a database; its byte operand 1 opens it read-only), and
// the read-only probe of the command guard.
void install_engine_opcodes(OpcodeTable& table, Engine& engine);
void install_read_only_probe(Interpreter& interpreter, Engine& engine);

}  // namespace marlin
