/*
 * Decides whether a request may be served, from its target, Host and Cookie texts alone. With no
 * token set, the Host must name a loopback address; otherwise the token is looked for in the query
 * first and then in the cookie. The port is part of the cookie's name, so set_port must run before
 * cookies are issued or checked. The lookups return views into the caller's text, which must
 * outlive them.
 */
#include "web/access.h"

#include <cctype>
#include <cstdint>
#include <random>

namespace marlin::web {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Compares in a time that does not depend on where the texts differ.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // diff gathers differences without an early exit; stopping at the first mismatch would reveal
  // how many leading characters were right.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The host part of a Host header ("127.0.0.1:8025", "[::1]:8025", "localhost").
std::string_view host_name(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    // "[::1]:8025" gives "::1". With no closing bracket the whole text is returned, which matches
    // no loopback name.
    return close == std::string_view::npos ? host : host.substr(1, close - 1);
  }
  size_t colon = host.rfind(':');
  return colon == std::string_view::npos ? host : host.substr(0, colon);
}

std::optional<std::string_view> cookie_value(std::string_view cookies, std::string_view name) {
  while (!cookies.empty()) {
    size_t semi = cookies.find(';');
    std::string_view pair = cookies.substr(0, semi);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    size_t eq = pair.find('=');
    // The first pair of that name wins, and its value may itself contain '='. Pairs without '='
    // are skipped.
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    if (semi == std::string_view::npos) break;
    cookies.remove_prefix(semi + 1);
  }
  return std::nullopt;
}

}  // namespace

std::string Access::random_token() {
  std::random_device device;  // the kernel's random source
  static const char kHex[] = "0123456789abcdef";
  std::string t;
  for (int i = 0; i < 4; ++i) {
    uint32_t word = device();
    // Each 32-bit word yields eight digits, lowest four bits first, so the token has 32
    // characters.
    for (int j = 0; j < 8; ++j, word >>= 4) t += kHex[word & 15];
  }
  return t;
}

bool Access::is_loopback_address(std::string_view host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

bool Access::admits(std::string_view target, std::string_view host, std::string_view cookie) const {
  // Target and cookie play no part here. A missing Host gives an empty name and is refused.
  if (!needs_token()) return is_loopback_address(host_name(host));
  if (auto q = query_value(target, "token"); q && same_secret(*q, token_)) return true;
  // A wrong token in the query does not settle the matter: a good cookie still admits the request.
  if (auto c = cookie_value(cookie, cookie_name()); c && same_secret(*c, token_)) return true;
  return false;
}

bool Access::token_in_query(std::string_view target) const {
  auto q = query_value(target, "token");
  // needs_token() matters: with an empty token_, "?token=" would compare equal and a cookie would
  // be set.
  return needs_token() && q && same_secret(*q, token_);
}

std::string Access::cookie_name() const { return "marlin-web-" + std::to_string(port_); }

std::string Access::token_cookie() const {
  return cookie_name() + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

bool Access::same_origin(std::string_view origin, std::string_view host) {
  constexpr std::string_view kScheme = "http://";
  // The size test demands something after the scheme, so an empty origin or the literal "null"
  // fails. What follows is compared with Host including the port.
  if (host.empty() || origin.size() <= kScheme.size() || !iequals(origin.substr(0, kScheme.size()), kScheme))
    return false;
  return iequals(origin.substr(kScheme.size()), host);
}

std::string_view target_path(std::string_view target) { return target.substr(0, target.find('?')); }

std::optional<std::string_view> query_value(std::string_view target, std::string_view name) {
  size_t q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

}  // namespace marlin::web
