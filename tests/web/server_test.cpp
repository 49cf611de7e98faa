// marlin-web against WebSocket and HTTP clients: who is let in, the session
// limit, the program's end and the page's, frames the protocol refuses, the
// idle limit, and nothing left behind after many sessions.
#include "server_fixture.h"

namespace marlin::web_tests {
namespace {

TEST_F(WebServer, TheProgramsEndClosesTheConnectionWithItsExitStatus) {
  start_server();
  const struct {
    const char* word;
    const char* reason;
  } cases[] = {{"end\r", "0"}, {"fail\r", "1"}};
  for (const auto& c : cases) {
    auto client = open_session();
    ASSERT_TRUE(client->send_binary(c.word));
    auto reason = client->read_to_close();
    ASSERT_TRUE(reason) << c.word;
    EXPECT_EQ(reason->code, websocket::close_code::normal) << c.word;
    EXPECT_EQ(std::string(reason->reason.c_str()), c.reason) << c.word;
  }
  EXPECT_TRUE(wait_until([&] { return children_of(pid_).empty(); }));
}

TEST_F(WebServer, KeysReachTheProgramAndItsScreenComesBack) {
  start_server();
  auto client = open_session();
  ASSERT_TRUE(client->send_binary("hello\r"));
  EXPECT_TRUE(client->read_until("You typed: hello")) << client->received();
  ASSERT_TRUE(client->send_binary("list\r"));
  EXPECT_TRUE(client->read_until("More output follows")) << client->received();
  ASSERT_TRUE(client->send_binary(" "));
  EXPECT_TRUE(client->read_until("Listed.")) << client->received();
}

TEST_F(WebServer, OnLoopbackOnlyLoopbackNamesAreServed) {
  start_server();
  EXPECT_EQ(http_get(port_, "/").status, 200);
  EXPECT_EQ(http_get(port_, "/", "localhost:" + std::to_string(port_)).status, 200);
  // A page of another site whose name was made to point here.
  EXPECT_EQ(http_get(port_, "/", "rebound.example:" + std::to_string(port_)).status, 403);
  EXPECT_EQ(http_get(port_, "/nothing-here").status, 404);
  auto page = http_get(port_, "/");
  EXPECT_NE(page.response.body().find("<title>MARLIN</title>"), std::string::npos) << page.response.body();
}

TEST_F(WebServer, AWebSocketFromAnotherOriginIsRefused) {
  start_server();
  const std::string origins[] = {"", "http://evil.example", "http://127.0.0.1:1", "https://127.0.0.1:" + std::to_string(port_),
                                 "null"};
  for (const auto& origin : origins) {
    Client c(port_);
    EXPECT_EQ(c.connect(origin), 403) << "Origin: " << origin;
  }
  EXPECT_TRUE(children_of(pid_).empty());
  Client own(port_);
  EXPECT_EQ(own.connect(own_origin()), 101);
}

TEST_F(WebServer, OffLoopbackEveryRequestNeedsTheToken) {
  // All addresses: the test still talks to it over loopback only.
  start_server({"--listen", "0.0.0.0:0"});
  ASSERT_EQ(token_.size(), 32u);
  EXPECT_EQ(http_get(port_, "/").status, 403);
  EXPECT_EQ(http_get(port_, "/xterm.js").status, 403);
  EXPECT_EQ(http_get(port_, "/?token=0123456789abcdef0123456789abcdef").status, 403);
  auto with_token = http_get(port_, "/?token=" + token_);
  EXPECT_EQ(with_token.status, 200);
  // The page's own later requests carry it as the cookie.
  std::string cookie(with_token.response[http::field::set_cookie]);
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
  std::string pair = cookie.substr(0, cookie.find(';'));
  EXPECT_EQ(http_get(port_, "/xterm.js", "", pair).status, 200);

  Client without(port_);
  EXPECT_EQ(without.connect(own_origin()), 403);
  Client with(port_);
  EXPECT_EQ(with.connect(own_origin(), "/ws?token=" + token_), 101);
  EXPECT_TRUE(with.read_until("Word:"));
}

TEST_F(WebServer, SessionsBeyondTheLimitAreRefusedWith503) {
  start_server({"--max-sessions", "2"});
  auto first = open_session();
  auto second = open_session();
  Client third(port_);
  EXPECT_EQ(third.connect(own_origin()), 503);
  EXPECT_EQ(children_of(pid_).size(), 2u);
  // A session that has ended makes room.
  first->send_binary("end\r");
  ASSERT_TRUE(first->read_to_close());
  ASSERT_TRUE(wait_until([&] { return children_of(pid_).size() == 1; }));
  Client fourth(port_);
  EXPECT_EQ(fourth.connect(own_origin()), 101);
}

TEST_F(WebServer, APageThatGoesAwayMidListingEndsItsProgram) {
  start_server();
  const size_t descriptors = open_descriptors(pid_);
  const struct {
    const char* word;
    const char* while_at;  // empty: while the output flows
    bool close_frame;
  } cases[] = {
      {"many\r", "", false},
      {"many\r", "", true},
      {"list\r", "More output follows", false},  // the database open, the listing at its question
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word) + (c.close_frame ? " closed" : " dropped"));
    auto client = open_session();
    ASSERT_TRUE(client->send_binary(c.word));
    if (*c.while_at)
      ASSERT_TRUE(client->read_until(c.while_at));
    else
      ASSERT_TRUE(client->read_at_least(client->received().size() + 10000));
    auto kids = children_of(pid_);
    ASSERT_EQ(kids.size(), 1u);
    if (c.close_frame)
      client->close();
    else
      client->drop();
    // Hung up, the program ends and is collected: no zombie, nothing open.
    EXPECT_TRUE(wait_until([&] { return children_of(pid_).empty(); }));
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(kids[0].pid)));
    EXPECT_FALSE(anyone_has_open_below(dir_));
  }
  EXPECT_TRUE(wait_until([&] { return open_descriptors(pid_) == descriptors; })) << open_descriptors(pid_);
}

