#pragma once
// Who may use the server. On a loopback address anyone on this host may (as
// with a terminal), but only by a loopback name: a page of another site
// that has its name point at 127.0.0.1 is refused by its Host. On any other
// address every request must carry the random token, as the query parameter
// `token` of the URL printed at start or as the cookie that the page's
// response sets from it. A WebSocket must come from the server's own page:
// its Origin must be the origin the request was sent to.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marlin::web {

class Access {
 public:
  // `token` empty: loopback, no token asked.
  explicit Access(std::string token) : token_(std::move(token)) {}

  // The port listened on: the token's cookie is named after it, so that
  // servers on several ports of one host keep their cookies apart.
  void set_port(uint16_t port) { port_ = port; }

  // Makes a token of 128 random bits, in hexadecimal.
  static std::string random_token();
  // Whether `host` (an address to listen on) is a loopback one.
  static bool is_loopback_address(std::string_view host);

  bool needs_token() const { return !token_.empty(); }
  const std::string& token() const { return token_; }

  // Whether a request with this target ("/path?query"), Host and Cookie
  // header may be served.
  bool admits(std::string_view target, std::string_view host, std::string_view cookie) const;
  // Whether the request's token came in its query (the response then sets the cookie).
  bool token_in_query(std::string_view target) const;
  // The Set-Cookie value that carries the token to the page's later requests.
  std::string token_cookie() const;

  // Whether a WebSocket with this Origin, sent to this Host, comes from our page.
  static bool same_origin(std::string_view origin, std::string_view host);

 private:
  std::string cookie_name() const;

  std::string token_;
  uint16_t port_ = 0;
};

// The path of a request target, without its query.
std::string_view target_path(std::string_view target);
// The value of `name` in the query of a target ("/?a=1&token=x"), undecoded.
std::optional<std::string_view> query_value(std::string_view target, std::string_view name);

}  // namespace marlin::web
