#include "node/http/client.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "loopback_endpoint.hpp"
#include "memory_connection.hpp"
#include "node/http/internal/request.hpp"
#include "node/http/json_body.hpp"
#include "report.hpp"
#include "scripted_server.hpp"

namespace xqt::http {
namespace {

using namespace std::chrono_literals;
using testing::hang_up;
using testing::receive;
using testing::reset;
using testing::Script;
using testing::ScriptedServer;
using testing::send;

ClientConfig with_limits(std::chrono::milliseconds io) {
  ClientConfig config;
  config.limits = {.connect = 2s, .io = io};
  return config;
}
const ClientConfig kQuick = with_limits(2s);

std::string ok(std::string_view body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         std::string(body);
}
std::string redirect(int status, std::string_view location) {
  return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + std::string(location) +
         "\r\nContent-Length: 0\r\n\r\n";
}
std::string path_of(const ScriptedServer::Request& request) {
  auto start = request.bytes.find(' ') + 1;
  return request.bytes.substr(start, request.bytes.find(' ', start) - start);
}

// A resolver that sends every name to one loopback port.
net::Resolver to_loopback(std::uint16_t port) {
  return [port](std::string_view, std::uint16_t) {
    return std::vector{testing::loopback_endpoint(port)};
  };
}

TEST(Request, Bytes) {
  const std::string agent = "User-Agent: " + std::string(user_agent()) + "\r\n";
  struct Case {
    const char* url;
    std::string start;  // request line and Host
    std::string authorization;
  };
  const Case cases[] = {
      {"http://127.0.0.1:5001/balance/xqt1q", "GET /balance/xqt1q HTTP/1.1\r\nHost: 127.0.0.1:5001",
       ""},
      {"http://Node.Test:80/a b?q=1 2#frag", "GET /a%20b?q=1%202 HTTP/1.1\r\nHost: node.test", ""},
      {"https://node.test:443?", "GET / HTTP/1.1\r\nHost: node.test", ""},
      {"https://node.test:80/", "GET / HTTP/1.1\r\nHost: node.test:80", ""},
      {"http://[::1]:8080/x", "GET /x HTTP/1.1\r\nHost: [::1]:8080", ""},
      {"http://user:pa%20ss@node.test/", "GET / HTTP/1.1\r\nHost: node.test",
       "Authorization: Basic dXNlcjpwYSUyMHNz\r\n"},
      {"http://user@node.test/", "GET / HTTP/1.1\r\nHost: node.test",
       "Authorization: Basic dXNlcjo=\r\n"},
      {"http://:secret@node.test/", "GET / HTTP/1.1\r\nHost: node.test",
       "Authorization: Basic OnNlY3JldA==\r\n"},
  };
  for (const Case& c : cases) {
    auto url = url::Url::parse(c.url);
    ASSERT_TRUE(url) << c.url;
    std::vector<HeaderLine> extra{{"accept-encoding", "gzip"}};
    if (!c.authorization.empty()) {
      extra.emplace_back("Authorization", basic_authorization(url->username(), url->password()));
    }
    EXPECT_EQ(request_bytes(*url, extra), c.start + "\r\n" + agent +
                                              "Accept: */*\r\naccept-encoding: gzip\r\n" +
                                              c.authorization + "\r\n")
        << c.url;
  }
}

TEST(HttpGet, SendsTheRequestBytesInOneGo) {
  for (const char* url : {"http://user:pw@node.test/balance/xqt1q?x#y", "http://node.test:80/"}) {
    ScriptedServer server({{receive(), send(ok("{}"))}});
    ClientConfig config = kQuick;
    config.resolver = to_loopback(server.port());
    auto response = http_get(url, config);
    ASSERT_TRUE(response) << url << ": " << response.error().message();
    server.finish();
    ASSERT_EQ(server.requests().size(), 1u);
    auto parsed = url::Url::parse(url);
    std::vector<HeaderLine> extra{{"accept-encoding", "gzip"}};
    if (!parsed->username().empty()) {
      extra.emplace_back("Authorization",
                         basic_authorization(parsed->username(), parsed->password()));
    }
    EXPECT_EQ(server.requests()[0].bytes, request_bytes(*parsed, extra)) << url;
  }
  // The exact bytes for the default node base.
  ScriptedServer server({{receive(), send(ok("{}"))}});
  ASSERT_TRUE(http_get(server.url("/balance/xqt1q"), kQuick));
  server.finish();
  EXPECT_EQ(server.requests()[0].bytes,
            "GET /balance/xqt1q HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                "\r\nUser-Agent: " + std::string(user_agent()) +
                "\r\nAccept: */*\r\naccept-encoding: gzip\r\n\r\n");
  EXPECT_TRUE(user_agent().starts_with("xqt-wallet/"));
}

TEST(Request, Base64) {
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe", "//4="},
  };
  for (auto [bytes, text] : vectors) EXPECT_EQ(base64(bytes), text);
}

struct ErrorCase {
  std::string name;
  std::string url;
  std::vector<Script> scripts;
  ClientConfig config;
  std::string message;
  std::vector<std::string> causes;
};

void check_errors(std::vector<ErrorCase> cases) {
  for (ErrorCase& c : cases) {
    auto response = http_get(c.url, c.config);
    ASSERT_FALSE(response) << c.name;
    Report report = Report::from_error(response.error());
    EXPECT_EQ(report.message(), c.message) << c.name;
    EXPECT_EQ(report.causes(), c.causes) << c.name;
  }
}

TEST(HttpGet, UrlAndConnectionErrors) {
  const std::string closed = std::to_string(testing::closed_loopback_port());
  const std::string refused = system_error_text(ECONNREFUSED);
  ClientConfig failing_resolver = kQuick;
  failing_resolver.resolver =
      [](std::string_view,
         std::uint16_t) -> std::expected<std::vector<net::Endpoint>, std::string> {
    return std::unexpected("failed to lookup address information: Name or service not known");
  };
  ClientConfig empty_resolver = kQuick;
  empty_resolver.resolver = [](std::string_view, std::uint16_t) {
    return std::vector<net::Endpoint>{};
  };
  check_errors({
      {"no scheme, letter first",
       "localhost:5001/balance/x",
       {},
       kQuick,
       "Bad URL: failed to parse URL: EmptyHost: empty host",
       {"empty host"}},
      {"no scheme, digit first",
       "127.0.0.1:5001/balance/x",
       {},
       kQuick,
       "Bad URL: failed to parse URL: RelativeUrlWithoutBase: relative URL without a base",
       {"relative URL without a base"}},
      {"port too large",
       "http://127.0.0.1:65536/",
       {},
       kQuick,
       "Bad URL: failed to parse URL: InvalidPort: invalid port number",
       {"invalid port number"}},
      {"no host",
       "file:///balance",
       {},
       kQuick,
       "Bad URL: failed to parse URL: EmptyHost: empty host",
       {"empty host"}},
      {"scheme",
       "FTP://127.0.0.1/x",
       {},
       kQuick,
       "ftp://127.0.0.1/x: Unknown Scheme: unknown scheme 'ftp'",
       {}},
      {"refused, password not shown",
       "http://me:secret@127.0.0.1:" + closed + "/b",
       {},
       kQuick,
       "http://me@127.0.0.1:" + closed + "/b: Connection Failed: Connect error: " + refused,
       {refused}},
      {"resolver fails",
       "http://node.test:8080/",
       {},
       failing_resolver,
       "http://node.test:8080/: Dns Failed: resolve dns name 'node.test:8080': failed to lookup "
       "address information: Name or service not known",
       {"failed to lookup address information: Name or service not known"}},
      {"no address",
       "http://[::2]/",
       {},
       empty_resolver,
       "http://[::2]/: Dns Failed: No ip address for [::2]",
       {}},
  });
}

TEST(HttpGet, ResponseErrors) {
  struct Case {
    std::string name;
    Script script;
    std::string message;  // after "<url>: "
    std::vector<std::string> causes;
  };
  const std::string timed_out =
      "Network Error: Error encountered in the status line: timed out reading response";
  const Case cases[] = {
      {"closed at once",
       {receive(), hang_up()},
       "Network Error: Unexpected EOF",
       {"Unexpected EOF"}},
      {"silent node",
       {receive(), testing::hold()},
       "Network Error: " + timed_out,
       {timed_out, "timed out reading response"}},
      {"bad status",
       {receive(), send("HTTP/1.1 2x0 OK\r\n\r\n")},
       "Bad Status: unable to parse status as u16 (2x0)",
       {}},
      {"status 404",
       {receive(), send("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnot")},
       "status code 404",
       {}},
      {"status 500", {receive(), send("HTTP/1.1 500 Oops\r\n\r\n")}, "status code 500", {}},
  };
  for (const Case& c : cases) {
    ScriptedServer server({c.script});
    auto response = http_get(server.url("/b"), with_limits(100ms));
    ASSERT_FALSE(response) << c.name;
    EXPECT_EQ(response.error().message(), server.url("/b") + ": " + c.message) << c.name;
    EXPECT_EQ(response.error().causes(), c.causes) << c.name;
  }
}

TEST(HttpGet, SuccessfulStatusesAndTrickle) {
  struct Case {
    std::string name;
    std::string answer;
    std::uint16_t status;
    std::size_t redirects_before = 0;  // 302 answers followed before `answer`
  };
  const Case cases[] = {
      {"informational", "HTTP/1.1 101 Switching\r\n\r\n", 101},
      {"3xx without Location", "HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n", 302},
      {"300 is not followed", redirect(300, "/elsewhere"), 300},
      {"304 is not followed", redirect(304, "/elsewhere"), 304},
      {"399 is not considered", redirect(399, "/elsewhere"), 399},
      {"399 is not considered, even as the fifth answer", redirect(399, "/elsewhere"), 399, 4},
  };
  for (const Case& c : cases) {
    Script script;
    for (std::size_t i = 0; i < c.redirects_before; ++i) {
      script.insert(script.end(), {receive(), send(redirect(302, "/next"))});
    }
    script.insert(script.end(), {receive(), send(c.answer)});
    ScriptedServer server({script});
    auto response = http_get(server.url("/b"), kQuick);
    ASSERT_TRUE(response) << c.name << ": " << response.error().message();
    EXPECT_EQ(response->status(), c.status) << c.name;
    EXPECT_EQ(response->history().size(), c.redirects_before) << c.name;
  }

  ScriptedServer slow({{receive(), testing::trickle(ok("[1,2]"), 1ms)}});
  auto response = http_get(slow.url("/b"), kQuick);
  ASSERT_TRUE(response);
  auto value = read_json_body(*response);
  ASSERT_TRUE(value) << value.error().message();
  EXPECT_EQ(json::write_json_pretty(*value), "[\n  1,\n  2\n]");
}

TEST(HttpGet, FollowsRedirects) {
  ScriptedServer other({{receive(), send(ok("\"other\""))}});
  ScriptedServer server({
      {receive(), send(redirect(301, "/two"))},
      {receive(), send(redirect(307, "three?x=1"))},
      {receive(), send(redirect(308, other.url("/four")))},
  });
  auto response = http_get(server.url("/one"), kQuick);
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(response->url(), other.url("/four"));
  EXPECT_EQ(response->history(),
            (std::vector{server.url("/one"), server.url("/two"), server.url("/three?x=1")}));
  server.finish();
  std::vector<std::string> paths;
  for (const auto& request : server.requests()) paths.push_back(path_of(request));
  EXPECT_EQ(paths, (std::vector<std::string>{"/one", "/two", "/three?x=1"}));
}

// Connections from ClientConfig::open_connection carry the whole exchange, redirects included,
// and the request limit of the reply limits ends it.
TEST(HttpGet, ConnectionsFromTheConfigAndTheRequestLimit) {
  struct Opened {
    std::string scheme, host;
    std::uint16_t port;
    testing::MemoryConnection* connection;
  };
  auto run = [](std::vector<std::string> answers, int requests, std::vector<Opened>& opened) {
    ClientConfig config;
    config.reply.requests = requests;
    config.open_connection = [&opened, answers](std::string_view scheme, std::string_view host,
                                                std::uint16_t port)
        -> std::expected<std::unique_ptr<net::Connection>, net::ConnectError> {
      if (opened.size() == answers.size()) {
        return std::unexpected(
            net::ConnectError{net::ConnectError::Stage::Connect, "refused by the test"});
      }
      auto connection =
          std::make_unique<testing::MemoryConnection>(std::vector{answers[opened.size()]});
      opened.push_back({std::string(scheme), std::string(host), port, connection.get()});
      return connection;
    };
    return http_get("http://node.test/one", config);
  };

  std::vector<Opened> opened;
  auto followed = run({redirect(302, "https://[::1]:8443/two"), ok("5")}, 2, opened);
  ASSERT_TRUE(followed) << followed.error().message();
  EXPECT_EQ(followed->url(), "https://[::1]:8443/two");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].scheme + " " + opened[0].host + " " + std::to_string(opened[0].port),
            "http node.test 80");
  EXPECT_EQ(opened[1].scheme + " " + opened[1].host + " " + std::to_string(opened[1].port),
            "https [::1] 8443");
  EXPECT_TRUE(opened[1].connection->written().starts_with("GET /two HTTP/1.1\r\nHost: [::1]:8443"));

  opened.clear();
  auto limited = run({redirect(302, "/two"), redirect(302, "/three"), ok("5")}, 2, opened);
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().message(),
            "http://node.test/one: Too Many Redirects: reached max redirects (2)");

  opened.clear();
  auto refused = run({redirect(302, "http://other.test:81/")}, 5, opened);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "http://other.test:81/: Connection Failed: Connect error: refused by the test");
}

