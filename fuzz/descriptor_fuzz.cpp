// Any bytes as an application descriptor: the parser either refuses them with
// a RunFailure or returns a descriptor that serialises and parses back to
// itself, whose lookups stay inside the directory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "base/errors.h"
#include "core/descriptor.h"

namespace {

void check_record(std::span<const uint8_t> record) {
  using namespace marlin;
  const uint8_t* data = record.data();
  const size_t size = record.size();
  Descriptor d;
  try {
    d = parse_descriptor(record);
  } catch (const RunFailure&) {
    return;
  }
  if (parse_descriptor(serialise_descriptor(d)) != d) std::abort();
  try {
    check_descriptor_code(d, size);
  } catch (const RunFailure&) {
  }
  for (size_t i = 0; i < d.entries.size(); ++i) {
    const DescriptorEntry& e = d.entries[i];
    if (e.kind != block_kind::kSection) continue;
    auto found = find_section(d, e.name);
    if (found && *found >= d.entries.size()) std::abort();
    if (found) {
      auto block = find_block(d, *found, "MARLIN", block_kind::kProcedure);
      if (block && *block >= d.entries.size()) std::abort();
    }
  }
  try {
    if (size >= kBoundTrailerBytes) read_bound_trailer(std::span<const uint8_t>(data + size - kBoundTrailerBytes, kBoundTrailerBytes), size);
  } catch (const RunFailure&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input as a whole record, and as a directory behind a header whose
  // chains are empty, so that directory entries are reached at once.
  check_record(std::span<const uint8_t>(data, size));
  std::vector<uint8_t> record = marlin::serialise_descriptor(marlin::Descriptor{});
  record.insert(record.end(), data, data + size);
  check_record(record);
  return 0;
}
