#include "confine/policy.hpp"

#include <gtest/gtest.h>

namespace xqt::confine {
namespace {

TEST(ConfinePolicy, EachCommandReachesOnlyWhatItNeeds) {
  const std::string dir = "/home/alice/.xqt-wallet";
  struct Case {
    const char* command;
    Policy policy;
    std::vector<Grant> grants;
    bool tcp_connect;
  };
  const unsigned system_reads = kReadFiles | kListDirs;
  const Case cases[] = {
      {"show",
       reading_wallets(dir, dir + "/main.json"),
       {{dir, kReadFiles | kListDirs}, {dir + "/main.json", kReadFiles}},
       false},
      {"list", listing_wallets(dir), {{dir, kListDirs}}, false},
      {"new",
       making_wallets(dir),
       {{dir, kListDirs | kMakeFiles | kWriteFiles | kRemoveFiles}},
       false},
      {"balance",
       talking_to_nodes(),
       {{"/etc", system_reads},
        {"/usr", system_reads},
        {"/lib", system_reads},
        {"/lib64", system_reads},
        {"/lib32", system_reads},
        {"/libx32", system_reads},
        {"/run", system_reads}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(c.policy.grants, c.grants);
    EXPECT_EQ(c.policy.tcp_connect, c.tcp_connect);
  }
}

}  // namespace
}  // namespace xqt::confine
