/*
 * Runs the wallet store's file operations against real temporary directories and checks the
 * result, the error and what is left on disk. Most cases pass through two small helpers: one opens
 * and reads a wallet file in a single call, the other runs code in an unprivileged child process.
 * Tests of writing new files mostly loop over both ways of making the file, since each takes its
 * own path to the final name. The signal mask, signal dispositions and umask belong to the whole
 * process, so tests that change them restore them before they end.
 */
#include "store/internal/files.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <expected>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "base/system_error.hpp"
#include "keys/secret.hpp"
#include "temp_dir.hpp"
#include "test_files.hpp"

namespace xqt::store {
namespace {

using xqt::testing::content_of;
using xqt::testing::entries;
using xqt::testing::give_to;
using xqt::testing::kNobody;
using xqt::testing::mode_of;
using xqt::testing::put_file;
using xqt::testing::TempDir;

// Sets the umask for the life of the object, so that modes come out the same on every machine.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  // umask() returns the mask it replaces, so setting the new one also yields the value to restore.
  mode_t old_;
};

// Runs `attempt` in a child process and returns its exit status (-1 if it did not exit). A test
// that runs as root runs the child as the user nobody: root ignores permission bits, so only an
// unprivileged user sees a refusal.
int exit_status_unprivileged(const std::function<int()>& attempt) {
  const pid_t child = ::fork();
  if (child == 0) {
    // The order matters: once setuid() has given up root, the process may no longer change its
    // groups. Status 126 marks a failed switch, distinct from the results that `attempt` returns
    // here.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(126);
    }
    ::_exit(attempt());
  }
  int status = 0;
  // A child killed by a signal also gives -1, so a crash cannot pass for an exit status of 0.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Opens and reads the wallet file, as the commands do (with their confinement in between).
std::expected<keys::SecretBuffer, SystemError> read_wallet_file(const std::string& dir,
                                                                const std::string& file_name) {
  auto opened = open_wallet_file(dir, file_name);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // The qualified name reaches the function that takes a descriptor. This helper has the same name
  // in the unnamed namespace, and an unqualified lookup would stop at it.
  return store::read_wallet_file(*opened);
}

// Both ways of making a new file: the unnamed file where the file system has it, and the named
// temporary file that serves where it has not.
constexpr NewFile::Kind kKinds[] = {NewFile::Kind::kUnnamedWherePossible,
                                    NewFile::Kind::kNamedTemporary};
// Names the kind that was asked for: where make() has to fall back, the "unnamed" round uses a
// named temporary file too.
const char* kind_name(NewFile::Kind kind) {
  return kind == NewFile::Kind::kNamedTemporary ? "named temporary" : "unnamed";
}

TEST(CreateDirs, MakesMissingParentsWithOwnerOnlyMode) {
  const ScopedUmask umask(022);
  const TempDir temp;
  // The doubled and trailing slashes exercise parent_of: "a/b//c/" gives "a/b", then "a". mkdir
  // fails with ENOENT until "a" is made, and the calls then make "a/b" and "c" on the way back.
  ASSERT_TRUE(create_dirs(temp / "a/b//c/"));
  for (const char* dir : {"a", "a/b", "a/b/c"}) EXPECT_EQ(mode_of(temp / dir), 0700u) << dir;
}

TEST(CreateDirs, KeepsExistingDirectoriesAsTheyAre) {
  const TempDir temp;
  ASSERT_EQ(::mkdir((temp / "home").c_str(), 0755), 0);
  // mkdir's mode is reduced by the umask, chmod's is not, so this fixes 0755 whatever umask the
  // tests run under.
  ASSERT_EQ(::chmod((temp / "home").c_str(), 0755), 0);
  ASSERT_TRUE(create_dirs(temp / "home/.xqt-wallet"));
  // The second call gets EEXIST from mkdir and succeeds because a directory is there.
  ASSERT_TRUE(create_dirs(temp / "home/.xqt-wallet"));
  EXPECT_EQ(mode_of(temp / "home"), 0755u);
}

TEST(CreateDirs, ReportsTheErrorOfWhatStandsInTheWay) {
  const TempDir temp;
  put_file(temp / "file", "x");
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {temp / "file", EEXIST},
      {temp / "file/.xqt-wallet", ENOTDIR},
      {temp / "file/deeper/.xqt-wallet", ENOTDIR},
  };
  // For the first path mkdir gives EEXIST, and what is there is no directory, so the error stands.
  // The other two give ENOTDIR, which, unlike ENOENT, does not lead to making parents.
  for (const auto& c : cases) {
    const auto made = create_dirs(c.path);
    ASSERT_FALSE(made) << c.path;
    EXPECT_EQ(made.error().code(), c.error) << c.path;
  }
}

