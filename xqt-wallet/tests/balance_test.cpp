// `xqt-wallet balance` through the built binary, against scripted servers on loopback.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "run_wallet.hpp"
#include "scripted_server.hpp"
#include "temp_dir.hpp"

namespace xqt::testing {
namespace {

// The address of the phrase of the wallet the tests store ("abandon" eleven times, "about").
constexpr std::string_view kAddress =
    "xqt1c4t7ajrcmlv99w3l3qy8cne4puyu24fh4d09f8pu69pjpmpuauuqfwrqz7";
constexpr std::string_view kAddressUpper =
    "XQT1C4T7AJRCMLV99W3L3QY8CNE4PUYU24FH4D09F8PU69PJPMPUAUUQFWRQZ7";

std::string ok_json(std::string_view body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

std::string redirect_to(std::string_view location) {
  return "HTTP/1.1 302 Found\r\nLocation: " + std::string(location) +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

const std::string kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

std::string querying(std::string_view shown_url) {
  return "Querying balance from: " + std::string(shown_url) + "\n";
}

class BalanceTest : public ::testing::Test {
 protected:
  void SetUp() override { write_wallet("main", kAddress); }

  void write_wallet(const std::string& name, std::string_view address) {
    const std::string dir = home_ / ".xqt-wallet";
    ::mkdir(dir.c_str(), 0700);
    std::ofstream(dir + "/" + name + ".json")
        << "{\n  \"name\": \"" << name
        << "\",\n  \"mnemonic\": \"abandon abandon abandon abandon abandon abandon abandon "
           "abandon abandon abandon abandon about\",\n  \"address\": \""
        << address << "\"\n}";
  }

  RunResult balance(const std::string& rpc, const std::string& name = "main", Env env = {}) {
    env.emplace_back("HOME", home_.path());
    return run_wallet({"balance", "--rpc", rpc, name}, env);
  }

  TempDir home_;
};

std::string request_target(const ScriptedServer::Request& request) {
  const std::string& bytes = request.bytes;
  std::size_t start = bytes.find(' ') + 1;
  return bytes.substr(start, bytes.find(' ', start) - start);
}

TEST_F(BalanceTest, PrintsEveryKindOfJsonInKeyOrder) {
  struct Case {
    std::string body;
    std::string printed;
  };
  const std::vector<Case> cases = {
      {R"({"balance":5})", "{\n  \"balance\": 5\n}"},
      {R"({"z":[true,false,null],"a":{"y":-2,"b":[]},"m":{}})",
       "{\n  \"a\": {\n    \"b\": [],\n    \"y\": -2\n  },\n  \"m\": {},\n  \"z\": [\n    true,\n"
       "    false,\n    null\n  ]\n}"},
      {R"({"a":1,"b":2,"a":3})", "{\n  \"a\": 3,\n  \"b\": 2\n}"},
      {"{}", "{}"},
      {" 42 \r\n", "42"},
      {"1.5e300", "1.5e300"},
      {"100.0", "100.0"},
      {R"("caf\u00e9 \"q\"\t/")", "\"caf\xC3\xA9 \\\"q\\\"\\t/\""},
      {R"([1,"two",[]])", "[\n  1,\n  \"two\",\n  []\n]"},
      {"true", "true"},
      {"false", "false"},
      {"null", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ScriptedServer server({{receive(), send(ok_json(c.body))}});
    RunResult r = balance(server.url());
    const std::string url = server.url("/balance/") + std::string(kAddress);
    EXPECT_EQ(r.out, querying(url) + "Node response:\n" + c.printed + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(BalanceTest, SendsOneGetWithTheFixedHeaders) {
  ScriptedServer server({{receive(), send(ok_json("{}"))}});
  RunResult r = balance(server.url(""));
  server.finish();
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string& request = server.requests()[0].bytes;
  const std::string head = "GET /balance/" + std::string(kAddress) +
                           " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                           "\r\nUser-Agent: ";
  EXPECT_TRUE(request.starts_with(head)) << request;
  EXPECT_TRUE(request.ends_with("\r\nAccept: */*\r\naccept-encoding: gzip\r\n\r\n")) << request;
  EXPECT_EQ(std::count(request.begin(), request.end(), '\n'), 6) << request;
}

// How the rpc base becomes the balance URL: trailing slashes go, a path or a query stays, the
// address is lower case whatever the wallet file holds, and an IPv6 loopback host works.
TEST_F(BalanceTest, FormsTheBalanceUrlFromTheBase) {
  write_wallet("upper", kAddressUpper);
  struct Case {
    std::string suffix;  // after "http://<host>:<port>"
    std::string shown;   // the shown URL after "http://<host>:<port>"
    std::string target;  // the request target
    bool ipv6 = false;
    std::string wallet = "main";
  };
  const std::string a(kAddress);
  const std::vector<Case> cases = {
      {"", "/balance/" + a, "/balance/" + a},
      {"///", "/balance/" + a, "/balance/" + a},
      {"/api/v1//", "/api/v1/balance/" + a, "/api/v1/balance/" + a},
      {"/?net=main", "/?net=main/balance/" + a, "/?net=main/balance/" + a},
      {"/x y", "/x y/balance/" + a, "/x%20y/balance/" + a},
      {"/", "/balance/" + a, "/balance/" + a, true},
      {"", "/balance/" + a, "/balance/" + a, false, "upper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix + (c.ipv6 ? " over IPv6" : "") + " for " + c.wallet);
    ScriptedServer server({{receive(), send(ok_json("7"))}}, c.ipv6);
    const std::string origin = server.url("");
    RunResult r = balance(origin + c.suffix, c.wallet);
    server.finish();
    EXPECT_EQ(r.out, querying(origin + c.shown) + "Node response:\n7\n");
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(request_target(server.requests()[0]), c.target);
  }
}

TEST_F(BalanceTest, NeverShowsThePassword) {
  ScriptedServer server({{receive(), send(kNotFound)}});
  const std::string port = std::to_string(server.port());
  RunResult r = balance("http://alice:s3cret@127.0.0.1:" + port + "/");
  server.finish();
  const std::string shown = "http://alice@127.0.0.1:" + port + "/balance/" + std::string(kAddress);
  EXPECT_EQ(r.out, querying(shown));
  EXPECT_EQ(r.err, "Error: " + shown + ": status code 404\n");
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(server.requests().size(), 1u);
  // The node still gets the credentials: Basic base64("alice:s3cret").
  EXPECT_NE(server.requests()[0].bytes.find("\r\nAuthorization: Basic YWxpY2U6czNjcmV0\r\n"),
            std::string::npos)
      << server.requests()[0].bytes;
}

// The node's answers that end the command with an error report after the "Querying" line.
TEST_F(BalanceTest, ReportsWhatTheNodeAnswered) {
  struct Case {
    std::string name;
    std::vector<Script> scripts;
    std::string error;  // with "URL" for the balance URL and "ORIGIN" for the server's origin
  };
  const std::string a(kAddress);
  std::vector<Script> five_redirects;
  for (int i = 0; i < 5; ++i) {
    five_redirects.push_back({receive(), send(redirect_to("/hop" + std::to_string(i)))});
  }
  const std::vector<Case> cases = {
      {"404", {{receive(), send(kNotFound)}}, "URL: status code 404"},
      {"redirect to 404",
       {{receive(), send(redirect_to("/moved"))}, {receive(), send(kNotFound)}},
       "ORIGIN/moved: status code 404 (redirected from URL)"},
      {"too many redirects", five_redirects, "URL: Too Many Redirects: reached max redirects (5)"},
      {"empty body",
       {{receive(), send(ok_json(""))}},
       "Failed to read JSON: EOF while parsing a value at line 1 column 0"},
      {"HTML body",
       {{receive(), send(ok_json("<!DOCTYPE html><html><body>hi</body></html>"))}},
       "Failed to read JSON: expected value at line 1 column 1"},
      {"two values",
       {{receive(), send(ok_json("{} {}"))}},
       "Failed to read JSON: trailing characters at line 1 column 4"},
      {"closed early",
       {{receive(), send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"balance\":")}},
       "Failed to read JSON: response body closed before all bytes were read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.scripts);
    const std::string origin = server.url("");
    const std::string url = origin + "/balance/" + a;
    std::string error = c.error;
    if (auto at = error.find("ORIGIN"); at != std::string::npos) error.replace(at, 6, origin);
    if (auto at = error.find("URL"); at != std::string::npos) error.replace(at, 3, url);
    RunResult r = balance(origin);
    EXPECT_EQ(r.out, querying(url));
    EXPECT_EQ(r.err, "Error: " + error + "\n");
    EXPECT_EQ(r.status, 1);
  }
}

TEST_F(BalanceTest, FollowsARedirectToTheAnswer) {
  ScriptedServer server({{receive(), send(redirect_to("/elsewhere"))},
                         {receive(), send(ok_json(R"({"balance":9})"))}});
  RunResult r = balance(server.url(""));
  server.finish();
  EXPECT_EQ(r.out, querying(server.url("/balance/") + std::string(kAddress)) +
                       "Node response:\n{\n  \"balance\": 9\n}\n");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(request_target(server.requests()[1]), "/elsewhere");
}

// Bases that never reach a connection, and a port where nothing listens.
TEST_F(BalanceTest, ReportsBadBasesAndRefusedConnections) {
  const std::string a(kAddress);
  const std::string closed = std::to_string(closed_loopback_port());
  struct Case {
    std::string rpc;
    std::string shown;  // the balance URL as the "Querying" line shows it
    std::string err;
  };
  const std::vector<Case> cases = {
      {"localhost:5001", "localhost:5001/balance/" + a,
       "Error: Bad URL: failed to parse URL: EmptyHost: empty host\n\nCaused by:\n"
       "    empty host\n"},
      {"127.0.0.1:5001/", "127.0.0.1:5001/balance/" + a,
       "Error: Bad URL: failed to parse URL: RelativeUrlWithoutBase: relative URL without a "
       "base\n\nCaused by:\n    relative URL without a base\n"},
      {"//", "/balance/" + a,
       "Error: Bad URL: failed to parse URL: RelativeUrlWithoutBase: relative URL without a "
       "base\n\nCaused by:\n    relative URL without a base\n"},
      {"http://127.0.0.1:65536", "http://127.0.0.1:65536/balance/" + a,
       "Error: Bad URL: failed to parse URL: InvalidPort: invalid port number\n\nCaused by:\n"
       "    invalid port number\n"},
      {"ftp://127.0.0.1:" + closed, "ftp://127.0.0.1:" + closed + "/balance/" + a,
       "Error: ftp://127.0.0.1:" + closed + "/balance/" + a +
           ": Unknown Scheme: unknown scheme 'ftp'\n"},
      {"http://127.0.0.1:" + closed, "http://127.0.0.1:" + closed + "/balance/" + a,
       "Error: http://127.0.0.1:" + closed + "/balance/" + a +
           ": Connection Failed: Connect error: Connection refused (os error 111)\n\n"
           "Caused by:\n    Connection refused (os error 111)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rpc);
    RunResult r = balance(c.rpc);
    EXPECT_EQ(r.out, querying(c.shown));
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
  }
}

TEST_F(BalanceTest, IgnoresProxyVariables) {
  ScriptedServer server({{receive(), send(ok_json("1"))}});
  // Every proxy points at a port where nothing listens: using one would fail the command.
  const std::string proxy = "http://127.0.0.1:" + std::to_string(closed_loopback_port());
  Env env;
  for (const char* name :
       {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
    env.emplace_back(name, proxy);
  }
  RunResult r = balance(server.url(""), "main", env);
  server.finish();
  EXPECT_EQ(r.out,
            querying(server.url("/balance/") + std::string(kAddress)) + "Node response:\n1\n");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].bytes.starts_with("GET /balance/"));
}

TEST_F(BalanceTest, MissingWalletFailsBeforeQuerying) {
  ScriptedServer server({});
  RunResult r = balance(server.url(""), "nope");
  server.finish();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: failed to read wallet \"" + home_.path() +
                       "/.xqt-wallet/nope.json\"\n\nCaused by:\n"
                       "    No such file or directory (os error 2)\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(server.connections(), 0u);
}

}  // namespace
}  // namespace xqt::testing
