#pragma once
// The VariableStore: the application's global, named, typed Values. Fixed
// tables sized once from the application descriptor, all of them in the
// emulated address space (so a Variable's value is an ordinary Value
// reference, and a text Value moves when the heap is compacted):
//
//   entries      F + T records of 18 bytes: name (9 characters and a NUL),
//                payload reference (packed FarPtr), storage index (a fixed
//                slot, or a block descriptor for TEXT and NOTE), next entry
//                in the hash chain or in the free-entry list
//   chains       32 heads (0xFFFF = empty)
//   fixed slots  F slots of 10 bytes: TypeCode word, 8 payload bytes; free
//                slots are chained through their first word
//   text heap    H bytes of blocks: TypeCode word, length word, characters,
//                a 0 pad byte after an odd length
//   descriptors  2T + 2 records of 10 bytes: heap offset, size, owner entry
//                (0xFFFF = free), next and previous in address order; spare
//                descriptors are chained through `next`
//   header       the list heads and the owned-block counter
//   built-ins    the Values answered for #PI, #RCCODE, #DATE, #TIME and the
//                error variable
//
// Invariants:
//  - The blocks of the heap, walked in address order, tile it exactly; no two
//    free blocks are neighbours (a freed block is merged with both).
//  - At most T blocks are owned at once; the T + 1-th is fatal error 8 even
//    when the heap has room.
//  - A Value stored into the store is copied out of its source before any
//    block is freed or the heap compacted, so assigning a Variable to itself
//    or to another text Variable never reads bytes that have just moved.
//  - Payload references handed out point into the store: a later store can
//    move a text Value (compaction) or reuse its bytes. Copy what you keep.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/address_space.h"
#include "base/little_endian.h"
#include "values/character_case.h"
#include "values/type_code.h"

namespace marlin {

class ControlFlow;
class ValueSpace;
namespace platform { class Clock; }

// Results of find_variable besides an entry index. Every result from
// kFirstLookupCode up is a code, never an index.
inline constexpr uint16_t kVariableNotFound = 0xFFFF;
inline constexpr uint16_t kBuiltinTime = 0xFFFE;
inline constexpr uint16_t kBuiltinDate = 0xFFFD;
inline constexpr uint16_t kBuiltinPi = 0xFFFC;
inline constexpr uint16_t kErrorVariable = 0xFFFB;
inline constexpr uint16_t kBuiltinRcCode = 0xFFFA;
inline constexpr uint16_t kFirstLookupCode = 0xFFE0;
constexpr bool is_lookup_code(uint16_t r) { return r >= kFirstLookupCode; }

// Significant characters of a name; names are cut to this by the callers.
inline constexpr size_t kNameSignificant = 8;
// Characters kept in an entry (the terminator follows).
inline constexpr size_t kNameStored = 9;
inline constexpr int kHashChains = 32;

// Names compare equal when their first 8 characters agree with a..z folded to
// upper case; blanks after the end of the shorter name do not count, nor
// does anything after the eighth character. A NUL ends a name.
bool variable_names_equal(std::string_view a, std::string_view b);
// The comparison form of a name: its first 8 characters with a..z folded,
// blank-padded, packed into 64 bits. Two names are equal exactly when their
// keys are.
uint64_t variable_name_key(std::string_view name);
// The chain of a name: the sum of its folded character codes over the whole
// name, modulo 32. Blanks add 32, so trailing blanks keep the chain; a ninth
// character usually moves it.
int variable_name_hash(std::string_view name);
// "%k-L": the argument variable k of argument level L, both in decimal.
std::string argument_variable_name(unsigned k, unsigned level);
// The same written into `out` (room for 23 characters); returns its length.
size_t argument_name_into(char* out, unsigned k, unsigned level);

// The key (variable_name_key) and the chain (variable_name_hash) of a name,
// in one pass that stops at a NUL; `length` receives the length up to it.
struct VariableNameKey {
  uint64_t key;
  int bucket;
};
inline VariableNameKey variable_name_key_and_chain(std::string_view name, size_t& length) {
  // Each of the first 8 characters replaces a blank of the all-blank key.
  uint64_t key = 0x2020202020202020ull;
  unsigned sum = 0;
  const size_t n = name.size();
  size_t i = 0;
  for (; i < n; ++i) {
    uint8_t c = uint8_t(name[i]);
    if (c == '\0') break;
    c = fold_ascii_upper(c);
    sum += c;
    if (i < kNameSignificant) key ^= uint64_t(c ^ 0x20u) << (8 * i);
  }
  length = i;
  return {key, int(sum % kHashChains)};
}

// Sizes from the application descriptor.
struct VariableStoreSizes {
  uint16_t fixed_slots = 128;  // F
  uint16_t text_blocks = 128;  // T
  uint32_t heap_bytes = 3004;  // H: the descriptor's figure plus 4
};

class VariableStore {
 public:
  // Entry record layout (see the top of this file).
  static constexpr uint32_t kEntryBytes = 18;
  static constexpr uint32_t kEntryValueField = 10;

