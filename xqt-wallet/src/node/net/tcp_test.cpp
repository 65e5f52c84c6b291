/*
 * Exercises connect_tcp and TcpConnection over real loopback sockets and real time. A test takes a
 * port from a scripted server or from a listener that leaves connection attempts hanging, connects
 * to it, and moves the resulting socket into a TcpConnection to read and write. Where the
 * addresses themselves matter, a Resolver is passed in, so the host name and port in the call have
 * no effect on where the attempt goes. The failure tests are tables whose rows give the resolver,
 * the time allowed, and the exact stage and text expected.
 */
#include "node/net/tcp.hpp"

#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "loopback.hpp"
#include "loopback_endpoint.hpp"
#include "scripted_server.hpp"

namespace xqt::net {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedServer;
using Unanswering = testing::UnansweringListener;
constexpr auto loopback = testing::loopback_endpoint;

// The resolver owns its copy of the list and ignores both arguments, so "node.test" and port 80 in
// the tests below are placeholders. An empty list stands for a lookup that succeeds without
// finding an address.
Resolver fixed(std::vector<Endpoint> endpoints) {
  return [endpoints](std::string_view, std::uint16_t) { return endpoints; };
}

TEST(ConnectTcp, ConnectsWithNoDelay) {
  ScriptedServer server({{testing::receive(), testing::send("pong")}});
  auto socket = connect_tcp("127.0.0.1", server.port(), {.connect = 5s, .io = 1500ms});
  ASSERT_TRUE(socket) << socket.error().text;

  int nodelay = 0;
  socklen_t size = sizeof nodelay;
  ASSERT_EQ(::getsockopt(socket->fd(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &size), 0);
  EXPECT_NE(nodelay, 0);

  TcpConnection connection(std::move(*socket));
  std::string request = "ping\r\n\r\n";
  ASSERT_TRUE(connection.write_all(std::as_bytes(std::span(request))));
  std::string answer;
  std::byte buffer[16];
  // A reply may arrive in pieces, so reads are joined until a count of 0 marks the end of the
  // stream. A read error also ends the loop, and the comparison below then sees whatever had
  // arrived.
  while (auto count = connection.read(buffer)) {
    if (*count == 0) break;
    answer.append(reinterpret_cast<const char*>(buffer), *count);
  }
  EXPECT_EQ(answer, "pong");
  server.finish();
  // An assertion rather than an expectation, because the next line indexes the first request.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].bytes, request);
}

TEST(ConnectTcp, LocalhostAndIpv6LiteralResolve) {
  ScriptedServer v4({testing::Script{}});
  auto named = connect_tcp("localhost", v4.port(), {});
  EXPECT_TRUE(named) << named.error().text;
  ScriptedServer v6({testing::Script{}}, /*ipv6=*/true);
  // The IPv6 literal keeps its brackets, as in a URL host.
  auto socket = connect_tcp("[::1]", v6.port(), {});
  EXPECT_TRUE(socket) << socket.error().text;
}

TEST(ConnectTcp, Failures) {
  using Stage = ConnectError::Stage;
  const std::uint16_t closed = testing::closed_loopback_port();
  Unanswering silent;
  struct Case {
    const char* name;
    Resolver resolver;
    TimeLimits limits;
    Stage stage;
    std::string text;
  };
  // The last two rows share a 100 ms budget and a silent address. Alone, that address yields the
  // timeout text; followed by a closed port, it yields the refusal, because the later error
  // replaces the earlier one.
  const Case cases[] = {
      {"refused", fixed({loopback(closed)}), {}, Stage::Connect, system_error_text(ECONNREFUSED)},
      {"resolver fails",
       [](std::string_view, std::uint16_t) -> std::expected<std::vector<Endpoint>, std::string> {
         return std::unexpected("failed to lookup address information: Name or service not known");
       },
       {},
       Stage::Resolve,
       "failed to lookup address information: Name or service not known"},
      {"no address", fixed({}), {}, Stage::NoAddress, ""},
      {"resolution spends the budget",
       [closed](std::string_view,
                std::uint16_t) -> std::expected<std::vector<Endpoint>, std::string> {
         // Sleeping 30 ms overruns the 10 ms budget, so the address returned afterwards must not
         // be tried: a refusal would show up as Stage::Connect.
         std::this_thread::sleep_for(30ms);
         return std::vector{loopback(closed)};
       },
       {.connect = 10ms},
       Stage::BudgetSpent,
       "timed out reading response"},
      {"attempt times out",
       fixed({loopback(silent.port())}),
       {.connect = 100ms},
       Stage::Connect,
       "connection timed out"},
      {"last error is reported",
       fixed({loopback(silent.port()), loopback(closed)}),
       {.connect = 100ms},
       Stage::Connect,
       system_error_text(ECONNREFUSED)},
  };
  for (const Case& c : cases) {
    auto socket = connect_tcp("node.test", 80, c.limits, c.resolver);
    // Must stop the test on an unexpected success, since error() may only be called when there is
    // no value.
    ASSERT_FALSE(socket) << c.name;
    EXPECT_EQ(socket.error().stage, c.stage) << c.name;
    EXPECT_EQ(socket.error().text, c.text) << c.name;
  }
}

// The end of the exchange cuts the connect budget short, for resolving as for connecting: a
// resolver that does not answer in time is left behind.
TEST(ConnectTcp, EndsWithinTheTimeLeft) {
  using Stage = ConnectError::Stage;
  Unanswering silent;
  // The 3 s sleep exceeds the 2 s bound checked below, so a connect_tcp that waited for this
  // resolver to return would fail the test.
  const Resolver hanging = [](std::string_view, std::uint16_t) {
    std::this_thread::sleep_for(3s);
    return std::expected<std::vector<Endpoint>, std::string>(std::vector<Endpoint>{});
  };
  struct Case {
    const char* name;
    Resolver resolver;
    std::chrono::milliseconds time_left;
    Stage stage;
    std::string text;
  };
  // The last row's deadline has passed before the call starts, so it expects BudgetSpent although
  // its address is the same one that gives a Connect timeout with 200 ms left.
  const Case cases[] = {
      {"resolver hangs", hanging, 200ms, Stage::BudgetSpent, "timed out reading response"},
      {"address never answers", fixed({loopback(silent.port())}), 200ms, Stage::Connect,
       "connection timed out"},
      {"no time left", fixed({loopback(silent.port())}), -1ms, Stage::BudgetSpent,
       "timed out reading response"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    // The last argument is a point in time, not a duration. With a 30 s connect limit, only the
    // 200 ms deadline can explain a prompt return.
    auto socket = connect_tcp("node.test", 80, {.connect = 30s}, c.resolver, start + c.time_left);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(socket);
    EXPECT_EQ(socket.error().stage, c.stage);
    EXPECT_EQ(socket.error().text, c.text);
    EXPECT_LT(took, 2s) << "the time left was " << c.time_left.count() << " ms";
  }
}

TEST(ConnectTcp, TriesAddressesInOrder) {
  ScriptedServer server({{testing::send("first")}});
  Unanswering silent;
  // A refused address and a silent one (half of the budget each time) before the live one.
  auto socket = connect_tcp("node.test", 80, {.connect = 400ms},
                            fixed({loopback(testing::closed_loopback_port()),
                                   loopback(silent.port()), loopback(server.port())}));
  // Success here shows that neither a refusal nor a timeout ends the walk through the list, and
  // that the silent address leaves enough of the 400 ms for the third.
  ASSERT_TRUE(socket) << socket.error().text;
  TcpConnection connection(std::move(*socket));
  std::byte buffer[8];
  auto count = connection.read(buffer);
  ASSERT_TRUE(count);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(buffer), *count), "first");
}

TEST(TcpConnection, ReadAndWriteAreBounded) {
  ScriptedServer server({{testing::pause(10s)}});  // reads nothing, sends nothing
  auto socket = connect_tcp("127.0.0.1", server.port(), {.io = 50ms});
  ASSERT_TRUE(socket);
  TcpConnection connection(std::move(*socket));
  std::byte buffer[8];
  auto read = connection.read(buffer);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "timed out reading response");

