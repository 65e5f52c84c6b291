// The seed phrase through the built binary, tried as an attacker on the same machine would: no
// copy left in the process's memory after use, no core file, no reading of its memory by
// another process of the user, and no half-written wallet when `new` is interrupted or fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "emulator.hpp"
#include "held_node.hpp"
#include "run_wallet.hpp"
#include "temp_dir.hpp"
#include "test_files.hpp"
#include "wallet_process.hpp"

namespace xqt {
namespace {

using testing::count_in_memory;
using testing::entries;
using testing::Env;
using testing::HeldNode;
using testing::kNobody;
using testing::run_wallet;
using testing::RunOptions;
using testing::TempDir;
using testing::WalletProcess;

// Reading another process's memory, or running it as another user, takes root, which CI has.
bool is_root() { return ::geteuid() == 0; }

RunOptions stopped_at_exit() {
  RunOptions options;
  options.stop_at_exit = true;
  return options;
}
// Runs `binary` as `user`.
RunOptions as_user(int user, std::string binary) {
  RunOptions options;
  options.user = user;
  options.binary = std::move(binary);
  return options;
}
RunOptions under(std::vector<std::string> wrapper) {
  RunOptions options;
  options.wrapper = std::move(wrapper);
  return options;
}

// The environment of a run: the home, and the leak checker off, since it cannot work in a
// process that is traced.
Env env_for(const std::string& home) {
  return {{"HOME", home}, {"ASAN_OPTIONS", "detect_leaks=0"}};
}

// The phrase that `new` printed on its last line.
std::string phrase_in(const std::string& out) {
  std::string text = out;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

TEST(SeedPhraseInMemory, NoCopyIsLeftAtTheExitOfNewAndShow) {
  if (!is_root()) GTEST_SKIP() << "reading another process's memory needs root";
  if (testing::kUnderEmulation) GTEST_SKIP() << "qemu-user cannot stop the program (no ptrace)";
  const TempDir home;
  const Env env = env_for(home.path());
  WalletProcess made({"new", "main"}, env, stopped_at_exit());
  ASSERT_TRUE(made.run_to_exit()) << made.err();
  const std::string phrase = phrase_in(made.out());
  ASSERT_EQ(std::count(phrase.begin(), phrase.end(), ' '), 11) << made.out();
  std::vector<std::string> where;
  EXPECT_EQ(count_in_memory(made.pid(), phrase, &where), 0u)
      << "new: " << ::testing::PrintToString(where);
  EXPECT_EQ(made.finish(), 0);

  // Any copy in any run fails, and says in which mapping and at which offset it lies.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"show", "main"}, {"show", "--show-seed", "main"}}) {
    WalletProcess shown(args, env, stopped_at_exit());
    ASSERT_TRUE(shown.run_to_exit()) << shown.err();
    EXPECT_EQ(shown.out().find(phrase) != std::string::npos, args.size() == 3) << shown.out();
    where.clear();
    EXPECT_EQ(count_in_memory(shown.pid(), phrase, &where), 0u)
        << args[1] << ": " << ::testing::PrintToString(where);
    EXPECT_EQ(shown.finish(), 0);
  }
}

TEST(SeedPhraseInMemory, BalanceHoldsNoCopyWhileTheNodeAnswers) {
  if (!is_root()) GTEST_SKIP() << "reading another process's memory needs root";
  const TempDir home;
  const Env env = env_for(home.path());
  const auto made = run_wallet({"new", "main"}, env);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string phrase = phrase_in(made.out);

  HeldNode node;
  WalletProcess balance({"balance", "--rpc", node.base(), "main"}, env);
  ASSERT_TRUE(node.take_request()) << balance.err();
  std::vector<std::string> where;
  EXPECT_EQ(count_in_memory(balance.pid(), phrase, &where), 0u) << ::testing::PrintToString(where);
  EXPECT_TRUE(node.answer("HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\n{\"balance\":5}"));
  EXPECT_EQ(balance.finish(), 0) << balance.err();
  EXPECT_TRUE(balance.out().ends_with("Node response:\n{\n  \"balance\": 5\n}\n")) << balance.out();
}

// Every user may read /proc/PID/cmdline: while the node keeps the wallet waiting, the user name
// and the password of the --rpc URL are no longer there (each of their bytes is a "*"), an API key
// given as the user name included, and the node got them all the same. What the wallet prints of
// the URL stays as it was: the user name, without the password.
TEST(NodeCredentials, AreGoneFromTheArgumentsWhileTheNodeAnswers) {
  if (testing::kUnderEmulation) {
    GTEST_SKIP() << "/proc/PID/cmdline shows qemu-user's own arguments, out of the program's reach";
  }
  const TempDir home;
  const Env env = env_for(home.path());
  ASSERT_EQ(run_wallet({"new", "main"}, env).status, 0);
  struct Case {
    std::string userinfo;       // in the URL given
    std::string hidden;         // what is left of it in the arguments
    std::string authorization;  // the credentials the node gets, in Base64
    std::string shown;          // what the wallet prints of it
  };
  const Case cases[] = {
      {"alice:S3cret@", "*****:******@", "YWxpY2U6UzNjcmV0", "alice@"},
      {"Tok3nAsUser@", "***********@", "VG9rM25Bc1VzZXI6", "Tok3nAsUser@"},
  };
  for (const Case& c : cases) {
    for (const bool attached : {false, true}) {
      SCOPED_TRACE(c.userinfo + (attached ? " --rpc=URL" : " --rpc URL"));
      HeldNode node;
      const std::string url = node.base(c.userinfo);
      const std::vector<std::string> args =
          attached ? std::vector<std::string>{"balance", "--rpc=" + url, "main"}
                   : std::vector<std::string>{"balance", "--rpc", url, "main"};
      WalletProcess balance(args, env);
      ASSERT_TRUE(node.take_request()) << balance.err();
      std::ifstream file("/proc/" + std::to_string(balance.pid()) + "/cmdline");
      const std::string cmdline{std::istreambuf_iterator<char>(file), {}};
      const std::string hidden = node.base(c.hidden);
      const std::string nul(1, '\0');
      const std::string expected = attached ? "--rpc=" + hidden : "--rpc" + nul + hidden;
      EXPECT_TRUE(cmdline.ends_with(nul + "balance" + nul + expected + nul + "main" + nul))
          << cmdline;
      EXPECT_NE(node.head().find("\r\nAuthorization: Basic " + c.authorization + "\r\n"),
                std::string::npos)
          << node.head();
      EXPECT_TRUE(node.answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"));
      EXPECT_EQ(balance.finish(), 0) << balance.err();
      EXPECT_TRUE(balance.out().starts_with("Querying balance from: " + node.base(c.shown) +
                                            "/balance/xqt1"))
          << balance.out();
    }
  }
}

// What another process of the same user gets when it tries to read the wallet's memory.
int attack_as(int user, pid_t victim) {
  const pid_t attacker = ::fork();
  if (attacker == 0) {
    if (::setgid(static_cast<gid_t>(user)) != 0 || ::setuid(static_cast<uid_t>(user)) != 0) {
      _exit(100);
    }
    const std::string mem = "/proc/" + std::to_string(victim) + "/mem";
    if (::open(mem.c_str(), O_RDONLY) >= 0) _exit(0);
    if (::ptrace(PTRACE_ATTACH, victim, nullptr, nullptr) == 0) _exit(1);
    _exit(errno == EPERM ? 2 : 3);
  }
  int status = 0;
  ::waitpid(attacker, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SeedPhraseInMemory, NoOtherProcessOfTheUserCanReadItAndNoCoreIsWritten) {
  if (!is_root()) GTEST_SKIP() << "running the wallet as another user needs root";
  const TempDir temp;
  ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
  const std::string home = temp / "home";
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
  const std::string program = testing::program_for_any_user(temp.path());
  const Env env = env_for(home);
  WalletProcess made({"new", "main"}, env, as_user(kNobody, program));
  ASSERT_EQ(made.finish(), 0) << made.err();

  HeldNode node;
  WalletProcess balance({"balance", "--rpc", node.base(), "main"}, env, as_user(kNobody, program));
  ASSERT_TRUE(node.take_request()) << balance.err();
  const std::string proc = "/proc/" + std::to_string(balance.pid());
  struct stat mem{};
  ASSERT_EQ(::stat((proc + "/mem").c_str(), &mem), 0);
  EXPECT_EQ(mem.st_uid, 0u) << "a dumpable process's /proc entries belong to its user";
  // Under qemu-user the attacker's own ptrace is emulated, and refused as unknown (3).
  EXPECT_EQ(attack_as(kNobody, balance.pid()), testing::kUnderEmulation ? 3 : 2)
      << "0: memory opened, 1: attached";
  std::ifstream limits(proc + "/limits");
  std::string core_line;
  for (std::string line; std::getline(limits, line);) {
    if (line.starts_with("Max core file size")) core_line = line;
  }
  std::istringstream fields(core_line.substr(std::string("Max core file size").size()));
  std::string soft;
  std::string hard;
  fields >> soft >> hard;
  EXPECT_EQ(soft + " " + hard, "0 0") << core_line;
  EXPECT_TRUE(node.answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"));
  EXPECT_EQ(balance.finish(), 0) << balance.err();
}

// Where `new` writes: a file system with unnamed files (O_TMPFILE), as most local ones, or one
// without, where a named temporary file serves.
enum class FileSystem { kUnnamedFiles, kNoUnnamedFiles };
constexpr FileSystem kFileSystems[] = {FileSystem::kUnnamedFiles, FileSystem::kNoUnnamedFiles};
std::string name_of(FileSystem system) {
  return system == FileSystem::kUnnamedFiles ? "unnamed files" : "no unnamed files";
}

// `new main` under strace, with `inject` applied to the system calls it names (for fsync: when
// the wallet directory exists, the first is the file's own and the second the directory's; when
// `new` makes the directory, the directory's parent comes first).
struct Straced {
  TempDir home;
  std::string wallets = home / ".xqt-wallet";
  std::unique_ptr<WalletProcess> run;

  explicit Straced(const std::vector<std::string>& inject, bool existing_directory = true,
                   FileSystem system = FileSystem::kUnnamedFiles) {
    if (existing_directory) {
      EXPECT_EQ(::mkdir(wallets.c_str(), 0700), 0);
    }
    std::vector<std::string> wrapper{"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null"};
    for (const std::string& each : inject) {
      wrapper.push_back("-e");
      wrapper.push_back("inject=" + each);
    }
    if (system == FileSystem::kNoUnnamedFiles) wrapper.push_back(XQT_WITHOUT_UNNAMED_FILES);
    run = std::make_unique<WalletProcess>(std::vector<std::string>{"new", "main"},
                                          env_for(home.path()), under(wrapper));
  }
};

bool strace_works() { return ::access("/usr/bin/strace", X_OK) == 0; }

// Every signal that ends a process, arriving while the wallet is written (at the sync of the
// file, before it has a name), leaves no wallet and no temporary file; the signal then ends the
// process. Arriving at the directory's sync, after the name, it waits until the wallet's lines
// are printed. SIGKILL cannot wait: the unnamed file has no name until it is complete; where
// the file system has no unnamed files, the named temporary file is what is left, never a
// wallet.
TEST(NewWallet, EverySignalDuringTheWriteLeavesNothing) {
  if (!strace_works()) GTEST_SKIP() << "strace is not installed (scripts/install-deps adds it)";
  const struct {
    int signal;
    int fsync;  // the first is the file's own, the second the directory's
  } cases[] = {{SIGINT, 1},  {SIGTERM, 1}, {SIGHUP, 1},  {SIGQUIT, 1}, {SIGUSR1, 1},
               {SIGALRM, 1}, {SIGXCPU, 1}, {SIGKILL, 1}, {SIGUSR1, 2}};
  for (const FileSystem system : kFileSystems) {
    // The file system without unnamed files is a seccomp filter's, which qemu-user refuses.
    if (testing::kUnderEmulation && system == FileSystem::kNoUnnamedFiles) continue;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(strsignal(c.signal)) + " at fsync " + std::to_string(c.fsync) +
                   ", " + name_of(system));
      Straced straced(
          {"fsync:signal=" + std::to_string(c.signal) + ":when=" + std::to_string(c.fsync)}, true,
          system);
      EXPECT_EQ(straced.run->finish(), 128 + c.signal) << straced.run->err();
      const std::string& out = straced.run->out();
      std::set<std::string> left = entries(straced.wallets);
      if (c.fsync == 1) {
        if (c.signal == SIGKILL && system == FileSystem::kNoUnnamedFiles) {
          ASSERT_EQ(left.size(), 1u);
          EXPECT_TRUE(left.begin()->starts_with(".xqt-wallet-")) << *left.begin();
          EXPECT_TRUE(left.begin()->ends_with(".tmp")) << *left.begin();
        } else {
          EXPECT_EQ(left, std::set<std::string>{});
        }
        EXPECT_EQ(out, "") << "nothing stored, nothing shown";
      } else {
        EXPECT_EQ(left, std::set<std::string>{"main.json"});
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 5) << out;
      }
    }
  }
}

// On a file system without unnamed files the named temporary file serves, and keeps every
// promise of the unnamed one: an existing wallet is never replaced, a failed write or a failed
// sync of the directory leaves nothing, and the wallet is the one whose phrase was printed.
TEST(NewWallet, WithoutUnnamedFilesTheNamedTemporaryFileServes) {
  if (!strace_works()) GTEST_SKIP() << "strace is not installed (scripts/install-deps adds it)";
  if (testing::kUnderEmulation) {
    GTEST_SKIP()
        << "the file system without unnamed files is a seccomp filter's: qemu-user has none";
  }
  {
    Straced made({}, true, FileSystem::kNoUnnamedFiles);
    ASSERT_EQ(made.run->finish(), 0) << made.run->err();
    EXPECT_EQ(entries(made.wallets), std::set<std::string>{"main.json"});
    const std::string text = testing::content_of(made.wallets + "/main.json");
    EXPECT_NE(text.find("\"mnemonic\": \"" + phrase_in(made.run->out()) + "\""), std::string::npos)
        << text;
  }
  {
    TempDir home;
    const std::string wallets = home / ".xqt-wallet";
    ASSERT_EQ(::mkdir(wallets.c_str(), 0700), 0);
    testing::put_file(wallets + "/main.json", "the only copy");
    ASSERT_EQ(::chmod((wallets + "/main.json").c_str(), 0600), 0);
    WalletProcess again({"new", "main"}, env_for(home.path()), under({XQT_WITHOUT_UNNAMED_FILES}));
    EXPECT_EQ(again.finish(), 1);
    EXPECT_EQ(again.err(), "Error: failed to write wallet \"" + wallets +
                               "/main.json\"\n\nCaused by:\n    File exists (os error 17)\n");
    EXPECT_EQ(testing::content_of(wallets + "/main.json"), "the only copy");
    EXPECT_EQ(entries(wallets), std::set<std::string>{"main.json"});
  }
  {
    Straced straced({"fsync:error=EIO:when=2"}, true, FileSystem::kNoUnnamedFiles);
    EXPECT_EQ(straced.run->finish(), 1);
    EXPECT_TRUE(straced.run->err().ends_with("Input/output error (os error 5)\n"))
        << straced.run->err();
    EXPECT_EQ(entries(straced.wallets), std::set<std::string>{});
  }
}

// A file size limit shows as the write's own error, not as death by SIGXFSZ.
TEST(NewWallet, AFileSizeLimitIsTheWritesError) {
  const TempDir home;
  const std::string wallets = home / ".xqt-wallet";
  WalletProcess made({"new", "main"}, env_for(home.path()),
                     under({"/usr/bin/prlimit", "--fsize=120"}));
  EXPECT_EQ(made.finish(), 1);
  EXPECT_EQ(made.err(), "Error: failed to write wallet \"" + wallets +
                            "/main.json\"\n\nCaused by:\n    File too large (os error 27)\n");
  EXPECT_EQ(made.out(), "");
  EXPECT_EQ(entries(wallets), std::set<std::string>{});
}

// Without /proc (linkat through it fails, and /proc/self/fd is not there), the wallet goes
// through a named temporary file: the same file, and nothing else left.
TEST(NewWallet, WithoutProcTheNamedTemporaryFileServes) {
  if (!strace_works()) GTEST_SKIP() << "strace is not installed (scripts/install-deps adds it)";
  // aarch64 has no access call: its C library asks through faccessat (and qemu-user through
  // faccessat2).
  Straced straced({"linkat:error=ENOENT", "access,faccessat,faccessat2:error=ENOENT"});
  EXPECT_EQ(straced.run->finish(), 0) << straced.run->err();
  EXPECT_EQ(entries(straced.wallets), std::set<std::string>{"main.json"});
  const std::string text = testing::content_of(straced.wallets + "/main.json");
  EXPECT_NE(text.find("\"mnemonic\": \"" + phrase_in(straced.run->out()) + "\""), std::string::npos)
      << text;
}

TEST(NewWallet, FailedDirectorySyncTakesTheWalletBack) {
  if (!strace_works()) GTEST_SKIP() << "strace is not installed (scripts/install-deps adds it)";
  Straced straced({"fsync:error=EIO:when=2"});
  EXPECT_EQ(straced.run->finish(), 1);
  EXPECT_EQ(straced.run->err(), "Error: failed to write wallet \"" + straced.wallets +
                                    "/main.json\"\n\nCaused by:\n    Input/output error (os "
                                    "error 5)\n");
  EXPECT_EQ(straced.run->out(), "");
  EXPECT_EQ(entries(straced.wallets), std::set<std::string>{});
}

TEST(NewWallet, SyncsTheParentOfTheDirectoryItMakes) {
  if (!strace_works()) GTEST_SKIP() << "strace is not installed (scripts/install-deps adds it)";
  Straced straced({"fsync:error=EIO:when=1"}, false);
  EXPECT_EQ(straced.run->finish(), 1);
  EXPECT_EQ(straced.run->err(), "Error: failed to create \"" + straced.wallets +
                                    "\"\n\nCaused by:\n    Input/output error (os error 5)\n");
}

// OpenSSL's configuration file, or any other file, could change what the program does: `new`
// opens only the shared libraries, the random devices and its wallet directory.
TEST(NewWallet, OpensNoFileButItsOwn) {
  if (!strace_works()) GTEST_SKIP() << "strace is not installed (scripts/install-deps adds it)";
  if (testing::kUnderEmulation) GTEST_SKIP() << "strace would see qemu-user's own files too";
  const TempDir home;
  const TempDir trace;
  WalletProcess made({"new", "main"},
                     {{"HOME", home.path()},
                      {"ASAN_OPTIONS", "detect_leaks=0"},
                      {"OPENSSL_CONF", trace / "openssl.cnf"}},
                     under({"/usr/bin/strace", "-f", "-qq", "-o", trace / "log", "-e",
                            "trace=open,openat,openat2,creat"}));
  ASSERT_EQ(made.finish(), 0) << made.err();
  std::ifstream log(trace / "log");
  std::vector<std::string> opened;
  for (std::string line; std::getline(log, line);) {
    const std::size_t start = line.find('"');
    if (start == std::string::npos) continue;
    const std::string path = line.substr(start + 1, line.find('"', start + 1) - start - 1);
    // The shared libraries (lib*.so*) in /lib or /usr/lib or a folder right below, as the
    // loader's cache names them (a release with merged /usr names /usr/lib). The sanitizers of
    // a test build read /proc/self; the release program does not.
    const std::filesystem::path file(path);
    const auto in_lib = [](const std::filesystem::path& dir) {
      return dir == "/lib" || dir == "/usr/lib";
    };
    const std::string name = file.filename().string();
    const bool shared_library =
        (in_lib(file.parent_path()) || in_lib(file.parent_path().parent_path())) &&
        name.starts_with("lib") && name.find(".so") != std::string::npos;
    if (shared_library || path.starts_with("/etc/ld.so.") || path.starts_with("/proc/self/") ||
        path == "/dev/random" || path == "/dev/urandom" || path == home.path() ||
        path.starts_with(home.path() + "/.xqt-wallet") || path == "." ||
        path.starts_with(".xqt-wallet-")) {
      continue;
    }
    opened.push_back(path);
  }
  EXPECT_EQ(opened, std::vector<std::string>{});
}

}  // namespace
}  // namespace xqt
