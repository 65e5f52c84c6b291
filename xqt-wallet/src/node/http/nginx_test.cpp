// The client against a server nobody here wrote: nginx on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "json/writer.hpp"
#include "nginx_server.hpp"
#include "node/http/client.hpp"
#include "node/http/json_body.hpp"

namespace xqt::http {
namespace {

using namespace std::chrono_literals;

// A run of one letter compresses to very little, so a short gzip reply must unfold into a body far
// longer than the client's 8192-byte buffers.
const std::string kBig = "{\"pad\": \"" + std::string(50000, 'x') + "\"}";

// One server runs for the whole suite, so its access log grows from test to test.
class Nginx : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // /hop turns its 418 into a 302 served from /empty.txt, which adds the Location: a redirect
    // with an empty body. In /plain.txt the filter rewrites "x" to "y" on the way out, so nginx
    // cannot announce a length and sends chunks.
    server_ = new testing::NginxServer(
        "location = /hop { error_page 418 =302 /empty.txt; return 418; }\n"
        "    location = /empty.txt { add_header Location /data.json always; }\n"
        "    location = /moved { return 302 /data.json; }\n"
        "    location = /loop { return 301 /loop; }\n"
        "    location = /plain.txt { sub_filter 'x' 'y'; sub_filter_types text/plain; }\n",
        {{"data.json", "{\"balance\": 5}"},
         {"big.json", kBig},
         {"plain.txt", "[\"x\", 1]"},
         {"empty.txt", ""}});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so a machine without nginx reports no
    // failures.
    if (!server_->available()) GTEST_SKIP() << "nginx is not installed";
  }

  // The access log once it holds `lines` lines (nginx writes it after answering).
  static std::string log_lines(std::size_t lines) {
    std::string log;
    // Waits about two seconds at most, then returns what there is and leaves it to the caller's
    // checks to fail.
    for (int i = 0; i < 200; ++i) {
      log = server_->access_log();
      if (static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')) >= lines) break;
      std::this_thread::sleep_for(10ms);
    }
    return log;
  }

  static std::string read_pretty(HttpResponse& response) {
    auto value = read_json_body(response);
    // The message is evaluated only when the check fails, so error() is not called on a good
    // value.
    EXPECT_TRUE(value) << value.error().message();
    return value ? json::write_json_pretty(*value) : "";
  }

  static testing::NginxServer* server_;
};
testing::NginxServer* Nginx::server_ = nullptr;

TEST_F(Nginx, GzipChunkedJson) {
  for (const char* path : {"/data.json", "/big.json"}) {
    auto response = http_get(server_->url(path));
    ASSERT_TRUE(response) << response.error().message();
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(response->header("transfer-encoding"), "chunked");
    EXPECT_FALSE(response->header("content-encoding"));  // removed once decoded
  }
  auto small = http_get(server_->url("/data.json"));
  ASSERT_TRUE(small);
  EXPECT_EQ(read_pretty(*small), "{\n  \"balance\": 5\n}");
  auto big = http_get(server_->url("/big.json"));
  ASSERT_TRUE(big);
  // The line feed and two spaces after "{" and the line feed before "}" make the 4 extra bytes.
  EXPECT_EQ(read_pretty(*big).size(), kBig.size() + 4);  // laid out with indent and line feeds
}

TEST_F(Nginx, ChunkedWithoutGzip) {
  auto response = http_get(server_->url("/plain.txt"));
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->header("transfer-encoding"), "chunked");
  EXPECT_FALSE(response->header("content-encoding"));
  EXPECT_EQ(read_pretty(*response), "[\n  \"y\",\n  1\n]");
}

TEST_F(Nginx, RedirectOnKeptAliveConnection) {
  // Asking for 0 lines returns the log at once; its size marks where the lines of this test begin.
  const std::size_t before = log_lines(0).size();
  auto response = http_get(server_->url("/hop"));
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->url(), server_->url("/data.json"));
  EXPECT_EQ(response->history(), std::vector{server_->url("/hop")});
  EXPECT_EQ(read_pretty(*response), "{\n  \"balance\": 5\n}");
  // Both requests on one connection: the second is that connection's request number 2.
  std::string log = log_lines(2);
  std::string mine = log.substr(before);
  // The text just before this match, back to the start of its line, identifies the connection. The
  // same text must then stand before request number 2.
  auto first = mine.find(" 1 /hop 302\n");
  ASSERT_NE(first, std::string::npos) << mine;
  std::string connection = mine.substr(0, first);
  // On the first line there is no line feed to find: npos + 1 wraps to 0 and the whole text is
  // kept.
  connection = connection.substr(connection.rfind('\n') + 1);
  EXPECT_NE(mine.find(connection + " 2 /data.json 200\n"), std::string::npos) << mine;
}

TEST_F(Nginx, RedirectWithBodyAndErrors) {
  auto moved = http_get(server_->url("/moved"));
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_EQ(read_pretty(*moved), "{\n  \"balance\": 5\n}");

  // /loop redirects to itself, so the exchange ends at the limit of five requests, and the error
  // names the URL.
  auto loop = http_get(server_->url("/loop"));
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().message(),
            server_->url("/loop") + ": Too Many Redirects: reached max redirects (5)");

  auto missing = http_get(server_->url("/missing.json"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), server_->url("/missing.json") + ": status code 404");
}

}  // namespace
}  // namespace xqt::http
