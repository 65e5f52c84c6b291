/*
 * Checks policy_of for each Paths value: the two simple policies must match exactly, while the one
 * for name resolution is tested by what it must and must not grant.
 */
#include "confine/policy.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace xqt::confine {
namespace {

TEST(ConfinePolicy, EachPhaseReachesOnlyWhatItNeeds) {
  const std::string dir = "/home/alice/.xqt-wallet";
  EXPECT_EQ(policy_of(Paths::kNone, dir, false), Policy{});
  // Whole policies are compared, so an extra grant or access bit fails too.
  EXPECT_EQ(policy_of(Paths::kMakeInWalletDirectory, dir, false),
            (Policy{.grants = {{dir, kMayMake | kMayRemove}}, .tcp_connect = false}));

  const Policy node = policy_of(Paths::kNameResolution, dir, true);
  EXPECT_TRUE(node.tcp_connect);
  for (const Grant& grant : node.grants) {
    SCOPED_TRACE(grant.path);
    EXPECT_EQ(grant.access, kMayRead) << "nothing is listed, made, written or removed";
    // Files in /etc pass; a grant of the directory itself would open everything beneath it.
    EXPECT_FALSE(grant.path == "/etc" || grant.path == "/run" || grant.path == "/usr" ||
                 grant.path.starts_with("/home") || grant.path.starts_with("/root"));
  }
  const auto granted = [&](const std::string& path) {
    return std::ranges::any_of(node.grants, [&](const Grant& g) { return g.path == path; });
  };
  for (const char* path : {"/etc/hosts", "/etc/resolv.conf", "/etc/nsswitch.conf"}) {
    EXPECT_TRUE(granted(path)) << path;
  }
  EXPECT_FALSE(granted("/etc/shadow"));
}

}  // namespace
}  // namespace xqt::confine