  // A name as the chains compare it: its key (variable_name_key) and chain.
  using NameKey = VariableNameKey;

  // The store reads the argument level and the last ErrorCode from the
  // control flow and sets pending ErrorCodes there; the clock answers #DATE
  // and #TIME; conversions and nulls come from the value space.
  VariableStore(AddressSpace& mem, ValueSpace& values, ControlFlow& control, const platform::Clock& clock);
  ~VariableStore();
  VariableStore(const VariableStore&) = delete;
  VariableStore& operator=(const VariableStore&) = delete;

  // Takes the tables from conventional memory and empties the store. False
  // when there is no room (start-up then ends the run with "Not enough
  // memory!"), or when the sizes are 0 or too large for 16-bit indexes.
  bool allocate(const VariableStoreSizes& sizes);
  bool allocated() const { return seg_ != 0; }
  const VariableStoreSizes& sizes() const { return sizes_; }

  // --- lookups -----------------------------------------------------------

  // An entry index or one of the codes above. "%" and one digit not found as
  // written is looked up as "%d-L" for the current argument level; when that
  // does not exist either, the result is kVariableNotFound with the chain
  // position of the name as written. Leaves the chain position (bucket and
  // previous entry) of the name it searched for a following insert.
  //
  // Inline for the common case: a name that cannot be a built-in, found by
  // a remembered chain walk (see walks_).
  uint16_t find_variable(std::string_view name) {
    // "%d" names follow the argument level: the full lookup remembers them
    // by level, so they skip the caches of names as written.
    const bool argument = name.size() == 2 && name[0] == '%';
    if (!error_variable_on_ && !name.empty() && name[0] != '#' && !argument) {
      const size_t n = name.size();
      WrittenName* written = nullptr;
      uint64_t bytes = 0;
      if (n <= kNameSignificant) {
        bytes = written_bytes(name.data(), n);
        written = &written_[written_slot(bytes, n)];
        if (written->length == n && written->bytes == bytes) {
          last_position_ = {written->bucket, written->previous};
          return written->index;
        }
      }
      size_t length;
      const NameKey k = variable_name_key_and_chain(name, length);
      const RememberedWalk& w = walks_[walk_slot(k)];
      if (w.bucket == k.bucket && w.key == k.key) {
        if (written) *written = {bytes, uint16_t(n), w.index, w.previous, k.bucket};
        last_position_ = {k.bucket, w.previous};
        return w.index;
      }
    } else if (argument) {
      const int remembered = find_remembered_argument(name);
      if (remembered >= 0) return uint16_t(remembered);
    }
    return find_variable_walking(name);
  }
  // The payload reference of the name's Value (a fresh built-in Value for
  // #DATE, #TIME and the error variable), or the null FarPtr.
  FarPtr variable_value(std::string_view name) { return value_of_lookup(find_variable(name)); }
  // The same for what find_variable answered.
  FarPtr value_of_lookup(uint16_t r) {
    if (!is_lookup_code(r)) return found_value(r);
    return builtin_value(r);
  }

  // --- changes -----------------------------------------------------------

