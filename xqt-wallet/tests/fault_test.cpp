// Faults through the real binary that need more than a plain run: a wallet directory on a
// read-only mount, which holds even for root (who ignores permission bits).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_wallet.hpp"
#include "temp_dir.hpp"

namespace xqt {
namespace {

namespace fs = std::filesystem;
using testing::run_wallet;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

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
