/*
 * Keeps named, typed Values in one segment of the address space: entries chained by name hash,
 * 10-byte slots for fixed-size types, and a heap of text blocks whose descriptors form a list in
 * address order. A lookup turns a name into an entry index or a code for a built-in, and leaves
 * the chain position in last_position_; creating and removing link at that position, so they must
 * follow the lookup of the same name directly. Assignments and declarations meet in set_copied,
 * which creates the Variable or lets store_found choose a conversion by the pair of types. Two
 * counters, generation_ and layout_, let remembered addresses and answers be recognised as stale.
 * Nothing works before allocate has succeeded, since it lays out the tables and builds the free
 * lists.
 */
#include "core/variables.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numbers>

#include "core/control_flow.h"
#include "platform/clock.h"
#include "values/conversion.h"
#include "values/day_number.h"
#include "values/value.h"

namespace marlin {

namespace {

// Ends the index lists, and as a descriptor's owner means that the block is free. It shares the
// 16-bit range with real indexes, so allocate keeps the counts below it.
constexpr uint16_t kNone = 0xFFFF;
// The key kept for an unused entry. Unused entries are in no chain, so it is
// never compared.
constexpr uint64_t kNoKey = ~uint64_t(0);

// Entry record.
constexpr uint32_t kEntrySize = VariableStore::kEntryBytes;
constexpr uint32_t kEntryName = 0;     // 9 characters and a NUL
constexpr uint32_t kEntryValue = VariableStore::kEntryValueField;  // packed FarPtr of the payload
// The slot index of a fixed-size Value or the descriptor index of a text. The TypeCode word before
// the payload tells which, so that word must still be the old one when storage is freed.
constexpr uint32_t kEntryStorage = 14;
constexpr uint32_t kEntryNext = 16;

// In a free slot the first word holds the index of the next free slot instead of a TypeCode.
constexpr uint32_t kSlotSize = 10;  // TypeCode word, 8 payload bytes

// Block descriptor record, fields by index.
constexpr uint32_t kDescSize = 10;
// The offset counts from the start of the heap, the owner is an entry index, and next and previous
// are the neighbours in address order. On the spare list the next field is the only link.
constexpr int kDescOffset = 0, kDescSizeField = 1, kDescOwner = 2, kDescNext = 3, kDescPrev = 4;

// Header fields.
constexpr int kFreeEntryHead = 0, kFreeSlotHead = 1, kSpareDescHead = 2, kFirstBlock = 3, kOwnedBlocks = 4;
constexpr uint32_t kHeaderSize = 10;

// Built-in Values: each a TypeCode word and an 8-byte payload.
constexpr uint32_t kBuiltinSize = 10;
constexpr int kPiValue = 0, kRcCodeValue = 1, kErrorValue = 2, kDateValue = 3, kTimeValue = 4;
constexpr uint32_t kBuiltinCount = 5;

// A null text is a text of exactly these four characters; a fixed-size null starts with the same
// four bytes.
constexpr std::array<uint8_t, 4> kNullMarkerBytes{0xFF, 0xFF, 0xFF, 0x7F};

// Cuts "AB\0CD" to "AB"; a text without a NUL comes back whole.
std::string_view until_nul(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\0') return s.substr(0, i);
  }
  return s;
}

std::string_view without_trailing_blanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Looks at the first four bytes alone, so a longer text that begins with them counts as null too,
// and fewer than four bytes do not.
bool has_null_marker(std::span<const uint8_t> data) {
  return data.size() >= 4 && data[0] == 0xFF && data[1] == 0xFF && data[2] == 0xFF && data[3] == 0x7F;
}

// The payload of the null of a fixed-size type: the marker, then zeros.
std::array<uint8_t, 8> fixed_null() { return {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}; }

// A copy of a Value's data taken before the store changes anything: the
// source may lie in the text heap (SET X = X, SET Y = X) and move or be
// freed while it is stored.
class SourceCopy {
 public:
  // Up to 16 bytes stay inside the object, which spares fixed-size payloads and short texts a host
  // allocation.
  explicit SourceCopy(std::span<const uint8_t> data) : size_(data.size()) {
    if (size_ <= small_.size()) {
      std::copy(data.begin(), data.end(), small_.begin());
    } else {
      large_.assign(data.begin(), data.end());
    }
  }
  // Must use the same size test as the constructor to pick the filled buffer. The span is good
  // only as long as this object lives.
  std::span<const uint8_t> bytes() const {
    return size_ <= small_.size() ? std::span<const uint8_t>(small_.data(), size_)
                                  : std::span<const uint8_t>(large_);
  }

 private:
  size_t size_;
  std::array<uint8_t, 16> small_;  // only the first size_ bytes are meaningful
  std::vector<uint8_t> large_;
};

}  // namespace

namespace {

using NameKey = VariableStore::NameKey;

// Gives the key, the hash chain and, if asked, the length that find_variable_walking cuts the name
// to, from one pass over the name.
inline NameKey key_of(std::string_view name, size_t* length = nullptr) {
  size_t n = 0;
  NameKey k = variable_name_key_and_chain(name, n);
  if (length) *length = n;
  return k;
}

}  // namespace

uint64_t variable_name_key(std::string_view name) { return key_of(name).key; }

// Names are equal when their 64-bit keys are, so anything the key leaves out does not tell two
// names apart.
bool variable_names_equal(std::string_view a, std::string_view b) { return variable_name_key(a) == variable_name_key(b); }

int variable_name_hash(std::string_view name) { return key_of(name).bucket; }

// The longest result is '%', ten digits, '-' and ten digits, 22 characters, so 24 bytes are
// enough.
std::string argument_variable_name(unsigned k, unsigned level) {
  char name[24];
  return std::string(name, argument_name_into(name, k, level));
}

// Writes the name argument k has at a procedure level and returns its length: k = 1 and level = 12
// give "%1-12" and 5. No NUL is added, and `out` needs room for 22 characters in the longest case.
size_t argument_name_into(char* out, unsigned k, unsigned level) {
  // Decimal digits without the host's formatting, since a procedure run
  // names its arguments every time.
  auto digits = [](char* p, unsigned v) {
    char reversed[10];
    size_t n = 0;
    // The body runs at least once so that 0 gives one digit. For 12 it collects '2', then '1', and
    // the copy below turns them round.
    do {
      reversed[n++] = char('0' + v % 10);
      v /= 10;
    } while (v != 0);
    for (size_t i = 0; i < n; ++i) p[i] = reversed[n - 1 - i];
    return n;
  };
  size_t n = 0;
  out[n++] = '%';
  n += digits(out + n, k);
  out[n++] = '-';
  n += digits(out + n, level);
  return n;
}

