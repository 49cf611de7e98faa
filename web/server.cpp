#include "web/server.h"

#include <boost/asio/ip/v6_only.hpp>

#include <csignal>

#include "platform/pty_process.h"
#include "web/http_connection.h"
#include "web/session_environment.h"

namespace marlin::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kShutdownDeadline = std::chrono::seconds(7);

std::string base_name(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Server::Server(asio::io_context& io, Options options, Access access, std::string program, std::string served_directory)
    : io_(io),
      options_(std::move(options)),
      access_(std::move(access)),
      program_(std::move(program)),
      served_directory_(std::move(served_directory)),
      title_(base_name(options_.program)),
      acceptor_(io),
      children_(io, SIGCHLD),
      accept_pause_(io),
      shutdown_deadline_(io) {
  watch_children();
}

bool Server::listen(std::string& error) {
  beast::error_code ec;
  auto address = asio::ip::make_address(options_.host, ec);
  if (ec) {
    error = "not an address to listen on: " + options_.host;
    return false;
  }
  tcp::endpoint endpoint(address, options_.port);
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec && endpoint.protocol() == tcp::v6()) acceptor_.set_option(asio::ip::v6_only(false), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen on " + options_.host + ":" + std::to_string(options_.port) + ": " + ec.message();
    return false;
  }
  access_.set_port(port());
  accept();
  return true;
}

uint16_t Server::port() const {
  beast::error_code ec;
  auto endpoint = acceptor_.local_endpoint(ec);
  return ec ? options_.port : endpoint.port();
}

void Server::accept() {
  acceptor_.async_accept(io_, [this](beast::error_code ec, tcp::socket socket) {
    if (shutting_down_) return;
    if (!ec) {
      std::make_shared<HttpConnection>(std::move(socket), *this)->start();
      return accept();
    }
    // Out of descriptors, or a connection reset while queued: accept again
    // after a pause, rather than spin while nothing can be accepted.
    accept_pause_.expires_after(std::chrono::milliseconds(100));
    accept_pause_.async_wait([this](beast::error_code e) {
      if (!e && !shutting_down_) accept();
    });
  });
}

bool Server::open_session(beast::tcp_stream& stream, const TerminalSession::Request& request, std::string& error) {
  platform::PtyProgram launch;
  launch.program = program_;
  launch.arguments.push_back(options_.program);
  launch.arguments.insert(launch.arguments.end(), options_.arguments.begin(), options_.arguments.end());
  launch.environment = session_environment(platform::environment_entries(), served_directory_);
  launch.directory = served_directory_;
  auto process = platform::PtyProcess::start(launch, error);
  if (!process) return false;
  auto idle = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double, std::ratio<60>>(options_.idle_minutes));
  auto session = std::make_shared<TerminalSession>(std::move(stream), std::move(*process), idle,
                                                   [this](TerminalSession* s) { session_over(s); });
  sessions_.emplace(session.get(), session);
  session->start(request);
  return true;
}

void Server::watch_children() {
  children_.async_wait([this](beast::error_code ec, int) {
    if (ec) return;
    // One signal may stand for several children: every session looks.
    std::vector<std::shared_ptr<TerminalSession>> all;
    for (auto& [key, session] : sessions_) all.push_back(session);
    for (auto& session : all) session->child_signalled();
    watch_children();
  });
}

void Server::session_over(TerminalSession* session) {
  sessions_.erase(session);
  if (shutting_down_ && sessions_.empty()) io_.stop();
}

void Server::shut_down() {
  if (shutting_down_) return;
  shutting_down_ = true;
  beast::error_code ignored;
  acceptor_.close(ignored);
  accept_pause_.cancel();
  if (sessions_.empty()) {
    io_.stop();
    return;
  }
  std::vector<std::shared_ptr<TerminalSession>> all;
  for (auto& [key, session] : sessions_) all.push_back(session);
  for (auto& session : all) session->shut_down();
  shutdown_deadline_.expires_after(kShutdownDeadline);
  shutdown_deadline_.async_wait([this](beast::error_code ec) {
    if (!ec) io_.stop();
  });
}

}  // namespace marlin::web
