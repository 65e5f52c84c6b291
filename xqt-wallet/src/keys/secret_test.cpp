#include "keys/secret.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <type_traits>
#include <utility>

#include "emulator.hpp"

namespace xqt::keys {
namespace {

static_assert(!std::is_copy_constructible_v<SecretBuffer>);
static_assert(!std::is_copy_assignable_v<SecretBuffer>);
static_assert(std::is_nothrow_move_constructible_v<SecretBuffer>);

// The flags line of /proc/self/smaps for the mapping that holds `address`.
std::string smaps_flags_of(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    char dash = 0;
    if (std::sscanf(line.c_str(), "%lx%c%lx", &start, &dash, &end) == 3 && dash == '-') {
      inside = start <= at && at < end;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line;
    }
  }
  return {};
}

TEST(SecretBufferTest, KeepsItsBytesOutOfCoreDumps) {
  if (testing::kUnderEmulation) GTEST_SKIP() << "qemu-user takes madvise as a hint it may ignore";
  SecretBuffer secret(10);
  secret.append("abandon");
  EXPECT_EQ(secret.view(), "abandon");
  EXPECT_NE(smaps_flags_of(secret.data()).find(" dd"), std::string::npos)
      << smaps_flags_of(secret.data());
}

TEST(SecretBufferTest, WipesWhatItGivesUp) {
  SecretBuffer secret(8);
  secret.append("zoo zoo zoo");  // grows past the first request, within the first page
  const char* first = secret.data();
  const std::size_t first_capacity = secret.capacity();
  // Growing past the page moves the bytes and wipes and unmaps the old pages.
  secret.append(std::string(first_capacity, 'x'));
  ASSERT_NE(secret.data(), first);
  EXPECT_TRUE(secret.view().starts_with("zoo zoo zoo"));
  EXPECT_EQ(smaps_flags_of(first), "");

  const char* data = secret.data();
  secret.resize(3);
  EXPECT_EQ(std::string_view(data, 11), std::string_view("zoo\0\0\0\0\0\0\0\0", 11));
  secret.resize(5);  // the new bytes are zero, not the old ones
  EXPECT_EQ(secret.view(), std::string_view("zoo\0\0", 5));
  secret.clear();
  EXPECT_TRUE(secret.empty());
  EXPECT_EQ(std::string_view(data, 5), std::string_view("\0\0\0\0\0", 5));
}

TEST(SecretBufferTest, MovesWithoutCopying) {
  SecretBuffer a(16);
  a.append("legal winner");
  const char* pages = a.data();
  SecretBuffer b(std::move(a));
  EXPECT_EQ(b.data(), pages);
  EXPECT_EQ(b.view(), "legal winner");
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is specified
  EXPECT_EQ(a.data(), nullptr);

  SecretBuffer c;
  c = std::move(b);
  EXPECT_EQ(c.data(), pages);
  c.wipe();
  EXPECT_EQ(c.data(), nullptr);
  EXPECT_EQ(smaps_flags_of(pages), "");  // wiped pages are unmapped (after being wiped)
}

}  // namespace
}  // namespace xqt::keys
