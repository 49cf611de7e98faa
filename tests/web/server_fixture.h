#pragma once
// The server tests' fixture: the tests' application installed in a scratch
// directory (web_app.asm, with a small database), a marlin-web of its own
// on a free loopback port, and WebSocket clients made with Boost.Beast.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/wait_for_state.h"

namespace marlin::web_tests {

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

inline std::string build_dir() {
  const char* b = std::getenv("MARLIN_BUILD");
  return b ? b : MARLIN_DEFAULT_BUILD;
}
inline std::string source_dir() {
  const char* s = std::getenv("MARLIN_SOURCE");
  return s ? s : MARLIN_DEFAULT_SOURCE;
}
inline std::string program(const std::string& name) { return build_dir() + "/bin/" + name; }

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The processes whose parent is `pid`, with their states ('Z': a zombie).
struct ChildProcess {
  int pid;
  char state;
};
inline std::vector<ChildProcess> children_of(int pid) {
  std::vector<ChildProcess> kids;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    try {
      stat = read_file(entry.path() / "stat");
    } catch (const std::ios_base::failure&) {
      continue;  // it ended between the listing and the read (ESRCH)
    }
    size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    char state = stat[close + 2];
    int parent = std::atoi(stat.c_str() + close + 4);
    if (parent == pid) kids.push_back({std::stoi(name), state});
  }
  return kids;
}

// Whether any process has a file below `dir` open.
inline bool anyone_has_open_below(const fs::path& dir) {
  std::error_code ec;
  for (const auto& proc : fs::directory_iterator("/proc", ec)) {
    for (auto it = fs::directory_iterator(proc.path() / "fd", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code link_ec;
      auto target = fs::read_symlink(it->path(), link_ec);
      if (!link_ec && target.string().rfind(dir.string() + "/", 0) == 0) return true;
    }
    ec.clear();
  }
  return false;
}

inline size_t open_descriptors(int pid) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    ++n;
  return n;
}

using test_support::kStateWaitLimit;
using test_support::wait_until;

// One WebSocket client: every operation runs the client's own io_context
// with a time limit, so that a test never hangs. Once the WebSocket is open
// one read is always under way, re-armed as each frame comes in, and is
// never cancelled: a cancelled read fails a Beast WebSocket for good, and
// could lose a frame it had begun to take in.
class Client {
 public:
  explicit Client(uint16_t port) : port_(port), socket_(io_) {}

  // The handshake's HTTP status: 101 when the WebSocket is open.
  int connect(const std::string& origin, const std::string& target = "/ws", const std::string& host = "") {
    beast::get_lowest_layer(socket_).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    socket_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& r) {
      if (!origin.empty()) r.set(http::field::origin, origin);
    }));
    // Held by the handler too, so that a handshake that outlives its limit
    // finishes on live objects.
    struct Handshake {
      websocket::response_type response;
      std::optional<beast::error_code> result;
    };
    auto handshake = std::make_shared<Handshake>();
    socket_.async_handshake(handshake->response, host.empty() ? "127.0.0.1:" + std::to_string(port_) : host, target,
                            [handshake](beast::error_code e) { handshake->result = e; });
    run_until([&] { return handshake->result.has_value(); }, kStateWaitLimit);
    if (handshake->result && !*handshake->result) read_next();
    return handshake->response.result_int();
  }

  // Reads frames until the text received holds `text`; false on a close or
  // after `limit`.
  bool read_until(const std::string& text, std::chrono::milliseconds limit = kStateWaitLimit) {
    return run_until([&] { return closed_ || received_.find(text) != std::string::npos; }, limit) &&
           received_.find(text) != std::string::npos;
  }
  // Reads until `bytes` have come in all; false on a close or after `limit`.
  bool read_at_least(size_t bytes, std::chrono::milliseconds limit = kStateWaitLimit) {
    return run_until([&] { return closed_ || received_.size() >= bytes; }, limit) && received_.size() >= bytes;
  }
  // Reads until the server closes; the close reason, or nothing after `limit`.
  std::optional<websocket::close_reason> read_to_close(std::chrono::milliseconds limit = kStateWaitLimit) {
    if (!run_until([&] { return closed_; }, limit)) return std::nullopt;
    return socket_.reason();
  }

  bool send_binary(const std::string& bytes) { return send(bytes, true); }
  bool send_text(const std::string& text) { return send(text, false); }

  // Ends the connection without a close frame, as a tab that is killed.
  void drop() {
    beast::error_code ec;
    beast::get_lowest_layer(socket_).socket().close(ec);
    run_until([&] { return !reading_; }, kStateWaitLimit);
  }
  // Our close frame, and the server's answer.
  void close() {
    auto done = std::make_shared<bool>(false);
    socket_.async_close(websocket::close_code::normal, [done](beast::error_code) { *done = true; });
    run_until([&] { return *done && !reading_; }, kStateWaitLimit);
  }

  const std::string& received() const { return received_; }
  bool closed() const { return closed_; }
  beast::error_code last_error() const { return error_; }

 private:
  void read_next() {
    reading_ = true;
    socket_.async_read(buffer_, [this](beast::error_code ec, size_t) {
      reading_ = false;
      if (ec) {
        closed_ = true;
        error_ = ec;
        return;
      }
      received_ += beast::buffers_to_string(buffer_.data());
      buffer_.consume(buffer_.size());
      read_next();
    });
  }
  bool send(const std::string& bytes, bool binary) {
    socket_.binary(binary);
    struct Write {
      std::string bytes;
      std::optional<beast::error_code> result;
    };
    // Held by the handler too, as the handshake is.
    auto pending = std::make_shared<Write>(Write{bytes, std::nullopt});
    socket_.async_write(asio::buffer(pending->bytes), [pending](beast::error_code e, size_t) { pending->result = e; });
    run_until([&] { return pending->result.has_value(); }, kStateWaitLimit);
    return pending->result && !*pending->result;
  }
  // Runs the client's handlers until `done` holds or `limit` has passed.
  template <typename F>
  bool run_until(F done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
      io_.restart();
      io_.run_one_for(std::min<std::chrono::steady_clock::duration>(end - std::chrono::steady_clock::now(), 100ms));
    }
    return done();
  }

  uint16_t port_;
  asio::io_context io_;
  websocket::stream<beast::tcp_stream> socket_;
  beast::flat_buffer buffer_;
  std::string received_;
  bool reading_ = false;
  bool closed_ = false;
  beast::error_code error_;
};