TEST(ReadWalletFile, ReadsEveryByteUpToTheLimit) {
  const TempDir temp;
  // The explicit length 3 keeps the NUL byte inside the text. The last text has 65536 bytes: the
  // buffer holds 65537, so the read after it has one byte of room and returns 0, the end of the
  // file.
  for (const std::string& text :
       {std::string("{\0\xff", 3), std::string(), std::string(kMaxWalletFileSize, 'x')}) {
    put_file(temp / "w.json", text);
    auto read = read_wallet_file(temp.path(), "w.json");
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->view(), text);
  }
}

TEST(ReadWalletFile, RefusesWhatIsNotASmallRegularFile) {
  const TempDir temp;
  ASSERT_EQ(::mkdir((temp / "dir.json").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo((temp / "fifo.json").c_str(), 0600), 0);
  // Opening follows the symbolic link, so the check sees the character device behind it.
  ASSERT_EQ(::symlink("/dev/zero", (temp / "zero.json").c_str()), 0);
  put_file(temp / "big.json", std::string(kMaxWalletFileSize + 1, 'x'));
  const struct {
    std::string dir;
    std::string file;
    std::string message;
  } cases[] = {
      {temp.path(), "missing.json", "No such file or directory (os error 2)"},
      {temp / "missing", "w.json", "No such file or directory (os error 2)"},
      {temp.path(), "dir.json", "Is a directory (os error 21)"},
      {temp.path(), "fifo.json", "not a regular file"},  // would wait for a writer
      {temp.path(), "zero.json", "not a regular file"},  // would never end
      {temp.path(), "big.json", "larger than 65536 bytes, too large for a wallet file"},
  };
  for (const auto& c : cases) {
    const auto read = read_wallet_file(c.dir, c.file);
    ASSERT_FALSE(read) << c.file;
    EXPECT_EQ(read.error().message(), c.message) << c.file;
  }
}

TEST(ReadWalletFile, TrustsOnlyWhatNoOtherUserCanWrite) {
  const TempDir temp;
  const std::string dir = temp / "wallets";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  put_file(dir + "/w.json", "{}");
  // Sets both modes and returns "read" or the refusal's message. It uses EXPECT_EQ because a
  // failing ASSERT_EQ returns without a value, which a lambda returning a string cannot do.
  const auto read_with = [&](mode_t dir_mode, mode_t file_mode) {
    EXPECT_EQ(::chmod(dir.c_str(), dir_mode), 0);
    EXPECT_EQ(::chmod((dir + "/w.json").c_str(), file_mode), 0);
    auto read = read_wallet_file(dir, "w.json");
    return read ? std::string("read") : read.error().message();
  };
  const std::string quoted_dir = "\"" + dir + "\"";
  const std::string quoted_file = "\"" + dir + "/w.json\"";
  EXPECT_EQ(read_with(0700, 0600), "read");
  EXPECT_EQ(read_with(0755, 0644), "read");  // others may read what they cannot change
  EXPECT_EQ(read_with(0711, 0400), "read");  // a directory that cannot be listed will do
  // The check is on the bits 022: 0775 and 0720 have the group's write bit, 0757 that of others,
  // 0777 both. The file stays at 0600, so the refusal can only be about the directory.
  for (const mode_t mode : {0777, 0775, 0757, 0720}) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", mode);
    EXPECT_EQ(read_with(mode, 0600), "the wallet directory " + quoted_dir +
                                         " can be written by group or others (mode " + octal +
                                         "); check it, then run: chmod 700 " + quoted_dir);
  }
  EXPECT_EQ(read_with(0700, 0666), "the wallet file " + quoted_file +
                                       " can be written by group or others (mode 0666); check "
                                       "it, then run: chmod 600 " +
                                       quoted_file);
  ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
}

TEST(WriteNewFile, WritesExactlyTheTextWithOwnerOnlyMode) {
  const ScopedUmask umask(022);
  for (const NewFile::Kind kind : kKinds) {
    SCOPED_TRACE(kind_name(kind));
    const TempDir temp;
    const std::string text = "{\n  \"name\": \"w\"\n}";
    const DeferredTermination window;
    ASSERT_TRUE(write_new_file(temp.path(), "w.json", text, window, kind));
    EXPECT_EQ(content_of(temp / "w.json"), text);
    EXPECT_EQ(mode_of(temp / "w.json"), 0600u);
    // The exact set of entries also shows that no temporary file remains beside the wallet.
    EXPECT_EQ(entries(temp.path()), std::set<std::string>{"w.json"});
  }
}

TEST(WriteNewFile, NeverReplacesAnExistingFile) {
  for (const NewFile::Kind kind : kKinds) {
    SCOPED_TRACE(kind_name(kind));
    const TempDir temp;
    put_file(temp / "w.json", "the only copy");
    const DeferredTermination window;
    // The unnamed file fails in linkat, the named one in renameat2 or its linkat fallback. In the
    // named case the destructor then removes the temporary file, before write_new_file returns.
    const auto written = write_new_file(temp.path(), "w.json", "new text", window, kind);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "File exists (os error 17)");
    EXPECT_EQ(content_of(temp / "w.json"), "the only copy");
    EXPECT_EQ(entries(temp.path()), std::set<std::string>{"w.json"});
  }
}

