/*
 * Serves one client connection, one request at a time. read_request parses a request and passes it
 * to handle, which checks admission and then answers with a page asset, a refusal or an upgrade to
 * a WebSocket session. Ordinary answers leave through send, which starts the next read if the
 * connection is kept alive and otherwise closes the sending side. Pending handlers hold a shared
 * pointer to the connection, so it must be owned by a shared_ptr before read_request is called,
 * and it lives on while a read or write is outstanding.
 */
#include "web/http_connection.h"

#include <boost/beast/websocket.hpp>

#include <chrono>

#include "web/page_assets.h"
#include "web/server.h"

namespace marlin::web {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// A request's head must come within this time and fit in this size.
constexpr auto kRequestTime = std::chrono::seconds(30);
constexpr unsigned kHeaderLimit = 16 * 1024;

// The page runs only its own scripts, talks only to its own server, and is
// not to be framed by another site; the token in its URL is not passed on.
constexpr const char* kPagePolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; connect-src 'self'; frame-ancestors 'none'";

// Apostrophes pass unchanged, so the result suits element text or a double-quoted attribute, not a
// single-quoted one.
std::string html_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

HttpConnection::HttpConnection(boost::asio::ip::tcp::socket socket, Server& server)
    : stream_(std::move(socket)), server_(server) {}

void HttpConnection::read_request() {
  // A Beast parser handles a single message, so each request gets a new one. buffer_ is kept,
  // since it may already hold the start of the next request.
  parser_.emplace();
  parser_->header_limit(kHeaderLimit);
  parser_->body_limit(0);  // GET only: a request with a body is refused
  // send sets no deadline of its own, so writing the answer falls under this one too.
  stream_.expires_after(kRequestTime);
  http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
    if (ec) {
      // Closed, timed out or malformed: nothing to answer.
      beast::error_code ignored;
      self->stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
      return;
    }
    // The request stays inside parser_, so the views handle takes into it hold until the next
    // read_request replaces the parser.
    self->handle(self->parser_->get());
  });
}

void HttpConnection::handle(const Request& request) {
  const std::string_view target(request.target().data(), request.target().size());
  const std::string_view host(request[http::field::host].data(), request[http::field::host].size());
  const std::string_view cookie(request[http::field::cookie].data(), request[http::field::cookie].size());
  // Admission comes before any routing, so a client without access cannot tell existing paths from
  // missing ones.
  if (!server_.access().admits(target, host, cookie)) return refuse(request, http::status::forbidden, "Forbidden\n");

  const std::string_view path = target_path(target);
  // This precedes the method test, so a POST to /ws is answered by upgrade with "WebSocket only"
  // and not with "Only GET".
  if (path == "/ws") return upgrade(request);
  if (request.method() != http::verb::get && request.method() != http::verb::head)
    return refuse(request, http::status::method_not_allowed, "Only GET\n");

  const PageAsset* asset = find_page_asset(path);
  if (!asset) return refuse(request, http::status::not_found, "Not found\n");
  Response response{http::status::ok, request.version()};
  response.set(http::field::content_type, std::string(asset->content_type));
  response.set(http::field::cache_control, "no-store");
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Content-Security-Policy", kPagePolicy);
  response.set("Referrer-Policy", "no-referrer");
  if (server_.access().token_in_query(target)) response.set(http::field::set_cookie, server_.access().token_cookie());
  std::string body(asset->body);
  if (path == "/") {
    size_t at = body.find("@TITLE@");
    // The 7 is the length of "@TITLE@". The title is escaped because it lands in HTML.
    if (at != std::string::npos) body.replace(at, 7, html_escaped(server_.title()));
  }
  response.body() = request.method() == http::verb::head ? std::string() : std::move(body);
  response.keep_alive(request.keep_alive());
  response.prepare_payload();
  if (request.method() == http::verb::head) response.content_length(asset->body.size());
  send(std::move(response));
}

void HttpConnection::upgrade(const Request& request) {
  if (!beast::websocket::is_upgrade(request)) return refuse(request, http::status::bad_request, "WebSocket only\n");
  const std::string_view host(request[http::field::host].data(), request[http::field::host].size());
  const std::string_view origin(request[http::field::origin].data(), request[http::field::origin].size());
  // A request without an Origin header yields an empty origin, which same_origin rejects.
  if (!Access::same_origin(origin, host)) return refuse(request, http::status::forbidden, "Not this server's page\n");
  // Tested before open_session, so a full server answers without trying to start a session.
  if (server_.at_session_limit())
    return refuse(request, http::status::service_unavailable, "Too many sessions; try again later\n");
  std::string error;
  // On success nothing more is read or written here. On failure the answer still goes out over
  // stream_, so open_session must leave it usable when it returns false.
  if (!server_.open_session(stream_, request, error))
    return refuse(request, http::status::internal_server_error, "Cannot start the program: " + error + "\n");
}

void HttpConnection::refuse(const Request& request, http::status status, std::string why) {
  Response response{status, request.version()};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  response.body() = std::move(why);
  // Makes send close the sending side after the answer instead of waiting for another request.
  response.keep_alive(false);
  response.prepare_payload();
  send(std::move(response));
}

void HttpConnection::send(Response response) {
  // async_write only refers to the message, which must outlive this call; the handler's copy of
  // held keeps it until the write ends.
  auto held = std::make_shared<Response>(std::move(response));
  http::async_write(stream_, *held, [self = shared_from_this(), held](beast::error_code ec, size_t) {
    if (!ec && held->keep_alive()) return self->read_request();
    beast::error_code ignored;
    self->stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  });
}

}  // namespace marlin::web
