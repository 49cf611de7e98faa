#pragma once
// The ways a run leaves its normal course. Each is a C++ exception so that the
// unwinding runs destructors (the terminal is always given back):
//   FatalError      message 30000 + n, exit code 1, no orderly close;
//   AbortEvaluation leaves the innermost nested evaluation (codes 1 and 2);
//   EndOfRun        the orderly end with an exit code (end opcode, QUIT prompt);
//   RunFailure      a start-up failure or damaged input that has no message
//                   number: a one-line reason on standard error, exit code 1.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace marlin {

struct FatalError : std::runtime_error {
  explicit FatalError(int n) : std::runtime_error("fatal error " + std::to_string(n)), number(n) {}
  int number;
};

struct AbortEvaluation : std::runtime_error {
  // pending: the ErrorCode the raiser sets before it aborts (0 = none).
  explicit AbortEvaluation(int code, int16_t pending = 0)
      : std::runtime_error("evaluation aborted"), code(code), pending(pending) {}
  int code;
  int16_t pending;
};

struct EndOfRun : std::runtime_error {
  explicit EndOfRun(int exit_code) : std::runtime_error("end of run"), exit_code(exit_code) {}
  int exit_code;
};

struct RunFailure : std::runtime_error {
  explicit RunFailure(const std::string& reason) : std::runtime_error(reason) {}
};

}  // namespace marlin
