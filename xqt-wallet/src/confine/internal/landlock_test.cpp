/*
 * Checks the step from a policy to Landlock's rights by plain calls, then checks by experiment
 * what the kernel refuses once a policy or a command's phase is in force. Landlock rules and
 * seccomp filters cannot be taken off a process again, so each experiment confines a forked child
 * and leaves the test process free to prepare files and look at them afterwards. The child tries
 * its probes in order and sends back one errno per probe through a pipe, with 0 for success. A
 * child that could not be confined sends nothing, and the empty list then differs from the
 * expected one. The last test needs no probes: it expects the program to die when phases are
 * entered out of order.
 */
#include "confine/internal/landlock.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "base/unique_fd.hpp"
#include "confine/confine.hpp"
#include "emulator.hpp"
#include "temp_dir.hpp"
#include "test_files.hpp"

namespace xqt::confine::landlock {
namespace {

TEST(LandlockRuleset, HandlesEveryRightAndScopeTheKernelKnows) {
  const Policy offline;
  const Policy online{.grants = {}, .tcp_connect = true};
  struct Case {
    int abi;
    const Policy* policy;
    RulesetAttributes expected;
  };
  // By the header's bits, v1 is 0x1fff (bits 0 to 12), v3 adds bits 13 and 14 and makes 0x7fff,
  // and v5 adds bit 15 and makes 0xffff.
  const std::uint64_t v1 = kAbi1Fs;
  const std::uint64_t v3 = v1 | kRefer | kTruncate;
  const std::uint64_t v5 = v3 | kIoctlDev;
  const std::uint64_t scopes = kScopeAbstractUnixSocket | kScopeSignal;
  // The size grows by one 64-bit field at a time: 8 bytes for the file rights, 16 with the network
  // rights of ABI 4, 24 with the scopes of ABI 6. A handled right is refused unless a rule grants
  // it, so the online policy leaves kConnectTcp out of the handled set, which frees connecting,
  // while binding stays handled. ABI 7 must give the same attributes as 6, since the header names
  // no right or scope newer than that.
  const Case cases[] = {
      {1, &offline, {v1, 0, 0, 8}},
      {2, &offline, {v1 | kRefer, 0, 0, 8}},
      {3, &offline, {v3, 0, 0, 8}},
      {4, &offline, {v3, kBindTcp | kConnectTcp, 0, 16}},
      {4, &online, {v3, kBindTcp, 0, 16}},
      {5, &online, {v5, kBindTcp, 0, 16}},
      {6, &offline, {v5, kBindTcp | kConnectTcp, scopes, 24}},
      {7, &online, {v5, kBindTcp, scopes, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("ABI " + std::to_string(c.abi));
    const RulesetAttributes got = ruleset_attributes(*c.policy, c.abi);
    EXPECT_EQ(got.handled_fs, c.expected.handled_fs);
    EXPECT_EQ(got.handled_net, c.expected.handled_net);
    EXPECT_EQ(got.scoped, c.expected.scoped);
    EXPECT_EQ(got.size, c.expected.size);
  }
}

TEST(LandlockRuleset, GrantsOnAFileAreTheFileRightsOnly) {
  const unsigned everything = kMayRead | kMayList | kMayMake | kMayWrite | kMayRemove;
  const std::uint64_t all = ~std::uint64_t{0};
  // With every right handled nothing is masked away, so the result shows what the access bits
  // alone stand for. A write grant does not bring kTruncate.
  EXPECT_EQ(granted_rights(everything, true, all),
            kReadFile | kReadDir | kMakeReg | kWriteFile | kRemoveFile);
  // Listing, making and removing concern a directory's entries; of the five kinds of access only
  // reading and writing are left on a file.
  EXPECT_EQ(granted_rights(everything, false, all), kReadFile | kWriteFile);
  // The third argument is a mask: reading would add kReadFile, but a ruleset that handles kReadDir
  // alone must not be given a right it does not name.
  EXPECT_EQ(granted_rights(kMayRead | kMayList, true, kReadDir), kReadDir);
}

// Runs `probes` in a child process after `confine` and returns what each gave: 0 for success,
// otherwise its errno.
std::vector<int> errors_in_child(const std::function<bool()>& confine,
                                 const std::function<std::vector<int>()>& probes) {
  // An empty list stands for failure here too; no caller expects an empty list, so the test fails.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    // Leaves without a write, so the parent reads end of file and returns an empty list. _exit
    // also keeps the child from running the test program's exit handlers and flushing its copy of
    // the parent's buffers.
    if (!confine()) ::_exit(1);
    const std::vector<int> errors = probes();
    const auto size = static_cast<ssize_t>(errors.size() * sizeof(int));
    ::_exit(::write(pipe_fds[1], errors.data(), errors.size() * sizeof(int)) == size ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  // Room for 64 results; the longest list of probes here has 13. The parent has closed its own
  // writing end by now, without which the read would wait for ever on a child that left silently.
  std::vector<int> errors(64);
  // One read is enough, because the child sends its whole list in a single small write: 13 results
  // are 52 bytes, far below what a pipe takes in one piece.
  const ssize_t got = ::read(pipe_fds[0], errors.data(), errors.size() * sizeof(int));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Cuts the buffer to what arrived: 52 bytes become 13 results, while end of file (0) or a failed
  // read (-1) becomes none.
  errors.resize(got > 0 ? static_cast<std::size_t>(got) / sizeof(int) : 0);
  return errors;
}

// Runs `probes` in a child process that Landlock confines to `policy` alone (with Landlock's ABI
// version `abi`, or the kernel's when 0).
std::vector<int> errors_when_confined(const Policy& policy,
                                      const std::function<std::vector<int>()>& probes,
                                      int abi = 0) {
  return errors_in_child(
      [&] { return restrict_self(policy, abi == 0 ? abi_version() : abi).has_value(); }, probes);
}

// Runs `probes` in a child process that has entered the first phase of the plan of `command` (and
// its second, when `connected`), as the command would.
std::vector<int> errors_in_phase(CommandId command, const std::string& wallet_dir,
                                 const std::function<std::vector<int>()>& probes,
                                 bool connected = false) {
  return errors_in_child(
      [&] {
        // Comes first because the Confinement is built from the facilities it returns.
        const auto facilities = forbid_foreign_calls();
        if (!facilities) return false;
        // This object is gone before the probes run, but the kernel's restrictions stay with the
        // process.
        Confinement confinement(command, *facilities);
        return confinement.enter(Phase::kOpened, wallet_dir).has_value() &&
               (!connected || confinement.enter(Phase::kConnected).has_value());
      },
      probes);
}

// In an expected list: refused by Landlock (EACCES) or, before it looks, by the phase's
// system-call filter (EPERM), which sanitizer builds widen for their runtime's files.
constexpr int kRefused = -1;
void expect_errors(const std::vector<int>& got, const std::vector<int>& expected) {
  // Guards the indexing below, and is where a child that sent no results is reported.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (expected[i] == kRefused) {
      EXPECT_TRUE(got[i] == EACCES || got[i] == EPERM) << "probe " << i << ": " << got[i];
    } else {
      EXPECT_EQ(got[i], expected[i]) << "probe " << i;
    }
  }
}

// The argument is the finished call's result, so errno must be read here before anything else can
// change it. Calls that return a count pass as well: a write of 2 bytes gives 0.
int error_of(int result) { return result >= 0 ? 0 : errno; }

int opened(const std::string& path, int flags) {
  // The mode matters only when the flags create a file; the other callers' opens ignore it.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

int listed(const std::string& dir) {
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) return errno;
  ::closedir(stream);
  return 0;
}

// Each test gets a wallet directory with one wallet file, and a file outside it that no policy
// here grants. The test's own user makes them, so ordinary permissions would let the probes
// through and a refusal is the confinement's doing.
class LandlockEnforced : public ::testing::Test {
 protected:
  void SetUp() override {
    if (abi_version() == 0) GTEST_SKIP() << "this kernel has no Landlock";
    ::mkdir(wallets.c_str(), 0700);
    testing::put_file(wallets + "/main.json", "{}");
    testing::put_file(outside, "secret");
  }
  // Must be declared before the two paths, which are built from it in the order of declaration.
  testing::TempDir home;
  const std::string wallets = home / ".xqt-wallet";
  const std::string outside = home / "other";
};

TEST_F(LandlockEnforced, ShowAndListReachNoPathAtAll) {
  const auto errors = errors_when_confined(policy_of(Paths::kNone, {}, false), [&] {
    return std::vector<int>{opened(wallets + "/main.json", O_RDONLY),
                            listed(wallets),
                            opened(outside, O_RDONLY),
                            opened(wallets + "/new.json", O_WRONLY | O_CREAT | O_EXCL),
                            opened(wallets + "/main.json", O_WRONLY),
                            opened("/etc/hosts", O_RDONLY)};
  });
  // No system-call filter is loaded on this path, so each refusal is Landlock's own and has to be
  // exactly EACCES.
  EXPECT_EQ(errors, (std::vector<int>{EACCES, EACCES, EACCES, EACCES, EACCES, EACCES}));
}

TEST_F(LandlockEnforced, EveryEarlierAbiVersionIsEnforcedWithWhatItKnows) {
  for (int abi = 1; abi <= abi_version(); ++abi) {
    SCOPED_TRACE("ABI " + std::to_string(abi));
    // Made by the parent, which stays unconfined, under a new name for each version. The rename
    // stays within one directory, so it does not need kRefer, which ABI 1 lacks.
    const std::string made = wallets + "/.made" + std::to_string(abi);
    testing::put_file(made, "");
    const auto errors = errors_when_confined(
        policy_of(Paths::kMakeInWalletDirectory, wallets, false),
        [&] {
          return std::vector<int>{
              error_of(::rename(made.c_str(), (wallets + "/v" + std::to_string(abi)).c_str())),
              opened(outside, O_RDONLY), opened(home / "new", O_CREAT),
              opened(wallets + "/main.json", O_WRONLY)};
        },
        abi);
    EXPECT_EQ(errors, (std::vector<int>{0, EACCES, EACCES, EACCES}));
  }
}

// The new file is made before the process confines itself (here: before the fork); then it can
// be written, named and taken back, but no file in the directory can be opened, old or new, nor
// put in another's place.
TEST_F(LandlockEnforced, NewNamesItsFileButOpensNone) {
  // Landlock judges a file when it is opened, so the child can still write through this
  // descriptor, which it inherits with the same number.
  const UniqueFd unnamed(::open(wallets.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  ASSERT_TRUE(unnamed);
  testing::put_file(wallets + "/.tmp", "");
  const auto errors = errors_in_phase(CommandId::kNew, wallets, [&] {
    std::vector<int> got;
    got.push_back(error_of(static_cast<int>(::write(unnamed.get(), "{}", 2))));
    // The /proc link stands for the unnamed file, and AT_SYMLINK_FOLLOW makes linkat name that
    // file instead of the link itself.
    const std::string link_source = "/proc/self/fd/" + std::to_string(unnamed.get());
    got.push_back(error_of(::linkat(AT_FDCWD, link_source.c_str(), AT_FDCWD,
                                    (wallets + "/a.json").c_str(), AT_SYMLINK_FOLLOW)));
    got.push_back(error_of(::renameat2(AT_FDCWD, (wallets + "/.tmp").c_str(), AT_FDCWD,
                                       (wallets + "/b.json").c_str(), RENAME_NOREPLACE)));
    got.push_back(error_of(::unlink((wallets + "/b.json").c_str())));
    // A rename that could replace its target is refused outright.
    got.push_back(
        error_of(::rename((wallets + "/a.json").c_str(), (wallets + "/main.json").c_str())));
    got.push_back(opened(wallets + "/main.json", O_WRONLY));
    got.push_back(opened(wallets + "/main.json", O_RDONLY));
    got.push_back(opened(wallets + "/c.json", O_WRONLY | O_CREAT | O_EXCL));
    got.push_back(opened(wallets, O_RDONLY | O_DIRECTORY));
    got.push_back(error_of(::mkdir((wallets + "/sub").c_str(), 0700)));
    got.push_back(error_of(::symlink("main.json", (wallets + "/s.json").c_str())));
    got.push_back(opened(home / "new", O_WRONLY | O_CREAT | O_EXCL));
    // The same call removed b.json above, so the filter lets it pass and only Landlock can refuse
    // it by path: EACCES exactly, not kRefused.
    got.push_back(error_of(::unlink(outside.c_str())));
    return got;
  });
  expect_errors(errors, {0, 0, 0, 0, EPERM, kRefused, kRefused, kRefused, kRefused, kRefused,
                         kRefused, kRefused, EACCES});
  // Shows that the name was given to the very file written through the descriptor, and that the
  // refused rename left it in place.
  EXPECT_EQ(testing::content_of(wallets + "/a.json"), "{}");
}

TEST_F(LandlockEnforced, BalanceReadsOnlyTheResolversFilesAndConnectsButBindsNothing) {
  // Kernels before ABI 4 cannot restrict TCP, so there the bind below is expected to succeed.
  const bool has_network_rules = abi_version() >= 4;
  const auto errors = errors_when_confined(policy_of(Paths::kNameResolution, {}, true), [&] {
    std::vector<int> got{opened("/etc/hosts", O_RDONLY),
                         opened("/etc/shadow", O_RDONLY),
                         opened("/etc/passwd", O_RDONLY),
                         opened(outside, O_RDONLY),
                         opened(wallets + "/main.json", O_RDONLY),
                         opened("/tmp/xqt-confine-probe", O_WRONLY | O_CREAT),
                         opened("/etc/hosts", O_WRONLY)};
    const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which lets the kernel pick a free one; the bind cannot fail because a port
    // is taken.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    got.push_back(error_of(::bind(tcp, reinterpret_cast<sockaddr*>(&any), sizeof any)));
    ::close(tcp);
    return got;
  });
  EXPECT_EQ(errors, (std::vector<int>{0, EACCES, EACCES, EACCES, EACCES, EACCES, EACCES,
                                      has_network_rules ? EACCES : 0}));
}

int socket_error(int domain, int type, int protocol = 0) {
  const int fd = ::socket(domain, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

TEST(SyscallFilter, CallsNoCommandMakesFailWithEperm) {
  if (testing::kUnderEmulation) GTEST_SKIP() << "qemu-user loads no seccomp filter";
  const auto errors = errors_in_phase(CommandId::kBalance, {}, [] {
    // If execve were let through, the child would become another program and send no results, so
    // the comparison would still fail. unshare(0) asks for no change and needs no privilege, so
    // its EPERM can only come from a filter.
    char* const argv[] = {const_cast<char*>("true"), nullptr};
    return std::vector<int>{error_of(::execve("/bin/true", argv, environ)), error_of(::unshare(0)),
                            error_of(::chroot("/"))};
  });
  EXPECT_EQ(errors, (std::vector<int>{EPERM, EPERM, EPERM}));
}

// Once confined, every command: no ioctl, no change of a file's mode or times, nothing done to
// another process (the process itself is fine); show, list and new: no socket at all.
TEST(SyscallFilter, ConfinedCommandsChangeNoFileAndTouchNoOtherProcess) {
  if (testing::kUnderEmulation) GTEST_SKIP() << "qemu-user loads no seccomp filter";
  const testing::TempDir temp;
  const std::string file = temp / "f";
  testing::put_file(file, "");
  // Taken before the child tries its chmod, to show at the end that the file was left alone as
  // well as the call refused.
  const mode_t mode = testing::mode_of(file);
  const auto errors = errors_in_phase(CommandId::kShow, {}, [&] {
    int size = 0;
    const pid_t parent = ::getppid();
    rlimit own_limit{};
    // prlimit with process 0 and no new limit only reads the caller's own limit; it is the one
    // probe here expected to pass, while setpriority names the parent and is refused.
    return std::vector<int>{error_of(::ioctl(0, FIONREAD, &size)),
                            error_of(::chmod(file.c_str(), 0777)),
                            error_of(::utimensat(AT_FDCWD, file.c_str(), nullptr, 0)),
                            error_of(::setpriority(PRIO_PROCESS, static_cast<id_t>(parent), 0)),
                            error_of(::prlimit(0, RLIMIT_CORE, nullptr, &own_limit)),
                            socket_error(AF_INET, SOCK_STREAM),
                            socket_error(AF_UNIX, SOCK_STREAM)};
  });
  EXPECT_EQ(errors, (std::vector<int>{EPERM, EPERM, EPERM, EPERM, 0, EPERM, EPERM}));
  EXPECT_EQ(testing::mode_of(file), mode);
}

// balance, in either phase: TCP and UDP over IPv4 and IPv6, nothing else (its names are looked up
// in the hosts file and through DNS, without a local service).
TEST(SyscallFilter, BalanceOpensOnlyInternetSockets) {
  if (testing::kUnderEmulation) GTEST_SKIP() << "qemu-user loads no seccomp filter";
  for (const bool connected : {false, true}) {
    SCOPED_TRACE(connected ? "connected" : "its wallet file open");
    const auto errors = errors_in_phase(
        CommandId::kBalance, {},
        [] {
          // The first five must pass, with extra type flags or the protocol spelled out as well as
          // without. The ICMP datagram socket has an allowed family and type, so its protocol
          // alone must get it refused. socketpair is a system call of its own, which a check on
          // socket would not cover.
          int pair[2];
          return std::vector<int>{socket_error(AF_INET, SOCK_STREAM),
                                  socket_error(AF_INET6, SOCK_STREAM),
                                  socket_error(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK),
                                  socket_error(AF_INET6, SOCK_DGRAM, IPPROTO_UDP),
                                  socket_error(AF_INET, SOCK_STREAM, IPPROTO_TCP),
                                  socket_error(AF_UNIX, SOCK_STREAM),
                                  socket_error(AF_UNIX, SOCK_DGRAM),
                                  socket_error(AF_NETLINK, SOCK_RAW),
                                  socket_error(AF_PACKET, SOCK_RAW),
                                  socket_error(AF_INET, SOCK_RAW, IPPROTO_ICMP),
                                  socket_error(AF_INET, SOCK_DGRAM, IPPROTO_ICMP),
                                  socket_error(AF_VSOCK, SOCK_STREAM),
                                  error_of(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair))};
        },
        connected);
    EXPECT_EQ(errors, (std::vector<int>{0, 0, 0, 0, 0, EPERM, EPERM, EPERM, EPERM, EPERM, EPERM,
                                        EPERM, EPERM}));
  }
}

// A command that enters a phase its plan does not have next is a programming error: the program
// stops before anything of the phase is set (here no facility is used, as on a bare kernel).
TEST(ConfinementDeathTest, APhaseOutOfItsPlanStopsTheProgram) {
  // EXPECT_DEATH runs the block in a child process and matches the text against what that child
  // wrote to standard error.
  EXPECT_DEATH(
      {
        Confinement show(CommandId::kShow, Facilities{});
        (void)show.enter(Phase::kConnected);
      },
      "show entered phase 1 out of its plan");
  // The balance plan does have this phase, as the connected probes above rely on, but only after
  // kOpened; here the order alone is wrong.
  EXPECT_DEATH(
      {
        Confinement balance(CommandId::kBalance, Facilities{});
        (void)balance.enter(Phase::kConnected);
      },
      "balance entered phase 1 out of its plan");
}

}  // namespace
}  // namespace xqt::confine::landlock
