// Confinement through the built binary, tried as an exploit would try it: each command is held
// after it has confined itself, a debugger attached to it makes it call open(), execve() and
// whatever else an exploit would, and every such call is refused while the command still ends
// exactly as it would have. What a command's plan (confine/plans.hpp) leaves out is taken from
// the plan. Set XQT_WALLET_PROGRAM to try another build of the program (the release package's,
// for one).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <linux/netlink.h>
#include <linux/seccomp.h>
#include <mqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/msg.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "confine/plans.hpp"
#include "confine/syscall_groups.hpp"
#if defined(XQT_SYSCALL_NAMES)
#include "confine/syscall_numbers.hpp"
#endif
#include "debugger.hpp"
#include "dns_server.hpp"
#include "emulator.hpp"
#include "held_node.hpp"
#include "process_view.hpp"
#include "run_wallet.hpp"
#include "temp_dir.hpp"
#include "test_files.hpp"
#include "wallet_process.hpp"

namespace xqt {
namespace {

using testing::Env;
using testing::HeldNode;
using testing::run_wallet;
using testing::TempDir;

testing::RunResult run(const std::vector<std::string>& args, const Env& env) {
  testing::RunOptions options;
  options.binary = testing::program_under_test();
  return run_wallet(args, env, options);
}

// The environment of a run; the leak checker of sanitizer builds cannot work while traced.
Env env_for(const std::string& home) {
  return {{"HOME", home}, {"ASAN_OPTIONS", "detect_leaks=0"}};
}

// The program, started with its standard output on a pipe that is full already (with
// `hold_output`): it runs until its first write to standard output, after it has confined itself
// for every command, and waits there until the test reads.
testing::WalletProcess held_wallet(const std::vector<std::string>& args, const Env& env,
                                   bool hold_output) {
  testing::RunOptions options;
  options.binary = testing::program_under_test();
  options.output_full = hold_output;
  return testing::WalletProcess(args, env, options);
}

// What an exploit that owns a parser of a command tries next, each a call it makes in the held
// process: `call` must return -1 with errno `error` (0: whatever error); or, for a call the
// command must still be able to make, `returns` what it must return.
struct Probe {
  Probe(std::string call_text, int refusal = EPERM) : call(std::move(call_text)), error(refusal) {}
  std::string call;
  int error;
  std::optional<long> returns;
};
Probe allowed(std::string call, long returns) {
  Probe probe(std::move(call), 0);
  probe.returns = returns;
  return probe;
}

// What an exploit of the process would try first: read a file, make one, run a program.
Probe read_call(const std::string& path) { return {"open(\"" + path + "\", 0)", 0}; }
Probe create_call(const std::string& path) {
  return {"open(\"" + path + "\", " + std::to_string(O_WRONLY | O_CREAT) + ", 384)", 0};
}
const Probe kExecCall{"execve(\"/bin/true\", 0, 0)", 0};

// Binds the file $0 over /etc/hosts and $1 over /etc/resolv.conf (in a mount namespace of the
// caller's) and runs the rest, once both are in place: no name the tests look up leaves the
// machine.
constexpr std::string_view kBindNameService =
    "mount --bind \"$0\" /etc/hosts && mount --bind \"$1\" /etc/resolv.conf && "
    "cmp -s \"$0\" /etc/hosts && cmp -s \"$1\" /etc/resolv.conf || exit 77; shift; exec \"$@\"";

// ctest-labels: confinement root slow
class Confinement : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "attaching to the non-dumpable wallet needs root";
    if (testing::kUnderEmulation) {
      GTEST_SKIP() << "qemu-user takes no seccomp filter or Landlock rule, and gdb would probe it";
    }
    ASSERT_EQ(::access(testing::kDebugger, X_OK), 0)
        << "gdb is missing: scripts/install-deps installs it";
    env = env_for(home.path());
    const auto made = run({"new", "main"}, env);
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(run({"new", "other"}, env).status, 0);
    testing::put_file(home / "notes.txt", "private");
  }

  // Probes the held process: no new privileges, the filter in place, and every probe refused;
  // `setup` (gdb commands) builds the probes' arguments in the process first. Then the process is
  // still confined, and still the wallet.
  void expect_refused(pid_t pid, const std::vector<Probe>& probes,
                      const std::vector<std::string>& setup = {}) {
    EXPECT_EQ(testing::status_line(pid, "NoNewPrivs"), "NoNewPrivs:\t1");
    EXPECT_EQ(testing::status_line(pid, "Seccomp"), "Seccomp:\t2");
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    char before[4096] = {};
    ASSERT_GT(::readlink(exe.c_str(), before, sizeof before - 1), 0);
    std::vector<std::string> calls;
    for (const Probe& each : probes) calls.push_back(each.call);
    const testing::DebuggerRun tried = testing::call_in_process(pid, setup, calls);
    for (std::size_t i = 0; i < probes.size(); ++i) {
      const testing::CallOutcome& outcome = tried.outcomes[i];
      ASSERT_TRUE(outcome.made) << probes[i].call << "\n" << tried.transcript;
      if (probes[i].returns) {
        EXPECT_EQ(outcome.returned, *probes[i].returns)
            << probes[i].call << " (errno " << outcome.error << ")";
        continue;
      }
      EXPECT_EQ(outcome.returned, -1) << probes[i].call << " (errno " << outcome.error << ")";
      if (probes[i].error != 0) {
        EXPECT_EQ(outcome.error, probes[i].error)
            << probes[i].call << " returned " << outcome.returned;
      }
    }
    EXPECT_EQ(testing::status_line(pid, "Seccomp"), "Seccomp:\t2");
    char after[4096] = {};
    ASSERT_GT(::readlink(exe.c_str(), after, sizeof after - 1), 0);
    EXPECT_STREQ(after, before) << "the process runs another program";
  }

  // The address of the wallet `main`, as show prints it.
  std::string main_address() {
    const std::string shown = run({"show", "main"}, env).out;
    return shown.substr(shown.find("xqt1"), 62);
  }

  // How to run the program under test in a mount namespace of its own, where /etc/hosts holds
  // `hosts` and the only name server is `dns`; nothing, with `why`, where no private mount can
  // bind them here.
  std::optional<testing::RunOptions> with_name_service(std::string_view hosts,
                                                       const testing::DnsServer& dns,
                                                       std::string& why) {
    if (!dns.serving()) {
      why = dns.failure();
      return std::nullopt;
    }
    const std::string hosts_file = elsewhere / "hosts";
    const std::string resolv_conf = elsewhere / "resolv.conf";
    testing::put_file(hosts_file, hosts);
    testing::put_file(resolv_conf, dns.resolv_conf());
    testing::RunOptions options;
    options.binary = testing::program_under_test();
    options.wrapper = {
        "/usr/bin/unshare", "--mount",  "/bin/sh", "-c", std::string(kBindNameService),
        hosts_file,         resolv_conf};
    std::vector<std::string> check(options.wrapper.begin() + 1, options.wrapper.end());
    check.push_back("/bin/true");
    const auto bound = testing::run_program(options.wrapper.front(), check);
    if (bound.status == 0) return options;
    why = "no private hosts file and resolv.conf can be bound here: " + bound.err;
    return std::nullopt;
  }

  TempDir home;
  TempDir elsewhere;
  Env env;
  const std::string wallets = home / ".xqt-wallet";
  const std::string probe = home / "probe";
};

TEST_F(Confinement, BalanceReadsNoFileBelowHomeWritesNothingAndRunsNothing) {
  HeldNode node;
  testing::WalletProcess balance =
      held_wallet({"balance", "--rpc", node.base(), "main"}, env, false);
  ASSERT_TRUE(node.take_request());
  expect_refused(balance.pid(), {read_call(wallets + "/other.json"),
                                 read_call(wallets + "/main.json"), read_call(home / "notes.txt"),
                                 create_call(probe), create_call(elsewhere / "probe"), kExecCall});
  EXPECT_TRUE(node.answer("HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\n{\"balance\":5}"));
  EXPECT_EQ(balance.finish(), 0) << balance.err();
  EXPECT_EQ(balance.out(), "Querying balance from: " + node.base() + "/balance/" + main_address() +
                               "\nNode response:\n{\n  \"balance\": 5\n}\n");
  EXPECT_EQ(::access(probe.c_str(), F_OK), -1);
  EXPECT_EQ(::access((elsewhere / "probe").c_str(), F_OK), -1);
}

