// marlin-web's parts on their own: the command line, the access rules, the
// resize message and the sessions' environment.
#include <gtest/gtest.h>

#include <algorithm>

#include "web/access.h"
#include "web/options.h"
#include "web/resize_message.h"
#include "web/session_environment.h"

namespace marlin::web {
namespace {

TEST(WebOptions, TakeTheirValuesAndLeaveTheRestToTheProgram) {
  // The first word that is not an option or its value is the program, and parsing stops there. The
  // second "--listen" is thus handed on and does not replace the address given before SALES.
  auto parsed = parse_options({"--listen", "[::1]:9000", "--max-sessions", "3", "--idle-minutes", "0.5", "SALES",
                               "--listen", "x"});
  ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<std::string>(parsed);
  const Options& o = std::get<Options>(parsed);
  // The brackets only keep the colons of an IPv6 address apart from the one before the port, and
  // are gone from the stored host.
  EXPECT_EQ(o.host, "::1");
  EXPECT_EQ(o.port, 9000);
  EXPECT_EQ(o.max_sessions, 3);
  EXPECT_DOUBLE_EQ(o.idle_minutes, 0.5);
  EXPECT_EQ(o.program, "SALES");
  EXPECT_EQ(o.arguments, (std::vector<std::string>{"--listen", "x"}));

  // std::get throws if the result holds another alternative, so a refusal of the bare program name
  // fails the test here.
  const Options defaults = std::get<Options>(parse_options({"DEMO"}));
  EXPECT_EQ(defaults.host, "127.0.0.1");
  EXPECT_EQ(defaults.port, 8025);
  EXPECT_EQ(defaults.max_sessions, 16);
  EXPECT_DOUBLE_EQ(defaults.idle_minutes, 60);
  // Help is an outcome of its own, neither options nor a reason, and it needs no program name.
  EXPECT_TRUE(std::holds_alternative<HelpAsked>(parse_options({"--help"})));
}

TEST(WebOptions, RefuseWhatTheyCannotUseWithTheReason) {
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  // An empty reason marks a command line that must be accepted. The limits are tried just outside
  // their ranges: 0 and 10001 sessions for 1 to 10000. Numbers must use up the whole value, so
  // "80x" and " 5" are refused, and "nan" is not a number above 0. For "--bogus=1" the reason
  // names the option without its value.
  const std::vector<Case> cases = {
      {{}, "no PROGRAM to serve"},
      {{"--max-sessions", "3"}, "no PROGRAM to serve"},
      {{"--"}, "no PROGRAM to serve"},
      {{"--bogus", "./DEMO"}, "unknown option --bogus"},
      {{"--bogus"}, "unknown option --bogus"},
      {{"--bogus=1", "DEMO"}, "unknown option --bogus"},
      {{"--colour", "DEMO"}, "unknown option --colour"},
      {{"--port", "8025", "DEMO"}, "unknown option --port"},
      {{"-p", "DEMO"}, "unknown option -p"},
      {{"--listen"}, "--listen needs a value"},
      {{"DEMO", "--listen"}, ""},  // the program's own
      {{"--max-sessions", "2", "--idle-minutes"}, "--idle-minutes needs a value"},
      {{"--listen", "8025", "DEMO"}, "--listen wants ADDR:PORT, not \"8025\""},
      {{"--listen", "127.0.0.1:70000", "DEMO"}, "--listen wants a port from 0 to 65535, not \"70000\""},
      {{"--listen", "127.0.0.1:", "DEMO"}, "--listen wants a port from 0 to 65535, not \"\""},
      {{"--listen", "127.0.0.1:80x", "DEMO"}, "--listen wants a port from 0 to 65535, not \"80x\""},
      {{"--listen=:-1", "DEMO"}, "--listen wants a port from 0 to 65535, not \"-1\""},
      {{"--max-sessions", "0", "DEMO"}, "--max-sessions wants a number from 1 to 10000, not \"0\""},
      {{"--max-sessions", "many", "DEMO"}, "--max-sessions wants a number from 1 to 10000, not \"many\""},
      {{"--max-sessions", "10001", "DEMO"}, "--max-sessions wants a number from 1 to 10000, not \"10001\""},
      {{"--idle-minutes", "0", "DEMO"}, "--idle-minutes wants a number of minutes above 0, not \"0\""},
      {{"--idle-minutes", "nan", "DEMO"}, "--idle-minutes wants a number of minutes above 0, not \"nan\""},
      {{"--idle-minutes", " 5", "DEMO"}, "--idle-minutes wants a number of minutes above 0, not \" 5\""},
      {{"--idle-minutes=", "DEMO"}, "--idle-minutes wants a number of minutes above 0, not \"\""},
  };
  for (const Case& c : cases) {
    // The empty command line has no first element to name, hence the check before indexing.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    auto parsed = parse_options(c.args);
    if (c.reason.empty()) {
      EXPECT_TRUE(std::holds_alternative<Options>(parsed));
    } else {
      // ASSERT rather than EXPECT, as the std::get below would throw on accepted options.
      ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
      EXPECT_EQ(std::get<std::string>(parsed), c.reason);
    }
  }
  // "--name=VALUE" is the same as "--name VALUE".
  auto joined = parse_options({"--listen=:9000", "--max-sessions=2", "SALES"});
  ASSERT_TRUE(std::holds_alternative<Options>(joined)) << std::get<std::string>(joined);
  // Nothing before the colon means every IPv4 interface, unlike the loopback default that applies
  // when the option is left out.
  EXPECT_EQ(std::get<Options>(joined).host, "0.0.0.0");
  EXPECT_EQ(std::get<Options>(joined).port, 9000);
  EXPECT_EQ(std::get<Options>(joined).max_sessions, 2);
}

TEST(WebAccess, OnLoopbackAdmitsLoopbackNamesOnly) {
  Access open("");
  EXPECT_TRUE(open.admits("/", "127.0.0.1:8025", ""));
  EXPECT_TRUE(open.admits("/ws", "localhost:8025", ""));
  EXPECT_TRUE(open.admits("/", "[::1]:8025", ""));
  // A foreign name can be made to resolve to a loopback address, and the request still carries
  // that name as its host. So the name is judged, not where the connection came from.
  EXPECT_FALSE(open.admits("/", "rebound.example:8025", ""));
  EXPECT_FALSE(open.admits("/", "", ""));
}

TEST(WebAccess, OffLoopbackWantsTheTokenInTheQueryOrTheCookie) {
  Access guarded("0123456789abcdef0123456789abcdef");
  // The port is part of the cookie's name, so it has to be set before any cookie is written or
  // looked up.
  guarded.set_port(8025);
  const std::string& token = guarded.token();
  EXPECT_TRUE(guarded.admits("/?token=" + token, "shop:8025", ""));
  EXPECT_TRUE(guarded.admits("/ws?x=1&token=" + token, "shop:8025", ""));
  EXPECT_TRUE(guarded.admits("/xterm.js", "shop:8025", "a=b; marlin-web-8025=" + token));
  EXPECT_FALSE(guarded.admits("/", "shop:8025", ""));
  // The token must match as a whole: 31 of its 32 characters are refused, and so is the full token
  // with one character more.
  EXPECT_FALSE(guarded.admits("/?token=" + token.substr(1), "shop:8025", ""));
  EXPECT_FALSE(guarded.admits("/?token=" + token + "0", "shop:8025", ""));
  // Browsers share cookies between all ports of a host. The port in the name keeps two servers on
  // one machine from taking each other's cookie.
  EXPECT_FALSE(guarded.admits("/", "shop:8025", "marlin-web-8026=" + token));
  EXPECT_TRUE(guarded.token_in_query("/?token=" + token));
  EXPECT_FALSE(guarded.token_in_query("/"));
  // A search allowed to match only at position 0 is a test for a prefix; what follows the first
  // semicolon is left open.
  EXPECT_EQ(guarded.token_cookie().rfind("marlin-web-8025=" + token + ";", 0), 0u);

  const std::string a = Access::random_token(), b = Access::random_token();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

TEST(WebAccess, AnOriginIsOursWhenItNamesTheHostTheRequestWentTo) {
  EXPECT_TRUE(Access::same_origin("http://127.0.0.1:8025", "127.0.0.1:8025"));
  // Scheme and host name compare without regard to case, as both are case-insensitive in URLs.
  EXPECT_TRUE(Access::same_origin("HTTP://Shop:8025", "shop:8025"));
  EXPECT_FALSE(Access::same_origin("http://evil.example", "127.0.0.1:8025"));
  // The port counts as well: another server on the same machine is another origin.
  EXPECT_FALSE(Access::same_origin("http://127.0.0.1:8026", "127.0.0.1:8025"));
  EXPECT_FALSE(Access::same_origin("http://127.0.0.1:8025", ""));
  EXPECT_FALSE(Access::same_origin("", "127.0.0.1:8025"));
  // Browsers send the word "null" for a page with an opaque origin, such as a sandboxed frame.
  EXPECT_FALSE(Access::same_origin("null", "127.0.0.1:8025"));
}

TEST(WebResizeMessage, IsReadStrictlyAndClamped) {
  // Sizes are clamped to 1 to 500 columns and 1 to 200 rows, so [0,0] gives 1 by 1. The
  // twenty-digit number exceeds 64 bits and must end at 500 instead of wrapping round. A minus
  // sign is refused, not clamped, and so is anything after the closing brace.
  const struct {
    const char* text;
    std::optional<TerminalSize> size;
  } cases[] = {
      {R"({"resize":[80,25]})", TerminalSize{80, 25}},
      {R"( { "resize" : [ 132 , 43 ] } )", TerminalSize{132, 43}},
      {R"({"resize":[0,0]})", TerminalSize{1, 1}},
      {R"({"resize":[10000,10000]})", TerminalSize{500, 200}},
      {R"({"resize":[99999999999999999999,1]})", TerminalSize{500, 1}},
      {R"({"resize":[-1,25]})", std::nullopt},
      {R"({"resize":[80]})", std::nullopt},
      {R"({"resize":[80,25]}x)", std::nullopt},
      {R"({"size":[80,25]})", std::nullopt},
      {"hello", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_resize(c.text), c.size) << c.text;
}

TEST(WebSessionEnvironment, LeavesTheTerminalToTheProgramAndConfinesIt) {
  auto env = session_environment({"PATH=/bin", "MARLIN_HEADLESS=1", "MARLIN_KEYS=k", "MARLIN_SCREEN=s",
                                  "MARLIN_CONFINE=0", "TERM=dumb", "MARLIN_DRIVE_D=/data"},
                                 "/srv/sales");
  auto has = [&](const std::string& e) { return std::find(env.begin(), env.end(), e) != env.end(); };
  // Of the seven entries PATH and MARLIN_DRIVE_D pass through, TERM and MARLIN_CONFINE are
  // replaced, and MARLIN_DRIVE_C is added, which makes five. The count also catches an old value
  // left beside its replacement.
  EXPECT_EQ(env.size(), 5u);
  EXPECT_TRUE(has("PATH=/bin"));
  EXPECT_TRUE(has("MARLIN_DRIVE_D=/data"));
  EXPECT_TRUE(has("TERM=xterm-256color"));
  EXPECT_TRUE(has("MARLIN_CONFINE=1"));
  EXPECT_TRUE(has("MARLIN_DRIVE_C=/srv/sales"));

  // A drive C already mapped wins over the directory passed in. It must appear just once, because
  // with duplicates the value found depends on who searches the list.
  auto mapped = session_environment({"MARLIN_DRIVE_C=/elsewhere"}, "/srv/sales");
  EXPECT_EQ(std::count_if(mapped.begin(), mapped.end(), [](const std::string& e) { return e.rfind("MARLIN_DRIVE_C=", 0) == 0; }), 1);
  EXPECT_NE(std::find(mapped.begin(), mapped.end(), "MARLIN_DRIVE_C=/elsewhere"), mapped.end());
}

}  // namespace
}  // namespace marlin::web
