/*
 * Tests the wallet directory, the file path of a name, the two name checks and the way back from a
 * directory entry to a name. The directory tests change HOME through a guard that puts the old
 * value back, since the environment is shared by the whole process. The name tests run tables of
 * accepted and refused names.
 */
#include "store/internal/wallet_dir.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "report.hpp"

namespace xqt::store {
namespace {

// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The old value is copied before the change, since setenv and unsetenv may invalidate the
  // pointer that getenv returned. A null `value` unsets the variable, which differs from setting
  // it to "".
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // An empty old_ means that the variable was unset before, so it is unset again rather than set
  // to "".
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Kept as a pointer, not copied: the name must outlive the object, as the literal "HOME" does.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(WalletDir, AppendsTheDirectoryToHome) {
  // The first two rows give the same directory, since a "/" is added only where HOME does not end
  // with one. The last shows that bytes outside UTF-8, quotes and line feeds go through unescaped.
  const struct {
    const char* home;
    const char* dir;
  } cases[] = {
      {"/home/user", "/home/user/.xqt-wallet"},
      {"/home/user/", "/home/user/.xqt-wallet"},
      {"/", "/.xqt-wallet"},
      {"relative", "relative/.xqt-wallet"},
      {"/home/\xff\"\n", "/home/\xff\"\n/.xqt-wallet"},
  };
  for (const auto& c : cases) {
    const ScopedEnv home("HOME", c.home);
    const Result<std::string> dir = wallet_dir();
    ASSERT_TRUE(dir) << c.home;
    EXPECT_EQ(*dir, c.dir);
  }
}

TEST(WalletDir, EmptyOrUnsetHomeFallsBackToThePasswordDatabase) {
  const passwd* entry = ::getpwuid(::getuid());
  // Copied out of `entry`, which points to storage that a later getpwuid may overwrite. An empty
  // string stands for no usable entry, and the loop then expects the failure.
  const std::string expected_home =
      entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
  for (const char* value : {"", static_cast<const char*>(nullptr)}) {
    const ScopedEnv home("HOME", value);
    const Result<std::string> dir = wallet_dir();
    if (expected_home.empty()) {
      ASSERT_FALSE(dir);
      EXPECT_EQ(dir.error().message(), "could not find home directory");
      EXPECT_TRUE(dir.error().causes().empty());
    } else {
      ASSERT_TRUE(dir);
      EXPECT_EQ(*dir, expected_home + (expected_home.ends_with('/') ? "" : "/") + ".xqt-wallet");
    }
  }
}

TEST(WalletFile, IsTheNameWithJsonInTheDirectory) {
  EXPECT_EQ(wallet_file("/h/.xqt-wallet", "main"), "/h/.xqt-wallet/main.json");
  EXPECT_EQ(wallet_file("/h/.xqt-wallet", "a.b"), "/h/.xqt-wallet/a.b.json");
}

TEST(CheckName, RefusesWhatIsNotOneFileNameAndNamesIt) {
  using std::string_view_literals::operator""sv;
  // The sv suffix keeps the length of "a\0b": as a plain literal it would end at the NUL and
  // become "a", a valid name.
  for (std::string_view name : {""sv, "."sv, ".."sv, "/"sv, "a/b"sv, "main/"sv, "a\0b"sv}) {
    const Result<void> checked = check_name(name);
    ASSERT_FALSE(checked) << name;
    EXPECT_TRUE(checked.error().causes().empty());
  }
  EXPECT_EQ(check_name("a/\"b\n").error().message(),
            "invalid wallet name \"a/\\\"b\\n\": must be a single file name (not empty, \".\", "
            "\"..\" or containing \"/\")");
  EXPECT_EQ(check_name("").error().message().substr(0, 23), "invalid wallet name \"\":");
}

TEST(CheckName, AcceptsAnyOtherText) {
  for (const char* name : {"main", ".hidden", "...", "with space", "quo\"te'", "new\nline",
                           "\xe6\x97\xa5\xe6\x9c\xac", "x.json", "\\"}) {
    EXPECT_TRUE(check_name(name)) << name;
  }
}

// A new wallet's name is printed and listed, so it holds nothing a terminal would act on.
TEST(CheckNewName, RefusesTerminalControlsAndNamesTheNameSafely) {
  const struct {
    std::string_view name;
    std::string_view shown;
  } refused[] = {
      {"two\nlines", "\"two\\nlines\""},
      {"\x1b]52;c;eHF0\x07", "\"\\u{1b}]52;c;eHF0\\u{7}\""},
      {"tab\there", "\"tab\\there\""},
      {"del\x7f", "\"del\\u{7f}\""},
      {"c1\u009b", "\"c1\\u{9b}\""},
      {"gpj.\u202eexe", "\"gpj.\\u{202e}exe\""},
      {"\u2066isolate", "\"\\u{2066}isolate\""},
  };
  for (const auto& c : refused) {
    const Result<void> checked = check_new_name(c.name);
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error().message(),
              "invalid wallet name " + std::string(c.shown) +
                  ": must not contain control characters (such as line feed, escape or bidi "
                  "controls)");
    EXPECT_TRUE(check_name(c.name)) << c.name;  // an existing wallet of that name stays reachable
  }
  // The file-name rule comes first.
  EXPECT_EQ(check_new_name("a/\n").error().message(), check_name("a/\n").error().message());
  // The last name, a zero-width joiner and a no-break space, is accepted although quoted_path
  // would show both as escapes: the two rules differ.
  for (const char* name : {"main", ".hidden", "with space", "quo\"te'", "back\\slash",
                           "\xe6\x97\xa5\xe6\x9c\xac", "caf\u00e9", "\u200d\u00a0"}) {
    EXPECT_TRUE(check_new_name(name)) << name;
  }
}

TEST(WalletNameOf, ListsStemsOfJsonEntries) {
  const struct {
    std::string_view entry;
    std::optional<std::string_view> name;
  } cases[] = {
      {"main.json", "main"},        {"a.b.json", "a.b"},
      {".hidden.json", ".hidden"},  {"..json", "."},
      {"x.json.json", "x.json"},    {"\xe6\x97\xa5.json", "\xe6\x97\xa5"},
      {"notes.txt", std::nullopt},  {"x.JSON", std::nullopt},
      {"json", std::nullopt},       {".json", std::nullopt},
      {"..", std::nullopt},         {"x.json ", std::nullopt},
      {"x.jsonx", std::nullopt},    {"\xff.json", std::nullopt},
      {"x.js\xffon", std::nullopt}, {".xqt-wallet-a1B2c3.tmp", std::nullopt},
  };
  // Only the last "." counts: "x.json.json" gives "x.json", and "x.jsonx" gives nothing.
  for (const auto& c : cases) EXPECT_EQ(wallet_name_of(c.entry), c.name) << c.entry;
}

}  // namespace
}  // namespace xqt::store