  // declared = 0: assign the Value (type `type`, data = the characters for
  // TEXT and NOTE, else the payload); 1..8: declare the Variable with that
  // type (type and data are not used). Returns 1 on success, 0 on a refusal:
  // a name that starts with byte 0xFF (ErrorCode 2177), a built-in name (no
  // ErrorCode), a refused conversion (ErrorCode 2178, Variable unchanged).
  // A type outside 1..8 is fatal error 1; no room is fatal error 8.
  int set_variable(uint8_t declared, std::string_view name, TypeCode type, std::span<const uint8_t> data);
  // An assignment that set_variable wrote into the Variable's existing
  // payload: a Value of the same type (for a text, with the same block size)
  // assigned to the same name is written there again, as long as the
  // generation (and, for a text, the heap's layout) is what it was then, since
  // the lookup and the in-place test depend on nothing else.
  struct InPlaceAssignment {
    uint64_t generation = 0;
    uint64_t layout = 0;      // texts only
    uint32_t payload = 0;     // linear; 0: nothing was written in place
    uint16_t text_block = 0;  // a text's block size (a heap block's); 0 for a fixed-size type
    TypeCode type = 0;
  };

  // The same with a Value reference in the address space (read before the
  // store changes anything). When the assignment is written in place, `done`
  // (if given) receives where, for assign_in_place.
  //
  // Inline for the common case: a Value assigned to an existing Variable of
  // its own fixed-size type, whose 8 payload bytes are replaced (zeros after
  // a 4-byte payload), as the general path does for it.
  int set_variable(uint8_t declared, std::string_view name, FarPtr value, InPlaceAssignment* done = nullptr) {
    // Every linear address is below kSize (FFFF:FFFF is the last byte), so
    // the TypeCode word below a reference of at least 2 is inside memory;
    // the two payloads are checked once each for their 8 bytes.
    const uint32_t lin = value.linear();
    if (declared == 0 && lin >= 2 && lin <= AddressSpace::kSize - 8 &&
        !(!name.empty() && uint8_t(name[0]) == 0xFF)) {
      const TypeCode t = le16(raw_ + lin - 2);
      if (val_is_text(t)) {
        const int written = assign_text_in_place(name, lin, t, done);
        if (written >= 0) return written;
        return set_variable_in_full(declared, name, value);
      }
      const uint16_t size = is_data_type(t) ? fixed_payload_size(t) : 0;
      if (size != 0) {
        const uint16_t r = find_variable(name);
        if (!is_lookup_code(r)) {
          const uint32_t payload = found_value(r).linear();
          if (payload >= 2 && payload <= AddressSpace::kSize - 8 && le16(raw_ + payload - 2) == t) {
            write_fixed(payload, lin, size);
            if (done) *done = {generation_, 0, payload, 0, t};
            return 1;
          }
        }
      }
    }
    return set_variable_in_full(declared, name, value);
  }
  // What set_variable then does for the Value at linear address `lin`,
  // assigned to the name that `place` was written for: true when it is
  // written there; false when `place` no longer holds (nothing has changed).
  [[gnu::always_inline]] bool assign_in_place(const InPlaceAssignment& place, uint32_t lin) {
    if (place.generation != generation_ || lin < 2 || lin > AddressSpace::kSize - 8) return false;
    const TypeCode t = le16(raw_ + lin - 2);
    // The payload's own TypeCode is read again, as the lookup path reads it.
    if (t != place.type || le16(raw_ + place.payload - 2) != t) return false;
    if (place.text_block == 0) {
      write_fixed(place.payload, lin, fixed_payload_size(t));
      return true;
    }
    const uint32_t n = le16(raw_ + lin);
    if (place.layout != layout_ || text_block_size(n) != place.text_block || n > AddressSpace::kSize - 2 - lin)
      return false;
    write_text(place.payload, lin, n);
    return true;
  }
  int set_variable_in_full(uint8_t declared, std::string_view name, FarPtr value);
  // The assignment of the TEXT or NOTE at linear address `lin` (type t) to
  // an existing Variable of its own type whose block freeing and storing
  // would give back to it: the characters are written in place, as the
  // general path writes them then, and `done` (if given) says where. -1 when
  // that is not the case (nothing has changed).
  [[gnu::noinline]] int assign_text_in_place(std::string_view name, uint32_t lin, TypeCode t,
                                             InPlaceAssignment* done = nullptr);
  int assign(std::string_view name, FarPtr value) { return set_variable(0, name, value); }
  int declare(std::string_view name, TypeCode type) { return set_variable(uint8_t(type), name, kInteger, {}); }
  // Conveniences for start-up and tests.
  int assign_text(std::string_view name, std::string_view text);
  int assign_integer(std::string_view name, int32_t v);

