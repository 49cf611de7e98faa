#include "console/erase_files.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "console/console.h"
#include "console/dos_file_pattern.h"
#include "console/key_names.h"
#include "core/control_flow.h"
#include "core/interpreter.h"
#include "core/messages.h"
#include "core/opcode_table.h"
#include "core/run_switches.h"
#include "engine/database.h"
#include "platform/dos_file.h"
#include "platform/dos_find.h"
#include "values/character_case.h"
#include "values/conversion.h"
#include "values/value.h"

namespace marlin {

namespace {

constexpr uint32_t kNameBytes = 14;  // an 8.3 name and its terminator

// The command's list of names, in the emulated memory for as long as the
// command runs.
class NameList {
 public:
  explicit NameList(AddressSpace& mem) : mem_(mem) {
    std::optional<uint16_t> seg = mem_.allocate_bytes(uint32_t(kEraseNameLimit) * kNameBytes);
    if (!seg) throw FatalError(kFatalNoNameList);
    seg_ = *seg;
  }
  ~NameList() { mem_.free(seg_); }
  NameList(const NameList&) = delete;
  NameList& operator=(const NameList&) = delete;

  size_t size() const { return count_; }
  // False when the list is full.
  bool add(std::string_view name) {
    if (count_ == kEraseNameLimit || name.size() >= kNameBytes) return false;
    const FarPtr at{seg_, uint16_t(count_ * kNameBytes)};
    for (size_t i = 0; i < name.size(); ++i) mem_.write8(at.plus(int(i)), uint8_t(name[i]));
    mem_.write8(at.plus(int(name.size())), 0);
    ++count_;
    return true;
  }
  std::string at(size_t i) const {
    std::string name;
    const FarPtr p{seg_, uint16_t(i * kNameBytes)};
    for (uint32_t k = 0; k < kNameBytes; ++k) {
      const uint8_t c = mem_.read8(p.plus(int(k)));
      if (c == 0) break;
      name += char(c);
    }
    return name;
  }

 private:
  AddressSpace& mem_;
  uint16_t seg_ = 0;
  size_t count_ = 0;
};


void fail(EraseServices& s, std::string_view parameter) {
  s.messages.set_message_parameter(parameter, 0);
  s.control.set_pending_error(kErrorCannotErase);
}

// Enter goes on, Esc stops; other keys are not answers.
bool erase_all_confirmed(Console& con) {
  con.screen_only_begin();
  con.put_string_until_nul(kEraseAllQuestion);
  con.place_hardware_cursor();
  KeyCode key = 0;
  do key = con.read_key();
  while (key != keys::kEnter && key != keys::kEsc);
  con.new_line();
  con.screen_only_end();
  return key == keys::kEnter;
}

// The files the open database holds: by identity, never by name.
std::vector<platform::FileIdentity> database_files(const EraseServices& s) {
  std::vector<platform::FileIdentity> out;
  if (!s.database.is_open()) return out;
  for (int file = 0; file < 3; ++file)
    if (std::optional<platform::FileIdentity> id = s.files.identity(s.database.handle(file))) out.push_back(*id);
  return out;
}

bool is_database_file(const std::vector<platform::FileIdentity>& kept,
                      const std::optional<platform::FileIdentity>& id) {
  if (!id) return false;
  for (const platform::FileIdentity& k : kept)
    if (k == *id) return true;
  return false;
}

bool op_erase_files(Interpreter& in, void* context) {
  EraseServices& s = *static_cast<EraseServices*>(context);
  in.run_command(guard::kNotWhileCommand, [&] {
    FarPtr spec = FarPtr::unpack(in.top_entries(1)[0]);
    erase_files(s, display_text(s.values, spec));
  });
  return false;
}

}  // namespace

void erase_files(EraseServices& s, std::string_view pattern_text) {
  NameList names(s.console.memory());
  const std::string text = fold_ascii_upper(pattern_text);
  // A pattern longer than DOS takes is refused: cut, it could name
  // other files.
  if (text.size() > kEraseSpecLimit) return fail(s, text);
  std::optional<FileSpec> spec = parse_file_spec(text, s.paths);
  if (!spec) return fail(s, text);
  if (spec->is_everything() && !erase_all_confirmed(s.console)) return;

  platform::DosSearch search(s.paths);
  for (auto found = search.find_first(spec->pattern(), 0); found; found = search.find_next()) {
    if (!names.add(found.value.name)) {
      s.control.set_pending_error(kErrorNoFilesToErase);
      return;
    }
  }
  if (names.size() == 0) {
    s.control.set_pending_error(kErrorNoFilesToErase);
    return;
  }

  const std::vector<platform::FileIdentity> kept = database_files(s);
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0 && s.control.abort_prompt() < 0) return;
    const std::string host_name = names.at(i);
    const std::string path = spec->path_of(host_name);
    const std::string shown = spec->path_of(fold_ascii_upper(host_name));
    if (is_database_file(kept, s.files.identity_of(path))) return fail(s, shown);
    if (s.switches.notice_messages) {
      s.console.put_string_until_nul("Deleting file " + shown);
      s.console.new_line();
    }
    if (!s.files.remove(path).ok()) return fail(s, shown);
  }
}

void install_erase_command(OpcodeTable& table, EraseServices& services) {
  table.install(Op::ERASE, op_erase_files, &services);
}

}  // namespace marlin