// The raw pointer is taken once and kept for the store's whole life, so it relies on the bytes of
// the address space staying where they are.
VariableStore::VariableStore(AddressSpace& mem, ValueSpace& values, ControlFlow& control,
                             const platform::Clock& clock)
    : mem_(mem), raw_(mem.bytes(0u, AddressSpace::kSize).data()), values_(values), control_(control), clock_(clock) {}

VariableStore::~VariableStore() {
  // Segment 0 means that allocate has not succeeded yet, so there is nothing to give back.
  if (seg_ != 0) mem_.free(seg_);
}

bool VariableStore::allocate(const VariableStoreSizes& sizes) {
  uint32_t entries = uint32_t(sizes.fixed_slots) + sizes.text_blocks;
  // Indexes must stay below the lookup codes; heap offsets are 16-bit.
  if (entries == 0 || entries >= kFirstLookupCode || sizes.heap_bytes > 0xFFF0 ||
      2u * sizes.text_blocks + 2 >= kNone) {
    return false;
  }
  // Free neighbours are merged, so N owned blocks have at most N + 1 free ones around them. That
  // makes 2N + 1 listed blocks and leaves one descriptor over: 3 text blocks give at most 7 listed
  // blocks and 8 descriptors.
  uint32_t descs = 2u * sizes.text_blocks + 2;
  // The sum must name the same tables, with the same sizes, as the addresses laid out one after
  // another below.
  uint32_t total = entries * kEntrySize + kHashChains * 2 + uint32_t(sizes.fixed_slots) * kSlotSize +
                   sizes.heap_bytes + descs * kDescSize + kHeaderSize + kBuiltinCount * kBuiltinSize;
  auto seg = mem_.allocate_bytes(total);
  if (!seg) return false;
  // The old segment is freed only once the new one is there, so a failed call leaves the present
  // store and its Variables untouched.
  if (seg_ != 0) mem_.free(seg_);
  seg_ = *seg;
  sizes_ = sizes;
  base_ = uint32_t(seg_) * 16;
  entries_ = base_;
  chains_ = entries_ + entries * kEntrySize;
  slots_ = chains_ + kHashChains * 2;
  heap_ = slots_ + uint32_t(sizes.fixed_slots) * kSlotSize;
  descs_ = heap_ + sizes.heap_bytes;
  header_ = descs_ + descs * kDescSize;
  builtins_ = header_ + kHeaderSize;
  // Zeros also give the error, date and time built-ins a defined payload before their first read.
  mem_.fill(base_, total, 0);

  // The constant built-ins.
  uint32_t pi = builtins_ + kPiValue * kBuiltinSize;
  mem_.write16(pi, kDouble);
  std::array<uint8_t, 8> pi_bytes{};
  put_le_double(pi_bytes.data(), std::numbers::pi);
  mem_.copy_in(pi + 2, pi_bytes);
  uint32_t rc = builtins_ + kRcCodeValue * kBuiltinSize;
  mem_.write16(rc, kInteger);
  mem_.write32(rc + 2, 1);
  mem_.write16(builtins_ + kErrorValue * kBuiltinSize, kInteger);
  mem_.write16(builtins_ + kDateValue * kBuiltinSize, kDate);
  mem_.write16(builtins_ + kTimeValue * kBuiltinSize, kTime);

  // Threads the free lists through the zeroed tables; until then the zero links would all name
  // index 0.
  clear_variables();
  return true;
}

// --- table access -----------------------------------------------------------

uint32_t VariableStore::entry_addr(uint16_t i) const { return entries_ + uint32_t(i) * kEntrySize; }
uint32_t VariableStore::slot_addr(uint16_t i) const { return slots_ + uint32_t(i) * kSlotSize; }
uint32_t VariableStore::heap_addr(uint32_t offset) const { return heap_ + offset; }
uint32_t VariableStore::desc_addr(uint16_t i) const { return descs_ + uint32_t(i) * kDescSize; }
uint16_t VariableStore::header(int field) const { return mem_.read16(header_ + 2 * uint32_t(field)); }
// Counts as a layout change, because the answer kept by text_stays_in_place depends on the header
// and must not outlive a change to it.
void VariableStore::set_header(int field, uint16_t v) {
  ++layout_;
  mem_.write16(header_ + 2 * uint32_t(field), v);
}
uint16_t VariableStore::entry_next(uint16_t i) const { return mem_.read16(entry_addr(i) + kEntryNext); }
void VariableStore::set_entry_next(uint16_t i, uint16_t next) { mem_.write16(entry_addr(i) + kEntryNext, next); }
uint16_t VariableStore::entry_storage(uint16_t i) const { return mem_.read16(entry_addr(i) + kEntryStorage); }
uint16_t VariableStore::desc_field(uint16_t d, int field) const {
  return mem_.read16(desc_addr(d) + 2 * uint32_t(field));
}
// Sizes, owners and links decide whether a text can stay in place, so a write to a descriptor
// advances layout_ as well.
void VariableStore::set_desc_field(uint16_t d, int field, uint16_t v) {
  ++layout_;
  mem_.write16(desc_addr(d) + 2 * uint32_t(field), v);
}

// Splits a linear address so that the segment is one lower and the offset 16 higher than usual:
// 0x12345 becomes 0x1233:0x0015, and 0x12330 + 0x15 is 0x12345 again. The address must be at least
// 16, or the segment would wrap.
FarPtr VariableStore::reference_at(uint32_t linear) {
  // Offsets 16..31: the TypeCode word two bytes before never wraps.
  return FarPtr{uint16_t((linear >> 4) - 1), uint16_t((linear & 15) + 16)};
}

void VariableStore::set_entry_value(uint16_t i, uint32_t linear_payload) {
  // The Value gets a new address here, so callers that remember the old one must see another
  // generation.
  changed();
  // Every write of an entry's storage index is followed by this.
  ++layout_;
  mem_.write32(entry_addr(i) + kEntryValue, reference_at(linear_payload).packed());
}

// Tells whether creating `name` anew would leave the same bytes in the entry. A name can match by
// key and still be spelled differently, and then this is false; so is a name with a NUL among its
// first 10 characters.
bool VariableStore::stored_name_is(uint16_t index, std::string_view name) const {
  // The bytes create_variable writes for `name`: its first 9 characters,
  // zeros after them.
  const auto stored = mem_.bytes(entry_addr(index) + kEntryName, kNameStored + 1);
  for (size_t k = 0; k < stored.size(); ++k) {
    const uint8_t written = k < name.size() && k < kNameStored ? uint8_t(name[k]) : 0;
    if (stored[k] != written || (k < name.size() && name[k] == '\0')) return false;
  }
  return true;
}