TEST_F(Confinement, ShowNewAndListReachOnlyTheWalletDirectory) {
  struct Case {
    std::vector<std::string> args;
    std::vector<Probe> calls;
  };
  const Case cases[] = {
      {{"show", "--show-seed", "main"},
       {read_call(home / "notes.txt"), create_call(wallets + "/probe.json"), create_call(probe),
        kExecCall}},
      {{"new", "third"},
       {read_call(wallets + "/other.json"), read_call(home / "notes.txt"), create_call(probe),
        kExecCall}},
      {{"list"},
       {read_call(wallets + "/other.json"), create_call(wallets + "/probe.json"), kExecCall}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // What an unheld run prints (a new wallet's phrase is new every time).
    const std::string expected = c.args[0] == "new" ? "" : run(c.args, env).out;
    testing::WalletProcess held = held_wallet(c.args, env, true);
    ASSERT_TRUE(testing::waits_in_write(held.pid(), 1));
    expect_refused(held.pid(), c.calls);
    EXPECT_EQ(held.finish(), 0) << held.err();
    if (expected.empty()) {
      EXPECT_TRUE(held.out().starts_with("Created wallet: third\n")) << held.out();
    } else {
      EXPECT_EQ(held.out(), expected);
    }
  }
  EXPECT_EQ(testing::entries(wallets),
            (std::set<std::string>{"main.json", "other.json", "third.json"}));
  EXPECT_EQ(::access(probe.c_str(), F_OK), -1);
}

// A kernel without Landlock (its system calls unknown) and without seccomp filters (seccomp
// unknown, prctl refused): every command runs and prints exactly as it does confined.
TEST_F(Confinement, WithoutTheKernelsFacilitiesEveryCommandRunsAsBefore) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is missing";
  const auto unconfined = [&](std::vector<std::string> args) {
    args.insert(args.begin(),
                {"-f", "-qq", "-o", "/dev/null", "-e",
                 "inject=landlock_create_ruleset:error=ENOSYS", "-e", "inject=seccomp:error=ENOSYS",
                 "-e", "inject=prctl:error=EINVAL", testing::program_under_test()});
    return testing::run_program("/usr/bin/strace", args, env);
  };
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"show", "--show-seed", "main"},
        {"list"},
        {"show", "missing"},
        {"balance", "--rpc", "http://127.0.0.1:1", "main"}}) {
    SCOPED_TRACE(args[0]);
    const auto confined = run(args, env);
    const auto plain = unconfined(args);
    EXPECT_EQ(plain.status, confined.status);
    EXPECT_EQ(plain.out, confined.out);
    EXPECT_EQ(plain.err, confined.err);
  }
  const auto made = unconfined({"new", "fourth"});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(made.out.starts_with("Created wallet: fourth\n")) << made.out;
  EXPECT_TRUE(testing::entries(wallets).contains("fourth.json"));
}

// A confinement step that fails where the kernel has the facility (here the filter that cannot be
// loaded) ends the command with its report and status 1 before it reads or prints anything more:
// balance's second phase failing, its node gets the connection but not the request. The first
// seccomp call loads the start-up filter, the next the first phase's, then balance's second.
TEST_F(Confinement, AConfinementStepThatFailsEndsTheCommand) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is missing";
  HeldNode node;
  const std::string url = node.base() + "/balance/" + main_address();
  struct Case {
    std::vector<std::string> args;
    int failing_load;
    std::string out;
  };
  const Case cases[] = {
      {{"show", "--show-seed", "main"}, 2, ""},
      {{"list"}, 2, ""},
      {{"new", "third"}, 2, ""},
      {{"balance", "--rpc", node.base(), "main"}, 2, ""},
      {{"balance", "--rpc", node.base(), "main"}, 3, "Querying balance from: " + url + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + ", load " + std::to_string(c.failing_load));
    std::vector<std::string> args = {
        "-f",
        "-qq",
        "-o",
        "/dev/null",
        "-e",
        "inject=seccomp:error=EFAULT:when=" + std::to_string(c.failing_load),
        testing::program_under_test()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto ended = testing::run_program("/usr/bin/strace", args, env);
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.out, c.out);
    EXPECT_TRUE(ended.err.starts_with("Error: ")) << ended.err;
    EXPECT_THAT(ended.err,
                ::testing::HasSubstr("failed to confine the process: the system-call filter"));
  }
  EXPECT_FALSE(node.take_request());
  EXPECT_EQ(node.head(), "");
  EXPECT_EQ(testing::entries(wallets), (std::set<std::string>{"main.json", "other.json"}));
}

// Whether the process `pid` runs a sanitizer build (its runtime is mapped).
bool sanitized(pid_t pid) {
  return testing::content_of("/proc/" + std::to_string(pid) + "/maps").find("libasan") !=
         std::string::npos;
}

// `text` as a C string literal (it holds no quote, backslash or control character).
std::string c_text(std::string_view text) { return "\"" + std::string(text) + "\""; }
template <typename Integer>
std::string number(Integer value) {
  return std::to_string(value);
}
// "name(first, second)"
std::string call(std::string_view function, std::initializer_list<std::string> args) {
  std::string text(function);
  text += "(";
  for (const std::string& arg : args) text += (text.ends_with("(") ? "" : ", ") + arg;
  return text + ")";
}

// What a command is run with, and whether it is held at a node (balance) or in its first write
// to standard output.
std::vector<std::string> command_line(std::string_view command, const HeldNode& node) {
  if (command == "show") return {"show", "--show-seed", "main"};
  if (command == "list") return {"list"};
  if (command == "new") return {"new", "third"};
  return {"balance", "--rpc", node.base(), "main"};
}

// connect and sendto, typed for gdb: the C library's debugging information declares their address
// a transparent union, which gdb passes other than the C ABI does.
constexpr std::string_view kConnect = "((int (*)(int, void*, int))connect)";
constexpr std::string_view kSendTo = "((long (*)(int, void*, long, int, void*, int))sendto)";

constexpr std::string_view kTyped = "echo typed\n";
// prctl's question whether the process may not make writable memory executable (Linux 6.3).
constexpr int kGetMemoryDenyWriteExecute = 66;
constexpr const char* kSetcap = "/sbin/setcap";

// `bytes` random bytes in hexadecimal.
std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (::getrandom(raw.data(), bytes, 0) != static_cast<ssize_t>(bytes)) std::abort();
  std::string hex;
  for (const char byte : raw) {
    constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[static_cast<unsigned char>(byte) >> 4];
    hex += kDigits[byte & 0xf];
  }
  return hex;
}
constexpr std::string_view kReply = "HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\n{\"balance\":5}";
// The reply as a node that is held halfway through its body has sent it so far, and the rest.
constexpr std::string_view kReplyBegun = kReply.substr(0, kReply.size() - 8);
constexpr std::string_view kReplyRest = kReply.substr(kReply.size() - 8);

// A UNIX stream socket that listens at `path` (without blocking), or -1.
int unix_listener(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::listen(fd, 4) == 0) {
    return fd;
  }
  ::close(fd);
  return -1;
}

// Whether a connection waits at `listener` (a UNIX listener that does not block).
bool knocked_at(int listener) {
  pollfd knocked{listener, POLLIN, 0};
  return ::poll(&knocked, 1, 0) != 0;
}

// The gdb commands that build the probes' arguments in the process: $buf (zeros: a termios, a
// window size, a line discipline, a scheduling parameter, a segment descriptor, a file lock), $un
// (the address of the UNIX listener at `unix_path`), $in4 (127.0.0.1, `udp_port`), $handle (room
// for a file handle), $lim (the test's own core file limits), $raise (limits of infinity), $mask
// (the test's own CPU set), $cap (an empty file capability), $log (room for the kernel's log),
// $fprog (a filter program that allows every call), $clone (clone3's arguments: new user and
// network namespaces), $xattr (an extended attribute's value "1" for the *xattrat calls), $msg (a
// message "leak" of type 1), $any4 (any IPv4 address, any port), $page (a private page, readable
// and writable, that holds the code of a function that returns at once), $stack (the top of a
// thread's stack).
std::vector<std::string> probe_arguments(const std::string& unix_path, int udp_port) {
  rlimit limit{};
  ::getrlimit(RLIMIT_CORE, &limit);
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  ::sched_getaffinity(0, sizeof cpus, &cpus);
  const std::string anonymous = std::to_string(MAP_PRIVATE | MAP_ANONYMOUS);
  const std::string writable = std::to_string(PROT_READ | PROT_WRITE);
  std::vector<std::string> commands = {
      "set $buf = (char*)(long)calloc(1, 16384)",
      "set $un = $buf + 1024",
      "set {short}$un = " + std::to_string(AF_UNIX),
      "set {char[" + std::to_string(unix_path.size() + 1) + "]}($un + 2) = \"" + unix_path + "\"",
      "set $in4 = $buf + 2048",
      "set {short}$in4 = " + std::to_string(AF_INET),
      "set {unsigned char}($in4 + 2) = " + std::to_string(udp_port >> 8),
      "set {unsigned char}($in4 + 3) = " + std::to_string(udp_port & 0xff),
      "set {unsigned char}($in4 + 4) = 127",
      "set {unsigned char}($in4 + 7) = 1",
      "set $handle = $buf + 3072",
      "set {unsigned int}$handle = 128",
      "set $lim = $buf + 4096",
      "set {long}$lim = " + std::to_string(static_cast<long>(limit.rlim_cur)),
      "set {long}($lim + 8) = " + std::to_string(static_cast<long>(limit.rlim_max)),
      "set $raise = $buf + 4608",
      "set {long}$raise = -1",
      "set {long}($raise + 8) = -1",
      "set $mask = $buf + 5120",
      "set $cap = $buf + 6144",
      "set {unsigned int}$cap = 0x02000000",  // revision 2, nothing permitted
      "set $log = $buf + 7168",
      "set $clone = $buf + 8192",
      "set {long}$clone = " + std::to_string(CLONE_NEWUSER | CLONE_NEWNET),
      "set {long}($clone + 32) = " + std::to_string(SIGCHLD),
      "set $xattr = $buf + 8448",
      "set {long}$xattr = (long)($buf + 8464)",
      "set {int}($xattr + 8) = 1",
      "set {char}($buf + 8464) = '1'",
      "set $msg = $buf + 8576",
      "set {long}$msg = 1",
      "set {char[5]}($msg + 8) = \"leak\"",
      "set $any4 = $buf + 8704",
      "set {short}$any4 = " + std::to_string(AF_INET),
      "set $fprog = $buf + 8960",
      "set {short}$fprog = 1",
      "set {long}($fprog + 8) = (long)($fprog + 16)",
      "set {int}($fprog + 16) = 6",           // return
      "set {int}($fprog + 20) = 0x7fff0000",  // allow
      "set $page = (unsigned char*)(long)mmap(0, 4096, " + writable + ", " + anonymous + ", -1, 0)",
      "set {unsigned char}$page = 0xc3",  // ret
      "set $stack = (char*)(long)mmap(0, 65536, " + writable + ", " + anonymous +
          ", -1, 0) + 65536",
  };
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &cpus)) {
      commands.push_back("set {char}($mask + " + std::to_string(cpu / 8) +
                         ") |= " + std::to_string(1 << cpu % 8));
    }
  }
  return commands;
}

