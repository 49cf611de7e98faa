#pragma once
// marlin-web's command line:
//   marlin-web [--listen ADDR:PORT] [--max-sessions N] [--idle-minutes M] PROGRAM [ARG...]
// (an option's value may also follow it after '=': --listen=:8025).
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace marlin::web {

struct Options {
  std::string host = "127.0.0.1";
  uint16_t port = 8025;
  int max_sessions = 16;
  double idle_minutes = 60;  // a session that sends nothing this long is closed
  std::string program;
  std::vector<std::string> arguments;  // after PROGRAM
};

struct HelpAsked {};

// The options, a request for the help text, or a one-line reason.
std::variant<Options, HelpAsked, std::string> parse_options(const std::vector<std::string>& args);

extern const char kUsage[];

// The line standard error gets for a command line parse_options refused:
// the reason, then the usage.
std::string argument_error(const std::string& reason);

}  // namespace marlin::web
