#pragma once
// kdf list, kdf count and kdf delete --where: the rows of a table (or, to
// list and count, of a view) chosen by a condition written as the
// applications write it, found by the runtime's own engine (query_engine.h).
//
//   list DATABASE TABLE|VIEW [CONDITION] [--sort COL[,COL...]] [--csv]
//   count DATABASE TABLE|VIEW [CONDITION]
//   delete DATABASE TABLE --where CONDITION
//
// The words of CONDITION may be given as one argument or several.
#include <string>
#include <vector>

#include "engine/password_scramble.h"

namespace marlin::kdf {

// Whether the arguments (command first) are one of these commands.
bool is_query_command(const std::vector<std::string>& args);

// Runs it: the exit code, the reason of a refusal on standard error.
int run_query_command(const std::vector<std::string>& args, int wait_seconds);

}  // namespace marlin::kdf