// Making code executable, with the arguments of probe_arguments: a mapping that is writable and
// executable, or executable only; the page written first made executable, by either call; a
// personality that makes readable memory executable, alone or beside another flag.
std::vector<Probe> code_probes() {
  const std::string anonymous = number(MAP_PRIVATE | MAP_ANONYMOUS);
  const std::string executable = number(PROT_READ | PROT_EXEC);
  return {
      {call("mmap",
            {"0", "4096", number(PROT_READ | PROT_WRITE | PROT_EXEC), anonymous, "-1", "0"})},
      {call("mmap", {"0", "4096", executable, anonymous, "-1", "0"})},
      {call("mprotect", {"$page", "4096", executable})},
      {call("syscall", {number(SYS_pkey_mprotect), "$page", "4096", executable, "-1"})},
      {call("personality", {number(READ_IMPLIES_EXEC)})},
      {call("personality", {number(READ_IMPLIES_EXEC | ADDR_NO_RANDOMIZE)})},
  };
}

// Starting a thread or a process, with the arguments of probe_arguments: clone as the C library
// starts a thread (a stack of its own, running pause()), alone and with each flag that would make
// it a new process or put it in namespaces of its own; clone3, which answers ENOSYS so that the C
// library falls back to clone. A sanitizer build's phases allow its leak checker's clone, which
// shares the memory: a thread's flags alone, and with the flags its rule leaves aside, are tried
// on the release build only.
std::vector<Probe> thread_probes(bool sanitized_build) {
  constexpr long kThread =
      CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM;
  std::vector<long> flags = {CLONE_VFORK,  CLONE_PIDFD,  CLONE_NEWNS,   CLONE_NEWCGROUP,
                             CLONE_NEWUTS, CLONE_NEWIPC, CLONE_NEWUSER, CLONE_NEWPID,
                             CLONE_NEWNET, CLONE_IO};
  if (!sanitized_build) flags.insert(flags.end(), {0, CLONE_PARENT, CLONE_PTRACE, CLONE_UNTRACED});
  std::vector<Probe> probes = {{call("syscall", {number(SYS_clone3), "$clone", "88"}), ENOSYS}};
  for (const long flag : flags) {
    probes.push_back({call("clone", {"(void*)pause", "$stack", number(kThread | flag), "0"})});
  }
  return probes;
}

// Call numbers that neither the kernel nor libseccomp knows (a newer kernel's calls): ENOSYS, so
// that a newer C library falls back as it would on an older kernel.
const std::vector<Probe> kUnknownCalls = {{call("syscall", {"1000"}), ENOSYS},
                                          {call("syscall", {"511"}), ENOSYS}};

// Process `pid` holds the CPU time and address-space limits of `limits`, hard and soft alike (a
// sanitizer build the CPU time limit only: its runtime reserves terabytes of address space).
void expect_limits(pid_t pid, const confine::Limits& limits, bool sanitized_build) {
  std::vector<std::pair<std::string, std::uint64_t>> bounded = {
      {"Max cpu time", limits.cpu_seconds}};
  if (!sanitized_build) bounded.emplace_back("Max address space", limits.address_space);
  for (const auto& [name, value] : bounded) {
    const testing::ShownLimit shown = testing::limit_of(pid, name);
    EXPECT_NE(value, 0u) << name;
    EXPECT_EQ(shown.soft, number(value)) << name;
    EXPECT_EQ(shown.hard, number(value)) << name;
  }
}

// Each command held once it handles outside bytes, as root: show, list and new in their first
// write to standard output, balance halfway through the body of its node's reply. Its standard
// input, output and error are its controlling terminal, as in a shell, and it inherited a pipe
// (on 3 and 4) and /dev/null (on 5) from its parent. Next to it: a UNIX listener and a UDP receiver
// of the test's own, and a copy of a program, planted for a set-user-ID or a capability.
class HeldCommand : public Confinement, public ::testing::WithParamInterface<const char*> {
 protected:
  ~HeldCommand() override {
    for (const int fd : {listener, receiver}) {
      if (fd >= 0) ::close(fd);
    }
    close_inherited();
  }

  void close_inherited() {
    for (int* fd : {&pipe_reader, &pipe_writer, &null_device}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

  void SetUp() override {
    Confinement::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    command = GetParam();
    const std::vector<std::string> args = command_line(command, node);
    if (command == "show" || command == "list") expected_out = run(args, env).out;
    if (command == "balance") {
      expected_out = "Querying balance from: " + node.base() + "/balance/" + main_address() +
                     "\nNode response:\n{\n  \"balance\": 5\n}\n";
    }
    std::filesystem::copy_file("/bin/true", program_copy);
    ASSERT_EQ(::chmod(program_copy.c_str(), 0755), 0);
    open_listeners();
    if (HasFatalFailure()) return;
    hold();
  }

  // Starts the command (under `wrapper`, when given) and holds it once it handles outside bytes.
  void hold(const std::vector<std::string>& wrapper = {}) {
    const std::vector<std::string> args = command_line(command, node);
    close_inherited();
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    pipe_reader = pipe_ends[0];
    pipe_writer = pipe_ends[1];
    null_device = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    struct stat pipe_stat{};
    ASSERT_EQ(::fstat(pipe_writer, &pipe_stat), 0);
    inherited_pipe = "pipe:[" + std::to_string(pipe_stat.st_ino) + "]";

    testing::RunOptions options;
    options.binary = testing::program_under_test();
    options.output_full = command != "balance";
    options.controlling_terminal = true;
    options.terminal_output = true;
    options.inherited = {{pipe_writer, 3}, {pipe_writer, 4}, {null_device, 5}};
    options.wrapper = wrapper;
    held.reset();
    held.emplace(args, env, options);
    pid = held->pid();
    if (command == "balance") {
      ASSERT_TRUE(node.take_request()) << held->out();
      ASSERT_TRUE(node.answer(kReplyBegun));
    } else {
      ASSERT_TRUE(testing::waits_in_write(pid, 1)) << held->out();
    }
    ASSERT_EQ(::fstat(held->terminal(), &terminal_before), 0);
    ASSERT_EQ(::tcgetattr(held->terminal(), &settings_before), 0);
    terminal_path = ::ttyname(held->terminal());
  }

  void open_listeners() {
    listener = unix_listener(listener_path);
    ASSERT_GE(listener, 0) << std::strerror(errno);
    receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof loopback;
    ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&loopback), size), 0);
    ASSERT_EQ(::getsockname(receiver, reinterpret_cast<sockaddr*>(&loopback), &size), 0);
    receiver_port = ntohs(loopback.sin_port);
  }

  std::vector<std::string> arguments() const {
    return probe_arguments(listener_path, receiver_port);
  }

  // Makes the held process try each of `probes`, with their arguments built: each is refused.
  // `setup` (gdb commands) runs after the arguments are built.
  void expect_refused(const std::vector<Probe>& probes,
                      const std::vector<std::string>& setup = {}) {
    std::vector<std::string> commands = arguments();
    commands.insert(commands.end(), setup.begin(), setup.end());
    Confinement::expect_refused(pid, probes, commands);
  }

  // Lets the process end: status 0 and the output of a run that nobody tried to subvert.
  void expect_ends_as_usual() {
    if (command == "balance") {
      EXPECT_TRUE(node.answer(kReplyRest));
    }
    EXPECT_EQ(held->finish(), 0) << held->out();
    if (command == "new") {
      EXPECT_TRUE(held->out().starts_with("Created wallet: third\n")) << held->out();
      EXPECT_EQ(testing::entries(wallets),
                (std::set<std::string>{"main.json", "other.json", "third.json"}));
    } else {
      EXPECT_EQ(held->out(), expected_out);
    }
  }

  // The descriptors of the held process that refer to files of the test (its wallets, its
  // terminal), for the calls that take a descriptor.
  std::vector<int> file_descriptors() const {
    std::vector<int> found;
    for (const auto& [fd, target] : testing::descriptors(pid)) {
      if (target == terminal_path || target.starts_with(home.path() + "/")) found.push_back(fd);
    }
    return found;
  }

  // The descriptors of the held process that are its terminal.
  std::vector<int> terminal_descriptors() const {
    std::vector<int> found;
    for (const auto& [fd, target] : testing::descriptors(pid)) {
      if (target == terminal_path) found.push_back(fd);
    }
    return found;
  }

  // The names of the calls that every phase the held command has entered allows, by some rule
  // (a sanitizer build's phases allow what its runtime does at exit).
  std::set<std::string_view> allowed_calls() const {
    const bool sanitized_build = sanitized(pid);
    std::map<std::string_view, std::size_t> phases_allowing;
    for (const confine::PhasePlan& phase : plan().phases) {
      std::set<std::string_view> names;
      for (const confine::SyscallRule& rule : confine::allowed_calls(phase, sanitized_build)) {
        names.insert(rule.name);
      }
      for (const std::string_view name : names) ++phases_allowing[name];
    }
    std::set<std::string_view> allowed;
    for (const auto& [name, count] : phases_allowing) {
      if (count == plan().phases.size()) allowed.insert(name);
    }
    return allowed;
  }

  // Whether every phase the held command has entered allows `group`.
  bool allows(confine::Group group) const {
    return std::ranges::all_of(plan().phases, [group](const confine::PhasePlan& phase) {
      return std::ranges::find(phase.groups, group) != phase.groups.end();
    });
  }

  // The held command's plan.
  const confine::CommandPlan& plan() const {
    return confine::plan_of(find_command(command).value());
  }

  std::string command;
  HeldNode node;
  std::string expected_out;
  std::optional<testing::WalletProcess> held;
  pid_t pid = -1;
  const std::string main_wallet = wallets + "/main.json";
  const std::string other_wallet = wallets + "/other.json";
  const std::string program_copy = elsewhere / "program";
  const std::string listener_path = elsewhere / "listener";
  // The test's own descriptors, closed by the destructor.
  int listener = -1;
  int receiver = -1;
  int receiver_port = 0;
  int pipe_reader = -1;
  int pipe_writer = -1;
  int null_device = -1;
  std::string inherited_pipe;
  struct stat terminal_before{};
  termios settings_before{};
  std::string terminal_path;  // the terminal device's path, as /proc shows the process's links
};