TEST(HttpGet, RedirectFailures) {
  auto after = [](std::vector<std::string> answers) {
    std::vector<Script> scripts;
    for (auto& answer : answers) scripts.push_back({receive(), send(answer)});
    return scripts;
  };
  struct Case {
    std::string name;
    std::vector<std::string> answers;
    std::string message;  // %s stands for the server's address
    std::vector<std::string> causes;
  };
  const std::string moved = redirect(302, "/next");
  const Case cases[] = {
      {"fifth 3xx",
       {moved, moved, moved, moved, moved},
       "%s/first: Too Many Redirects: reached max redirects (5)",
       {}},
      {"fifth 3xx without Location",
       {moved, moved, moved, moved, "HTTP/1.1 300 Choices\r\nContent-Length: 0\r\n\r\n"},
       "%s/first: Too Many Redirects: reached max redirects (5)",
       {}},
      {"four are followed",
       {moved, moved, moved, moved, "HTTP/1.1 404 No\r\n\r\n"},
       "%s/next: status code 404 (redirected from %s/first)",
       {}},
      {"bad Location",
       {redirect(302, "http://us:pw@[::1")},
       "%s/first: Bad URL: Bad redirection: http://us@[::1: invalid IPv6 address",
       {"invalid IPv6 address"}},
      {"bad Location with a tab",
       {redirect(302, "http://us:pw@[::\t1")},
       "%s/first: Bad URL: Bad redirection: http://us@[::\\t1: invalid IPv6 address",
       {"invalid IPv6 address"}},
  };
  for (const Case& c : cases) {
    ScriptedServer server(after(c.answers));
    std::string base = server.url("");
    std::string message = c.message;
    for (auto at = message.find("%s"); at != std::string::npos; at = message.find("%s")) {
      message.replace(at, 2, base);
    }
    auto response = http_get(server.url("/first"), kQuick);
    ASSERT_FALSE(response) << c.name;
    EXPECT_EQ(response.error().message(), message) << c.name;
    EXPECT_EQ(response.error().causes(), c.causes) << c.name;
  }
}

