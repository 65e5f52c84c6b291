// Faults through the real binary that need more than a plain run: a wallet directory on a
// read-only mount, which holds even for root (who ignores permission bits); nodes that stop,
// trickle, reset or overflow in the middle of their reply, or redirect late to a target that
// never answers, each of which must end with a clear error within the wallet's time limits (30 s
// for each wait, 60 s for the exchange); replies beyond the body limit, or whose layout would be
// too large to print, which must end with their error within a bound on memory; and memory that
// runs out, which must end in a report, not an abort. The slow cases are tests of their
// own, so that they run side by side.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "emulator.hpp"
#include "loopback.hpp"
#include "run_wallet.hpp"
#include "scripted_server.hpp"
#include "temp_dir.hpp"

namespace xqt {
namespace {

namespace fs = std::filesystem;
using testing::run_wallet;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;
using namespace std::chrono_literals;

constexpr std::string_view kAddress =
    "xqt1c4t7ajrcmlv99w3l3qy8cne4puyu24fh4d09f8pu69pjpmpuauuqfwrqz7";

// Runs `balance` for a stored wallet against a server that follows `script`, with allocations
// limited to `memory_limit` bytes when it is not 0 (RunOptions::memory_limit). In what the
// program wrote, the balance URL stands as "URL".
struct NodeRun {
  RunResult result;
  std::chrono::steady_clock::duration took;
};

NodeRun run_balance(const testing::Script& script, std::uint64_t memory_limit = 0) {
  const TempDir home;
  fs::create_directories(home / ".xqt-wallet");
  std::ofstream(home / ".xqt-wallet/main.json")
      << "{\n  \"name\": \"main\",\n  \"mnemonic\": \"abandon abandon abandon abandon abandon "
         "abandon abandon abandon abandon abandon abandon about\",\n  \"address\": \""
      << kAddress << "\"\n}";
  testing::ScriptedServer server({script});
  RunOptions options;
  options.timeout_seconds = 120;  // well past the wallet's own limits: a hang shows as a kill
  options.memory_limit = memory_limit;
  const auto start = std::chrono::steady_clock::now();
  RunResult r =
      run_wallet({"balance", "--rpc", server.url(""), "main"}, {{"HOME", home.path()}}, options);
  const auto took = std::chrono::steady_clock::now() - start;
  const std::string url = server.url("/balance/") + std::string(kAddress);
  EXPECT_FALSE(r.timed_out) << "the wallet hung";
  for (std::string* text : {&r.out, &r.err}) {
    if (auto at = text->find(url); at != std::string::npos) text->replace(at, url.size(), "URL");
  }
  return {std::move(r), took};
}

// As run_balance, for a run that must fail: returns what the program wrote to standard error,
// after checking the rest of the run.
struct FailedRun {
  std::string err;
  std::chrono::steady_clock::duration took;
};

FailedRun balance_against(const testing::Script& script, std::uint64_t memory_limit = 0) {
  NodeRun run = run_balance(script, memory_limit);
  EXPECT_EQ(run.result.signal, 0) << "no abort, no core";
  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.result.out, "Querying balance from: URL\n");
  return {std::move(run.result.err), run.took};
}

const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";

const std::string kTimedOutInHead =
    "Error: URL: Network Error: Network Error: Error encountered in a header: timed out "
    "reading response\n\nCaused by:\n    0: Network Error: Error encountered in a header: timed "
    "out reading response\n    1: timed out reading response\n";

// ctest-labels: slow
TEST(NodeFault, StoppingMidHeadEndsAtTheReadLimit) {
  const FailedRun run =
      balance_against({testing::receive(), testing::send(kHead + "Content-Le"), testing::hold()});
  EXPECT_EQ(run.err, kTimedOutInHead);
  EXPECT_GE(run.took, 30s);
}

// ctest-labels: slow
TEST(NodeFault, StoppingMidBodyEndsAtTheReadLimit) {
  const FailedRun run =
      balance_against({testing::receive(),
                       testing::send(kHead + "Content-Length: 20\r\n\r\n{\"bal"), testing::hold()});
  EXPECT_EQ(run.err, "Error: Failed to read JSON: timed out reading response\n");
  EXPECT_GE(run.took, 30s);
}

// A byte every quarter second never lets a single wait run out; the limit on the whole
// exchange ends it.
// ctest-labels: slow
TEST(NodeFault, TricklingEndsAtTheExchangeLimit) {
  const FailedRun run = balance_against(
      {testing::receive(),
       testing::trickle(kHead + "X-Padding: " + std::string(400, 'a') + "\r\n\r\n", 250ms)});
  EXPECT_EQ(run.err, kTimedOutInHead);
  EXPECT_GE(run.took, 60s);
}

// A redirect that takes 57 s to arrive leaves its target the 3 s left of the exchange to
// connect, not a fresh 30 s: a target that never answers (its SYNs go unanswered) ends the run at
// the exchange limit, and the report names the target, whose connection failed.
// ctest-labels: slow
TEST(NodeFault, RedirectLateInTheExchangeEndsAtTheExchangeLimit) {
  const testing::UnansweringListener silent;
  const std::string target = "http://127.0.0.1:" + std::to_string(silent.port()) + "/next";
  const FailedRun run =
      balance_against({testing::receive(),
                       testing::send("HTTP/1.1 302 Found\r\nLocation: " + target + "\r\nX-Slow: "),
                       testing::trickle(std::string(12, 'a'), 4750ms), testing::send("\r\n\r\n")});
  EXPECT_EQ(run.err, "Error: " + target +
                         ": Connection Failed: Connect error: connection timed out\n\nCaused "
                         "by:\n    connection timed out\n");
  EXPECT_GE(run.took, 57s);
  EXPECT_LT(run.took, 63s);
}

TEST(NodeFault, ResetsAndOversizedHeadersEndWithTheirError) {
  const struct {
    const char* name;
    testing::Script script;
    std::string err;
  } cases[] = {
      {"reset inside a chunked body",
       {testing::receive(), testing::send(kHead + "Transfer-Encoding: chunked\r\n\r\n9\r\n{\"bal"),
        testing::reset()},
       "Error: Failed to read JSON: Connection reset by peer (os error 104)\n"},
      {"huge header line",
       {testing::receive(),
        testing::send(kHead + "X-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n")},
       "Error: URL: Network Error: header field longer than 102400 bytes\n\nCaused by:\n    "
       "header field longer than 102400 bytes\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(balance_against(c.script).err, c.err) << c.name;
  }
}

// The most bytes of a reply body the wallet reads, after chunked framing and gzip decoding.
constexpr std::size_t kMaxBody = std::size_t{16} << 20;
// A limit on memory far above what the largest accepted reply needs, and far below what the
// hostile replies would need if the body were not bounded.
constexpr std::uint64_t kMemoryBound = std::uint64_t{1} << 30;

// Why the tests of replies of 16 MiB skip under emulation: they are left to the native suite.
constexpr std::string_view kTooSlowUnderEmulation =
    "16 MiB through the debug build under qemu-user takes over ten minutes";

// "[0,0,...,0]" of `size` bytes (an odd number): the JSON with the most values for its size.
std::string zeros(std::size_t size) {
  std::string text(size, ',');
  for (std::size_t i = 1; i < size; i += 2) text[i] = '0';
  text.front() = '[';
  text.back() = ']';
  return text;
}

// A JSON string of `size` bytes, quotes included: one value, quick to read.
std::string long_string(std::size_t size) {
  std::string text(size, 'a');
  text.front() = text.back() = '"';
  return text;
}

std::string with_length(std::string_view body, std::string_view more_headers = "") {
  return kHead + std::string(more_headers) + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + std::string(body);
}

std::string chunked(std::string_view body) {
  std::string text = kHead + "Transfer-Encoding: chunked\r\n\r\n";
  for (std::size_t at = 0; at < body.size(); at += 1 << 20) {
    const std::string_view chunk = body.substr(at, 1 << 20);
    char size[20];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    text += size;
    text += chunk;
    text += "\r\n";
  }
  return text + "0\r\n\r\n";
}

// Compresses text handed over in pieces into one gzip member.
class Gzipped {
 public:
  Gzipped() {
    EXPECT_EQ(deflateInit2(&z_, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  }
  ~Gzipped() { deflateEnd(&z_); }
  Gzipped& operator<<(std::string_view in) {
    feed(in, Z_NO_FLUSH);
    return *this;
  }
  std::string finish() {
    feed("", Z_FINISH);
    return std::move(out_);
  }

 private:
  void feed(std::string_view in, int flush) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    int status;
    do {
      unsigned char buffer[1 << 16];
      z_.next_out = buffer;
      z_.avail_out = sizeof buffer;
      status = deflate(&z_, flush);
      out_.append(reinterpret_cast<char*>(buffer), sizeof buffer - z_.avail_out);
    } while (z_.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  }

  z_stream z_{};
  std::string out_;
};

// One gzip member of a few hundred kilobytes that decodes to "[" and `mebibytes` MiB of "0,".
std::string gzip_bomb(std::size_t mebibytes) {
  std::string zeros_and_commas(1 << 20, ',');
  for (std::size_t i = 0; i < zeros_and_commas.size(); i += 2) zeros_and_commas[i] = '0';
  Gzipped gzipped;
  gzipped << "[";
  for (std::size_t i = 0; i < mebibytes; ++i) gzipped << zeros_and_commas;
  return gzipped.finish();
}

// Bodies beyond the limit end with the read error however they are framed; a gzip bomb, which
// would be a value of gibibytes, ends there too, within a bound on memory.
// ctest-labels: slow
TEST(NodeFault, RepliesBeyondTheBodyLimitEndWithTheirError) {
  if (testing::kUnderEmulation) GTEST_SKIP() << kTooSlowUnderEmulation;
  const struct {
    const char* name;
    std::string reply;
  } cases[] = {
      {"gzip bomb", with_length(gzip_bomb(256), "Content-Encoding: gzip\r\n")},
      {"one byte over, plain", with_length(long_string(kMaxBody + 1))},
      {"one byte over, chunked", chunked(long_string(kMaxBody + 1))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(balance_against({testing::receive(), testing::send(c.reply)}, kMemoryBound).err,
              "Error: Failed to read JSON: response body larger than 16 MiB\n")
        << c.name;
  }
}

// ctest-labels: slow
TEST(NodeFault, TheLargestReplyIsPrintedWithinTheMemoryBound) {
  if (testing::kUnderEmulation) GTEST_SKIP() << kTooSlowUnderEmulation;
  const std::size_t count = kMaxBody / 2 - 1;  // the values of zeros(kMaxBody - 1)
  const NodeRun run = run_balance(
      {testing::receive(), testing::send(with_length(zeros(kMaxBody - 1)))}, kMemoryBound);
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  const std::string head = "Querying balance from: URL\nNode response:\n[\n";
  std::string printed = head;
  printed.resize(head.size() + count * 5, ' ');  // "  0,\n" for each value
  for (std::size_t at = head.size(); at < printed.size(); at += 5)
    printed.replace(at + 2, 3, "0,\n");
  printed.replace(printed.size() - 2, 2, "\n]\n");
  EXPECT_TRUE(run.result.out == printed) << "the value as read, all of it";
}

// A body within the limit whose layout is not: 8 million zeros inside 126 arrays (16 MB, which
// gzip makes 16 KB) would print each zero on a line of its own behind 254 spaces, 2 GB in all.
// Nothing of it is printed.
// ctest-labels: slow
TEST(NodeFault, AnswersThatWouldPrintTooMuchAreRefusedWhole) {
  if (testing::kUnderEmulation) GTEST_SKIP() << kTooSlowUnderEmulation;
  const std::string body = std::string(125, '[') + zeros(2 * 8'000'000 + 1) + std::string(125, ']');
  ASSERT_LE(body.size(), kMaxBody);
  const std::string reply = with_length((Gzipped() << body).finish(), "Content-Encoding: gzip\r\n");
  ASSERT_LT(reply.size(), 64u << 10);
  EXPECT_EQ(balance_against({testing::receive(), testing::send(reply)}, kMemoryBound).err,
            "Error: Failed to read JSON: response would print more than 256 MiB\n");
}

// Memory that runs out while the value is built ends in the out-of-memory report: no abort, no
// core file.
TEST(NodeFault, RunningOutOfMemoryIsAnErrorReport) {
  if (testing::kUnderEmulation) {
    GTEST_SKIP() << "the limit would bind qemu-user's own memory (128 MiB for its translations)";
  }
  const FailedRun run = balance_against(
      {testing::receive(), testing::send(with_length(zeros(kMaxBody - 1)))}, 96u << 20);
  EXPECT_EQ(run.err, "Error: out of memory\n");
}

TEST(Fault, ReadOnlyWalletDirectoryGetsNoFileAndTheWriteReport) {
  const TempDir temp;
  const std::string home = temp / "home";
  const std::string wallets = home + "/.xqt-wallet";
  fs::create_directories(wallets);
  // The program runs in a mount namespace of its own where the wallet directory is bound
  // read-only onto itself; the test's own view stays writable.
  RunOptions options;
  options.wrapper = {"/usr/bin/unshare",
                     "--mount",
                     "/bin/sh",
                     "-c",
                     "/bin/mount --bind -o ro \"$0\" \"$0\" || exit 77; exec \"$@\"",
                     wallets};
  const RunResult created = testing::run_wallet({"new", "main"}, {{"HOME", home}}, options);
  if (created.status == 77 || created.err.starts_with("unshare:"))
    GTEST_SKIP() << "no private read-only mount can be made here: " << created.err;
  EXPECT_EQ(created.status, 1);
  EXPECT_EQ(created.out, "");
  EXPECT_EQ(created.err,
            "Error: failed to write wallet \"" + wallets +
                "/main.json\"\n\nCaused by:\n    Read-only file system (os error 30)\n");
  EXPECT_TRUE(fs::is_empty(wallets)) << "no wallet and no temporary file";
}

}  // namespace
}  // namespace xqt