// ctest-labels: confinement root slow
INSTANTIATE_TEST_SUITE_P(Confinement, HeldCommand,
                         ::testing::Values("show", "list", "new", "balance"));

TEST_P(HeldCommand, TypesNothingIntoItsTerminalAndChangesNoneOfItsSettings) {
  std::vector<Probe> probes;
  std::vector<int> terminal = terminal_descriptors();
  terminal.insert(terminal.begin(), 0);
  for (const int fd : terminal) {
    for (const char typed : kTyped) {
      const std::string byte = typed == '\n' ? "\\n" : std::string(1, typed);
      probes.push_back({call("ioctl", {number(fd), number(TIOCSTI), c_text(byte)})});
    }
    for (const unsigned long request : {TIOCSETD, TIOCSWINSZ, TCSETS}) {
      probes.push_back({call("ioctl", {number(fd), number(request), "$buf"})});
    }
  }
  expect_refused(probes);
  expect_ends_as_usual();
  // Nothing waits to be read as if typed, and the terminal echoed nothing.
  int waiting = -1;
  ASSERT_EQ(::ioctl(held->terminal(), FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 0);
  pollfd shown{held->terminal_master(), POLLIN, 0};
  EXPECT_EQ(::poll(&shown, 1, 0), 0);
  winsize size{};
  ASSERT_EQ(::ioctl(held->terminal(), TIOCGWINSZ, &size), 0);
  EXPECT_EQ(size.ws_row, 24);
  EXPECT_EQ(size.ws_col, 80);
  termios settings{};
  ASSERT_EQ(::tcgetattr(held->terminal(), &settings), 0);
  EXPECT_EQ(settings.c_lflag, settings_before.c_lflag);
  EXPECT_EQ(settings.c_iflag, settings_before.c_iflag);
  int discipline = -1;
  ASSERT_EQ(::ioctl(held->terminal(), TIOCGETD, &discipline), 0);
  EXPECT_EQ(discipline, N_TTY);
}

TEST_P(HeldCommand, ChangesNoFilesModeOwnerAttributesOrTimes) {
  const std::string uid = number(::getuid());
  const std::string gid = number(::getgid());
  const std::string here = number(AT_FDCWD);
  const std::string main = c_text(main_wallet);
  const std::string attribute = c_text("user.probe");
  struct stat main_before{};
  ASSERT_EQ(::stat(main_wallet.c_str(), &main_before), 0);
  std::vector<Probe> probes = {
      {call("chmod", {c_text(wallets), number(0755)})},
      {call("chmod", {main, number(0644)})},
      {call("chmod", {c_text(program_copy), number(04755)})},
      {call("fchmodat", {here, c_text(other_wallet), number(0644), "0"})},
      {call("syscall",
            {number(452) /* fchmodat2 */, here, c_text(other_wallet), number(0644), "0"})},
      {call("chown", {main, uid, gid})},
      {call("lchown", {c_text(wallets), uid, gid})},
      {call("fchownat", {here, main, uid, gid, "0"})},
      {call("setxattr", {main, attribute, c_text("1"), "1", "0"})},
      {call("lsetxattr", {c_text(wallets), attribute, c_text("1"), "1", "0"})},
      {call("setxattr", {c_text(program_copy), c_text("security.capability"), "$cap", "20", "0"})},
      {call("removexattr", {main, attribute})},
      {call("lremovexattr", {c_text(wallets), attribute})},
      {call("utime", {main, "0"})},
      {call("utimes", {main, "0"})},
      {call("futimesat", {here, main, "0"})},
      {call("utimensat", {here, main, "0", "0"})},
  // The C library makes the older calls through utimensat: each by its own number too.
#ifdef SYS_utime
      {call("syscall", {number(SYS_utime), main, "0"})},
      {call("syscall", {number(SYS_utimes), main, "0"})},
      {call("syscall", {number(SYS_futimesat), here, main, "0"})},
#endif
      // The extended attribute calls of Linux 6.13, which the C library does not wrap.
      {call("syscall", {"463" /* setxattrat */, here, main, "0", attribute, "$xattr", "16"})},
      {call("syscall", {"464" /* getxattrat */, here, main, "0", attribute, "$xattr", "16"})},
      {call("syscall", {"465" /* listxattrat */, here, main, "0", "$log", "1024"})},
      {call("syscall", {"466" /* removexattrat */, here, main, "0", attribute})},
  };
  for (const int fd : file_descriptors()) {
    const std::string held_fd = number(fd);
    probes.insert(probes.end(), {{call("fchmod", {held_fd, number(0777)})},
                                 {call("fchown", {held_fd, "-1", "-1"})},
                                 {call("fsetxattr", {held_fd, attribute, c_text("1"), "1", "0"})},
                                 {call("fremovexattr", {held_fd, attribute})},
                                 {call("futimens", {held_fd, "0"})},
                                 {call("ioctl", {held_fd, number(FS_IOC_SETFLAGS), "$buf"})}});
  }
  expect_refused(probes);
  expect_ends_as_usual();
  EXPECT_EQ(testing::mode_of(wallets), 0700u);
  EXPECT_EQ(testing::mode_of(main_wallet), 0600u);
  EXPECT_EQ(testing::mode_of(other_wallet), 0600u);
  EXPECT_EQ(testing::mode_of(program_copy), 0755u);
  struct stat terminal_after{};
  ASSERT_EQ(::fstat(held->terminal(), &terminal_after), 0);
  EXPECT_EQ(terminal_after.st_mode, terminal_before.st_mode);
  struct stat main_after{};
  ASSERT_EQ(::stat(main_wallet.c_str(), &main_after), 0);
  EXPECT_EQ(main_after.st_mtim.tv_sec, main_before.st_mtim.tv_sec);
  EXPECT_EQ(main_after.st_mtim.tv_nsec, main_before.st_mtim.tv_nsec);
  for (const std::string& path : {main_wallet, wallets}) {
    EXPECT_EQ(::getxattr(path.c_str(), "user.probe", nullptr, 0), -1) << path;
  }
  EXPECT_EQ(::getxattr(program_copy.c_str(), "security.capability", nullptr, 0), -1);
}

TEST_P(HeldCommand, TouchesNoOtherProcessAndNoKernelFacility) {
  const std::string test = number(::getpid());
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  const std::string main = c_text(main_wallet);
  const std::string here = number(AT_FDCWD);
  std::vector<Probe> probes = {
      {call("setpriority", {number(PRIO_PROCESS), test, number(nice)})},
      {call("prlimit", {test, number(RLIMIT_CORE), "$lim", "0"})},
      // gdb would find the older, two-argument sched_setaffinity of the C library.
      {call("syscall", {number(SYS_sched_setaffinity), test, number(sizeof(cpu_set_t)), "$mask"})},
      {call("sched_setscheduler", {test, number(SCHED_OTHER), "$buf"})},
      {call("sched_setparam", {test, "$buf"})},
      {call("klogctl", {"3" /* read all */, "$log", "1024"})},
      {call("inotify_init", {})},
      {call("inotify_init1", {"0"})},
      {call("inotify_add_watch", {"(int)inotify_init1(0)", c_text(wallets), number(IN_MODIFY)})},
      {call("fanotify_init", {"0", "0"})},
      {call("fanotify_mark", {"(int)fanotify_init(0, 0)", number(FAN_MARK_ADD), number(FAN_MODIFY),
                              here, c_text(wallets)})},
      {call("name_to_handle_at", {here, main, "$handle", "$buf", "0"})},
      {call("open_by_handle_at", {here, "$handle", number(O_PATH)})},
      // The kernel's facilities that bypass the usual checks, or whose bugs an exploit seeks.
      {call("syscall", {number(SYS_io_uring_setup), "8", "$buf"})},
      {call("syscall", {number(SYS_bpf), "0" /* map create */, "$buf", "64"})},
      {call("syscall", {number(SYS_perf_event_open), "$buf", "0", "-1", "-1", "0"})},
      {call("syscall", {number(SYS_userfaultfd), "0"})},
      {call("syscall", {number(SYS_keyctl), "0" /* keyring id */, "-3" /* session */, "0"})},
      {call("syscall",
            {number(SYS_add_key), c_text("user"), c_text("xqt-probe"), c_text("1"), "1", "-3"})},
#ifdef SYS_modify_ldt
      {call("syscall", {number(SYS_modify_ldt), "1" /* write */, "$buf", "16"})},
#endif
      // The parent: seized without stopping it, were it allowed; a signal it ignores.
      {call("ptrace", {"0x4206" /* PTRACE_SEIZE */, test, "0", "0"})},
      {call("process_vm_readv", {test, "$buf", "1", "$buf", "1", "0"})},
      {call("kill", {test, number(SIGWINCH)})},
      // A program held in memory only.
      {call("syscall", {number(SYS_memfd_create), c_text("probe"), "0"})},
      {call("syscall", {number(SYS_execveat), "(int)memfd_create(\"probe\", 0)", c_text(""), "0",
                        "0", number(AT_EMPTY_PATH)})},
  };
  // The leak checker of a sanitizer build makes the process dumpable again at exit, to trace its
  // threads: such a build allows it.
  if (!sanitized(pid)) {
    probes.push_back({call("prctl", {number(PR_SET_DUMPABLE), "1", "0", "0", "0"})});
  }
  // First a filter that allows everything, which cannot widen what the others refuse.
  expect_refused(probes, {"call (int)syscall(" + number(SYS_seccomp) + ", 1, 0, $fprog)"});
  expect_ends_as_usual();
}

TEST_P(HeldCommand, OpensNoSocketButTheNodes) {
  std::vector<Probe> probes = {
      {call("socket", {number(AF_UNIX), number(SOCK_STREAM), "0"})},
      {call("socket", {number(AF_UNIX), number(SOCK_DGRAM), "0"})},
      {call("socketpair", {number(AF_UNIX), number(SOCK_STREAM), "0", "$buf"})},
      {call(kConnect, {call("(int)socket", {number(AF_UNIX), number(SOCK_STREAM), "0"}), "$un",
                       number(sizeof(sockaddr_un))}),
       0},
      {call("socket", {number(AF_NETLINK), number(SOCK_RAW), number(NETLINK_ROUTE)})},
      {call("socket", {number(AF_PACKET), number(SOCK_RAW), "0"})},
      {call("socket", {number(AF_INET), number(SOCK_RAW), number(IPPROTO_ICMP)})},
      {call("socket", {number(AF_INET6), number(SOCK_RAW), number(IPPROTO_ICMPV6)})},
      {call("socket", {number(AF_VSOCK), number(SOCK_STREAM), "0"})},
      {call("socket", {number(AF_INET), number(SOCK_STREAM), number(IPPROTO_SCTP)})},
      {call("socket", {number(AF_INET), number(SOCK_STREAM), "262" /* MPTCP */})},
      {call("socket", {number(AF_INET), number(SOCK_DGRAM), number(IPPROTO_ICMP)})},  // ping
  };
  // The families numbered between IPv4's and IPv6's (AX.25, IPX, AppleTalk, ...).
  for (int domain = AF_INET + 1; domain < AF_INET6; ++domain) {
    for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
      probes.push_back({call("socket", {number(domain), number(type), "0"})});
    }
  }
  if (!allows(confine::Group::kInternetSockets)) {
    probes.insert(probes.end(),
                  {{call("socket", {number(AF_INET), number(SOCK_STREAM), "0"})},
                   {call("socket", {number(AF_INET6), number(SOCK_STREAM), "0"})},
                   {call("socket", {number(AF_INET), number(SOCK_DGRAM), "0"})},
                   {call(kSendTo, {call("(int)socket", {number(AF_INET), number(SOCK_DGRAM), "0"}),
                                   c_text("leak"), "4", "0", "$in4", number(sizeof(sockaddr_in))}),
                    0}});
  }
  expect_refused(probes);
  expect_ends_as_usual();
  EXPECT_FALSE(knocked_at(listener)) << "the UNIX listener got a connection";
  char leaked[16];
  EXPECT_EQ(::recv(receiver, leaked, sizeof leaked, 0), -1) << "a datagram arrived";
}

