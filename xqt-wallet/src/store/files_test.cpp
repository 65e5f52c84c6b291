/*
 * Exercises directory creation, whole-file reading and new-file writing on real files in a
 * temporary directory. Each test builds its own tree there, calls one of the operations, then
 * checks modes, contents, listings or error codes as the case demands. For writing, the listings
 * show that the temporary file is gone after success and failure alike.
 */
#include "store/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>

#include "temp_dir.hpp"

namespace xqt::store {
namespace {

namespace fs = std::filesystem;
using xqt::testing::TempDir;

// Sets the umask for the life of the object, so that modes come out the same on every machine.
class ScopedUmask {
 public:
  // umask(2) returns the mask it replaces, which the destructor puts back. The mask belongs to the
  // whole process, so it must not outlive the test.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

mode_t mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  // Drops the file-type bits, keeping the permission, set-ID and sticky bits.
  return info.st_mode & 07777;
}

std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  // Hidden names are listed too, so a leftover ".xqt-wallet-" temporary file would show up.
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

void put_file(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string content_of(const std::string& path) {
  auto read = read_file(path);
  EXPECT_TRUE(read) << path;
  return read ? *read : "";
}

// Root ignores permission bits, so tests that take permissions away cannot see a refusal.
bool permissions_bind() { return ::geteuid() != 0; }

TEST(CreateDirs, MakesMissingParentsWithOwnerOnlyMode) {
  const ScopedUmask umask(022);
  const TempDir temp;
  // The extra slashes test how the parent is found: for "a/b//c/" it is "a/b", with no slash left
  // at its end.
  ASSERT_TRUE(create_dirs(temp / "a/b//c/"));
  for (const char* dir : {"a", "a/b", "a/b/c"}) EXPECT_EQ(mode_of(temp / dir), 0700u) << dir;
}

TEST(CreateDirs, KeepsExistingDirectoriesAsTheyAre) {
  const TempDir temp;
  ASSERT_EQ(::mkdir((temp / "home").c_str(), 0755), 0);
  // mkdir applies the umask and chmod does not, so the starting mode is exactly 0755.
  ASSERT_EQ(::chmod((temp / "home").c_str(), 0755), 0);
  ASSERT_TRUE(create_dirs(temp / "home/.xqt-wallet"));
  ASSERT_TRUE(create_dirs(temp / "home/.xqt-wallet"));
  EXPECT_EQ(mode_of(temp / "home"), 0755u);
}

TEST(CreateDirs, ReportsTheErrorOfWhatStandsInTheWay) {
  const TempDir temp;
  put_file(temp / "file", "x");
  // A plain file at the path itself gives EEXIST, and not being a directory it is not accepted. As
  // a parent it gives ENOTDIR; only ENOENT makes create_dirs try the parents.
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {temp / "file", EEXIST},
      {temp / "file/.xqt-wallet", ENOTDIR},
      {temp / "file/deeper/.xqt-wallet", ENOTDIR},
  };
  for (const auto& c : cases) {
    const auto made = create_dirs(c.path);
    ASSERT_FALSE(made) << c.path;
    EXPECT_EQ(made.error().code(), c.error) << c.path;
  }
}

TEST(ReadFile, ReadsEveryByteOrReportsTheSystemError) {
  const TempDir temp;
  // The explicit length 3 keeps the zero byte. The 100003 bytes in all exceed the 8192-byte read
  // buffer, so the read loop has to run several times.
  const std::string text = std::string("{\0\xff", 3) + std::string(100000, 'x');
  put_file(temp / "w.json", text);
  EXPECT_EQ(content_of(temp / "w.json"), text);
  put_file(temp / "empty.json", "");
  EXPECT_EQ(content_of(temp / "empty.json"), "");

  EXPECT_EQ(read_file(temp / "missing.json").error().code(), ENOENT);
  EXPECT_EQ(read_file(temp / "missing/w.json").error().code(), ENOENT);
  // Opening a directory read-only succeeds; it is the read that fails, with EISDIR.
  ASSERT_EQ(::mkdir((temp / "dir.json").c_str(), 0700), 0);
  EXPECT_EQ(read_file(temp / "dir.json").error().code(), EISDIR);
}

TEST(WriteNewFile, WritesExactlyTheTextWithOwnerOnlyMode) {
  const ScopedUmask umask(022);
  const TempDir temp;
  const std::string text = "{\n  \"name\": \"w\"\n}";
  ASSERT_TRUE(write_new_file(temp.path(), temp / "w.json", text));
  EXPECT_EQ(content_of(temp / "w.json"), text);
  // mkostemps creates the file with mode 0600, and the mask 022 takes none of those bits away.
  EXPECT_EQ(mode_of(temp / "w.json"), 0600u);
  EXPECT_EQ(entries(temp.path()), std::set<std::string>{"w.json"});
}

TEST(WriteNewFile, NeverReplacesAnExistingFile) {
  const TempDir temp;
  put_file(temp / "w.json", "the only copy");
  const auto written = write_new_file(temp.path(), temp / "w.json", "new text");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "File exists (os error 17)");
  EXPECT_EQ(content_of(temp / "w.json"), "the only copy");
  // The name is refused only at the link step, after the temporary file was written, so this also
  // checks the clean-up.
  EXPECT_EQ(entries(temp.path()), std::set<std::string>{"w.json"});
}

TEST(WriteNewFile, LeavesNothingBehindWhenItFails) {
  const TempDir temp;
  ASSERT_EQ(::mkdir((temp / "dir.json").c_str(), 0700), 0);
  // The temporary file is made and written before linking fails.
  const struct {
    // Relative to the temporary directory. The first is 251 + 5 = 256 bytes, one more than the
    // usual limit of 255, while the temporary name stays short enough to be created.
    std::string name;
    int error;
  } cases[] = {
      {std::string(251, 'n') + ".json", ENAMETOOLONG},
      {"dir.json", EEXIST},
      {"missing/w.json", ENOENT},
  };
  for (const auto& c : cases) {
    const auto written = write_new_file(temp.path(), temp / c.name, "text");
    ASSERT_FALSE(written) << c.name;
    EXPECT_EQ(written.error().code(), c.error) << c.name;
    EXPECT_EQ(entries(temp.path()), std::set<std::string>{"dir.json"}) << c.name;
  }
  // Here the directory itself cannot be opened, so the call fails before it makes a temporary
  // file.
  EXPECT_EQ(write_new_file(temp / "missing", temp / "missing/w.json", "text").error().code(),
            ENOENT);
}

TEST(WriteNewFile, DirectoryWithoutWritePermissionGetsNothing) {
  if (!permissions_bind()) GTEST_SKIP() << "running as root, which ignores permission bits";
  const TempDir temp;
  const std::string dir = temp / "wallets";
  // Mode 0500 allows opening and listing the directory but not adding entries, so creating the
  // temporary file is the step refused.
  ASSERT_EQ(::mkdir(dir.c_str(), 0500), 0);
  const auto written = write_new_file(dir, dir + "/w.json", "text");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code(), EACCES);
  EXPECT_TRUE(entries(dir).empty());
}

}  // namespace
}  // namespace xqt::store
