// The test support's runners refuse the options they would not honour, so that no test believes
// a setting took effect.
#include <gtest/gtest.h>

#include <stdexcept>

#include "run_wallet.hpp"
#include "wallet_process.hpp"

namespace xqt {
namespace {

using testing::RunOptions;

TEST(RunOptions, EachRunnerRefusesTheFieldsItDoesNotHonour) {
  RunOptions held_only;
  held_only.stop_at_exit = true;
  EXPECT_THROW(testing::run_wallet({"--version"}, {}, held_only), std::invalid_argument);
  RunOptions to_the_end_only;
  to_the_end_only.timeout_seconds = 5;
  EXPECT_THROW(testing::WalletProcess({"--version"}, {}, to_the_end_only), std::invalid_argument);
  // What both honour is taken by both.
  RunOptions both;
  both.argv0 = "wallet";
  EXPECT_EQ(testing::run_wallet({"--version"}, {}, both).status, 0);
  EXPECT_EQ(testing::WalletProcess({"--version"}, {}, both).finish(), 0);
}

}  // namespace
}  // namespace xqt
