#pragma once
// One browser tab: a WebSocket and the program it runs in a pseudo-terminal.
//
// Output is relayed as it comes: one read of the terminal, one binary frame,
// and the next read only once the frame is sent, so a slow page slows the
// program as a slow terminal would. Keys go the other way, one frame at a
// time. A text frame may only resize the terminal.
//
// The session is over when both ends are: the program has ended (its exit
// status collected) and the WebSocket is closed. The program's end closes
// the WebSocket (1000, the exit status as the reason) once its last output
// is sent; a closed WebSocket, an idle page or the server's shutdown hangs
// the program up, and kills it if it has not gone within a few seconds.
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/pty_process.h"

namespace marlin::web {

class TerminalSession : public std::enable_shared_from_this<TerminalSession> {
 public:
  using Request = boost::beast::http::request<boost::beast::http::empty_body>;
  using Socket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

  TerminalSession(boost::beast::tcp_stream stream, platform::PtyProcess process,
                  std::chrono::steady_clock::duration idle_limit, std::function<void(TerminalSession*)> on_over);

  // Completes the WebSocket handshake and starts relaying.
  void start(const Request& request);

  // The child may have ended (SIGCHLD): collects its status.
  void child_signalled();
  // The server is going down: the program is hung up.
  void shut_down();

  int pid() const { return process_.pid(); }

 private:
  void read_output();
  // The relay of output has stopped for good (the terminal closed, the
  // page gone or hung up).
  void output_stopped();
  void read_page();
  void write_keys(std::string keys);
  void hang_up(const char* why);
  void program_may_be_over();
  void close_socket();
  void finish_if_over();
  void restart_idle_timer();

  Socket socket_;
  platform::PtyProcess process_;
  boost::asio::posix::stream_descriptor terminal_;
  boost::asio::steady_timer idle_timer_;
  boost::asio::steady_timer end_timer_;  // hang-up to kill; end of program to close
  std::chrono::steady_clock::duration idle_limit_;
  std::function<void(TerminalSession*)> on_over_;

  std::array<char, 16384> output_{};
  boost::beast::flat_buffer input_;
  bool socket_open_ = false;    // handshake done, not closed or failed
  bool closing_ = false;        // our close frame is on its way
  bool output_ended_ = false;   // the terminal's last output was sent (or cannot be)
  bool output_busy_ = false;   // a read of the terminal or a write of its output is under way
  bool hung_up_ = false;
  bool over_ = false;
  std::string close_reason_;    // set when the session decides how to close
};

}  // namespace marlin::web