std::string VariableStore::entry_name(uint16_t index) const {
  std::string name;
  uint32_t a = entry_addr(index) + kEntryName;
  for (uint32_t k = 0; k < kNameStored; ++k) {
    uint8_t c = mem_.read8(a + k);
    if (c == 0) break;
    name.push_back(char(c));
  }
  return name;
}


// Slots and text blocks both keep the TypeCode in the word before the payload, so this works
// without knowing the kind of storage.
TypeCode VariableStore::entry_type(uint16_t index) const { return mem_.read16(entry_value(index).linear() - 2); }

// --- lookups ----------------------------------------------------------------

uint16_t VariableStore::find_builtin(std::string_view rest) const {
  // `rest` is the name without its '#'. When none of these match, the caller goes on and looks the
  // whole name up as an ordinary Variable.
  if (variable_names_equal(rest, "TIME")) return kBuiltinTime;
  if (variable_names_equal(rest, "DATE")) return kBuiltinDate;
  if (variable_names_equal(rest, "PI")) return kBuiltinPi;
  if (variable_names_equal(rest, "RCCODE")) return kBuiltinRcCode;
  return kVariableNotFound;
}

uint16_t VariableStore::search_chain(const NameKey& k, ChainPosition& pos) {
  // A walk that succeeded is remembered with the entry's predecessor, so a hit gives the same
  // position as walking. Misses are not remembered, and whoever relinks a chain has to call
  // forget_walks.
  RememberedWalk& remembered = walks_[walk_slot(k)];
  if (remembered.bucket == k.bucket && remembered.key == k.key) {
    pos = {k.bucket, remembered.previous};
    return remembered.index;
  }
  uint16_t previous = kNone;
  uint16_t i = mem_.read16(chains_ + 2 * uint32_t(k.bucket));
  const uint64_t* keys = keys_.data();
  const uint32_t limit = uint32_t(keys_.size());
  // The walk is bounded by the number of entries, so a chain damaged into a
  // cycle cannot hang the run.
  for (uint32_t steps = 0; i != kNone && i < limit && steps < limit; ++steps) {
    // Compares the keys held on the host side, not the name bytes in the entry, so keys_ must be
    // kept in step with the entry table.
    if (keys[i] == k.key) {
      pos = {k.bucket, previous};
      remembered = {k.key, k.bucket, i, previous};
      return i;
    }
    previous = i;
    i = entry_next(i);
  }
  // After a miss `previous` is the last entry of the chain, or kNone for an empty one, which is
  // where create_variable appends.
  pos = {k.bucket, previous};
  return kVariableNotFound;
}

// A shortcut for names of exactly the form "%d"; -1 sends the caller to the full lookup. It is not
// taken while an error variable is set, because that one comes first and might bear such a name.
int VariableStore::find_remembered_argument(std::string_view name) {
  if (name.size() != 2 || name[0] != '%' || name[1] < '0' || name[1] > '9' || error_variable_on_) return -1;
  const RememberedArgument& a = arguments_[size_t(name[1] - '0')];
  if (a.level != control_.frames().argument_level()) return -1;
  last_position_ = a.position;
  return a.index;
}

// The order decides who wins: a '#' built-in, then the error variable, then a remembered argument,
// then the hash chain, and last the argument's full name. An error variable therefore hides an
// ordinary Variable of the same name.
uint16_t VariableStore::find_variable_walking(std::string_view name) {
  size_t length = 0;
  const NameKey k = key_of(name, &length);
  name = std::string_view(name.data(), length);
  if (length != 0 && name[0] == '#') {
    uint16_t b = find_builtin(name.substr(1));
    if (b != kVariableNotFound) return b;
  }
  if (error_variable_on_ && k.key == error_variable_key_) return kErrorVariable;
  if (length >= 2 && name[0] == '%') {
    const std::string_view bare = without_trailing_blanks(name);
    if (bare.size() == 2 && bare[1] >= '0' && bare[1] <= '9') {
      // This slot is filled only after a search for the plain "%d" name has failed, and it counts
      // only at the procedure level it was found at.
      const RememberedArgument& a = arguments_[size_t(bare[1] - '0')];
      if (a.level == control_.frames().argument_level()) {
        last_position_ = a.position;
        return a.index;
      }
    }
  }

  uint16_t found = search_chain(k, last_position_);
  if (found != kVariableNotFound) return found;
  return find_argument_variable(name);
}

// At argument level 3 the name "%1" is searched as "%1-3".
uint16_t VariableStore::find_argument_variable(std::string_view name) {
  // "%d" names argument d of the current procedure level. Trailing blanks
  // are not part of a name, so "%1 " is "%1" too.
  std::string_view bare = without_trailing_blanks(name);
  if (bare.size() == 2 && bare[0] == '%' && bare[1] >= '0' && bare[1] <= '9') {
    char full[24];
    const size_t n = argument_name_into(full, unsigned(bare[1] - '0'), unsigned(control_.frames().argument_level()));
    // Kept apart from last_position_: if this search fails too, that must still point to the end
    // of the chain of the name as given, where create_variable will link it.
    ChainPosition full_pos;
    uint16_t found = search_chain(key_of(std::string_view(full, n)), full_pos);
    if (found != kVariableNotFound) {
      last_position_ = full_pos;
      arguments_[size_t(bare[1] - '0')] = {control_.frames().argument_level(), found, full_pos};
      return found;
    }
  }
  return kVariableNotFound;
}

// Turns a lookup result into a reference, null for a name not found. The error, date and time
// Values are written anew into one fixed place at each call, so a reference obtained earlier shows
// the later value.
FarPtr VariableStore::builtin_value(uint16_t r) {
  switch (r) {
    case kVariableNotFound: return FarPtr{};
    case kErrorVariable: return error_value();
    case kBuiltinPi: return reference_at(builtins_ + kPiValue * kBuiltinSize + 2);
    case kBuiltinDate: return date_value();
    case kBuiltinTime: return time_value();
    default:
      // RCCODE comes here; a result that is no lookup code is an entry index and gives that
      // Variable's own Value.
      if (is_lookup_code(r)) return reference_at(builtins_ + kRcCodeValue * kBuiltinSize + 2);
      return entry_value(r);
  }
}

FarPtr VariableStore::error_value() {
  uint32_t a = builtins_ + kErrorValue * kBuiltinSize + 2;
  mem_.write32(a, uint32_t(control_.error_variable_value()));
  return reference_at(a);
}

FarPtr VariableStore::date_value() {
  platform::DosDate d = clock_.date();
  uint32_t a = builtins_ + kDateValue * kBuiltinSize + 2;
  mem_.write32(a, uint32_t(date_encode(d.year, d.month, d.day, false)));
  return reference_at(a);
}