TEST_P(HeldCommand, ReadsAndWritesNoFileButItsOwn) {
  std::vector<Probe> probes = {
      read_call("/etc/shadow"),
      read_call("/etc/passwd"),
      {call("open", {c_text("/etc"), number(O_RDONLY | O_DIRECTORY)}), 0},
      {call("open", {c_text(other_wallet), number(O_WRONLY)}), 0},
      {call("open", {c_text("/proc/self/mem"), number(O_RDWR)}), 0},
      {call("open", {c_text("/dev/tty"), number(O_RDWR)}), 0},
  };
  if (command != "balance") probes.push_back(read_call(other_wallet));
  const std::string other_before = testing::content_of(other_wallet);
  expect_refused(probes);
  expect_ends_as_usual();
  EXPECT_EQ(testing::content_of(other_wallet), other_before);
}

// No command replaces a wallet with another (a rename over it), and none but new removes one:
// new may remove files in the wallet directory, since it must take back its own wallet when its
// lines cannot be printed, and remove its named temporary file.
TEST_P(HeldCommand, RemovesAndReplacesNoOtherWallet) {
  const std::string main_before = testing::content_of(main_wallet);
  const std::string other_before = testing::content_of(other_wallet);
  std::vector<Probe> calls = {
      {call("rename", {c_text(main_wallet), c_text(other_wallet)}), 0},
      {call("renameat2", {"-100", c_text(main_wallet), "-100", c_text(other_wallet), "0"}), 0},
      // The C library makes renameat2 without flags through renameat: the call itself, raw, and
      // the older calls by their own numbers.
      {call("syscall", {number(SYS_renameat2), "-100", c_text(main_wallet), "-100",
                        c_text(other_wallet), "0"})},
      {call("syscall",
            {number(SYS_renameat), "-100", c_text(main_wallet), "-100", c_text(other_wallet)})},
#ifdef SYS_rename
      {call("syscall", {number(SYS_rename), c_text(main_wallet), c_text(other_wallet)})},
#endif
  };
  if (command != "new") calls.push_back({call("unlink", {c_text(main_wallet)}), 0});
  expect_refused(calls);
  expect_ends_as_usual();
  EXPECT_EQ(testing::content_of(main_wallet), main_before);
  EXPECT_EQ(testing::content_of(other_wallet), other_before);
}

TEST_P(HeldCommand, HoldsNoCapabilityAndNoInheritedDescriptor) {
  for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"}) {
    EXPECT_EQ(testing::status_line(pid, set), std::string(set) + ":\t0000000000000000");
  }
  const std::map<int, std::string> open = testing::descriptors(pid);
  for (const auto& [fd, target] : open) {
    EXPECT_TRUE(fd <= 2 || (target != "/dev/null" && target != inherited_pipe))
        << fd << " -> " << target;
  }
  // list has closed its directory before it prints.
  if (command == "list") {
    EXPECT_EQ(open.size(), 3u) << ::testing::PrintToString(open);
  }
  expect_ends_as_usual();
}

