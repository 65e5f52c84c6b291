// mock-node: a stand-in for an xqt-node's HTTP interface, for trying `xqt-wallet balance` (and
// timing it) without a real node. It listens on a loopback address only and answers
//
//   GET [<prefix>]/balance/<address>  200 {"address":"<address>","balance":<amount>}
//                                     (or the bytes of --reply FILE, as they stand, with
//                                     Content-Encoding: gzip under --gzip)
//                                     400 {"error":"<why>"} when <address> is not an XQT address
//   GET on any other path             404 {"error":"not found"}
//   any other method                  405 {"error":"method not allowed"}
//
// One connection at a time, one request per connection ("Connection: close").

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ios>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "xqt/address.hpp"

namespace {

constexpr std::string_view kUsage =
    "Usage: mock-node [--port PORT] [--ipv6] [--balance AMOUNT] [--reply FILE [--gzip]]\n"
    "\n"
    "Answers GET <prefix>/balance/<address> like an xqt-node, on 127.0.0.1 (or ::1).\n"
    "\n"
    "Options:\n"
    "  --port PORT       port to listen on (default 5001; 0 picks a free one)\n"
    "  --ipv6            listen on ::1 instead of 127.0.0.1\n"
    "  --balance AMOUNT  the balance to answer, a JSON number (default 0)\n"
    "  --reply FILE      answer every balance request with the bytes of FILE instead\n"
    "  --gzip            FILE is gzip data: send it with Content-Encoding: gzip\n"
    "  -h, --help        print this help\n"
    "\n"
    "The first line printed is the base URL to give to `xqt-wallet balance --rpc`.\n";

constexpr std::size_t kMaxHead = 64 * 1024;

struct Options {
  std::uint16_t port = 5001;
  bool ipv6 = false;
  std::string balance = "0";
  std::optional<std::string> reply;  // the file's bytes
  bool gzip = false;                 // the reply is sent as gzip-encoded
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "mock-node: %s\n", message.c_str());
  std::exit(2);
}

// A JSON number: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view text) {
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail(std::string(arg) + " needs a value");
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      std::exit(0);
    } else if (arg == "--port") {
      std::string text = value();
      char* end = nullptr;
      unsigned long port = std::strtoul(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || port > 65535) fail("invalid port: " + text);
      options.port = static_cast<std::uint16_t>(port);
    } else if (arg == "--ipv6") {
      options.ipv6 = true;
    } else if (arg == "--gzip") {
      options.gzip = true;
    } else if (arg == "--balance") {
      options.balance = value();
      if (!is_json_number(options.balance)) fail("not a JSON number: " + options.balance);
    } else if (arg == "--reply") {
      std::string path = value();
      std::ifstream file(path, std::ios::binary);
      if (!file) fail("cannot read " + path);
      options.reply.emplace(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } else {
      fail("unknown argument: " + std::string(arg) + "\n\n" + std::string(kUsage));
    }
  }
  return options;
}

int listen_on_loopback(const Options& options, std::uint16_t& port) {
  int fd = ::socket(options.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail(std::string("socket: ") + std::strerror(errno));
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage address{};
  socklen_t length;
  if (options.ipv6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    in6->sin6_port = htons(options.port);
    length = sizeof *in6;
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
    in4->sin_family = AF_INET;
    in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in4->sin_port = htons(options.port);
    length = sizeof *in4;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    fail("cannot listen on port " + std::to_string(options.port) + ": " + std::strerror(errno));
  }
  port = ntohs(options.ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                            : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  return fd;
}

// Reads up to the end of the request head; nullopt when the peer closes, stalls or overflows.
std::optional<std::string> read_head(int fd) {
  std::string head;
  char chunk[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > kMaxHead) return std::nullopt;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    head.append(chunk, static_cast<std::size_t>(n));
  }
  return head;
}

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the client went away
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void respond(int fd, std::string_view status, std::string_view body, bool gzip = false) {
  std::string head = "HTTP/1.1 ";
  head += status;
  head += "\r\nContent-Type: application/json\r\n";
  if (gzip) head += "Content-Encoding: gzip\r\n";
  head += "Content-Length: ";
  head += std::to_string(body.size());
  head += "\r\nConnection: close\r\n\r\n";
  if (body.size() < 64 * 1024) {
    send_all(fd, head + std::string(body));
  } else {
    send_all(fd, head);
    send_all(fd, body);
  }
}

// `text` as a JSON string, quotes included.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void serve(int fd, const Options& options) {
  std::optional<std::string> head = read_head(fd);
  if (!head) return;
  std::string_view line(*head);
  line = line.substr(0, line.find("\r\n"));
  std::size_t first_space = line.find(' ');
  std::size_t second_space = line.find(' ', first_space + 1);
  if (first_space == std::string_view::npos || second_space == std::string_view::npos) {
    respond(fd, "400 Bad Request", R"({"error":"bad request"})");
    return;
  }
  std::string_view method = line.substr(0, first_space);
  std::string_view target = line.substr(first_space + 1, second_space - first_space - 1);
  target = target.substr(0, target.find('?'));
  if (method != "GET") {
    respond(fd, "405 Method Not Allowed", R"({"error":"method not allowed"})");
    return;
  }
  constexpr std::string_view kBalance = "/balance/";
  std::size_t at = target.rfind(kBalance);
  std::string_view address =
      at == std::string_view::npos ? std::string_view() : target.substr(at + kBalance.size());
  if (at == std::string_view::npos || address.empty() ||
      address.find('/') != std::string_view::npos) {
    respond(fd, "404 Not Found", R"({"error":"not found"})");
    return;
  }
  if (auto decoded = xqt::from_bech32(address); !decoded) {
    respond(fd, "400 Bad Request", R"({"error":)" + json_string(decoded.error().message()) + "}");
    return;
  }
  if (options.reply) {
    respond(fd, "200 OK", *options.reply, options.gzip);
  } else {
    respond(fd, "200 OK",
            R"({"address":)" + json_string(address) + R"(,"balance":)" + options.balance + "}");
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse_options(argc, argv);
  ::signal(SIGPIPE, SIG_IGN);
  std::uint16_t port = 0;
  int listener = listen_on_loopback(options, port);
  std::printf("http://%s:%u\n", options.ipv6 ? "[::1]" : "127.0.0.1", static_cast<unsigned>(port));
  std::fflush(stdout);
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // A client that stalls must not hold up the next one for long.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    serve(fd, options);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }
}
