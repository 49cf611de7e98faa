#pragma once
// Host directory lookups shared by the path resolver and the wildcard search.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlin::platform {

enum class EntryKind { kMissing, kFile, kDirectory, kOther };

// What the host path is (symbolic links followed).
EntryKind host_entry_kind(const std::string& host_path);

// The entry of dir named `name`: the exact name when it exists, else the one
// entry whose name equals it ignoring the case of A-Z. Nothing when there is
// no such entry or more than one matches ignoring case.
std::optional<std::string> find_entry(const std::string& dir, std::string_view name);

// The names in a host directory, without "." and "..", sorted; nothing when
// it cannot be read.
std::optional<std::vector<std::string>> list_directory(const std::string& dir);

// dir + '/' + name, without doubling the slash after the root.
std::string join_host(const std::string& dir, std::string_view name);

bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace marlin::platform