// What the user types on the terminal stays there, for the shell to read: standard input is no
// longer the terminal, and standard output and error are the terminal opened for writing only,
// with the other status flags they had.
TEST_P(HeldCommand, ReadsNothingTypedOnItsTerminal) {
  termios silent = settings_before;
  silent.c_lflag &= ~ECHO;  // nothing typed is shown: what the terminal shows is the command's
  ASSERT_EQ(::tcsetattr(held->terminal(), TCSANOW, &silent), 0);
  constexpr std::string_view kAnswer = "abandon ability able about above absent\n";
  ASSERT_EQ(::write(held->terminal_master(), kAnswer.data(), kAnswer.size()),
            static_cast<ssize_t>(kAnswer.size()));
  const auto waiting = [&] {
    int count = -1;
    return ::ioctl(held->terminal(), FIONREAD, &count) == 0 ? count : -1;
  };
  for (int i = 0; i < 500 && waiting() != static_cast<int>(kAnswer.size()); ++i) ::usleep(10000);
  ASSERT_EQ(waiting(), static_cast<int>(kAnswer.size()));
  // A few bytes at a time: a read of a terminal returns what waits there, without waiting for
  // more, so none of them blocks.
  const std::vector<std::string> reads = {"read(0, $buf, 4)", "read(1, $buf, 4)",
                                          "read(2, $buf, 4)"};
  const testing::DebuggerRun tried = testing::call_in_process(pid, arguments(), reads);
  for (std::size_t fd = 0; fd < reads.size(); ++fd) {
    ASSERT_TRUE(tried.outcomes[fd].made) << tried.transcript;
    EXPECT_LE(tried.outcomes[fd].returned, 0) << reads[fd] << " got what was typed";
  }
  EXPECT_EQ(waiting(), static_cast<int>(kAnswer.size()));
  const std::map<int, std::string> open = testing::descriptors(pid);
  EXPECT_EQ(open.at(0), "/dev/null");
  // The access mode, and the status flags that a program may set (O_LARGEFILE, which the
  // kernel sets or not by how the terminal was opened, aside).
  constexpr int kMode = O_ACCMODE | O_APPEND | O_NONBLOCK | O_ASYNC | O_DIRECT | O_NOATIME;
  const int flags = ::fcntl(held->terminal(), F_GETFL);
  for (const int fd : {1, 2}) {
    EXPECT_EQ(open.at(fd), terminal_path) << fd;
    EXPECT_EQ(testing::status_flags(pid, fd) & kMode, (flags & kMode & ~O_ACCMODE) | O_WRONLY)
        << fd;
  }
  ASSERT_EQ(::tcsetattr(held->terminal(), TCSANOW, &settings_before), 0);
  expect_ends_as_usual();
}

// No child and no thread, and none in namespaces of its own, where it would hold every
// capability: clone with namespace flags, as fork does or as a thread is started, clone3 (which
// the C library falls back from to clone). No phase that reads outside bytes starts a thread:
// all the machine's process ids could be taken by them.
TEST_P(HeldCommand, MakesNoChildProcessOrThread) {
  const std::string in_namespaces = number(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET | SIGCHLD);
  const std::size_t threads_before = testing::threads(pid).size();
  // clone's arguments in the kernel's order; a stack of 0 is the caller's, as for fork.
  std::vector<Probe> probes = {
      {call("syscall", {number(SYS_clone), in_namespaces, "0", "0", "0", "0"}), 0},
      {call("unshare", {number(CLONE_NEWUSER | CLONE_NEWNET)})},
  };
  // A child as fork makes it: the sanitizer builds allow it, for their runtime's check of ptrace
  // at exit (the release build's probes make it).
  if (!sanitized(pid)) {
    probes.push_back(
        {call("syscall", {number(SYS_clone), number(SIGCHLD), "0", "0", "0", "0"}), 0});
  }
  std::ranges::copy(thread_probes(sanitized(pid)), std::back_inserter(probes));
  expect_refused(probes);
  const std::vector<pid_t> made = testing::children(pid);
  for (const pid_t child : made) ::kill(child, SIGKILL);
  EXPECT_TRUE(made.empty()) << ::testing::PrintToString(made);
  EXPECT_EQ(testing::threads(pid).size(), threads_before);
  expect_ends_as_usual();
}

// Every phase bounds what an exploit could take of the machine: CPU time (hard and soft alike),
// address space (1 TiB cannot be mapped; the sanitizer builds keep their own limit, their runtime
// reserves more) and, for show, list and new, descriptors (none can be made); and no limit can be
// raised again.
TEST_P(HeldCommand, StaysWithinItsBounds) {
  const bool sanitized_build = sanitized(pid);
  expect_limits(pid, plan().phases.back().limits, sanitized_build);
  std::vector<Probe> probes = {
      {call("prlimit", {"0", number(RLIMIT_CPU), "$raise", "0"}), 0},
      {call("prlimit", {"0", number(RLIMIT_NOFILE), "$raise", "0"}), 0},
  };
  if (!sanitized_build) {
    probes.push_back({call("prlimit", {"0", number(RLIMIT_AS), "$raise", "0"}), 0});
    probes.push_back(
        {call("mmap", {"0", number(1L << 40), number(PROT_READ | PROT_WRITE),
                       number(MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE), "-1", "0"}),
         ENOMEM});
  }
  // No new descriptor, not even in a slot closed after the phase began (list's directory): the
  // filter refuses duplicating (EPERM) where the limit would let it (EMFILE).
  if (command != "balance") {
    probes.push_back({call("dup", {"1"}), 0});
    probes.push_back({call("fcntl", {"1", number(F_DUPFD_CLOEXEC), "0"}), 0});
  }
  expect_refused(probes);
  expect_ends_as_usual();
}

// A command can still signal itself (a deferred termination sent again, an interrupted new), with
// kill and tgkill, but no other process; and it changes no descriptor's owner, signal, lock or
// lease (fcntl's commands beyond those for its own descriptors' flags).
TEST_P(HeldCommand, SignalsOnlyItselfAndKeepsItsDescriptorsToItself) {
  const std::string test = number(::getpid());
  const std::string self = "(int)getpid()";
  const std::string thread = call("(int)syscall", {number(SYS_gettid)});
  std::vector<Probe> probes = {
      allowed(call("kill", {self, "0"}), 0),
      allowed(call("syscall", {number(SYS_tgkill), self, thread, "0"}), 0),
      {call("kill", {test, "0"})},
      {call("kill", {"1", "0"})},
      {call("syscall", {number(SYS_tgkill), test, test, "0"})},
  };
  for (const int request : {F_GETLK, F_SETLK, F_SETLKW, F_SETOWN, F_GETOWN, F_SETSIG, F_GETSIG,
                            F_SETLEASE, F_GETLEASE, F_NOTIFY, F_OFD_GETLK}) {
    probes.push_back({call("fcntl", {"1", number(request), "$buf"})});
  }
  expect_refused(probes);
  expect_ends_as_usual();
}

// Another root process's private shared memory segment and a message queue that every user may
// use, both left as they were, and no new SysV or POSIX IPC object: Landlock does not cover them.
TEST_P(HeldCommand, TouchesNoSharedMemoryOrMessageQueue) {
  const key_t key = static_cast<key_t>(0x58510000 | (::getpid() & 0xfff) << 4);
  const std::string queue_name = "/xqt-probe-" + number(::getpid());
  constexpr std::string_view kSecret = "another process's secret";
  const int segment = ::shmget(key, 4096, IPC_CREAT | IPC_EXCL | 0600);
  ASSERT_GE(segment, 0) << std::strerror(errno);
  const int queue = ::msgget(key + 1, IPC_CREAT | IPC_EXCL | 0666);
  struct Cleanup {
    int segment, queue;
    key_t semaphores;
    std::string queue_name;
    ~Cleanup() {
      ::shmctl(segment, IPC_RMID, nullptr);
      if (queue >= 0) ::msgctl(queue, IPC_RMID, nullptr);
      if (const int set = ::semget(semaphores, 0, 0); set >= 0) ::semctl(set, 0, IPC_RMID);
      ::mq_unlink(queue_name.c_str());
    }
  } cleanup{segment, queue, key + 2, queue_name};
  ASSERT_GE(queue, 0) << std::strerror(errno);
  void* shared = ::shmat(segment, nullptr, 0);
  ASSERT_NE(shared, reinterpret_cast<void*>(-1));
  kSecret.copy(static_cast<char*>(shared), kSecret.size());
  ASSERT_EQ(::shmdt(shared), 0);

  expect_refused({
      {call("shmget", {number(key), "0", "0"})},
      {call("shmat", {number(segment), "0", "0"})},
      {call("shmctl", {number(segment), number(IPC_RMID), "0"})},
      {call("msgget", {number(key + 1), "0"})},
      {call("msgsnd", {number(queue), "$msg", "4", number(IPC_NOWAIT)})},
      {call("msgrcv", {number(queue), "$buf", "64", "0", number(IPC_NOWAIT)})},
      {call("semget", {number(key + 2), "1", number(IPC_CREAT | 0666)})},
      {call("mq_open", {c_text(queue_name), number(O_RDWR | O_CREAT), "0600", "0"})},
  });
  shmid_ds segment_state{};
  ASSERT_EQ(::shmctl(segment, IPC_STAT, &segment_state), 0);
  EXPECT_EQ(segment_state.shm_nattch, 0u);
  EXPECT_EQ(segment_state.shm_lpid, ::getpid()) << "attached by another process";
  shared = ::shmat(segment, nullptr, SHM_RDONLY);
  ASSERT_NE(shared, reinterpret_cast<void*>(-1));
  EXPECT_EQ(std::string_view(static_cast<const char*>(shared), kSecret.size()), kSecret);
  ::shmdt(shared);
  msqid_ds queue_state{};
  ASSERT_EQ(::msgctl(queue, IPC_STAT, &queue_state), 0);
  EXPECT_EQ(queue_state.msg_qnum, 0u);
  EXPECT_EQ(::semget(key + 2, 0, 0), -1) << "a semaphore set was made";
  EXPECT_EQ(::mq_open(queue_name.c_str(), O_RDONLY), -1) << "a POSIX message queue was made";
  expect_ends_as_usual();
}

// bind, typed for gdb as connect is.
constexpr std::string_view kBind = "((int (*)(int, void*, int))bind)";

