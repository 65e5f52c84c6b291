/*
 * Starts a program with chosen arguments, environment and standard streams, and returns what it
 * wrote and how it ended. run_program() first rejects options it does not honour, then completes
 * the environment, builds the command, opens the streams and forks. The child puts its descriptors
 * on 0, 1 and 2 and executes the command, while the parent collects the output up to a deadline
 * and reaps the child. Everything that allocates memory is prepared before the fork.
 */
#include "run_wallet.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.hpp"
#include "emulator.hpp"
#include "temp_dir.hpp"

namespace xqt::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// Tells how the tests themselves were compiled; run_program() relies on the program it starts
// being built the same way when it sets a memory limit.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

// Reports errno, so it has to be called straight after the call that failed.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("run_program: " + what + ": " + std::to_string(errno));
}

// One standard stream of the child: the descriptor the child gets (`child`, -1 for closed) and
// the one the parent reads from (`parent`, absent when nothing is captured).
struct Stream {
  UniqueFd child;
  UniqueFd parent;
};

Stream make_stream(Sink sink) {
  Stream s;
  switch (sink) {
    case Sink::kPipe:
    case Sink::kBrokenPipe: {
      int fds[2];
      // Close-on-exec keeps these descriptors out of the program, which is left with just the
      // copies that dup2 puts on its standard streams.
      if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe");
      s.parent = UniqueFd(fds[0]);
      s.child = UniqueFd(fds[1]);
      // The read end is closed before the fork, so no process holds it and the child's first write
      // meets a broken pipe: SIGPIPE, or EPIPE when that is ignored.
      if (sink == Sink::kBrokenPipe) s.parent.reset();
      break;
    }
    case Sink::kTerminal: {
      int master = -1, slave = -1;
      termios raw{};
      ::cfmakeraw(&raw);  // no "\n" -> "\r\n" translation: the bytes arrive as written
      if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) fail("openpty");
      ::fcntl(master, F_SETFD, FD_CLOEXEC);
      ::fcntl(slave, F_SETFD, FD_CLOEXEC);
      s.parent = UniqueFd(master);
      s.child = UniqueFd(slave);
      break;
    }
    case Sink::kFull:
      // Opening succeeds, but writes fail with ENOSPC, as on a full disk. There is nothing to read
      // back, so `parent` stays unset.
      s.child = UniqueFd(::open("/dev/full", O_WRONLY | O_CLOEXEC));
      if (s.child.get() < 0) fail("open /dev/full");
      break;
    case Sink::kClosed:
      break;
  }
  return s;
}

// Reads every captured stream to its end (EOF, or EIO once a terminal's last writer is gone).
void collect(pid_t pid, Stream& out, Stream& err, RunResult& result, int timeout_seconds) {
  struct Reader {
    UniqueFd* fd;
    std::string* text;
  };
  // Both streams are polled together: reading one to its end first could block for ever, with the
  // child stuck writing to the other, full pipe.
  Reader readers[2] = {{&out.parent, &result.out}, {&err.parent, &result.err}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  for (;;) {
    pollfd fds[2];
    Reader* owners[2];
    nfds_t count = 0;
    for (auto& r : readers) {
      if (r.fd->get() < 0) continue;
      fds[count] = {r.fd->get(), POLLIN, 0};
      owners[count++] = &r;
    }
    if (count == 0) return;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Checked before poll, for which a negative timeout means no limit. What was read so far stays
    // in the result, and the caller still has to reap the killed child.
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      result.timed_out = true;
      return;
    }
    int ready = ::poll(fds, count, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) fail("poll");
    for (nfds_t i = 0; ready > 0 && i < count; ++i) {
      // Any event leads to a read, not just POLLIN: a hang-up without data is how the end of a
      // stream may show.
      if (fds[i].revents == 0) continue;
      char buffer[8192];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        owners[i]->text->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        owners[i]->fd->reset();
      }
    }
  }
}

// Removes AddressSanitizer's "==<pid>==WARNING: AddressSanitizer failed to allocate 0x... bytes"
// lines, which it writes for every allocation it refuses when failures go back to the program.
void drop_refused_allocation_warnings(std::string& text) {
  static const std::regex warning(
      "==[0-9]+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes\n");
  text = std::regex_replace(text, warning, "");
}

}  // namespace

void refuse_unhonoured_fields(const RunOptions& options, Runner runner) {
  // The defaults to compare with: a field set to its default value cannot be told from one left
  // alone.
  const RunOptions d;
  struct Field {
    const char* name;
    Runner honoured_by;
    bool set;
  };
  // Fields that are not listed, such as argv0 and wrapper, pass for both runners. A new field that
  // only one of them honours needs a line here, or the other ignores it silently.
  const Field fields[] = {
      {"out", Runner::kToItsEnd, options.out != d.out},
      {"err", Runner::kToItsEnd, options.err != d.err},
      {"close_stdin", Runner::kToItsEnd, options.close_stdin != d.close_stdin},
      {"timeout_seconds", Runner::kToItsEnd, options.timeout_seconds != d.timeout_seconds},
      {"memory_limit", Runner::kToItsEnd, options.memory_limit != d.memory_limit},
      {"stop_at_exit", Runner::kHeld, options.stop_at_exit != d.stop_at_exit},
      {"user", Runner::kHeld, options.user != d.user},
      {"output_full", Runner::kHeld, options.output_full != d.output_full},
      {"controlling_terminal", Runner::kHeld,
       options.controlling_terminal != d.controlling_terminal},
      {"terminal_output", Runner::kHeld, options.terminal_output != d.terminal_output},
      {"inherited", Runner::kHeld, options.inherited != d.inherited},
  };
  for (const Field& field : fields) {
    if (field.set && field.honoured_by != runner) {
      throw std::invalid_argument(std::string("RunOptions::") + field.name + " is honoured by " +
                                  (field.honoured_by == Runner::kHeld
                                       ? "WalletProcess only"
                                       : "run_wallet and run_program only"));
    }
  }
}