TEST(WriteNewFile, LeavesNothingBehindWhenItFails) {
  for (const NewFile::Kind kind : kKinds) {
    SCOPED_TRACE(kind_name(kind));
    const TempDir temp;
    ASSERT_EQ(::mkdir((temp / "dir.json").c_str(), 0700), 0);
    // The temporary file is made and written before renaming fails.
    const struct {
      // The first name is 251 + 5 = 256 bytes long, one more than the usual limit of 255 for a
      // file name on Linux.
      std::string name;
      int error;
    } cases[] = {
        {std::string(251, 'n') + ".json", ENAMETOOLONG},
        {"dir.json", EEXIST},
        {"missing/w.json", ENOENT},
    };
    const DeferredTermination window;
    for (const auto& c : cases) {
      const auto written = write_new_file(temp.path(), c.name, "text", window, kind);
      ASSERT_FALSE(written) << c.name;
      EXPECT_EQ(written.error().code(), c.error) << c.name;
      EXPECT_EQ(entries(temp.path()), std::set<std::string>{"dir.json"}) << c.name;
    }
    // Here make() already fails, when it opens the directory, so no file is ever created.
    EXPECT_EQ(write_new_file(temp / "missing", "w.json", "text", window, kind).error().code(),
              ENOENT);
  }
}

TEST(WriteNewFile, AnInterruptionWaitingInTheWindowStoresNothing) {
  for (const NewFile::Kind kind : kKinds) {
    SCOPED_TRACE(kind_name(kind));
    const TempDir temp;
    {
      const DeferredTermination window;
      // The window blocks the signal, so it stays pending instead of ending the process. store()
      // writes and syncs the text, then finds it pending and returns before naming the file.
      ASSERT_EQ(::raise(SIGUSR1), 0);
      const auto written = write_new_file(temp.path(), "w.json", "text", window, kind);
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().code(), EINTR);
      // Dropped, so that the test lives on when the window ends.
      window.discard(SIGUSR1);
      EXPECT_FALSE(window.pending());
    }
    EXPECT_EQ(entries(temp.path()), std::set<std::string>{});
  }
}

// What new does when printing fails: the stored file is taken back, and nothing is left.
TEST(NewFile, TakingBackRemovesTheStoredFile) {
  for (const NewFile::Kind kind : kKinds) {
    SCOPED_TRACE(kind_name(kind));
    const TempDir temp;
    put_file(temp / "other.json", "kept");
    const DeferredTermination window;
    // Made directly, not through write_new_file, because the object must outlive store():
    // take_back() works through the directory descriptor it still holds.
    auto file = NewFile::make(temp.path(), kind);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->store("w.json", "text", window));
    ASSERT_TRUE(file->take_back("w.json"));
    EXPECT_EQ(entries(temp.path()), std::set<std::string>{"other.json"});
  }
}

TEST(WriteNewFile, ASignalThatEndsNothingDoesNotInterrupt) {
  const TempDir temp;
  // SIGHUP ignored: it stays pending while blocked, but would be dropped, so it does not count;
  // nor does SIGWINCH, which does nothing by default.
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous{};
  // The disposition applies to the whole process, so the old one is kept for restoring below.
  ASSERT_EQ(::sigaction(SIGHUP, &ignore, &previous), 0);
  {
    const DeferredTermination window;
    ASSERT_EQ(::raise(SIGHUP), 0);
    ASSERT_EQ(::raise(SIGWINCH), 0);
    EXPECT_TRUE(write_new_file(temp.path(), "kept.json", "text", window));
  }
  // Restored only after the window has closed: with the default action back in place, the pending
  // SIGHUP would end the test process on being unblocked.
  ASSERT_EQ(::sigaction(SIGHUP, &previous, nullptr), 0);
  EXPECT_EQ(entries(temp.path()), std::set<std::string>{"kept.json"});
}

TEST(WriteNewFile, DirectoryWithoutWritePermissionGetsNothing) {
  const TempDir temp;
  const std::string dir = temp / "wallets";
  // Mode 0500 lets the owner open and search the directory but not create files in it, and it
  // passes the trust check, so the refusal comes from making the file.
  ASSERT_EQ(::mkdir(dir.c_str(), 0500), 0);
  if (::geteuid() == 0) {
    // The child runs as nobody and must be able to pass through the parent. It must also own
    // `dir`, or mode 0500 would already stop it from opening the directory, also with EACCES.
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    give_to(dir, kNobody);
  }
  // 0: refused with EACCES; 1: written; 2: refused otherwise.
  const int outcome = exit_status_unprivileged([&dir] {
    const DeferredTermination window;
    const auto written = write_new_file(dir, "w.json", "text", window);
    return written ? 1 : written.error().code() == EACCES ? 0 : 2;
  });
  // A child that could not switch users (126) or did not exit (-1) fails here as well.
  EXPECT_EQ(outcome, 0);
  EXPECT_TRUE(entries(dir).empty());
}

}  // namespace
}  // namespace xqt::store