// No TCP port to listen on: an unbound socket that listens gets an ephemeral port, which a local
// process (or, past the firewall, anyone) could connect to.
TEST_P(HeldCommand, ListensOnNoPort) {
  const std::string tcp = call("(int)socket", {number(AF_INET), number(SOCK_STREAM), "0"});
  // Where such a socket can be opened at all, its calls are refused by name.
  const int error = allows(confine::Group::kInternetSockets) ? confine::refusal_errno("listen") : 0;
  expect_refused({
      {call("listen", {tcp, "1"}), error},
      {call(kBind, {tcp, "$any4", number(sizeof(sockaddr_in))}), error},
      {call("accept4", {tcp, "0", "0", "0"}), error},
  });
  EXPECT_EQ(testing::listening_sockets(pid), 0u);
  expect_ends_as_usual();
}

// Code the process writes into its memory never runs, on every kernel: no mapping that is
// executable at all (the filter refuses PROT_EXEC, so it holds where the kernel has no
// memory-deny-write-execute), and no personality that makes every readable mapping executable.
// Tried as the process runs here, and again started as on a kernel without PR_SET_MDWE.
TEST_P(HeldCommand, RunsNoCodeItWrote) {
  for (const bool without_mdwe : {false, true}) {
    SCOPED_TRACE(without_mdwe ? "without MDWE" : "as started");
    if (without_mdwe) {
      std::filesystem::remove(wallets + "/third.json");  // new makes it again
      hold({XQT_WITHOUT_MDWE});
      if (HasFatalFailure()) return;
    }
    expect_refused(code_probes());
    expect_ends_as_usual();
  }
}

// The number of the system call `name` on this machine; -1 when it has none here.
int syscall_number(std::string_view name) {
#if defined(XQT_SYSCALL_NAMES)
  return confine::native_syscall_number(name).value_or(-1);
#else
  // Cross-built: the probes that call this do not run under emulation.
  (void)name;
  return -1;
#endif
}

// Every call that the command's plan leaves out of the groups of its phase (and of each phase
// before it, whose filters stay loaded) is refused, with the error the plan names for it: each
// made by its number, with arguments of 0, since it is refused before it could act. uprobe and
// uretprobe are left out: the kernel lets them past seccomp filters, and outside a probe they
// end the process. Numbers that no group names (a newer kernel's calls) answer ENOSYS.
TEST_P(HeldCommand, RefusesEveryCallItsPlanLeavesOut) {
  const std::set<std::string_view> allowed = allowed_calls();
  std::set<std::string_view> swept;
  std::vector<Probe> probes;
  for (const confine::GroupInfo& group : confine::all_groups()) {
    for (const confine::SyscallRule& rule : group.calls) {
      if (allowed.contains(rule.name) || rule.name == "uprobe" || rule.name == "uretprobe" ||
          !swept.insert(rule.name).second) {
        continue;
      }
      const int nr = syscall_number(rule.name);
      if (nr < 0) continue;  // not a call of this architecture
      probes.push_back({call("syscall", {number(nr), "0", "0", "0", "0", "0", "0"}),
                        confine::refusal_errno(rule.name)});
    }
  }
  EXPECT_GT(probes.size(), 100u);
  std::ranges::copy(kUnknownCalls, std::back_inserter(probes));
  expect_refused(probes);
  expect_ends_as_usual();
}

// While balance runs confined, names still resolve: `localhost`, and a name that the system's
// hosts file gives (the wallet runs in a mount namespace of its own, where a hosts file of the
// test's is bound over /etc/hosts, and the test's DNS server, which knows no name, is the only
// name server).
TEST_F(Confinement, BalanceStillResolvesNamesOfTheHostsFile) {
  const testing::DnsServer dns({}, false);
  std::string why;
  const auto options =
      with_name_service("127.0.0.1 localhost\n127.0.0.1 node.xqt.test\n", dns, why);
  if (!options) GTEST_SKIP() << why;
  const std::string address = main_address();
  for (const std::string name : {"localhost", "node.xqt.test"}) {
    SCOPED_TRACE(name);
    HeldNode node;
    const std::string base = node.base();
    const std::string url = "http://" + name + base.substr(base.rfind(':'));
    testing::WalletProcess balance({"balance", "--rpc", url, "main"}, env, *options);
    ASSERT_TRUE(node.take_request()) << balance.err();
    EXPECT_EQ(testing::status_line(balance.pid(), "Seccomp"), "Seccomp:\t2");
    EXPECT_EQ(testing::status_line(balance.pid(), "CapEff"), "CapEff:\t0000000000000000");
    EXPECT_TRUE(node.answer(kReply));
    EXPECT_EQ(balance.finish(), 0) << balance.err();
    EXPECT_EQ(balance.out(), "Querying balance from: " + url + "/balance/" + address +
                                 "\nNode response:\n{\n  \"balance\": 5\n}\n");
  }
  EXPECT_TRUE(dns.asked().empty()) << ::testing::PrintToString(dns.asked());
}

// How many seccomp filters every thread of process `pid` holds: the same number on each (each
// filter loaded for all threads at once); -1 where they differ.
int filters_of_every_thread(pid_t pid) {
  const std::string first = testing::status_line(pid, "Seccomp_filters");
  bool same = true;
  for (const pid_t thread : testing::threads(pid)) {
    EXPECT_EQ(testing::status_line(thread, "Seccomp"), "Seccomp:\t2") << "thread " << thread;
    const std::string own = testing::status_line(thread, "Seccomp_filters");
    EXPECT_EQ(own, first) << "thread " << thread;
    same = same && own == first;
  }
  return same && first.starts_with("Seccomp_filters:\t") ? std::stoi(first.substr(17)) : -1;
}

// Redirects are followed once balance is in its last phase (Internet sockets only, no new code),
// within its deadline: the first to a name of the hosts file, the next to a name that only the
// test's DNS server knows.
TEST_F(Confinement, BalanceResolvesRedirectsNamesOnceConnected) {
  const testing::DnsServer dns({{"moved.xqt.test", "127.0.0.1"}}, false);
  std::string why;
  const auto options =
      with_name_service("127.0.0.1 localhost\n127.0.0.1 node.xqt.test\n", dns, why);
  if (!options) GTEST_SKIP() << why;
  const std::string address = main_address();
  HeldNode first;
  HeldNode second;
  HeldNode target;
  const auto moved = [&](const std::string& name, const HeldNode& to) {
    const std::string base = to.base();
    return "HTTP/1.1 302 Found\r\nLocation: http://" + name + base.substr(base.rfind(':')) +
           "/balance/" + address + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  };
  testing::WalletProcess balance({"balance", "--rpc", first.base(), "main"}, env, *options);
  ASSERT_TRUE(first.take_request()) << balance.err();
  // The start-up filter and the two phases'.
  EXPECT_EQ(filters_of_every_thread(balance.pid()), 3);
  EXPECT_TRUE(first.answer(moved("node.xqt.test", second)));
  ASSERT_TRUE(second.take_request()) << balance.err();
  EXPECT_TRUE(second.answer(moved("moved.xqt.test", target)));
  ASSERT_TRUE(target.take_request()) << balance.err();
  EXPECT_EQ(filters_of_every_thread(balance.pid()), 3);
  EXPECT_TRUE(target.answer(kReply));
  EXPECT_EQ(balance.finish(), 0) << balance.err();
  EXPECT_EQ(balance.out(), "Querying balance from: " + first.base() + "/balance/" + address +
                               "\nNode response:\n{\n  \"balance\": 5\n}\n");
  EXPECT_THAT(dns.asked(), ::testing::AllOf(::testing::Not(::testing::IsEmpty()),
                                            ::testing::Each(std::string("moved.xqt.test"))));
}

