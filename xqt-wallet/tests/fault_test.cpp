// Faults through the real binary that need more than a plain run: a wallet directory on a
// read-only mount, which holds even for root (who ignores permission bits), and nodes that
// stop, trickle, reset or overflow in the middle of their reply, each of which must end with
// a clear error within the wallet's time limits (30 s for each wait, 60 s for the exchange).
// The slow cases are tests of their own, so that they run side by side.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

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
    "xqt1qqqsyqcyq5rqwzqfpg9scrgwpugpzysnzs23v9ccrydpk8qarc0s3mk27j";

// Runs `balance` for a stored wallet against a server that follows `script`; returns what the
// program wrote to standard error, after checking the rest of the run.
struct NodeRun {
  std::string err;
  std::chrono::steady_clock::duration took;
};

NodeRun balance_against(const testing::Script& script) {
  const TempDir home;
  fs::create_directories(home / ".xqt-wallet");
  std::ofstream(home / ".xqt-wallet/main.json")
      << "{\n  \"name\": \"main\",\n  \"mnemonic\": \"abandon abandon abandon abandon abandon "
         "abandon abandon abandon abandon abandon abandon about\",\n  \"address\": \""
      << kAddress << "\"\n}";
  testing::ScriptedServer server({script});
  RunOptions options;
  options.timeout_seconds = 120;  // well past the wallet's own limits: a hang shows as a kill
  const auto start = std::chrono::steady_clock::now();
  const RunResult r =
      run_wallet({"balance", "--rpc", server.url(""), "main"}, {{"HOME", home.path()}}, options);
  const auto took = std::chrono::steady_clock::now() - start;
  const std::string url = server.url("/balance/") + std::string(kAddress);
  EXPECT_FALSE(r.timed_out) << "the wallet hung";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Querying balance from: " + url + "\n");
  std::string err = r.err;
  if (auto at = err.find(url); at != std::string::npos) err.replace(at, url.size(), "URL");
  return {err, took};
}

const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";

const std::string kTimedOutInHead =
    "Error: URL: Network Error: Network Error: Error encountered in a header: timed out "
    "reading response\n\nCaused by:\n    0: Network Error: Error encountered in a header: timed "
    "out reading response\n    1: timed out reading response\n";

TEST(NodeFault, StoppingMidHeadEndsAtTheReadLimit) {
  const NodeRun run =
      balance_against({testing::receive(), testing::send(kHead + "Content-Le"), testing::hold()});
  EXPECT_EQ(run.err, kTimedOutInHead);
  EXPECT_GE(run.took, 30s);
}

TEST(NodeFault, StoppingMidBodyEndsAtTheReadLimit) {
  const NodeRun run =
      balance_against({testing::receive(),
                       testing::send(kHead + "Content-Length: 20\r\n\r\n{\"bal"), testing::hold()});
  EXPECT_EQ(run.err, "Error: Failed to read JSON: timed out reading response\n");
  EXPECT_GE(run.took, 30s);
}

// A byte every quarter second never lets a single wait run out; the limit on the whole
// exchange ends it.
TEST(NodeFault, TricklingEndsAtTheExchangeLimit) {
  const NodeRun run = balance_against(
      {testing::receive(),
       testing::trickle(kHead + "X-Padding: " + std::string(400, 'a') + "\r\n\r\n", 250ms)});
  EXPECT_EQ(run.err, kTimedOutInHead);
  EXPECT_GE(run.took, 60s);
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

TEST(Fault, ReadOnlyWalletDirectoryGetsNoFileAndTheWriteReport) {
  const TempDir temp;
  const std::string home = temp / "home";
  const std::string wallets = home + "/.xqt-wallet";
  fs::create_directories(wallets);
  // The program runs in a mount namespace of its own where the wallet directory is bound
  // read-only onto itself; the test's own view stays writable.
  RunOptions options;
  options.binary = "/usr/bin/unshare";
  options.argv0 = "unshare";
  const RunResult created =
      run_wallet({"--mount", "/bin/sh", "-c",
                  "/bin/mount --bind -o ro \"$0\" \"$0\" || exit 77; exec \"$1\" new main", wallets,
                  XQT_WALLET_BINARY},
                 {{"HOME", home}}, options);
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
