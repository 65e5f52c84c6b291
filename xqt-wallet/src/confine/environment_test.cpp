#include "confine/environment.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

namespace xqt::confine {
namespace {

// The environment as a process starts with it: each entry's text in writable memory of its own.
class Environment : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = environ; }
  void TearDown() override { environ = saved_; }

  void start_with(std::vector<std::string> entries) {
    texts_ = std::move(entries);
    for (std::string& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
    environ = pointers_.data();
  }
  std::vector<std::string> left() const {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
  }

  std::vector<std::string> texts_;
  std::vector<char*> pointers_;

 private:
  char** saved_ = nullptr;
};

TEST_F(Environment, KeepsTheNamedVariablesAndWipesTheRest) {
  start_with({"GITHUB_TOKEN=ghp_secret", "HOME=/home/alice", "HOMEDIR=/elsewhere", "HOME",
              "=nameless", "RES_OPTIONS=ndots:2", "HOME=/second", "LANG=C.UTF-8"});
  const std::string_view kept[] = {"HOME", "RES_OPTIONS"};
  keep_only_environment(kept);
  EXPECT_EQ(left(),
            (std::vector<std::string>{"HOME=/home/alice", "RES_OPTIONS=ndots:2", "HOME=/second"}));
  EXPECT_EQ(::getenv("HOME"), texts_[1].data() + 5);  // the first, where it lay
  // Every byte of a removed entry is zero where it lay; the kept ones are untouched.
  for (const std::size_t removed : {0, 2, 3, 4, 7}) {
    EXPECT_EQ(texts_[removed], std::string(texts_[removed].size(), '\0')) << removed;
  }
  EXPECT_EQ(texts_[5], "RES_OPTIONS=ndots:2");
}

}  // namespace
}  // namespace xqt::confine
