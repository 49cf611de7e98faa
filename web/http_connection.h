#pragma once
// One HTTP connection: the page's files, and the upgrade of /ws to a
// TerminalSession. Every request passes the server's Access first.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <memory>
#include <optional>

namespace marlin::web {

class Server;

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(boost::asio::ip::tcp::socket socket, Server& server);
  void start() { read_request(); }

 private:
  using Request = boost::beast::http::request<boost::beast::http::empty_body>;
  using Response = boost::beast::http::response<boost::beast::http::string_body>;

  void read_request();
  void handle(const Request& request);
  void upgrade(const Request& request);
  void refuse(const Request& request, boost::beast::http::status status, std::string why);
  void send(Response response);

  boost::beast::tcp_stream stream_;
  Server& server_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> parser_;
};

}  // namespace marlin::web
