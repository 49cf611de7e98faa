/*
 * Joins the open database and the selections over it, lends both their start-up memory, and makes
 * them reachable from the interpreter. The opcode handler and the read-only probe are plain
 * functions that get the Engine back through an untyped context pointer, so the Engine must
 * outlive their use.
 */
#include "engine/engine.h"

#include "core/interpreter.h"
#include "core/opcode_table.h"
#include "values/type_code.h"

namespace marlin {

Engine::Engine(AddressSpace& memory, platform::DosFiles& files, const platform::DosPaths& paths, Settings& settings,
               EngineReporter& reporter)
    : db_(memory, files, paths, settings, reporter), selections_(db_) {
  // The hook captures this Engine's address, so the object must stay where it was built.
  db_.set_close_hook([this] { selections_.reset_all(); });
}

void Engine::attach_memory(const EngineMemory& memory) {
  for (int i = 0; i < 3; ++i) selections_.bind_slot(i, memory.slot(i).cursor, memory.slot(i).row_window);
  db_.arena().attach(memory.cache_segment(), memory.cache_bytes());
}

namespace {

// The open-database command: the name Value lies below the pushed operand.
bool op_open_database(Interpreter& in, void* context) {
  Engine& engine = *static_cast<Engine*>(context);
  uint8_t mode = in.fetch_u8();
  in.push(uint32_t(mode));
  in.run_command(guard::kNotWhileCommand, [&] {
    FarPtr name = in.peek_ptr(1);
    AddressSpace& mem = in.memory();
    uint16_t type = mem.read16(name.linear() - 2);
    std::vector<uint8_t> chars;
    // The type word lies 2 bytes before the value. The value starts with a 16-bit length, so 3
    // followed by "ABC" copies just those three characters; another type leaves chars empty.
    if (type == kText || type == kNote) {
      uint16_t n = mem.read16(name);
      auto bytes = mem.bytes(name.plus(2), n);
      chars.assign(bytes.begin(), bytes.end());
    }
    // A name that is no text cannot name files: it is refused as a bad name.
    engine.database().open_database(chars, mode);
    engine.database().end_command(false);
  });
  return false;
}

// With no database open the answer is false and read_only() is not asked.
bool database_is_read_only(void* context) {
  Database& db = static_cast<Engine*>(context)->database();
  return db.is_open() && db.read_only();
}

}  // namespace

void install_engine_opcodes(OpcodeTable& table, Engine& engine) { table.install(Op::OPENDB, &op_open_database, &engine); }

void install_read_only_probe(Interpreter& interpreter, Engine& engine) {
  interpreter.set_read_only_probe(&database_is_read_only, &engine);
}

}  // namespace marlin
