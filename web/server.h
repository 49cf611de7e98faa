#pragma once
// marlin-web's server: the page over HTTP and one TerminalSession per
// WebSocket, on one thread. Children are collected as SIGCHLD reports them.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>

#include <map>
#include <memory>
#include <string>

#include "web/access.h"
#include "web/options.h"
#include "web/terminal_session.h"

namespace marlin::web {

class Server {
 public:
  // `program` is the path the sessions run, `served_directory` their
  // working directory and their C: drive (unless the environment maps it).
  Server(boost::asio::io_context& io, Options options, Access access, std::string program,
         std::string served_directory);

  // Binds and listens; false with the reason on failure.
  bool listen(std::string& error);
  // The port listened on (the one picked, for port 0).
  uint16_t port() const;

  // Stops taking connections, hangs up every session and stops the loop
  // once their programs have ended.
  void shut_down();

  const Access& access() const { return access_; }
  const std::string& title() const { return title_; }

  // Whether another session would pass the limit.
  bool at_session_limit() const { return sessions_.size() >= size_t(options_.max_sessions); }
  // Starts the program for a new session on `stream`; on failure `stream`
  // is left as it was and `error` says why.
  bool open_session(boost::beast::tcp_stream& stream, const TerminalSession::Request& request, std::string& error);

 private:
  void accept();
  void watch_children();
  void session_over(TerminalSession* session);

  boost::asio::io_context& io_;
  Options options_;
  Access access_;
  std::string program_;
  std::string served_directory_;
  std::string title_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::signal_set children_;
  boost::asio::steady_timer accept_pause_;
  boost::asio::steady_timer shutdown_deadline_;
  std::map<TerminalSession*, std::shared_ptr<TerminalSession>> sessions_;
  bool shutting_down_ = false;
};

}  // namespace marlin::web