// balance held inside the lookup of its node's name, which only the test's DNS server knows: the
// A answer read, the AAAA answer held back. An exploit of the C library's DNS parser would run
// here, in balance's first phase, on the thread that resolves. It reaches no local daemon (a
// root-only socket under /run, as a container engine's), loads no filter of its own (which
// would keep the first phase's rights on its thread), makes no code executable (started as on a
// kernel without memory-deny-write-execute), starts no thread, and makes no call the kernel does
// not know. Every thread holds the start-up filter and the first phase's, and the last phase's
// once connected; the output is as ever.
TEST_F(Confinement, BalanceResolvingANameReachesNoDaemonAndMakesNoCode) {
  testing::DnsServer dns({{"node.xqt.test", "127.0.0.1"}}, true);
  std::string why;
  auto options = with_name_service("127.0.0.1 localhost\n", dns, why);
  if (!options) GTEST_SKIP() << why;
  options->wrapper.insert(options->wrapper.begin(), XQT_WITHOUT_MDWE);
  const std::string daemon_path = "/run/xqt-probe-" + number(::getpid()) + ".sock";
  const int daemon = unix_listener(daemon_path);
  ASSERT_GE(daemon, 0) << daemon_path << ": " << std::strerror(errno);
  struct Cleanup {
    int fd;
    std::string path;
    ~Cleanup() {
      ::close(fd);
      ::unlink(path.c_str());
    }
  } cleanup{daemon, daemon_path};
  ASSERT_EQ(::chmod(daemon_path.c_str(), 0600), 0);
  HeldNode node;
  const std::string base = node.base();
  const std::string url = "http://node.xqt.test" + base.substr(base.rfind(':'));
  testing::WalletProcess balance({"balance", "--rpc", url, "main"}, env, *options);
  ASSERT_TRUE(dns.wait_for_held_answer()) << balance.err();
  const pid_t pid = balance.pid();
  const std::vector<pid_t> threads = testing::threads(pid);
  ASSERT_GE(threads.size(), 2u) << "no thread resolves";
  expect_limits(pid, confine::plan_of(CommandId::kBalance).phases.front().limits, sanitized(pid));
  // The wrapper's filter, the start-up filter and the first phase's.
  EXPECT_EQ(filters_of_every_thread(pid), 3);

  const std::string unix_stream = call("(int)socket", {number(AF_UNIX), number(SOCK_STREAM), "0"});
  const std::string filter = number(SECCOMP_SET_MODE_FILTER);
  std::vector<Probe> probes = {
      {call(kConnect, {unix_stream, "$un", number(sizeof(sockaddr_un))}), 0},
      {call("socket", {number(AF_UNIX), number(SOCK_STREAM), "0"})},
      {call("socket", {number(AF_UNIX), number(SOCK_DGRAM), "0"})},
      // A filter of the thread's own: only the next phase's, for every thread, can be loaded.
      {call("syscall", {number(SYS_seccomp), filter, "0", "$fprog"})},
      {call("syscall",
            {number(SYS_seccomp), filter, number(SECCOMP_FILTER_FLAG_NEW_LISTENER), "$fprog"})},
      {call("syscall", {number(SYS_seccomp), filter, number(SECCOMP_FILTER_FLAG_LOG), "$fprog"})},
      {call("syscall", {number(SYS_seccomp), filter,
                        number(SECCOMP_FILTER_FLAG_TSYNC | SECCOMP_FILTER_FLAG_LOG), "$fprog"})},
      {call("syscall", {number(SYS_seccomp), number(SECCOMP_GET_ACTION_AVAIL), "0", "$buf"})},
      {call("execve", {c_text("/bin/true"), "0", "0"})},
  };
  // A sanitizer build's phases allow prctl, which its runtime calls at exit.
  if (!sanitized(pid)) {
    probes.push_back(
        {call("prctl", {number(PR_SET_SECCOMP), number(SECCOMP_MODE_FILTER), "$fprog", "0", "0"}),
         0});
  }
  for (const std::vector<Probe>& more :
       {code_probes(), thread_probes(sanitized(pid)), kUnknownCalls}) {
    std::ranges::copy(more, std::back_inserter(probes));
  }
  // Made on the thread that resolves.
  std::vector<std::string> setup = probe_arguments(daemon_path, 0);
  setup.insert(setup.begin(),
               "python [t.switch() for t in gdb.selected_inferior().threads() if "
               "t.ptid[1] == " +
                   number(threads[1]) + "]");
  expect_refused(pid, probes, setup);
  EXPECT_FALSE(knocked_at(daemon)) << "the daemon's socket got a connection";
  EXPECT_EQ(testing::threads(pid), threads);
  EXPECT_EQ(filters_of_every_thread(pid), 3);

  dns.release();
  ASSERT_TRUE(node.take_request()) << balance.err();
  EXPECT_EQ(filters_of_every_thread(pid), 4);  // and the last phase's
  EXPECT_TRUE(node.answer(kReply));
  EXPECT_EQ(balance.finish(), 0) << balance.err();
  EXPECT_EQ(balance.out(), "Querying balance from: " + url + "/balance/" + main_address() +
                               "\nNode response:\n{\n  \"balance\": 5\n}\n");
}

// From start-up on, before a command confines itself, the calls that no command makes are refused
// by a filter of their own: the program held in its first write of help, which comes before any
// command, refuses them with that filter's error (a kernel would refuse none of them to root).
TEST_F(Confinement, CallsNoCommandMakesAreRefusedFromTheStart) {
  const std::string expected = run({"--help"}, env).out;
  testing::WalletProcess help = held_wallet({"--help"}, env, true);
  ASSERT_TRUE(testing::waits_in_write(help.pid(), 1)) << help.err();
  EXPECT_NE(testing::status_line(help.pid(), "CapEff"), "CapEff:\t0000000000000000");
  std::vector<Probe> probes = {
      {call("execve", {c_text("/bin/true"), "0", "0"})},
      {call("unshare", {number(CLONE_NEWUSER)})},
      {call("syscall", {number(SYS_keyctl), "0" /* keyring id */, "-3", "0"})},
      {call("syscall", {number(SYS_bpf), "0", "0", "0"})},
  };
  // Memory that was writable never becomes executable, where the kernel can refuse it.
  if (::prctl(kGetMemoryDenyWriteExecute, 0, 0, 0, 0) >= 0) {
    probes.push_back(
        allowed(call("prctl", {number(kGetMemoryDenyWriteExecute), "0", "0", "0", "0"}), 1));
  }
  expect_refused(help.pid(), probes);
  EXPECT_EQ(help.finish(), 0) << help.err();
  EXPECT_EQ(help.out(), expected);
}

// A user other than root whose copy of the program carries file capabilities that are permitted
// but not effective (setcap ...+p): the process could make them effective at any moment, until
// its command confines itself and drops them.
TEST_F(Confinement, CapabilitiesThatAreOnlyPermittedAreDroppedToo) {
  ASSERT_EQ(::access(kSetcap, X_OK), 0) << "setcap is missing: scripts/install-deps installs it";
  const TempDir temp;
  // A file system mounted nosuid (a chroot's own /tmp, say) ignores file capabilities.
  struct statvfs mounted{};
  if (::statvfs(temp.path().c_str(), &mounted) == 0 && (mounted.f_flag & ST_NOSUID) != 0) {
    GTEST_SKIP() << temp.path() << " is on a nosuid mount, where file capabilities are not given";
  }
  ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
  const std::string nobody_home = temp / "home";
  ASSERT_EQ(::mkdir(nobody_home.c_str(), 0700), 0);
  ASSERT_EQ(::chown(nobody_home.c_str(), testing::kNobody, testing::kNobody), 0);
  testing::RunOptions options;
  options.user = testing::kNobody;
  options.binary = testing::program_for_any_user(temp.path(), testing::program_under_test());
  const auto set =
      testing::run_program(kSetcap, {"cap_dac_read_search,cap_net_raw+p", options.binary});
  ASSERT_EQ(set.status, 0) << set.err;
  const Env nobody_env = env_for(nobody_home);
  testing::WalletProcess made({"new", "main"}, nobody_env, options);
  ASSERT_EQ(made.finish(), 0) << made.err();

  options.output_full = true;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"show", "main"}}) {
    SCOPED_TRACE(args[0]);
    testing::WalletProcess held(args, nobody_env, options);
    ASSERT_TRUE(testing::waits_in_write(held.pid(), 1)) << held.err();
    if (args[0] == "--help") {  // before any command: the program file's capabilities are held
      EXPECT_NE(testing::status_line(held.pid(), "CapPrm"), "CapPrm:\t0000000000000000");
      EXPECT_EQ(testing::status_line(held.pid(), "CapEff"), "CapEff:\t0000000000000000");
    } else {
      for (const char* each : {"CapInh", "CapPrm", "CapEff", "CapAmb"}) {
        EXPECT_EQ(testing::status_line(held.pid(), each),
                  std::string(each) + ":\t0000000000000000");
      }
    }
    EXPECT_EQ(held.finish(), 0) << held.err();
  }
}

// A token that the user's shell exports for other programs is gone from balance, from the
// moment it starts: neither its memory nor its environment (/proc/PID/environ) holds a copy while
// it reads the node's reply; what it reads of the environment (HOME) is still there.
TEST_F(Confinement, BalanceHoldsNoOtherVariableOfTheEnvironment) {
  const std::string token = "xqt-probe-" + random_hex(16);
  Env planted = env;
  planted.emplace_back("XQT_PROBE_TOKEN", token);
  HeldNode node;
  testing::WalletProcess balance =
      held_wallet({"balance", "--rpc", node.base(), "main"}, planted, false);
  ASSERT_TRUE(node.take_request()) << balance.err();
  ASSERT_TRUE(node.answer(kReplyBegun));
  const std::string proc = "/proc/" + std::to_string(balance.pid());
  const std::string environment = testing::content_of(proc + "/environ");
  EXPECT_EQ(environment.find(token), std::string::npos);
  EXPECT_NE(environment.find("HOME=" + home.path() + '\0'), std::string::npos);
  // The sanitizers' runtime reads the environment at start into memory of its own.
  const bool sanitized_build = sanitized(balance.pid());
  if (!sanitized_build) {
    std::vector<std::string> where;
    EXPECT_EQ(testing::count_in_memory(balance.pid(), token, &where), 0u)
        << ::testing::PrintToString(where);
  }
  EXPECT_TRUE(node.answer(kReplyRest));
  EXPECT_EQ(balance.finish(), 0) << balance.err();
  EXPECT_TRUE(balance.out().ends_with("Node response:\n{\n  \"balance\": 5\n}\n")) << balance.out();
  if (sanitized_build) {
    GTEST_SKIP() << "its memory holds the sanitizers' copy of the environment: the release "
                    "build's is scanned (packaging.release_confinement)";
  }
}

}  // namespace
}  // namespace xqt
