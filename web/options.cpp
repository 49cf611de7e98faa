#include "web/options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace marlin::web {

const char kUsage[] =
    "usage: marlin-web [--listen ADDR:PORT] [--max-sessions N] [--idle-minutes M] PROGRAM [ARG...]\n"
    "Serves PROGRAM to web browsers: the page at /, one PROGRAM in a pseudo-terminal per connection to /ws.\n"
    "  --listen ADDR:PORT   where to listen (default 127.0.0.1:8025; [::1]:PORT for IPv6); on any\n"
    "                       address but loopback a URL with a random token is printed, and every\n"
    "                       request without the token is refused\n"
    "  --max-sessions N     sessions at once (default 16); more are refused with 503\n"
    "  --idle-minutes M     close a session that sends nothing for M minutes (default 60)\n";

namespace {

template <typename T>
bool parse_number(const std::string& text, T& out) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && p == end;
}

// "HOST:PORT", "[V6]:PORT" or ":PORT" (all addresses).
bool parse_listen(const std::string& text, Options& o) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = text.substr(0, colon);
  unsigned port = 0;
  if (!parse_number(text.substr(colon + 1), port) || port > 65535) return false;  // 0: any free port
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) host = "0.0.0.0";
  o.host = host;
  o.port = uint16_t(port);
  return true;
}

}  // namespace

std::variant<Options, HelpAsked, std::string> parse_options(const std::vector<std::string>& args) {
  Options o;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") return HelpAsked{};
    if (a == "--") {
      ++i;
      break;
    }
    if (a.rfind("--", 0) != 0) break;  // PROGRAM: the rest is its own
    if (i + 1 >= args.size()) return a + " needs a value";
    const std::string& v = args[++i];
    if (a == "--listen") {
      if (!parse_listen(v, o)) return "--listen wants ADDR:PORT, not \"" + v + "\"";
    } else if (a == "--max-sessions") {
      if (!parse_number(v, o.max_sessions) || o.max_sessions < 1 || o.max_sessions > 10000)
        return "--max-sessions wants a number from 1 to 10000, not \"" + v + "\"";
    } else if (a == "--idle-minutes") {
      // A fraction is allowed (0.5 is half a minute).
      char* end = nullptr;
      o.idle_minutes = std::strtod(v.c_str(), &end);
      if (v.empty() || *end || !std::isfinite(o.idle_minutes) || o.idle_minutes <= 0 || o.idle_minutes > 525600)
        return "--idle-minutes wants a number of minutes above 0, not \"" + v + "\"";
    } else {
      return "unknown option " + a;
    }
  }
  if (i >= args.size()) return "no PROGRAM to serve (see --help)";
  o.program = args[i];
  o.arguments.assign(args.begin() + long(i) + 1, args.end());
  return o;
}

}  // namespace marlin::web