  // Removes the Variable; for the error variable's name, switches the error
  // variable off; other built-in names and unknown names: nothing.
  void remove_variable(std::string_view name);
  // remove_variable, then set_variable(0, ...): what a procedure run does to
  // its argument Variables. A fixed-size Value replacing a fixed-size
  // Variable that ends its chain is written in place: the removal would give
  // back its entry and slot and the creation take them again from the heads
  // of the free lists, and put the entry back at the end of the same chain,
  // so every table ends as the two steps leave it (the remembered walks and
  // the generation stay, since nothing a lookup finds has moved). `name` is
  // a full argument name (`%k-L`), as the procedure run gives it: a bare
  // `%k` would be taken as written here but resolved to `%k-L` by the
  // two-step path.
  int replace_variable(std::string_view name, TypeCode type, std::span<const uint8_t> data);
  // Where replace_variable would write a Value of type `type` for `name` in
  // place (the Variable found as written, ending its chain, named as
  // creating it writes, of that fixed-size type): the linear address of its
  // payload, whose 8 bytes lie inside memory; 0 when it would not. While the
  // generation stays what it is now, replacing it by a Value of that type is
  // writing its 8 payload bytes there (zeros after a 4-byte payload).
  uint32_t payload_replaced_in_place(std::string_view name, TypeCode type);
  // Every Variable gone, the free lists rebuilt, the error variable off.
  void clear_variables();

  // --- the error variable ------------------------------------------------

  // From now on `name` (cut to 8 characters) reads the last ErrorCode.
  void set_error_variable(std::string_view name);
  void error_variable_off() {
    error_variable_on_ = false;
    changed();
  }
  bool error_variable_on() const { return error_variable_on_; }
  const std::string& error_variable_name() const { return error_variable_name_; }

  // --- what a cached lookup may rely on ----------------------------------

  // Changes whenever a Variable is created, removed or cleared, gets new
  // storage or another type, a text moves, or the error variable is switched:
  // while it stays the same, a name that is not a built-in and not a "%d"
  // argument name finds the same entry, whose payload keeps its address and
  // type. Assigning a Value of the Variable's own fixed-size type does not
  // change it, nor does a text that is stored back at the place of the old
  // one.
  uint64_t generation() const { return generation_; }

  // --- inspection (the opcodes, the variable expansion, tests) -----------

  // The entry's name, Value reference and TypeCode (index < F + T, in use).
  std::string entry_name(uint16_t index) const;
  FarPtr entry_value(uint16_t index) const {
    return FarPtr::unpack(mem_.read32(entries_ + uint32_t(index) * kEntryBytes + kEntryValueField));
  }
  TypeCode entry_type(uint16_t index) const;
  // entry_value of an index that a lookup found: below F + T, so its record
  // lies inside the store's block (checked when the block was taken).
  FarPtr found_value(uint16_t index) const {
    return FarPtr::unpack(le32(raw_ + entries_ + uint32_t(index) * kEntryBytes + kEntryValueField));
  }
  // Indexes of the Variables in use, chain by chain.
  std::vector<uint16_t> variables_in_use() const;
  uint16_t owned_blocks() const;
  uint16_t free_fixed_slots() const;
  // Bytes of the heap in free blocks (not necessarily contiguous).
  uint32_t free_heap_bytes() const;
  // Walks the heap in address order and checks the invariants above (tiling,
  // no neighbouring free blocks, owners pointing back, the counter). For
  // tests; an empty string when all hold, else what is wrong.
  std::string check_heap() const;

 private:
  struct ChainPosition {
    int bucket = 0;
    uint16_t previous = kVariableNotFound;  // entry before the insert point
  };

