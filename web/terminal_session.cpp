#include "web/terminal_session.h"

#include <boost/asio/write.hpp>

#include "web/resize_message.h"

namespace marlin::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// Frames from the page are keys and resizes: nothing near this size.
constexpr size_t kMaximumMessage = 64 * 1024;
// How long a hung-up program may take to end before it is killed.
constexpr auto kHangUpGrace = std::chrono::seconds(5);
// How long output is still taken after the program ended, while something
// it started keeps the terminal open.
constexpr auto kOutputGrace = std::chrono::seconds(1);

}  // namespace

TerminalSession::TerminalSession(beast::tcp_stream stream, platform::PtyProcess process,
                                 std::chrono::steady_clock::duration idle_limit,
                                 std::function<void(TerminalSession*)> on_over)
    : socket_(std::move(stream)),
      process_(std::move(process)),
      terminal_(socket_.get_executor(), process_.release_master()),
      idle_timer_(socket_.get_executor()),
      end_timer_(socket_.get_executor()),
      idle_limit_(idle_limit),
      on_over_(std::move(on_over)) {}

void TerminalSession::start(const Request& request) {
  beast::get_lowest_layer(socket_).expires_never();
  socket_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  socket_.read_message_max(kMaximumMessage);
  socket_.binary(true);
  socket_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
    if (ec) {
      self->hang_up("handshake failed");
      self->finish_if_over();
      return;
    }
    self->socket_open_ = true;
    self->restart_idle_timer();
    self->read_output();
    self->read_page();
  });
}

void TerminalSession::read_output() {
  if (hung_up_ || !socket_open_ || closing_) return output_stopped();
  output_busy_ = true;
  terminal_.async_read_some(asio::buffer(output_), [self = shared_from_this()](beast::error_code ec, size_t n) {
    // An error is the normal end: EIO once the program and all it started
    // have closed the terminal, or the read cancelled by a hang-up.
    if (ec || self->hung_up_ || !self->socket_open_) return self->output_stopped();
    self->socket_.async_write(asio::buffer(self->output_.data(), n), [self](beast::error_code ec, size_t) {
      if (ec) {
        self->socket_open_ = false;
        self->hang_up("page gone");
        self->output_stopped();
        self->finish_if_over();
        return;
      }
      self->read_output();
    });
  });
}

void TerminalSession::output_stopped() {
  output_busy_ = false;
  output_ended_ = true;
  program_may_be_over();
}

void TerminalSession::read_page() {
  socket_.async_read(input_, [self = shared_from_this()](beast::error_code ec, size_t) {
    if (ec) {
      // The page closed, went away, or sent what the protocol refuses (a
      // message over the limit, a bad frame): Beast has failed or closed
      // the connection, and the program is hung up as at a terminal.
      self->socket_open_ = false;
      if (!self->process_.exit_status()) self->hang_up("page closed");
      self->finish_if_over();
      return;
    }
    self->restart_idle_timer();
    std::string message = beast::buffers_to_string(self->input_.data());
    self->input_.consume(self->input_.size());
    if (self->socket_.got_text()) {
      // Only the resize message; any other text is dropped.
      if (auto size = parse_resize(message); size && !self->hung_up_)
        platform::set_terminal_size(self->terminal_.native_handle(), size->columns, size->rows);
      self->read_page();
      return;
    }
    self->write_keys(std::move(message));
  });
}

void TerminalSession::write_keys(std::string keys) {
  if (hung_up_ || keys.empty()) {
    read_page();
    return;
  }
  // The next frame is read once the program has taken these keys: a page
  // that types faster than the program reads waits, as a terminal's does.
  auto held = std::make_shared<std::string>(std::move(keys));
  asio::async_write(terminal_, asio::buffer(*held), [self = shared_from_this(), held](beast::error_code, size_t) {
    self->read_page();
  });
}

void TerminalSession::hang_up(const char* why) {
  if (hung_up_) return;
  hung_up_ = true;
  if (close_reason_.empty() && process_.exit_status() == std::nullopt) close_reason_ = why;
  idle_timer_.cancel();
  // Closing the master is the terminal's hang-up; the signal reaches a
  // program that has moved its process group too.
  beast::error_code ignored;
  terminal_.close(ignored);
  if (!output_busy_) output_ended_ = true;
  process_.hang_up();
  end_timer_.expires_after(kHangUpGrace);
  end_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec) self->process_.kill();
  });
}

void TerminalSession::child_signalled() {
  if (process_.exit_status()) return;
  if (process_.try_reap()) program_may_be_over();
}

void TerminalSession::program_may_be_over() {
  auto status = process_.try_reap();
  if (!status) return;
  if (!output_ended_) {
    // The program ended; what it wrote last is still coming, unless
    // something it started holds the terminal open: then not for long.
    end_timer_.expires_after(kOutputGrace);
    end_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      beast::error_code ignored;
      self->terminal_.close(ignored);
    });
    return;
  }
  end_timer_.cancel();
  idle_timer_.cancel();
  if (close_reason_.empty()) close_reason_ = std::to_string(*status);
  close_socket();
  finish_if_over();
}

void TerminalSession::close_socket() {
  if (!socket_open_ || closing_) return;
  closing_ = true;
  // 1000 with the exit status when the program ended by itself; 1001 when
  // the session was ended from here (idle, the server going down).
  bool by_itself = !close_reason_.empty() && close_reason_.find_first_not_of("0123456789") == std::string::npos;
  websocket::close_reason reason(by_itself ? websocket::close_code::normal : websocket::close_code::going_away,
                                 close_reason_);
  socket_.async_close(reason, [self = shared_from_this()](beast::error_code) {
    self->socket_open_ = false;
    self->finish_if_over();
  });
}

void TerminalSession::finish_if_over() {
  if (over_ || !process_.exit_status() || socket_open_ || !output_ended_) return;
  over_ = true;
  idle_timer_.cancel();
  end_timer_.cancel();
  on_over_(this);
}

void TerminalSession::restart_idle_timer() {
  if (hung_up_) return;
  idle_timer_.expires_after(idle_limit_);
  idle_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec) self->hang_up("idle");
  });
}

void TerminalSession::shut_down() { hang_up("server shutting down"); }

}  // namespace marlin::web