FarPtr VariableStore::time_value() {
  platform::DosTime t = clock_.time();
  uint32_t a = builtins_ + kTimeValue * kBuiltinSize + 2;
  // Seconds since midnight: 01:02:03 gives 3600 + 120 + 3 = 3723.
  mem_.write32(a, uint32_t(t.hour * 3600 + t.minute * 60 + t.second));
  return reference_at(a);
}

// --- changes ----------------------------------------------------------------

int VariableStore::set_variable_in_full(uint8_t declared, std::string_view name, FarPtr value) {
  TypeCode t = values_.type_of(value);
  if (!is_data_type(t)) val_check_type(t);
  if (!val_is_text(t)) {
    // A fixed-size payload: at most 8 bytes, copied out here.
    std::array<uint8_t, 8> bytes{};
    const uint16_t size = fixed_payload_size(t);
    auto src = mem_.bytes(value, size);
    std::copy(src.begin(), src.end(), bytes.begin());
    // Goes to set_copied directly, since the payload has just been copied and set_variable would
    // copy it a second time.
    return set_copied(declared, name, t, std::span<const uint8_t>(bytes.data(), size));
  }
  SourceCopy copy(values_.data(value));
  return set_copied(declared, name, t, copy.bytes());
}

// The two ranges may overlap, hence memmove. The characters go before the length word, which could
// otherwise overwrite source characters not yet moved. An odd length gets a zero pad: with n = 5
// the characters fill payload + 2 to payload + 6 and the pad is at payload + 7.
void VariableStore::write_text_moved(uint32_t payload, uint32_t lin, uint32_t n) {
  std::memmove(raw_ + payload + 2, raw_ + lin + 2, n);
  put_le16(raw_ + payload, uint16_t(n));
  if (n & 1) raw_[payload + 2 + n] = 0;
}

// Returns 1 when the text was written over the old one, or -1 with no Variable changed, and the
// caller must then take the full path. `lin` is the address of the length word, and `t` must be a
// text type.
int VariableStore::assign_text_in_place(std::string_view name, uint32_t lin, TypeCode t, InPlaceAssignment* done) {
  // The caller has read the TypeCode below `lin`; the length word and the
  // characters are checked here once.
  if (lin > AddressSpace::kSize - 2) return -1;
  const uint32_t n = le16(raw_ + lin);
  // The room left is computed by subtraction from the size, so a large length cannot overflow the
  // comparison.
  if (n > AddressSpace::kSize - 2 - lin) return -1;
  // As set_copied looks the name up (up to a NUL).
  const uint16_t r = find_variable(until_nul(name));
  if (is_lookup_code(r)) return -1;
  const uint32_t payload = found_value(r).linear();
  const uint32_t block = text_block_size(n);
  // The type is compared before text_stays_in_place is asked, because only a text's storage index
  // names a descriptor.
  if (payload < 2 || payload > AddressSpace::kSize - 2 - n - (n & 1) || le16(raw_ + payload - 2) != t ||
      !text_stays_in_place(r, block))
    return -1;
  write_text(payload, lin, n);
  // Both counters are noted with the address and block size, so that a later assignment can tell
  // whether these still hold.
  if (done) *done = {generation_, layout_, payload, uint16_t(block), t};
  return 1;
}

int VariableStore::set_variable(uint8_t declared, std::string_view name, TypeCode type,
                                std::span<const uint8_t> data) {
  SourceCopy copy(data);
  return set_copied(declared, name, type, copy.bytes());
}

// Returns 1 when something was stored and 0 when not. `declared` 0 means an assignment; otherwise
// the Variable is given that type and `data` plays no part. The bytes of `data` must lie outside
// the store, since its blocks may move before they are read.
int VariableStore::set_copied(uint8_t declared, std::string_view name, TypeCode type, std::span<const uint8_t> data) {
  if (!is_data_type(type)) val_check_type(type);
  if (declared != 0 && !is_data_type(declared)) val_check_type(declared);
  name = until_nul(name);
  if (!name.empty() && uint8_t(name[0]) == 0xFF) {
    control_.set_pending_error(kErrorInvalidVariableName);
    return 0;
  }
  uint16_t r = find_variable(name);
  if (r == kVariableNotFound) {
    // A new Variable takes the type of the assigned Value; one made by a declaration starts as the
    // null of the declared type.
    if (declared == 0) {
      create_variable(name, type, data);
    } else if (val_is_text(declared)) {
      create_variable(name, declared, kNullMarkerBytes);
    } else {
      create_variable(name, declared, fixed_null());
    }
    return 1;
  }
  // Built-ins and the error variable are not assigned to: the answer is 0, and no pending error is
  // set here.
  if (is_lookup_code(r)) return 0;
  return store_found(r, declared, type, data);
}

// Must come right after a lookup that missed on this name, because last_position_ then marks the
// end of the right chain.
void VariableStore::create_variable(std::string_view name, TypeCode type, std::span<const uint8_t> data) {
  ChainPosition pos = last_position_;
  uint16_t e = header(kFreeEntryHead);
  if (e == kNone) control_.fatal_error(fatal::kVariablesFull);
  // The free list runs through the same next field as the hash chains, so the link is read here
  // before it is overwritten below.
  set_header(kFreeEntryHead, entry_next(e));

  uint32_t a = entry_addr(e);
  mem_.fill(a + kEntryName, kNameStored + 1, 0);
  for (size_t k = 0; k < name.size() && k < kNameStored; ++k) mem_.write8(a + kEntryName + uint32_t(k), uint8_t(name[k]));
  set_entry_next(e, kNone);
  keys_[e] = variable_name_key(name);

  // The storage is taken before the entry joins its chain, so that a full
  // store (fatal error 8) leaves no entry without a Value behind.
  struct GiveBack {
    VariableStore& vs;
    uint16_t e;
    bool done = false;
    // Runs however the function is left. Without `done` the Value has no storage, and the entry
    // returns to the head of the free list.
    ~GiveBack() {
      if (!done) {
        vs.set_entry_next(e, vs.header(kFreeEntryHead));
        vs.set_header(kFreeEntryHead, e);
      }
    }
  } give_back{*this, e};
  if (val_is_text(type)) {
    store_text(e, type, data);
  } else {
    store_fixed(e, type, data);
  }
  give_back.done = true;

  forget_walks();
  // No predecessor means that the chain was empty, so the new entry becomes its head; otherwise it
  // follows the last one.
  if (pos.previous == kNone) {
    mem_.write16(chains_ + 2 * uint32_t(pos.bucket), e);
  } else {
    set_entry_next(pos.previous, e);
  }
}