  // Whether the entry's name field holds what creating `name` writes there.
  bool stored_name_is(uint16_t index, std::string_view name) const;
  // set_variable once the source has been copied out of the address space.
  int set_copied(uint8_t declared, std::string_view name, TypeCode type, std::span<const uint8_t> data);
  uint16_t search_chain(const NameKey& k, ChainPosition& pos);
  // find_variable in full: built-ins, the error variable, the chain walk
  // and the "%d" form.
  uint16_t find_variable_walking(std::string_view name);
  // variable_value of a lookup code.
  FarPtr builtin_value(uint16_t code);
  uint16_t find_builtin(std::string_view name) const;
  // A "%d" name remembered at the current argument level (arguments_),
  // when the error variable is off: the entry, which is what the full path
  // finds; else -1.
  int find_remembered_argument(std::string_view name);
  // The "%d" form, once the name as written was not found.
  [[gnu::noinline]] uint16_t find_argument_variable(std::string_view name);
  int store_found(uint16_t index, uint8_t declared, TypeCode type, std::span<const uint8_t> data);
  void create_variable(std::string_view name, TypeCode type, std::span<const uint8_t> data);

  // Storage of one entry's Value.
  void store_fixed(uint16_t entry, TypeCode type, std::span<const uint8_t> payload);
  void store_text(uint16_t entry, TypeCode type, std::span<const uint8_t> chars);
  void free_storage(uint16_t entry);
  // Heap bytes of a text block: TypeCode and length words, the characters,
  // a pad byte after an odd length.
  static uint32_t text_block_size(size_t chars) { return uint32_t(chars + (chars & 1) + 4); }
  // The in-place writes: 8 payload bytes from the fixed-size Value at `lin`
  // (zeros after a 4-byte one); a text's length word, its n characters and
  // the pad byte after an odd length. Both payloads lie inside memory. The
  // source may be the payload itself, so everything is read before it is
  // written.
  [[gnu::always_inline]] void write_fixed(uint32_t payload, uint32_t lin, uint16_t size) {
    const uint32_t low = le32(raw_ + lin);
    const uint32_t high = size == 8 ? le32(raw_ + lin + 4) : 0;
    put_le32(raw_ + payload, low);
    put_le32(raw_ + payload + 4, high);
  }
  [[gnu::always_inline]] void write_text(uint32_t payload, uint32_t lin, uint32_t n) {
    // Up to 16 characters in at most two overlapping words each way; other
    // lengths out of line, so that the common case keeps a small frame.
    uint8_t* const to = raw_ + payload + 2;
    const uint8_t* const from = raw_ + lin + 2;
    if (n >= 8 && n <= 16) {
      const uint64_t a = le64(from), b = le64(from + n - 8);
      put_le64(to, a);
      put_le64(to + n - 8, b);
    } else if (n >= 4 && n < 8) {
      const uint32_t a = le32(from), b = le32(from + n - 4);
      put_le32(to, a);
      put_le32(to + n - 4, b);
    } else {
      return write_text_moved(payload, lin, n);
    }
    put_le16(raw_ + payload, uint16_t(n));
    if (n & 1) to[n] = 0;
  }
  [[gnu::noinline]] void write_text_moved(uint32_t payload, uint32_t lin, uint32_t n);
  bool text_stays_in_place(uint16_t entry, uint32_t size) const;
  void free_text_block(uint16_t descriptor);
  uint16_t first_fit(uint32_t size) const;
  void compact_heap();

  // Field access of the tables (linear addresses inside the block).
  uint32_t entry_addr(uint16_t i) const;
  uint32_t slot_addr(uint16_t i) const;
  uint32_t heap_addr(uint32_t offset) const;
  uint32_t desc_addr(uint16_t i) const;
  uint16_t header(int field) const;
  void set_header(int field, uint16_t v);
  uint16_t entry_next(uint16_t i) const;
  void set_entry_next(uint16_t i, uint16_t next);
  uint16_t entry_storage(uint16_t i) const;
  uint16_t desc_field(uint16_t d, int field) const;
  void set_desc_field(uint16_t d, int field, uint16_t v);
  void set_entry_value(uint16_t i, uint32_t linear_payload);
  // A Value reference for a linear address, offset at least 16 so that the
  // TypeCode word before it never wraps.
  static FarPtr reference_at(uint32_t linear);

