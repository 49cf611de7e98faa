#include "web/options.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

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

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// "HOST:PORT", "[V6]:PORT" or ":PORT" (all addresses); a reason when it is none.
std::string parse_listen(const std::string& text, Options& o) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) return "--listen wants ADDR:PORT, not " + quoted(text);
  std::string host = text.substr(0, colon);
  const std::string port_text = text.substr(colon + 1);
  unsigned port = 0;
  if (!parse_number(port_text, port) || port > 65535)  // 0: any free port
    return "--listen wants a port from 0 to 65535, not " + quoted(port_text);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) host = "0.0.0.0";
  o.host = host;
  o.port = uint16_t(port);
  return {};
}

// The option's value put in `o`; a reason when the value does not do.
std::string take_value(const std::string& name, const std::string& v, Options& o) {
  if (name == "--listen") return parse_listen(v, o);
  if (name == "--max-sessions") {
    if (!parse_number(v, o.max_sessions) || o.max_sessions < 1 || o.max_sessions > 10000)
      return "--max-sessions wants a number from 1 to 10000, not " + quoted(v);
    return {};
  }
  // --idle-minutes: a fraction is allowed (0.5 is half a minute).
  char* end = nullptr;
  o.idle_minutes = std::strtod(v.c_str(), &end);
  if (v.empty() || std::isspace(static_cast<unsigned char>(v[0])) || *end || !std::isfinite(o.idle_minutes) ||
      o.idle_minutes <= 0 || o.idle_minutes > 525600)
    return "--idle-minutes wants a number of minutes above 0, not " + quoted(v);
  return {};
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
    if (a.size() < 2 || a[0] != '-') break;  // PROGRAM: the rest is its own
    // "--name VALUE" or "--name=VALUE".
    const size_t equals = a.find('=');
    const std::string name = a.substr(0, equals);
    if (name != "--listen" && name != "--max-sessions" && name != "--idle-minutes") return "unknown option " + name;
    if (equals == std::string::npos && i + 1 >= args.size()) return name + " needs a value";
    const std::string value = equals == std::string::npos ? args[++i] : a.substr(equals + 1);
    std::string reason = take_value(name, value, o);
    if (!reason.empty()) return reason;
  }
  if (i >= args.size()) return "no PROGRAM to serve";
  o.program = args[i];
  o.arguments.assign(args.begin() + long(i) + 1, args.end());
  return o;
}

std::string argument_error(const std::string& reason) {
  const std::string usage(kUsage, std::strchr(kUsage, '\n'));
  return "marlin-web: " + reason + " (" + usage + ")";
}

}  // namespace marlin::web
