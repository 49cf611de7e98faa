// The server's part of a key's round trip in marlin-web: a WebSocket client
// on loopback sends one key and waits for the first frame that answers it,
// for the tests' application at its field (a letter, then a backspace, in
// turn) and for the pseudo-terminal's own echo (/bin/cat) as the peer.
//
//   web_round_trip_bench PORT-OF-APP PORT-OF-CAT [keys]
// (bench/web/run.mjs starts both servers and runs this too.)
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

std::vector<double> round_trips(unsigned short port, int keys, const std::string& wait_for) {
  boost::asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  ws.next_layer().connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  const std::string host = "127.0.0.1:" + std::to_string(port);
  ws.set_option(websocket::stream_base::decorator(
      [&](websocket::request_type& r) { r.set(beast::http::field::origin, "http://" + host); }));
  ws.handshake(host, "/ws");
  ws.binary(true);
  beast::flat_buffer buffer;
  std::string seen;
  while (!wait_for.empty() && seen.find(wait_for) == std::string::npos) {
    ws.read(buffer);
    seen += beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
  }
  std::vector<double> ms;
  for (int i = 0; i < keys; ++i) {
    const std::string key = i % 2 ? "\x7f" : "a";
    auto start = Clock::now();
    ws.write(boost::asio::buffer(key));
    ws.read(buffer);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    buffer.consume(buffer.size());
  }
  beast::error_code ignored;
  ws.close(websocket::close_code::normal, ignored);
  return ms;
}

void report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("    %-24s median %.3f ms, 95th percentile %.3f ms, worst %.3f ms\n", what, ms[ms.size() / 2],
              ms[ms.size() * 95 / 100], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: web_round_trip_bench PORT-OF-APP PORT-OF-CAT [keys]\n");
    return 1;
  }
  const int keys = argc > 3 ? std::atoi(argv[3]) : 1000;
  std::printf("  key to the first frame that answers it, a WebSocket client on loopback (%d keys)\n", keys);
  report("marlin's field editor", round_trips(static_cast<unsigned short>(std::atoi(argv[1])), keys, "Word:"));
  report("pseudo-terminal echo", round_trips(static_cast<unsigned short>(std::atoi(argv[2])), keys, ""));
  return 0;
}
