/*
 * Runs the MENU command: finds a menu, shows it and stores the choice as a number or a text.
 * load_menu asks the code pool for a menu block first and turns to a disk file when the pool
 * reports none. Either way the bytes become a ParsedMenu of its own strings, which menu_command
 * hands to run_menu. Loading is finished before anything is drawn, so a failure there leaves the
 * screen as it was.
 */
#include <array>
#include <vector>

#include "base/errors.h"
#include "base/little_endian.h"
#include "console/pick_lists/pick_list_commands.h"
#include "core/code_pool.h"
#include "core/console_port.h"
#include "core/control_flow.h"
#include "core/interpreter.h"
#include "core/variables.h"
#include "values/value.h"

namespace marlin {

namespace {

// The menu file's bytes live in the application's memory while they are
// parsed, and go back to it however the parse ends; the file is closed too.
class MenuFileBuffer {
 public:
  // Takes over an open handle: the destructor closes it, so the caller must not.
  MenuFileBuffer(AddressSpace& memory, platform::DosFiles& files, int handle)
      : memory_(memory), files_(files), handle_(handle) {}
  ~MenuFileBuffer() {
    // There is no segment to free when the allocation failed.
    if (segment_) memory_.free(*segment_);
    files_.close(handle_);
  }
  // A copy would free the segment and close the handle a second time.
  MenuFileBuffer(const MenuFileBuffer&) = delete;
  MenuFileBuffer& operator=(const MenuFileBuffer&) = delete;

  // The whole file; fatal error 58 when memory has no room for it.
  std::span<const uint8_t> read_all() {
    auto end = files_.seek(handle_, 0, platform::SeekOrigin::kEnd);
    // A failed seek counts as size 0, which ends in a menu without items.
    const uint32_t size = end ? end.value : 0;
    files_.seek(handle_, 0, platform::SeekOrigin::kStart);
    // At least one byte is asked for, so an empty file does not depend on how a request for none
    // is answered.
    segment_ = memory_.allocate_bytes(std::max<uint32_t>(size, 1));
    if (!segment_) throw FatalError(fatal::kMemoryExhausted);
    std::span<uint8_t> buffer = memory_.bytes(FarPtr{*segment_, 0}.linear(), size);
    uint32_t filled = 0;
    while (filled < size) {
      auto got = files_.read(handle_, buffer.subspan(filled));
      // A read may bring less than was asked, so the loop goes on until the size is reached; an
      // error or the end of the file keeps what has come so far.
      if (!got || got.value == 0) break;
      filled += got.value;
    }
    return buffer.first(filled);
  }

 private:
  AddressSpace& memory_;
  platform::DosFiles& files_;
  int handle_;
  std::optional<uint16_t> segment_;
};

}  // namespace

ParsedMenu PickListCommands::read_menu_file(const std::string& name) {
  platform::DosFiles& files = s_.console.files();
  auto opened = files.open(name, platform::kReadOnlyDenyNone);
  if (!opened) throw FatalError(fatal::kBlockNotFound);
  MenuFileBuffer buffer(s_.values.mem(), files, opened.value);
  // The parse is done before `buffer` is destroyed, and its result holds copies of the text, so
  // nothing points into the freed segment.
  return parse_menu_file(buffer.read_all());
}

ParsedMenu PickListCommands::load_menu(uint32_t name_entry, const uint32_t* section_entry) {
  const std::string name = CodePool::block_name(s_.values, FarPtr::unpack(name_entry));
  CodeAddress found;
  if (section_entry) {
    const std::string section = CodePool::block_name(s_.values, FarPtr::unpack(*section_entry));
    found = s_.code_pool.resolve_block(block_kind::kMenu, section, name, true);
  } else {
    found = s_.code_pool.resolve_block(block_kind::kMenu, name);
  }
  // The file name is read afresh from the stack entry, cut to 13 characters, not taken from the
  // block name.
  if (found == kBlockNotFound) return read_menu_file(entry_text(name_entry, kMenuFileNameLength));
  // This call takes no address: it relies on the resolve_block just before it, so no other lookup
  // may come between.
  MenuBlockResult parsed = parse_menu_block(s_.code_pool.read_current_entry());
  // Nothing of a damaged block is shown: its counts cannot be trusted.
  if (!parsed.menu) throw RunFailure("the menu block " + name + " is damaged: " + parsed.problem);
  return std::move(*parsed.menu);
}

void PickListCommands::menu_command(Interpreter& in, uint8_t flags) {
  const bool with_section = (flags & 1) != 0;
  const bool with_row = (flags & 2) != 0;
  std::vector<uint32_t> entries;
  {
    // Flags of 3 mean 2 + 1 + 1 = 4 entries: the variable, the menu name, the section, the row.
    auto view = in.top_entries(2 + (with_section ? 1 : 0) + (with_row ? 1 : 0));
    entries.assign(view.begin(), view.end());
  }
  int row = -1;
  if (with_row && !take_row(entries.back(), row)) return;
  const std::string variable = entry_text(entries[0], kNameSignificant);
  const ParsedMenu menu = load_menu(entries[1], with_section ? &entries[2] : nullptr);

  int choice = kMenuEmpty;
  {
    ScreenOnlyScope screen_only(s_.console);
    choice = run_menu(s_.console, s_.values.settings(), menu.list, menu.style, row);
  }
  // A menu without items shows nothing and leaves the variable as it was.
  if (choice == kMenuEmpty) return;
  if (menu.style == 0) {
    std::array<uint8_t, 4> payload{};
    // The number is stored low byte first: item 3 gives 03 00 00 00, and -1 for F10 gives FF FF FF
    // FF.
    put_le32(payload.data(), uint32_t(choice));
    s_.variables.set_variable(0, variable, kInteger, payload);
    return;
  }
  store_text(variable, menu_choice_text(menu.list, choice));
}

}  // namespace marlin