TEST(HttpGet, AuthorizationIsRecomputedOnRedirect) {
  ScriptedServer other({{receive(), send(ok("1"))}});
  ScriptedServer server({
      {receive(), send(redirect(302, "/same-host"))},
      {receive(), send(redirect(302, other.url("/other-host")))},
  });
  std::string url = server.url("/first");
  url.insert(7, "user:pw@");
  auto response = http_get(url, kQuick);
  ASSERT_TRUE(response) << response.error().message();
  server.finish();
  other.finish();
  const std::string authorization = "Authorization: Basic dXNlcjpwdw==\r\n";
  ASSERT_EQ(server.requests().size(), 2u);
  for (const auto& request : server.requests()) {
    EXPECT_NE(request.bytes.find("accept-encoding: gzip\r\n" + authorization + "\r\n"),
              std::string::npos)
        << request.bytes;
  }
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(other.requests()[0].bytes.find("Authorization"), std::string::npos);
  EXPECT_NE(other.requests()[0].bytes.find("accept-encoding: gzip\r\n\r\n"), std::string::npos);
}

TEST(HttpGet, ReusesIdleConnectionAndResendsOnce) {
  const std::string moved = redirect(302, "/next");
  struct Case {
    std::string name;
    std::vector<Script> scripts;
    std::vector<std::size_t> connections;  // of each request received
    bool succeeds;
  };
  const Case cases[] = {
      {"kept alive", {{receive(), send(moved), receive(), send(ok("1"))}}, {0, 0}, true},
      {"closed idle connection",
       {{receive(), send(moved), hang_up()}, {receive(), send(ok("1"))}},
       {0, 1},
       true},
      {"ends before the status line: resent",
       {{receive(), send(moved), receive(), hang_up()}, {receive(), send(ok("1"))}},
       {0, 0, 1},
       true},
      {"reset: resent",
       {{receive(), send(moved), receive(), reset()}, {receive(), send(ok("1"))}},
       {0, 0, 1},
       true},
      {"never a third attempt",
       {{receive(), send(moved), receive(), hang_up()}, {receive(), hang_up()}},
       {0, 0, 1},
       false},
      {"Connection: close",
       {{receive(),
         send("HTTP/1.1 302 Found\r\nLocation: /next\r\nConnection: close\r\n"
              "Content-Length: 0\r\n\r\n"),
         testing::hold()},
        {receive(), send(ok("1"))}},
       {0, 1},
       true},
      {"fresh connection is not resent",
       {{receive(), hang_up()}, {receive(), send(ok("1"))}},
       {0},
       false},
  };
  for (const Case& c : cases) {
    ScriptedServer server(c.scripts);
    auto response = http_get(server.url("/first"), kQuick);
    EXPECT_EQ(response.has_value(), c.succeeds) << c.name;
    if (!c.succeeds) {
      EXPECT_EQ(response.error().message(),
                server.url("/first") + ": Network Error: Unexpected EOF")
          << c.name;
    }
    server.finish();
    std::vector<std::size_t> connections;
    for (const auto& request : server.requests()) connections.push_back(request.connection);
    EXPECT_EQ(connections, c.connections) << c.name;
  }
}