// An HTTP GET; the status and the response.
struct HttpResult {
  int status = 0;
  http::response<http::string_body> response;
};
inline HttpResult http_get(uint16_t port, const std::string& target, const std::string& host = "",
                           const std::string& cookie = "") {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  http::request<http::empty_body> request(http::verb::get, target, 11);
  request.set(http::field::host, host.empty() ? "127.0.0.1:" + std::to_string(port) : host);
  if (!cookie.empty()) request.set(http::field::cookie, cookie);
  request.keep_alive(false);
  http::write(socket, request);
  beast::flat_buffer buffer;
  HttpResult r;
  beast::error_code ec;
  http::read(socket, buffer, r.response, ec);
  r.status = ec ? 0 : r.response.result_int();
  return r;
}

class WebServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937_64 rng(std::random_device{}());
    dir_ = fs::temp_directory_path() / ("marlin-web-" + std::to_string(rng()));
    fs::create_directories(dir_);
    shell("'" + program("marlin-asm") + "' -o MARLIN '" + source_dir() + "/tests/web/web_app.asm'");
    fs::copy_file(program("MARLIN.MSG"), dir_ / "MARLIN.MSG");
    fs::create_symlink(program("marlin"), dir_ / "MARLIN");
    std::ofstream(dir_ / "WEBDB.schema") << "table ITEM\n  NAME TEXT 12\n  N INTEGER\n";
    std::ofstream csv(dir_ / "ITEM.csv");
    csv << "NAME,N\n";
    for (int i = 1; i <= 30; ++i) csv << "item" << i << "," << i << "\n";
    csv.close();
    shell("'" + program("kdf") + "' create WEBDB WEBDB.schema && '" + program("kdf") + "' load WEBDB ITEM ITEM.csv");
  }
  void TearDown() override {
    stop_server();
    if (!HasFailure()) {
      fs::remove_all(dir_);
      fs::remove(server_output());
    }
  }
  fs::path server_output() const { return dir_.string() + "-server.txt"; }

  void shell(const std::string& command) {
    std::string line = "cd '" + dir_.string() + "' && ( " + command + " ) >/dev/null 2>shell-errors.txt";
    ASSERT_EQ(std::system(line.c_str()), 0) << read_file(dir_ / "shell-errors.txt");
  }

  // Starts marlin-web with `options` on a free loopback port (or as the
  // options say) serving `served` (./MARLIN) from the scratch directory;
  // reads the URL it prints.
  void start_server(std::vector<std::string> options = {}, const std::string& served = "./MARLIN") {
    std::vector<std::string> args = {program("marlin-web")};
    bool listen_given = false;
    for (const auto& o : options) listen_given = listen_given || o == "--listen";
    if (!listen_given) args.insert(args.end(), {"--listen", "127.0.0.1:0"});
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(served);
    // Beside the scratch directory, so that the server holds nothing open in it.
    const fs::path out = server_output();
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(127);
      FILE* f = std::fopen(out.c_str(), "w");
      ::dup2(fileno(f), 1);
      ::dup2(fileno(f), 2);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    std::smatch m;
    std::string text;
    static const std::regex url(R"(http://[^:]+:(\d+)/(\?token=(\w+))?)");
    ASSERT_TRUE(wait_until([&] {
      text = read_file(out);
      return std::regex_search(text, m, url);
    })) << text;
    port_ = uint16_t(std::stoi(m[1]));
    token_ = m[3];
  }
  // SIGTERM to the server, then waits for it; its exit status.
  int stop_server() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string own_origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // A client whose WebSocket is open and whose program shows its field.
  std::unique_ptr<Client> open_session() {
    auto c = std::make_unique<Client>(port_);
    EXPECT_EQ(c->connect(own_origin()), 101);
    EXPECT_TRUE(c->read_until("Word:")) << c->received();
    return c;
  }

  fs::path dir_;
  int pid_ = -1;
  uint16_t port_ = 0;
  std::string token_;
};

}  // namespace marlin::web_tests
