// Faults of a node's connection: stopping mid-head or mid-body, trickling slower than the read
// time limit, trickling fast enough for it but past the limit of the whole exchange, a reset
// inside a chunked body, a header line past the limit. Each ends with a clear error within the
// (here short) time limits, never hangs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

#include "loopback.hpp"
#include "loopback_endpoint.hpp"
#include "node/http/client.hpp"
#include "node/http/json_body.hpp"
#include "scripted_server.hpp"

namespace xqt::http {
namespace {

using namespace std::chrono_literals;
using testing::hold;
using testing::receive;
using testing::reset;
using testing::ScriptedServer;
using testing::send;
using testing::trickle;

ClientConfig quick_limits() {
  ClientConfig config;
  config.limits = {.connect = 2s, .io = 150ms, .exchange = 600ms};
  return config;
}

TEST(NodeFaults, HeadFailuresEndWithTheirError) {
  const struct {
    const char* name;
    testing::Script script;
    std::string message;  // after "<url>: "
  } cases[] = {
      {"stops mid-head",
       {receive(), send("HTTP/1.1 200 OK\r\nContent-Le"), hold()},
       "Network Error: Network Error: Error encountered in a header: timed out reading response"},
      {"trickles slower than the limit",
       {receive(), trickle("HTTP/1.1 200 OK\r\n\r\n", 400ms)},
       "Network Error: Network Error: Error encountered in the status line: timed out reading "
       "response"},
      {"trickles within the read limit past the exchange limit",
       {receive(),
        trickle("HTTP/1.1 200 OK\r\nX-Slow: " + std::string(100, 'a') + "\r\n\r\n", 20ms)},
       "Network Error: Network Error: Error encountered in a header: timed out reading response"},
      {"huge header line",
       {receive(), send("HTTP/1.1 200 OK\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n")},
       "Network Error: header field longer than 102400 bytes"},
  };
  for (const auto& c : cases) {
    ScriptedServer server({c.script});
    auto response = http_get(server.url("/b"), quick_limits());
    ASSERT_FALSE(response) << c.name;
    EXPECT_EQ(response.error().message(), server.url("/b") + ": " + c.message) << c.name;
  }
}

// The TLS handshake counts as part of the exchange: a server that trickles its reply to the
// client hello is cut off at the exchange limit, not when it chooses to stop.
TEST(NodeFaults, TrickledTlsHandshakeEndsAtTheExchangeLimit) {
  // A handshake record announcing 16 KiB, then its bytes one by one.
  ScriptedServer server(
      {{trickle(std::string("\x16\x03\x03\x40\x00", 5) + std::string(200, '\x02'), 20ms)}});
  std::string url = server.url("/b");
  url.replace(0, 4, "https");
  auto response = http_get(url, quick_limits());
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message(),
            url + ": Connection Failed: tls connection init failed: tls handshake timed out");
}

// A redirect that arrives late in the exchange leaves its target only the time left to resolve
// its name and connect: a target that never answers is given up at the exchange limit, and the
// error names the target, the URL whose connection failed.
TEST(NodeFaults, RedirectTargetsGetOnlyTheTimeLeft) {
  testing::UnansweringListener silent;
  const std::string silent_target = "http://127.0.0.1:" + std::to_string(silent.port()) + "/next";
  ClientConfig config;
  config.limits = {.connect = 5s, .io = 1s, .exchange = 1500ms};
  // Names other than node.test are loopback addresses; node.test takes longer than the exchange.
  config.resolver = [](std::string_view host, std::uint16_t port) {
    if (host == "node.test") {
      std::this_thread::sleep_for(4s);
      return std::vector<net::Endpoint>{};
    }
    return std::vector{testing::loopback_endpoint(port)};
  };
  const struct {
    const char* name;
    std::string target;
    std::string message;
  } cases[] = {
      {"target never accepts", silent_target,
       silent_target + ": Connection Failed: Connect error: connection timed out"},
      {"target's name never resolves", "http://node.test/next",
       "http://node.test/next: Network Error: timed out reading response"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string head = "HTTP/1.1 302 Found\r\nLocation: " + c.target + "\r\n\r\n";
    // Most of the exchange goes by before the head is complete.
    ScriptedServer server(
        {{receive(), send(head.substr(0, head.size() - 2)), testing::pause(900ms), send("\r\n")}});
    const auto start = std::chrono::steady_clock::now();
    auto response = http_get(server.url("/b"), config);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().message(), c.message);
    EXPECT_LT(took, config.limits.exchange + 1s);
  }
}

TEST(NodeFaults, BodyFailuresEndWithTheirError) {
  const struct {
    const char* name;
    testing::Script script;
    std::string message;
  } cases[] = {
      {"stops mid-body",
       {receive(), send("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n{\"bal"), hold()},
       "Failed to read JSON: timed out reading response"},
      {"trickles the body slower than the limit",
       {receive(), send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n"), trickle("true", 400ms)},
       "Failed to read JSON: timed out reading response"},
      {"trickles the body within the read limit past the exchange limit",
       {receive(), send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"),
        trickle("\"" + std::string(98, 'a') + "\"", 20ms)},
       "Failed to read JSON: timed out reading response"},
      {"reset inside a chunked body",
       {receive(), send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n{\"bal"),
        reset()},
       "Failed to read JSON: Connection reset by peer (os error 104)"},
  };
  for (const auto& c : cases) {
    ScriptedServer server({c.script});
    auto response = http_get(server.url("/b"), quick_limits());
    ASSERT_TRUE(response) << c.name << ": " << response.error().message();
    auto value = read_json_body(*response);
    ASSERT_FALSE(value) << c.name;
    EXPECT_EQ(value.error().message(), c.message) << c.name;
  }
}

}  // namespace
}  // namespace xqt::http