TEST(HttpGet, IgnoresProxyVariables) {
  ScriptedServer server({{receive(), send(ok("{}"))}});
  const std::string proxy = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port());
  for (const char* name : {"ALL_PROXY", "all_proxy", "HTTP_PROXY", "http_proxy"}) {
    ::setenv(name, proxy.c_str(), 1);
  }
  auto response = http_get(server.url("/b"), kQuick);
  for (const char* name : {"ALL_PROXY", "all_proxy", "HTTP_PROXY", "http_proxy"}) ::unsetenv(name);
  ASSERT_TRUE(response) << response.error().message();
  server.finish();
  EXPECT_EQ(path_of(server.requests().at(0)), "/b");
}

TEST(ReadJsonBody, ValuesAndFailures) {
  auto reader_text = [](std::string_view text) {
    return "Failed to read JSON: " + json::read_json_text(text).error().message();
  };
  struct Case {
    std::string name;
    std::string answer;
    std::string pretty;  // or
    std::string error;
  };
  const Case cases[] = {
      {"object", ok(" {\"b\": 5, \"a\": [true, null]}\n "),
       "{\n  \"a\": [\n    true,\n    null\n  ],\n  \"b\": 5\n}", ""},
      {"chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n4\r\n1\r\n2\r\n0\r\n\r\n", "42",
       ""},
      {"html", ok("<html></html>"), "", reader_text("<html></html>")},
      {"trailing characters", ok("{} x"), "", reader_text("{} x")},
      {"empty body", ok(""), "", reader_text("")},
      {"204", "HTTP/1.1 204 No Content\r\nContent-Length: 4\r\n\r\ntrue", "", reader_text("")},
      {"short body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"balance\": ", "",
       "Failed to read JSON: response body closed before all bytes were read"},
      {"bad chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "",
       "Failed to read JSON: Error while decoding chunks"},
      {"largest body", ok("1" + std::string(ReplyLimits{}.json_body - 1, ' ')), "1", ""},
      {"one byte over the largest", ok("1" + std::string(ReplyLimits{}.json_body, ' ')), "",
       "Failed to read JSON: response body larger than 16 MiB"},
  };
  for (const Case& c : cases) {
    ScriptedServer server({{receive(), send(c.answer)}});
    auto response = http_get(server.url("/b"), kQuick);
    ASSERT_TRUE(response) << c.name;
    auto value = read_json_body(*response);
    if (c.error.empty()) {
      ASSERT_TRUE(value) << c.name << ": " << value.error().message();
      EXPECT_EQ(json::write_json_pretty(*value), c.pretty) << c.name;
    } else {
      ASSERT_FALSE(value) << c.name;
      EXPECT_EQ(value.error().message(), c.error) << c.name;
      EXPECT_TRUE(Report::from_error(value.error()).causes().empty());
    }
  }
}

}  // namespace
}  // namespace xqt::http