// Handles an assignment to an existing Variable, which keeps its type and converts the value, and
// a declaration, which keeps the value and changes the type. A refusal sets the pending error and
// returns 0 with the old Value intact.
int VariableStore::store_found(uint16_t index, uint8_t declared, TypeCode type, std::span<const uint8_t> data) {
  const FarPtr ref = entry_value(index);
  const uint32_t payload = ref.linear();
  const TypeCode v = mem_.read16(payload - 2);
  const bool declaring = declared != 0;

  // The common case first: a Value of the Variable's own fixed-size type.
  if (!declaring && type == v && !val_is_text(v)) {
    // Short payloads are filled with zeros to 8 bytes: the integer 7 is written as 07 00 00 00 and
    // four zero bytes. Address and type stay the same, so the generation need not change.
    std::array<uint8_t, 8> bytes{};
    std::copy_n(data.begin(), std::min<size_t>(data.size(), 8), bytes.begin());
    mem_.write32(payload, le32(bytes.data()));
    mem_.write32(payload + 4, le32(bytes.data() + 4));
    return 1;
  }
  // Everything below may give the Variable new storage or another type.
  const uint64_t generation_before = generation_;
  // Advanced before anything is touched; the kAsIs paths put it back where no address or type
  // turned out to change. After a refusal it stays advanced, which costs a new lookup and nothing
  // else.
  changed();

  // A declaration converts from the Variable's present type to the declared one, an assignment
  // from the value's type to the Variable's.
  const TypeCode from = declaring ? v : type;
  const TypeCode to = declaring ? TypeCode(declared) : v;
  const FormContext cx = values_.forms();

  // For a declaration the source is the Variable's own Value: copy it out
  // before its storage is touched.
  SourceCopy own(declaring ? values_.data(ref) : std::span<const uint8_t>{});
  std::span<const uint8_t> source = declaring ? own.bytes() : data;

  switch (assign_action(from, to)) {
    case StoreAction::kRefuse:
      control_.set_pending_error(kErrorCannotAssign);
      return 0;

    case StoreAction::kAsIs:
      if (declaring) {
        // The stored bytes serve both types as they are, so the TypeCode word is all that changes.
        mem_.write16(payload - 2, to);
      } else if (type == v && source.size() <= 0xFFFF && text_stays_in_place(index, text_block_size(source.size()))) {
        // Freeing the block and storing the text would put it back there.
        const uint32_t a = payload - 2;
        const uint16_t n = uint16_t(source.size());
        mem_.write16(a + 2, n);
        mem_.copy_in(a + 4, source);
        if (n & 1) mem_.write8(a + 4 + n, 0);
        generation_ = generation_before;
      } else {
        const uint64_t compactions = compactions_;
        // The old block is freed first so that its room can serve the new text. The entry still
        // points to the freed block until store_text gives it a new one.
        free_storage(index);
        store_text(index, type, source);
        // A text stored back at its own place with its own type, and no
        // compaction: no Variable moved or changed its type.
        if (compactions_ == compactions && type == v && entry_value(index) == ref) generation_ = generation_before;
      }
      return 1;

    case StoreAction::kCopy:
      if (!declaring) {
        std::array<uint8_t, 8> bytes{};
        std::copy_n(source.begin(), std::min<size_t>(source.size(), 8), bytes.begin());
        mem_.copy_in(payload, bytes);
      }
      return 1;

    case StoreAction::kConvert: {
      // Starts as null, so a null source skips the routine and becomes the null of the target
      // type.
      std::array<uint8_t, 8> out = fixed_null();
      if (!has_null_marker(source)) {
        const ConvertRoutine& routine = convert_value(from, to);
        if (routine.kind != ConvertKind::kNumeric || !routine.numeric) {
          control_.set_pending_error(kErrorCannotAssign);
          return 0;
        }
        std::array<uint8_t, 8> src{};
        std::copy_n(source.begin(), std::min<size_t>(source.size(), 8), src.begin());
        routine.numeric(cx, std::span<const uint8_t>(src.data(), fixed_payload_size(from)),
                        std::span<uint8_t>(out.data(), fixed_payload_size(to)));
      }
      mem_.copy_in(payload, out);
      // Both types have fixed sizes, so the same slot serves and only its type word is rewritten.
      if (declaring) mem_.write16(payload - 2, to);
      return 1;
    }

    case StoreAction::kToText: {
      std::string text;
      // A null is carried over as the marker characters; the display routine is not asked to
      // format it.
      if (has_null_marker(source)) {
        text.assign(kNullMarkerBytes.begin(), kNullMarkerBytes.end());
      } else {
        const ConvertRoutine& routine = convert_value(from, to);
        if (routine.kind != ConvertKind::kDisplay || !routine.display) {
          control_.set_pending_error(kErrorCannotAssign);
          return 0;
        }
        routine.display(cx, source, 0, text);
        // There is no empty text Value: nothing to show is the null text.
        if (text.empty()) text.assign(kNullMarkerBytes.begin(), kNullMarkerBytes.end());
      }
      // Reached only with the text complete, so a refused conversion has not cost the Variable its
      // old storage.
      free_storage(index);
      store_text(index, to, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
      return 1;
    }

    case StoreAction::kParse: {
      std::array<uint8_t, 8> out = fixed_null();
      // A null text makes the Variable null, in a declaration as in an
      // assignment: handing the marker bytes to the parser would only refuse
      // a value the application meant to clear.
      if (!has_null_marker(source) && !source.empty()) {
        const ConvertRoutine& routine = convert_value(from, to);
        if (routine.kind != ConvertKind::kParse || !routine.parse) {
          control_.set_pending_error(kErrorCannotAssign);
          return 0;
        }
        std::array<uint8_t, 8> parsed{};
        int16_t status = routine.parse(cx, source, std::span<uint8_t>(parsed.data(), fixed_payload_size(to)));
        // As for every store: only what the parser refuses outright (status
        // 0) is refused; text it recognised in an unclean form is stored.
        if (status == 0) {
          control_.set_pending_error(kErrorCannotAssign);
          return 0;
        }
        // Replaces the prepared null as a whole, so bytes beyond a shorter payload are zeros.
        out = parsed;
      }
      if (declaring) {
        // The old Value is a text here, so its heap block is exchanged for a slot. In an
        // assignment the Variable has a slot already and the payload is simply overwritten.
        free_storage(index);
        store_fixed(index, to, out);
      } else {
        mem_.copy_in(payload, out);
      }
      return 1;
    }
  }
  return 0;
}

// Takes the first free slot and binds it to the entry. The entry's former storage is not released
// here; a caller that replaces a Value frees it first.
void VariableStore::store_fixed(uint16_t entry, TypeCode type, std::span<const uint8_t> payload) {
  uint16_t slot = header(kFreeSlotHead);
  if (slot == kNone) control_.fatal_error(fatal::kVariablesFull);
  uint32_t a = slot_addr(slot);
  // The link to the next free slot lies where the TypeCode goes, so it must be read before the
  // type is written.
  set_header(kFreeSlotHead, mem_.read16(a));
  std::array<uint8_t, 8> bytes{};
  std::copy_n(payload.begin(), std::min<size_t>(payload.size(), 8), bytes.begin());
  mem_.write16(a, type);
  mem_.copy_in(a + 2, bytes);
  mem_.write16(entry_addr(entry) + kEntryStorage, slot);
  set_entry_value(entry, a + 2);
}

// Finds the free block with the lowest address that is large enough. It gives kNone when no single
// block fits, even if the free bytes together would. The step limit ends the walk if the links
// form a cycle.
uint16_t VariableStore::first_fit(uint32_t size) const {
  uint16_t d = header(kFirstBlock);
  for (uint32_t steps = 0; d != kNone && steps <= 2u * sizes_.text_blocks + 2; ++steps) {
    if (desc_field(d, kDescOwner) == kNone && desc_field(d, kDescSizeField) >= size) return d;
    d = desc_field(d, kDescNext);
  }
  return kNone;
}

// A block holds the TypeCode word, the length word, the characters and a zero pad after an odd
// count, so 5 characters use 4 + 5 + 1 = 10 bytes.
void VariableStore::store_text(uint16_t entry, TypeCode type, std::span<const uint8_t> chars) {
  if (header(kOwnedBlocks) >= sizes_.text_blocks) control_.fatal_error(fatal::kVariablesFull);
  uint32_t n = uint32_t(chars.size());
  uint32_t size = text_block_size(n);
  if (n > 0xFFFF || size > sizes_.heap_bytes) control_.fatal_error(fatal::kVariablesFull);
  uint16_t d = first_fit(size);
  if (d == kNone) {
    // Joins scattered free blocks into one before the second try. Blocks of other Variables may
    // move here, so `chars` must not point into the heap.
    compact_heap();
    d = first_fit(size);
    if (d == kNone) control_.fatal_error(fatal::kVariablesFull);
  }

  uint16_t have = desc_field(d, kDescSizeField);
  uint16_t spare = header(kSpareDescHead);
  // With no spare descriptor (which the descriptor count rules out) the block
  // keeps its surplus bytes rather than losing track of them.
  if (have > size && spare != kNone) {
    // The surplus becomes a free block right behind this one: a block of 100 at offset 40 cut to
    // 12 leaves 88 bytes at offset 52. The spare list must advance first, because the descriptor's
    // next field is about to be reused.
    set_header(kSpareDescHead, desc_field(spare, kDescNext));
    uint16_t next = desc_field(d, kDescNext);
    set_desc_field(spare, kDescOffset, uint16_t(desc_field(d, kDescOffset) + size));
    set_desc_field(spare, kDescSizeField, uint16_t(have - size));
    set_desc_field(spare, kDescOwner, kNone);
    set_desc_field(spare, kDescNext, next);
    set_desc_field(spare, kDescPrev, d);
    if (next != kNone) set_desc_field(next, kDescPrev, spare);
    set_desc_field(d, kDescNext, spare);
    set_desc_field(d, kDescSizeField, uint16_t(size));
  }

  set_header(kOwnedBlocks, uint16_t(header(kOwnedBlocks) + 1));
  // compact_heap uses the owner to find the entry whose pointer it must correct when the block
  // moves.
  set_desc_field(d, kDescOwner, entry);
  uint32_t a = heap_addr(desc_field(d, kDescOffset));
  mem_.write16(a, type);
  mem_.write16(a + 2, uint16_t(n));
  mem_.copy_in(a + 4, chars);
  if (n & 1) mem_.write8(a + 4 + n, 0);
  mem_.write16(entry_addr(entry) + kEntryStorage, d);
  set_entry_value(entry, a + 2);
}

bool VariableStore::text_stays_in_place(uint16_t entry, uint32_t size) const {
  // free_text_block then store_text leave the block where it is, with the
  // same neighbours and descriptors, when it has exactly that size (a free
  // block after it is merged and split off again), the block before it is
  // not free (nothing merges backwards) and first_fit meets no free block
  // that fits before it. The answer depends on nothing but the tables, so
  // it is remembered until one of them is written (layout_).
  StaysInPlace& memo = stays_in_place_;
  if (memo.layout == layout_ && memo.entry == entry && memo.size == size) return memo.stays;
  // Stored as a refusal first, so the early returns below are remembered as well; only the last
  // step turns it into a yes.
  memo = StaysInPlace{layout_, entry, size, false};
  const uint16_t d = entry_storage(entry);
  if (desc_field(d, kDescSizeField) != size) return false;
  const uint16_t prev = desc_field(d, kDescPrev);
  if (prev != kNone && desc_field(prev, kDescOwner) == kNone) return false;
  uint16_t b = header(kFirstBlock);
  // Looks only at the blocks before this one, since a fitting free block further up would lose to
  // it in first_fit.
  for (uint32_t steps = 0; b != d; ++steps) {
    if (b == kNone || steps > 2u * sizes_.text_blocks + 2) return false;
    if (desc_field(b, kDescOwner) == kNone && desc_field(b, kDescSizeField) >= size) return false;
    b = desc_field(b, kDescNext);
  }
  memo.stays = true;
  return true;
}

// Leaves the entry's storage index and pointer as they were, so the caller must store a new Value
// or clear the entry right afterwards.
void VariableStore::free_storage(uint16_t entry) {
  uint16_t storage = entry_storage(entry);
  if (val_is_text(entry_type(entry))) {
    free_text_block(storage);
  } else {
    // The link overwrites the TypeCode word, so the slot no longer tells what type it held.
    mem_.write16(slot_addr(storage), header(kFreeSlotHead));
    set_header(kFreeSlotHead, storage);
  }
}

// Joins the freed block with free neighbours, so that two free blocks are not left side by side.
// With 20 free bytes before a block of 10 and 30 free after it, the block first grows to 40 and
// the one before it then to 60, and two descriptors become spare.
void VariableStore::free_text_block(uint16_t d) {
  auto give_back = [this](uint16_t desc) {
    set_desc_field(desc, kDescOwner, kNone);
    set_desc_field(desc, kDescNext, header(kSpareDescHead));
    set_desc_field(desc, kDescPrev, kNone);
    set_header(kSpareDescHead, desc);
  };
  // Absorbs `right` (free, the neighbour after `left`) into `left`.
  auto merge = [this, &give_back](uint16_t left, uint16_t right) {
    set_desc_field(left, kDescSizeField, uint16_t(desc_field(left, kDescSizeField) + desc_field(right, kDescSizeField)));
    // Read before give_back, which reuses the next field for the spare list.
    uint16_t after = desc_field(right, kDescNext);
    set_desc_field(left, kDescNext, after);
    if (after != kNone) set_desc_field(after, kDescPrev, left);
    give_back(right);
  };

  set_header(kOwnedBlocks, uint16_t(header(kOwnedBlocks) - 1));
  set_desc_field(d, kDescOwner, kNone);
  uint16_t next = desc_field(d, kDescNext);
  // The right neighbour goes first: merging to the left retires `d`, which could then no longer
  // absorb anything.
  if (next != kNone && desc_field(next, kDescOwner) == kNone) merge(d, next);
  uint16_t prev = desc_field(d, kDescPrev);
  if (prev != kNone && desc_field(prev, kDescOwner) == kNone) merge(prev, d);
}

// Slides the owned blocks down in address order and gathers the free space at the end. With 10
// owned bytes, 20 free and 30 owned in a heap of 100, the second block moves from offset 30 to 10
// and one free block of 60 starts at 40.
void VariableStore::compact_heap() {
  changed();
  ++compactions_;
  uint16_t d = header(kFirstBlock);
  uint16_t first = kNone, last = kNone;
  uint32_t running = 0;
  uint16_t spare = header(kSpareDescHead);
  // Appends descriptor `k` to the rebuilt address-order list.
  auto append = [&](uint16_t k) {
    set_desc_field(k, kDescPrev, last);
    if (last == kNone) {
      first = k;
    } else {
      set_desc_field(last, kDescNext, k);
    }
    last = k;
  };
  while (d != kNone) {
    // Saved now, because putting the descriptor on the spare list or appending it relinks it.
    uint16_t next = desc_field(d, kDescNext);
    uint16_t owner = desc_field(d, kDescOwner);
    if (owner == kNone) {
      set_desc_field(d, kDescNext, spare);
      set_desc_field(d, kDescPrev, kNone);
      spare = d;
    } else {
      uint16_t off = desc_field(d, kDescOffset);
      uint16_t size = desc_field(d, kDescSizeField);
      if (off != running) {
        // Blocks only move towards lower offsets, so blocks not yet visited are not overwritten.
        // The two ranges overlap when the gap is smaller than the block.
        mem_.move(heap_addr(running), heap_addr(off), size);
        set_desc_field(d, kDescOffset, uint16_t(running));
        // The payload reference starts at the length word, two bytes into the block. The entry's
        // storage index stays right, as the descriptor moves with its block.
        set_entry_value(owner, heap_addr(running) + 2);
      }
      running += size;
      append(d);
    }
    d = next;
  }
  // With a completely used heap there is no free block at all, because a block of size 0 is not
  // allowed in the list.
  if (running < sizes_.heap_bytes && spare != kNone) {
    uint16_t f = spare;
    spare = desc_field(f, kDescNext);
    set_desc_field(f, kDescOffset, uint16_t(running));
    set_desc_field(f, kDescSizeField, uint16_t(sizes_.heap_bytes - running));
    set_desc_field(f, kDescOwner, kNone);
    append(f);
  }
  // The last block still carries its link from the old list, which could lead to a descriptor that
  // is now spare.
  if (last != kNone) set_desc_field(last, kDescNext, kNone);
  set_header(kFirstBlock, first);
  set_header(kSpareDescHead, spare);
}

void VariableStore::remove_variable(std::string_view name) {
  uint16_t r = find_variable(name);
  if (r == kErrorVariable) {
    // Only switches the error variable off; an ordinary Variable of the same name is not removed
    // and can be found again.
    error_variable_off();
    return;
  }
  // A name not found and a built-in are passed over without an error.
  if (is_lookup_code(r)) return;
  ChainPosition pos = last_position_;
  // A remembered walk may name this entry as its result or as the predecessor of another one.
  forget_walks();
  uint16_t next = entry_next(r);
  if (pos.previous == kNone) {
    mem_.write16(chains_ + 2 * uint32_t(pos.bucket), next);
  } else {
    set_entry_next(pos.previous, next);
  }
  // Needs the entry's storage index and pointer, so it comes before the entry is zeroed.
  free_storage(r);
  mem_.fill(entry_addr(r), kEntrySize, 0);
  keys_[r] = kNoKey;
  set_entry_next(r, header(kFreeEntryHead));
  set_header(kFreeEntryHead, r);
}

// Has the effect of removing the Variable and setting it again, so the new type replaces the old
// one and nothing is converted.
int VariableStore::replace_variable(std::string_view name, TypeCode type, std::span<const uint8_t> data) {
  const uint16_t r = find_variable(name);
  // The shortcut needs an entry at the end of its chain with the same stored name. Removal and
  // creation would append it there again and take back the same entry and slot, since both free
  // lists hand out what was returned last.
  if (!is_lookup_code(r) && is_data_type(type) && !val_is_text(type) && entry_next(r) == kNone &&
      stored_name_is(r, name)) {
    const TypeCode old = entry_type(r);
    if (is_data_type(old) && !val_is_text(old)) {
      std::array<uint8_t, 8> bytes{};
      std::copy_n(data.begin(), std::min<size_t>(data.size(), 8), bytes.begin());
      const uint32_t payload = entry_value(r).linear();
      mem_.write16(payload - 2, type);
      mem_.copy_in(payload, bytes);
      // The address is the same either way, so only another type makes remembered lookups stale.
      if (old != type) changed();
      return 1;
    }
  }
  remove_variable(name);
  return set_variable(0, name, type, data);
}

// Gives the payload address when replace_variable would change nothing but the payload, so that it
// can be written directly. 0 means that the shortcut does not apply; it cannot be a real address,
// as the TypeCode needs two bytes before it.
uint32_t VariableStore::payload_replaced_in_place(std::string_view name, TypeCode type) {
  if (!is_data_type(type) || val_is_text(type)) return 0;
  const uint16_t r = find_variable(name);
  if (is_lookup_code(r) || entry_next(r) != kNone || !stored_name_is(r, name) || entry_type(r) != type) return 0;
  const uint32_t payload = entry_value(r).linear();
  return payload >= 2 && payload <= AddressSpace::kSize - 8 ? payload : 0;
}

void VariableStore::clear_variables() {
  // allocate has checked that both counts fit in 16 bits.
  const uint16_t entries = uint16_t(sizes_.fixed_slots + sizes_.text_blocks);
  const uint16_t descs = uint16_t(2 * sizes_.text_blocks + 2);
  forget_walks();
  for (int c = 0; c < kHashChains; ++c) mem_.write16(chains_ + 2 * uint32_t(c), kNone);
  mem_.fill(entries_, uint32_t(entries) * kEntrySize, 0);
  keys_.assign(entries, kNoKey);
  // Threads the entries in index order, 0 to 1 and so on, with kNone after the last.
  for (uint16_t i = 0; i < entries; ++i) set_entry_next(i, i + 1 < entries ? uint16_t(i + 1) : kNone);
  set_header(kFreeEntryHead, entries > 0 ? 0 : kNone);
  for (uint16_t s = 0; s < sizes_.fixed_slots; ++s) {
    mem_.write16(slot_addr(s), s + 1 < sizes_.fixed_slots ? uint16_t(s + 1) : kNone);
  }
  set_header(kFreeSlotHead, sizes_.fixed_slots > 0 ? 0 : kNone);

  set_desc_field(0, kDescOffset, 0);
  // Descriptor 0 starts as one free block over the whole heap; the others wait on the spare list,
  // which begins at 1.
  set_desc_field(0, kDescSizeField, uint16_t(sizes_.heap_bytes));
  set_desc_field(0, kDescOwner, kNone);
  set_desc_field(0, kDescNext, kNone);
  set_desc_field(0, kDescPrev, kNone);
  set_header(kFirstBlock, 0);
  for (uint16_t d = 1; d < descs; ++d) {
    set_desc_field(d, kDescOffset, 0);
    set_desc_field(d, kDescSizeField, 0);
    set_desc_field(d, kDescOwner, kNone);
    set_desc_field(d, kDescNext, d + 1 < descs ? uint16_t(d + 1) : kNone);
    set_desc_field(d, kDescPrev, kNone);
  }
  set_header(kSpareDescHead, descs > 1 ? 1 : kNone);
  set_header(kOwnedBlocks, 0);
  error_variable_on_ = false;
  last_position_ = {};
}

void VariableStore::set_error_variable(std::string_view name) {
  name = until_nul(name);
  // Cut to the significant length before the key is made.
  error_variable_name_ = std::string(name.substr(0, kNameSignificant));
  error_variable_key_ = variable_name_key(error_variable_name_);
  error_variable_on_ = true;
  // The name may now hide a Variable whose place callers remember, so they have to look it up
  // again.
  changed();
}

int VariableStore::assign_text(std::string_view name, std::string_view text) {
  // There is no empty text Value: no characters is the null text.
  if (text.empty()) return set_variable(0, name, kText, kNullMarkerBytes);
  return set_variable(0, name, kText,
                      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Passes 4 bytes; the store fills the rest of the 8-byte payload with zeros.
int VariableStore::assign_integer(std::string_view name, int32_t v) {
  std::array<uint8_t, 4> bytes{};
  put_le32(bytes.data(), uint32_t(v));
  return set_variable(0, name, kInteger, bytes);
}

// --- inspection ---------------------------------------------------------------

std::vector<uint16_t> VariableStore::variables_in_use() const {
  // The result is ordered by hash chain and, within a chain, from oldest to newest, not by name.
  // Built-ins and the error variable are in no chain and do not appear.
  std::vector<uint16_t> out;
  uint32_t limit = uint32_t(sizes_.fixed_slots) + sizes_.text_blocks;
  for (int c = 0; c < kHashChains; ++c) {
    uint16_t i = mem_.read16(chains_ + 2 * uint32_t(c));
    for (uint32_t steps = 0; i != kNone && steps < limit; ++steps) {
      out.push_back(i);
      i = entry_next(i);
    }
  }
  return out;
}

uint16_t VariableStore::owned_blocks() const { return header(kOwnedBlocks); }

uint16_t VariableStore::free_fixed_slots() const {
  uint16_t n = 0;
  // The count also bounds the walk: if the list ran in a circle, the result would be one more than
  // the number of slots.
  for (uint16_t s = header(kFreeSlotHead); s != kNone && n <= sizes_.fixed_slots; s = mem_.read16(slot_addr(s))) ++n;
  return n;
}

// Adds up the free blocks, so a text of that size may fit only after compaction, and its type and
// length words take part of the room.
uint32_t VariableStore::free_heap_bytes() const {
  uint32_t free = 0;
  for (uint16_t d = header(kFirstBlock); d != kNone; d = desc_field(d, kDescNext)) {
    if (desc_field(d, kDescOwner) == kNone) free += desc_field(d, kDescSizeField);
  }
  return free;
}

// Returns a description of the first broken rule, or an empty string when the list holds. The
// blocks must cover the heap without gaps, have matching links both ways, not be empty, and have
// no two free ones side by side.
std::string VariableStore::check_heap() const {
  uint32_t expect = 0;
  uint16_t owned = 0;
  uint16_t prev = kNone;
  bool prev_free = false;
  uint32_t steps = 0;
  for (uint16_t d = header(kFirstBlock); d != kNone; d = desc_field(d, kDescNext)) {
    if (++steps > 2u * sizes_.text_blocks + 2) return "block list has a cycle";
    if (desc_field(d, kDescPrev) != prev) return "previous link of descriptor " + std::to_string(d) + " is wrong";
    if (desc_field(d, kDescOffset) != expect) return "gap or overlap at heap offset " + std::to_string(expect);
    if (desc_field(d, kDescSizeField) == 0) return "empty block " + std::to_string(d);
    uint16_t owner = desc_field(d, kDescOwner);
    bool is_free = owner == kNone;
    if (is_free && prev_free) return "neighbouring free blocks at " + std::to_string(expect);
    if (!is_free) {
      ++owned;
      if (entry_storage(owner) != d) return "owner of descriptor " + std::to_string(d) + " does not point back";
      // The entry must point two bytes into its block, past the TypeCode word, as store_text and
      // compact_heap leave it.
      if (entry_value(owner).linear() != heap_addr(expect) + 2) return "stale payload address of entry " + std::to_string(owner);
      uint16_t length = mem_.read16(heap_addr(expect) + 2);
      // For example, a length of 5 needs 5 + 1 + 4 = 10 bytes. A larger block is accepted, since
      // store_text may leave a surplus in it.
      if (uint32_t(length) + (length & 1) + 4 > desc_field(d, kDescSizeField)) return "text longer than its block";
    }
    expect += desc_field(d, kDescSizeField);
    prev_free = is_free;
    prev = d;
  }
  // Catches a list that ends too early, which the offset test inside the loop cannot see.
  if (expect != sizes_.heap_bytes) return "blocks cover " + std::to_string(expect) + " bytes";
  if (owned != header(kOwnedBlocks)) return "owned-block counter is " + std::to_string(header(kOwnedBlocks));
  return {};
}

}  // namespace marlin
