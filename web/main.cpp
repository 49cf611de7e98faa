// marlin-web: serves an application to web browsers, one program per tab.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <filesystem>
#include <iostream>

#include "platform/pty_process.h"
#include "web/options.h"
#include "web/server.h"

using namespace marlin;

int main(int argc, char** argv) {
  auto parsed = web::parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (std::holds_alternative<web::HelpAsked>(parsed)) {
    std::cout << web::kUsage;
    return 0;
  }
  if (auto* reason = std::get_if<std::string>(&parsed)) {
    std::cerr << web::argument_error(*reason) << "\n";
    return 1;
  }
  const web::Options options = std::get<web::Options>(parsed);
  // `marlin-web SALES` in the application's directory serves ./SALES, as
  // the application is started there; any other name is looked for along PATH.
  std::error_code ec;
  const bool here = options.program.find('/') == std::string::npos &&
                    std::filesystem::is_regular_file(options.program, ec);
  auto program = platform::find_program(here ? "./" + options.program : options.program);
  if (!program) {
    std::cerr << "marlin-web: no program to run at " << options.program << "\n";
    return 1;
  }
  // A page gone in the middle of a write is an error of that write, not
  // the end of the server.
  std::signal(SIGPIPE, SIG_IGN);

  const bool loopback = web::Access::is_loopback_address(options.host);
  web::Access access(loopback ? std::string() : web::Access::random_token());
  boost::asio::io_context io;
  web::Server server(io, options, access, *program, platform::current_directory());
  std::string error;
  if (!server.listen(error)) {
    std::cerr << "marlin-web: " << error << "\n";
    return 1;
  }
  boost::asio::signal_set stop(io, SIGINT, SIGTERM, SIGHUP);
  stop.async_wait([&](boost::system::error_code ec, int) {
    if (!ec) server.shut_down();
  });

  const bool v6 = options.host.find(':') != std::string::npos;
  std::string url = "http://" + (v6 ? "[" + options.host + "]" : options.host) + ":" + std::to_string(server.port()) + "/";
  if (!loopback) url += "?token=" + server.access().token();
  std::cout << "marlin-web: serving " << options.program << " at " << url << std::endl;
  io.run();
  return 0;
}