  FarPtr date_value();
  FarPtr time_value();
  FarPtr error_value();

  AddressSpace& mem_;
  // The address space's bytes, which never move (for the inline paths).
  uint8_t* const raw_;
  ValueSpace& values_;
  ControlFlow& control_;
  const platform::Clock& clock_;

  VariableStoreSizes sizes_{};
  uint16_t seg_ = 0;
  uint32_t base_ = 0;  // linear address of the block
  uint32_t entries_ = 0, chains_ = 0, slots_ = 0, heap_ = 0, descs_ = 0, header_ = 0, builtins_ = 0;

  // The key of each entry's name (a host-side copy of what the entries
  // hold, so a chain walk compares one word per entry).
  std::vector<uint64_t> keys_;
  // Chain walks that found their name, remembered by key and chain. A walk's
  // result depends only on the chains and the keys, which change only when
  // an entry joins or leaves a chain (create_variable, remove_variable,
  // clear_variables); each of those forgets every remembered walk, so a hit
  // answers exactly what the walk would.
  struct RememberedWalk {
    uint64_t key = 0;
    int bucket = -1;  // -1: nothing remembered
    uint16_t index = 0;
    uint16_t previous = 0;
  };
  static constexpr size_t kRememberedWalks = 64;
  std::array<RememberedWalk, kRememberedWalks> walks_{};
  static size_t walk_slot(const NameKey& k) {
    // The chain (the sum of all characters) mixed with the first and fifth.
    return size_t(k.key ^ (k.key >> 32) ^ uint64_t(k.bucket) << 1) & (kRememberedWalks - 1);
  }
  // Names of 1 to 8 bytes as written (not folded) whose remembered walk
  // was found, so that the same name again skips folding and mixing. The
  // bytes decide the key and the chain, so a hit answers what the
  // remembered walk does; forgotten with the walks.
  struct WrittenName {
    uint64_t bytes = 0;
    uint16_t length = 0;  // 0: nothing remembered
    uint16_t index = 0;
    uint16_t previous = 0;
    int bucket = 0;
  };
  static constexpr size_t kWrittenNames = 64;
  std::array<WrittenName, kWrittenNames> written_{};
  // The bytes of a name of 1 to 8 characters in one word: with its length,
  // every byte is covered (the two halves overlap for 4 to 7 characters).
  static uint64_t written_bytes(const char* p, size_t n) {
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    if (n >= 4) return le32(b) | uint64_t(le32(b + n - 4)) << 32;
    return b[0] | uint32_t(b[n >> 1]) << 8 | uint32_t(b[n - 1]) << 16;
  }
  static size_t written_slot(uint64_t bytes, size_t n) {
    return size_t(((bytes ^ n) * 0x9E3779B97F4A7C15ull) >> 58) & (kWrittenNames - 1);
  }
  // "%d" names that were not found as written and found as "%d-L": by the
  // digit, with the level L they were found at. The failed walk for the name
  // as written and the walk for "%d-L" depend only on the chains, so a hit
  // at the same level answers what both walks would; forgotten with them.
  struct RememberedArgument {
    int level = -1;  // -1: nothing remembered
    uint16_t index = 0;
    ChainPosition position;
  };
  std::array<RememberedArgument, 10> arguments_{};
  void forget_walks() {
    walks_.fill(RememberedWalk{});
    written_.fill(WrittenName{});
    arguments_.fill(RememberedArgument{});
    changed();
  }
  void changed() { ++generation_; }
  uint64_t generation_ = 0;
  // Moves with every write of the header, a block descriptor or an entry's
  // storage index: what text_stays_in_place found holds while it stays.
  uint64_t layout_ = 0;
  struct StaysInPlace {
    uint64_t layout = ~uint64_t(0);
    uint16_t entry = 0;
    uint32_t size = 0;
    bool stays = false;
  };
  mutable StaysInPlace stays_in_place_;
  uint64_t compactions_ = 0;  // heap compactions so far (they move texts)
  ChainPosition last_position_{};
  bool error_variable_on_ = false;
  std::string error_variable_name_;
  uint64_t error_variable_key_ = 0;
};

}  // namespace marlin
