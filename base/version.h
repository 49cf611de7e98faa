#pragma once
// The version every program of the project reports with --version.
namespace marlin {

inline constexpr const char kMarlinVersion[] = "0.9.0";

}  // namespace marlin
