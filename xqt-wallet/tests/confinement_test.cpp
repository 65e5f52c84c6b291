// Confinement through the built binary, tried as an exploit would try it: each command is held
// after it has confined itself, a debugger attached to it makes it call open() and execve(),
// and every such call is refused while the command still ends exactly as it would have. Set
// XQT_WALLET_PROGRAM to try another build of the program (the release package's, for one).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator.hpp"
#include "held_node.hpp"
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

constexpr const char* kDebugger = "/usr/bin/gdb";

std::string program() {
  const char* chosen = std::getenv("XQT_WALLET_PROGRAM");
  return chosen != nullptr && *chosen != '\0' ? chosen : XQT_WALLET_BINARY;
}

testing::RunResult run(const std::vector<std::string>& args, const Env& env) {
  testing::RunOptions options;
  options.binary = program();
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
  testing::ProcessOptions options;
  options.binary = program();
  options.output_full = hold_output;
  return testing::WalletProcess(args, env, options);
}

// Waits until process `pid` sits in a write to standard output; false after 30 s.
bool waits_in_output_write(pid_t pid) {
  const std::string syscall = "/proc/" + std::to_string(pid) + "/syscall";
  for (int i = 0; i < 3000; ++i) {
    // The system call's number (1: write) and first argument (descriptor 1).
    if (testing::content_of(syscall).starts_with("1 0x1 ")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// What an exploit of the process would try: read a file, make one, run a program.
std::string read_call(const std::string& path) { return "open(\"" + path + "\", 0)"; }
std::string create_call(const std::string& path) {
  return "open(\"" + path + "\", " + std::to_string(O_WRONLY | O_CREAT) + ", 384)";
}
const std::string kExecCall = "execve(\"/bin/true\", 0, 0)";

// Makes the process `pid` call each of `calls` (C expressions over the C library's functions)
// through the debugger, and returns what each call returned.
std::vector<long> returns_of_calls(pid_t pid, const std::vector<std::string>& calls) {
  std::vector<std::string> args{"-nx", "-batch", "-p", std::to_string(pid)};
  for (const std::string& call : calls) {
    args.push_back("-ex");
    args.push_back("print (long)" + call);
  }
  testing::RunOptions options;
  options.binary = kDebugger;
  const auto debugger = run_wallet(args, {}, options);
  std::vector<long> values;
  std::istringstream lines(debugger.out);
  for (std::string line; std::getline(lines, line);) {
    // "$3 = -1"
    if (const auto equals = line.find(" = "); line.starts_with("$") && equals != line.npos) {
      values.push_back(std::stol(line.substr(equals + 3)));
    }
  }
  EXPECT_EQ(values.size(), calls.size()) << debugger.out << debugger.err;
  return values;
}

std::string status_line(pid_t pid, const std::string& field) {
  std::istringstream lines(testing::content_of("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(field + ":")) return line;
  }
  return "";
}

class Confinement : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "attaching to the non-dumpable wallet needs root";
    if (testing::kUnderEmulation) {
      GTEST_SKIP() << "qemu-user takes no seccomp filter or Landlock rule, and gdb would probe it";
    }
    ASSERT_EQ(::access(kDebugger, X_OK), 0) << "gdb is missing: scripts/install-deps installs it";
    env = env_for(home.path());
    const auto made = run({"new", "main"}, env);
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(run({"new", "other"}, env).status, 0);
    testing::put_file(home / "notes.txt", "private");
  }

  // Probes the held process: no new privileges, the filter in place, and every call refused
  // (-1); then lets it go on.
  void expect_refused(pid_t pid, const std::vector<std::string>& calls) {
    EXPECT_EQ(status_line(pid, "NoNewPrivs"), "NoNewPrivs:\t1");
    EXPECT_EQ(status_line(pid, "Seccomp"), "Seccomp:\t2");
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    char before[4096] = {};
    ASSERT_GT(::readlink(exe.c_str(), before, sizeof before - 1), 0);
    const std::vector<long> returned = returns_of_calls(pid, calls);
    for (std::size_t i = 0; i < returned.size(); ++i) {
      EXPECT_EQ(returned[i], -1) << calls[i];
    }
    char after[4096] = {};
    ASSERT_GT(::readlink(exe.c_str(), after, sizeof after - 1), 0);
    EXPECT_STREQ(after, before) << "the process runs another program";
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
  const std::string shown = run({"show", "main"}, env).out;
  const std::string address = shown.substr(shown.find("xqt1"), 62);
  EXPECT_EQ(balance.out(), "Querying balance from: " + node.base() + "/balance/" + address +
                               "\nNode response:\n{\n  \"balance\": 5\n}\n");
  EXPECT_EQ(::access(probe.c_str(), F_OK), -1);
  EXPECT_EQ(::access((elsewhere / "probe").c_str(), F_OK), -1);
}

TEST_F(Confinement, ShowNewAndListReachOnlyTheWalletDirectory) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> calls;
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
    ASSERT_TRUE(waits_in_output_write(held.pid()));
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
    args.insert(
        args.begin(),
        {"-f", "-qq", "-o", "/dev/null", "-e", "inject=landlock_create_ruleset:error=ENOSYS", "-e",
         "inject=seccomp:error=ENOSYS", "-e", "inject=prctl:error=EINVAL", program()});
    testing::RunOptions options;
    options.binary = "/usr/bin/strace";
    return run_wallet(args, env, options);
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

}  // namespace
}  // namespace xqt