// Puts the argument vector together in the order wrapper, program, arguments: wrapper
// {"/usr/bin/prlimit", "--as=1048576"}, program "/w" and argument "balance" give "/usr/bin/prlimit
// --as=1048576 /w balance". The wrapper's first word is executed without a PATH search, so it has
// to be a path. On a native run a wrapper drops options.argv0, since words() leaves the invocation
// name out.
Invocation child_command(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options) {
  Invocation command = invocation_for(program, options.argv0);
  if (!options.wrapper.empty()) {
    const std::vector<std::string> words = command.words();
    command = {options.wrapper.front(), options.wrapper};
    std::ranges::copy(words, std::back_inserter(command.argv));
  }
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  return command;
}

std::string wallet_binary(const RunOptions& options) {
  return options.binary.empty() ? XQT_WALLET_BINARY : options.binary;
}

RunResult run_wallet(const std::vector<std::string>& args, const Env& env,
                     const RunOptions& options) {
  return run_program(wallet_binary(options), args, env, options);
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const Env& env, const RunOptions& options) {
  refuse_unhonoured_fields(options, Runner::kToItsEnd);
  Env child_env = env;
  auto given = [&child_env](std::string_view name) {
    return std::ranges::find(child_env, name, &Env::value_type::first);
  };
  // Declared at this level so that the directory's object outlives the child, which is reaped
  // before the function returns.
  std::optional<TempDir> private_home;
  if (given("HOME") == child_env.end()) {
    child_env.emplace_back("HOME", private_home.emplace().path());
  }
  // The child sees only the environment built here, so the sanitizer settings of the test run are
  // handed on by name; values the test gives itself take precedence.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && given(name) == child_env.end()) child_env.emplace_back(name, value);
  }

  RunOptions limited = options;
  // AddressSanitizer reserves far more address space than such a limit would allow, so the limit
  // is put on the size of a single allocation instead, and a refused one returns null.
  if (options.memory_limit != 0 && kAddressSanitizer) {
    auto asan = given("ASAN_OPTIONS");
    if (asan == child_env.end()) asan = child_env.emplace(child_env.end(), "ASAN_OPTIONS", "");
    // The colon separates these from options already present. The shift turns bytes into MiB:
    // 268435456 becomes 256.
    asan->second += ":allocator_may_return_null=1:max_allocation_size_mb=" +
                    std::to_string(options.memory_limit >> 20);
  } else if (options.memory_limit != 0) {
    // prlimit goes before the test's own wrapper, so the limit is inherited by the wrapper and by
    // the program it starts.
    limited.wrapper.insert(limited.wrapper.begin(),
                           {"/usr/bin/prlimit", "--as=" + std::to_string(options.memory_limit)});
  }
  Invocation command = child_command(program, args, limited);

  std::vector<std::string> env_entries;
  for (const auto& [name, value] : child_env) env_entries.push_back(name + "=" + value);
  // These vectors hold pointers into command.argv and env_entries, which must not change from here
  // until the child has called execve.
  std::vector<char*> argv;
  for (auto& s : command.argv) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& s : env_entries) envp.push_back(s.data());
  envp.push_back(nullptr);

  UniqueFd in(options.close_stdin ? -1 : ::open("/dev/null", O_RDONLY | O_CLOEXEC));
  Stream out = make_stream(options.out);
  Stream err = make_stream(options.err);

  pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    // Only async-signal-safe calls from here on. Each descriptor lands on 0, 1 or 2, or that
    // number is closed; dup2 clears close-on-exec on the copy.
    const int wanted[3] = {in.get(), out.child.get(), err.child.get()};
    // Were the output's descriptor 0, putting the input on 0 would overwrite it before it was
    // copied to 1. A descriptor already in its place would also keep close-on-exec, since dup2
    // onto itself changes nothing. Copies numbered 3 or higher avoid both.
    int moved[3];
    for (int i = 0; i < 3; ++i) {  // out of the way of 0-2 first, in case one already sits there
      moved[i] = wanted[i] < 0 ? -1 : ::fcntl(wanted[i], F_DUPFD_CLOEXEC, 3);
    }
    for (int i = 0; i < 3; ++i) {
      if (moved[i] < 0) {
        ::close(i);
      } else if (::dup2(moved[i], i) < 0) {
        ::_exit(127);
      }
    }
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(command.program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  // While the parent still held a write end, the streams would never reach their end and collect()
  // would run into its timeout.
  in.reset();
  out.child.reset();
  err.child.reset();

  RunResult result;
  // Emulated programs run slower and get four times as long: 10 s become 40.
  collect(pid, out, err, result, options.timeout_seconds * (kUnderEmulation ? 4 : 1));
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  // A status of 127 can also mean that the child failed before or in execve. A run killed at its
  // deadline shows SIGKILL here.
  if (WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    result.signal = WTERMSIG(wait_status);
  }
  if (options.memory_limit != 0 && kAddressSanitizer) drop_refused_allocation_warnings(result.err);
  return result;
}

std::string program_under_test() {
  const char* chosen = std::getenv("XQT_WALLET_PROGRAM");
  // A variable that is set but empty counts as unset.
  return chosen != nullptr && *chosen != '\0' ? chosen : XQT_WALLET_BINARY;
}

}  // namespace xqt::testing