TEST_F(WebServer, TheResizeMessageSetsTheTerminalsSizeWithinBounds) {
  start_server({}, "/bin/sh");
  const struct {
    const char* message;
    const char* size;  // as stty prints it: rows, columns
  } cases[] = {
      {"{\"resize\":[100,30]}", "30 100"},
      {"{\"resize\":[0,0]}", "1 1"},
      {"{\"resize\":[10000,10000]}", "200 500"},
      {"{\"resize\":[80]}", "200 500"},  // refused: the size stays
  };
  Client c(port_);
  ASSERT_EQ(c.connect(own_origin()), 101);
  for (const auto& k : cases) {
    ASSERT_TRUE(c.send_text(k.message));
    ASSERT_TRUE(c.send_binary("echo size; stty size\n"));
    EXPECT_TRUE(c.read_until(std::string("size\r\n") + k.size + "\r\n")) << k.message << "\n" << c.received();
  }
}

TEST_F(WebServer, FramesOutsideTheProtocolAreRefusedWithoutHarmToOthers) {
  start_server();
  auto bystander = open_session();
  auto client = open_session();
  // Text that is not the resize message is dropped; sizes are clamped.
  for (const char* text : {"hello", "{\"resize\":[80]}", "{\"resize\":[0,0]}", "{\"resize\":[10000,10000]}",
                           "{\"resize\":[-1,5]}", "{\"resize\":[80,25]}"})
    ASSERT_TRUE(client->send_text(text)) << text;
  // The program may have shown its too-small notice for one of the tiny
  // sizes; keys that come after the last resize count all the same.
  ASSERT_TRUE(client->send_binary("still\r"));
  EXPECT_TRUE(client->read_until("You typed: still")) << client->received();
  // A frame of 16 MB closes that connection (message too big), and that
  // connection's program with it.
  client->send_binary(std::string(16 << 20, 'x'));
  EXPECT_TRUE(client->read_to_close());
  EXPECT_TRUE(wait_until([&] { return children_of(pid_).size() == 1; }));
  ASSERT_TRUE(bystander->send_binary("fine\r"));
  EXPECT_TRUE(bystander->read_until("You typed: fine")) << bystander->received();
}

TEST_F(WebServer, ASessionThatSendsNothingIsClosedAfterTheIdleLimit) {
  start_server({"--idle-minutes", "0.02"});  // 1.2 seconds
  // Not waiting for the program's field: on a slow machine the limit may
  // come before it shows.
  Client client(port_);
  ASSERT_EQ(client.connect(own_origin()), 101);
  auto reason = client.read_to_close();
  ASSERT_TRUE(reason);
  EXPECT_EQ(reason->code, websocket::close_code::going_away);
  EXPECT_EQ(std::string(reason->reason.c_str()), "idle");
  EXPECT_TRUE(wait_until([&] { return children_of(pid_).empty(); }));
}

TEST_F(WebServer, AThousandConnectionsLeaveNoDescriptorOrProcessBehind) {
  start_server({"--max-sessions", "64"});
  const size_t descriptors = open_descriptors(pid_);
  for (int i = 0; i < 1000; ++i) {
    if (i % 4 == 3) {
      ASSERT_EQ(http_get(port_, "/terminal.js").status, 200) << i;
      continue;
    }
    Client c(port_);
    ASSERT_EQ(c.connect(own_origin()), 101) << i;
    if (i % 4 == 0) c.read_until("Word:");
    if (i % 2 == 0)
      c.close();
    else
      c.drop();
    // Keep the number of programs still ending below the limit.
    if (i % 32 == 31) {
      ASSERT_TRUE(wait_until([&] { return children_of(pid_).empty(); })) << i;
    }
  }
  EXPECT_TRUE(wait_until([&] { return children_of(pid_).empty(); })) << children_of(pid_).size();
  EXPECT_TRUE(wait_until([&] { return open_descriptors(pid_) == descriptors; })) << open_descriptors(pid_)
                                                                                  << " against " << descriptors;
  EXPECT_EQ(stop_server(), 0);
}

}  // namespace
}  // namespace marlin::web_tests
