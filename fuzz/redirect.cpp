// The exchange of http_get with its redirects, over connections in memory that the client opens
// through ClientConfig::open_connection. The input's first byte picks the request URL (two bits,
// or with the high bit set the input's first line), the number of requests allowed (1 to 5) and
// how each connection ends after its last byte (two bits); the rest is the servers' answers, one
// a connection, separated by "\n#next\n". An empty answer is a connection that cannot be opened,
// failing at a stage its place picks (resolving, no address, time spent, connecting, socket
// options); so is a connection asked for after the last answer (refused).
//
// Properties: every request written is well formed (a request line, header lines, an empty line,
// one Host; no byte that could end a line or a field early, whatever the Location said); the
// request URL's password goes to its own host only, unless an answer names credentials of its
// own; no more requests go out than the limit allows (each may be sent twice: once on a reused
// connection that turned out dead); a response returned with a followed redirect status has no
// Location; every failure names a URL and shows no control character.
#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "connection.hpp"
#include "node/http/client.hpp"

namespace {

using xqt::fuzz::check;

constexpr std::string_view kSeparator = "\n#next\n";

constexpr std::array<std::string_view, 4> kStarts = {
    "http://user:pass@node.test:5001/balance/xqt1",
    "http://node.test/b?q=1#f",
    "https://node.test:8443/api/",
    "http://[::1]:8080/p/q",
};
constexpr std::string_view kSecret = "dXNlcjpwYXNz";  // user:pass in Basic's base64
constexpr std::string_view kSecretHost = "node.test:5001";

std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t at = text.find(kSeparator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + kSeparator.size());
  }
}

bool printable(std::string_view text) {
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

// Checks the requests written on one connection, one after the other; returns how many.
int check_requests(std::string_view written, bool credentials_named) {
  int count = 0;
  while (!written.empty()) {
    std::size_t end = written.find("\r\n\r\n");
    check(end != std::string_view::npos, "a request ends with an empty line");
    std::string_view head = written.substr(0, end + 2);
    written.remove_prefix(end + 4);
    ++count;
    int hosts = 0;
    std::string_view host;
    bool first = true;
    bool has_secret = false;
    while (!head.empty()) {
      std::size_t eol = head.find("\r\n");
      std::string_view line = head.substr(0, eol);
      head.remove_prefix(eol + 2);
      check(printable(line), "a request line or header holds no control character");
      if (first) {
        check(line.starts_with("GET ") && line.ends_with(" HTTP/1.1"), "a GET request line");
        std::string_view target = line.substr(4, line.size() - 4 - 9);
        check(!target.empty() && target.find(' ') == std::string_view::npos,
              "the request target is one token");
        first = false;
        continue;
      }
      std::size_t colon = line.find(": ");
      check(colon != std::string_view::npos && colon > 0, "a header line has a name and a value");
      if (line.substr(0, colon) == "Host") {
        ++hosts;
        host = line.substr(colon + 2);
      }
      if (line.find(kSecret) != std::string_view::npos) has_secret = true;
    }
    check(hosts == 1, "a request has one Host");
    check(!has_secret || credentials_named || host == kSecretHost,
          "the request URL's password goes to its own host only");
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  std::string_view rest = xqt::fuzz::as_text(data + 1, size - 1);
  std::string_view start = kStarts[control & 3];
  if (control & 0x80) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    start = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  const std::vector<std::string_view> answers = split(rest);
  const bool credentials_named = rest.find('@') != std::string_view::npos || (control & 0x80);

  xqt::http::ClientConfig config;
  config.reply.requests = 1 + (control >> 2) % 5;
  const xqt::fuzz::Ending ending = xqt::fuzz::ending_of(control >> 5);
  std::deque<std::string> written;  // one a connection
  config.open_connection = [&](std::string_view scheme, std::string_view host, std::uint16_t)
      -> std::expected<std::unique_ptr<xqt::net::Connection>, xqt::net::ConnectError> {
    check(scheme == "http" || scheme == "https", "only http and https are opened");
    check(!host.empty(), "a connection has a host");
    using Stage = xqt::net::ConnectError::Stage;
    if (written.size() == answers.size()) {
      return std::unexpected(
          xqt::net::ConnectError{Stage::Connect, "Connection refused (os error 111)"});
    }
    written.emplace_back();
    if (answers[written.size() - 1].empty()) {
      constexpr Stage kStages[] = {Stage::Resolve, Stage::NoAddress, Stage::BudgetSpent,
                                   Stage::Connect, Stage::SocketOptions};
      return std::unexpected(
          xqt::net::ConnectError{kStages[written.size() % 5], "failed as the input chose"});
    }
    return std::make_unique<xqt::fuzz::FuzzConnection>(
        answers[written.size() - 1], control + written.size(), ending, 128, &written.back());
  };

  auto response = xqt::http::http_get(start, config);
  if (response) {
    check(response->status() < 400, "a response returned has a status below 400");
    const std::uint16_t status = response->status();
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
      check(!response->header("location"),
            "a followed redirect status comes back without Location");
    }
    check(response->history().size() < static_cast<std::size_t>(config.reply.requests),
          "fewer redirects followed than requests allowed");
    unsigned char buffer[4096];
    for (int reads = 0; reads < 64; ++reads) {  // lets the connection go back to the pool
      auto n = response->body().read(buffer);
      if (!n || *n == 0) break;
    }
  } else {
    const std::string message = response.error().message();
    check(!message.empty(), "a failure has a message");
    check(printable(message), "a failure's message shows no control character");
    for (const std::string& cause : response.error().causes())
      check(printable(cause), "a failure's cause shows no control character");
    const auto* transport = response.error().transport();
    const bool url_refused = message.starts_with("Bad URL: failed to parse URL");
    if (transport && !url_refused) {
      check(transport->url().has_value(), "a failure after the URL parsed names a URL");
    }
  }
  int requests = 0;
  for (const std::string& bytes : written) requests += check_requests(bytes, credentials_named);
  check(requests <= 2 * config.reply.requests, "no more requests than the limit allows");
  return 0;
}