  // A large write fills the socket buffers and stalls.
  std::vector<std::byte> flood(64 << 20);
  // The buffer is 64 << 20 = 67,108,864 bytes and the server reads none of it, so the write cannot
  // complete and must give up at the 50 ms limit. It runs on the connection whose read has just
  // timed out.
  auto written = connection.write_all(flood);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "timed out writing request");
}

TEST(TcpConnection, IsReusableOnlyWhenOpenAndSilent) {
  struct Case {
    const char* name;
    testing::Script script;
    bool reusable;
  };
  const Case cases[] = {
      {"silent", {testing::hold()}, true},
      {"unasked bytes", {testing::send("x"), testing::hold()}, false},
      {"closed", {testing::hang_up()}, false},
      {"reset", {testing::reset()}, false},
  };
  for (const Case& c : cases) {
    ScriptedServer server({c.script});
    auto socket = connect_tcp("127.0.0.1", server.port(), {});
    ASSERT_TRUE(socket);
    TcpConnection connection(std::move(*socket));
    std::this_thread::sleep_for(20ms);  // let the server act
    auto reusable = connection.is_reusable();
    // A loaded machine may run the server's step late: give it time to show, never to hide.
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         reusable && *reusable != c.reusable && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(10ms);
      reusable = connection.is_reusable();
    }
    // An error from is_reusable() also ends the loop and fails here: a closed or reset connection
    // has to be reported as false, not as an error.
    ASSERT_TRUE(reusable) << c.name;
    EXPECT_EQ(*reusable, c.reusable) << c.name;
  }
}

}  // namespace
}  // namespace xqt::net
