/*
 * Forks and executes the wallet with its output on pipes or a pseudo-terminal, and collects that
 * output while the process runs. Everything read goes through drain() into out_ and err_;
 * run_to_exit(), wait_for_output() and finish() call it while they wait, because a process blocked
 * on a full pipe would never end. With stop_at_exit the process is traced by the thread that
 * constructed the object, so run_to_exit() and finish() must be called from that thread.
 * count_in_memory() works on a pid alone, such as that of a process held at its exit.
 */
#include "wallet_process.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "emulator.hpp"
#include "run_wallet.hpp"

namespace xqt::testing {
namespace {

// A fixed bound lets the forked child keep its copies in a plain array, without allocating.
constexpr std::size_t kMostInherited = 16;

// Puts errno in as a number, so call it right after the call that failed.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("WalletProcess: " + what + ": " + std::to_string(errno));
}

// The status as finish() gives it.
int status_of(int wait_status) {
  // Exit code 3 gives 3; death by SIGKILL (9) gives 137.
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

}  // namespace

WalletProcess::WalletProcess(const std::vector<std::string>& args, const Env& env,
                             const RunOptions& options)
    : terminal_output_(options.controlling_terminal && options.terminal_output),
      traced_(options.stop_at_exit) {
  refuse_unhonoured_fields(options, Runner::kHeld);
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) fail("pipe");
  // Fills the pipe until a write would block, so that the process's first write to it waits for a
  // reader. With a capacity of 65536 bytes that is 16 writes of 4096, which out_filler_ counts for
  // drain() to remove. Blocking mode is restored afterwards because the child shares this setting.
  if (options.output_full && !terminal_output_) {
    ::fcntl(out[1], F_SETFL, O_NONBLOCK);
    const std::string filler(4096, '.');
    for (ssize_t wrote; (wrote = ::write(out[1], filler.data(), filler.size())) > 0;) {
      out_filler_ += static_cast<std::size_t>(wrote);
    }
    ::fcntl(out[1], F_SETFL, 0);
  }
  if (options.controlling_terminal) {
    int master = -1;
    int device = -1;
    termios settings{};
    ::cfmakeraw(&settings);
    // Raw mode without line editing or signal keys, but with echo, so that the master side shows
    // typed text unless the process turns echo off.
    settings.c_lflag |= ECHO;
    winsize size{24, 80, 0, 0};
    if (::openpty(&master, &device, nullptr, &settings, &size) != 0) fail("openpty");
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(device, F_SETFD, FD_CLOEXEC);
    terminal_master_ = UniqueFd(master);
    terminal_ = UniqueFd(device);
    // Suspends output on the terminal: writes to it block until finish() turns it on again.
    if (terminal_output_ && options.output_full && ::tcflow(device, TCOOFF) != 0) fail("tcflow");
  }
  Invocation command = child_command(wallet_binary(options), args, options);
  std::vector<std::string> env_text;
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> argv;
  for (auto& a : command.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Pointers are taken only now that env_text is complete, since adding a string could move the
  // others.
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  if (options.inherited.size() > kMostInherited) fail("too many inherited descriptors");
  pid_ = ::fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    // Only async-signal-safe calls from here on.
    int in = terminal_.get();
    // Only a session leader without a terminal can take one, hence setsid() first. Status 126
    // marks a failed setup step, 127 a failed exec.
    if (in >= 0 && (::setsid() < 0 || ::ioctl(in, TIOCSCTTY, 0) != 0)) _exit(126);
    if (in < 0) in = ::open("/dev/null", O_RDONLY);
    const int shown_out = terminal_output_ ? in : out[1];
    const int shown_err = terminal_output_ ? in : err[1];
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(shown_out, 1) < 0 || ::dup2(shown_err, 2) < 0) {
      _exit(126);
    }
    // Each inherited descriptor moves out of the way of the others' numbers first; dup2 clears
    // close-on-exec on the copy.
    int moved[kMostInherited];
    const std::size_t count = options.inherited.size();
    // To swap 5 and 6, a direct dup2(5, 6) would destroy the old 6 before it was copied. Copies at
    // 64 and above keep both sources until the second loop.
    for (std::size_t i = 0; i < count; ++i) {
      moved[i] = ::fcntl(options.inherited[i].first, F_DUPFD_CLOEXEC, 64);
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (moved[i] < 0 || ::dup2(moved[i], options.inherited[i].second) < 0) _exit(126);
    }
    if (options.user >= 0) {
      const auto id = static_cast<uid_t>(options.user);
      // Groups go first: after setuid() the process may no longer have the right to change them.
      if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) _exit(126);
    }
    if (options.stop_at_exit && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    ::execve(command.program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
  if (traced_) {
    // The exec stops the traced child first.
    int status = 0;
    // If setup or exec failed, the child exited instead of stopping, and this throws. Untraced,
    // the same failure shows only as the status from finish().
    if (::waitpid(pid_, &status, 0) != pid_ || !WIFSTOPPED(status)) fail("exec stop");
    if (::ptrace(PTRACE_SETOPTIONS, pid_, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL) != 0) {
      fail("ptrace options");
    }
  }
}

WalletProcess::~WalletProcess() {
  if (!ended_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

bool WalletProcess::run_to_exit() {
  // The signal to hand on at the next continue; without it, a signal that stopped the traced
  // process would be lost.
  int deliver = 0;
  for (;;) {
    if (::ptrace(PTRACE_CONT, pid_, nullptr, deliver) != 0) fail("ptrace cont");
    // The output pipes are drained meanwhile, so that the process never waits on them.
    int status = 0;
    for (;;) {
      const pid_t got = ::waitpid(pid_, &status, WNOHANG);
      if (got == pid_) break;
      if (got < 0) fail("waitpid");
      drain(10);
    }
    if (!WIFSTOPPED(status)) {
      ended_ = true;
      status_ = status_of(status);
      return false;
    }
    // With SIGTRAP 5 and PTRACE_EVENT_EXIT 6 this compares with 0x605. The memory is still mapped
    // at this stop.
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      drain(0);
      return true;
    }
    // SIGTRAP stops are taken as tracing's own and not passed on; SIGTERM, for one, is.
    deliver = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
  }
}

bool WalletProcess::wait_for_output(std::string_view text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Searches all output so far, so text split over two reads is found, as is text in the last
  // piece before the end.
  while (out_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline || out_fd_ < 0) return false;
    drain(100);
  }
  return true;
}

void WalletProcess::drain(int timeout_ms) {
  // One round reads at most 4096 bytes from each pipe. poll() skips negative descriptors, so once
  // all are -1 this merely sleeps for the timeout.
  pollfd fds[3] = {{out_fd_, POLLIN, 0},
                   {err_fd_, POLLIN, 0},
                   {terminal_output_ ? terminal_master_.get() : -1, POLLIN, 0}};
  if (::poll(fds, 3, timeout_ms) <= 0) return;
  if (fds[2].revents != 0) drain_terminal();
  std::string* sinks[2] = {&out_, &err_};
  int* owners[2] = {&out_fd_, &err_fd_};
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      std::string_view piece(buffer, static_cast<std::size_t>(got));
      if (i == 0) {
        // With 65536 filler bytes due, a read of 4096 is dropped whole and 61440 remain.
        const std::size_t filler = std::min(out_filler_, piece.size());
        piece.remove_prefix(filler);
        out_filler_ -= filler;
      }
      sinks[i]->append(piece);
    } else {
      ::close(fds[i].fd);
      *owners[i] = -1;
    }
  }
}

void WalletProcess::drain_terminal() {
  // A read that finds nothing has had the kernel pass on every byte written so far.
  const int master = terminal_master_.get();
  // The mode belongs to the open terminal, which tests also reach through terminal_master(), so it
  // is put back afterwards.
  const int flags = ::fcntl(master, F_GETFL);
  ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
  char buffer[4096];
  for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;) {
    out_.append(buffer, static_cast<std::size_t>(got));
  }
  ::fcntl(master, F_SETFL, flags);
}

int WalletProcess::finish() {
  if (ended_) return status_;
  // Detaching lets a stopped process run on untraced to its real end.
  if (traced_) ::ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
  if (terminal_output_) ::tcflow(terminal_.get(), TCOON);
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_ && !WIFSTOPPED(status)) {
      ended_ = true;
      status_ = status_of(status);
      break;
    }
    if (got < 0) fail("waitpid");
    drain(10);
  }
  while (out_fd_ >= 0 || err_fd_ >= 0) drain(100);
  // This object still holds the device open, so the master gives no end of file to wait for; one
  // last sweep gets the rest.
  if (terminal_output_) drain_terminal();
  return status_;
}

std::string program_for_any_user(const std::string& dir, const std::string& program) {
  const std::string copy = dir + "/xqt-wallet";
  // Throws if `dir` already holds a copy, so call this once for each folder.
  std::filesystem::copy_file(program.empty() ? XQT_WALLET_BINARY : program, copy);
  std::filesystem::permissions(
      copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                std::filesystem::perms::others_exec);
  return copy;
}

// `needle` must not be empty, as the step between chunks relies on its length minus one. Each
// mapping is searched by itself, so an occurrence that runs across two mappings is not counted.
std::size_t count_in_memory(pid_t pid, std::string_view needle, std::vector<std::string>* where) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream maps(proc + "/maps");
  const int mem = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (!maps || mem < 0) fail("open " + proc + "/mem");
  std::size_t count = 0;
  constexpr std::size_t kChunk = 1 << 20;
  std::string chunk;
  for (std::string line; std::getline(maps, line);) {
    unsigned long start = 0;
    unsigned long end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) != 3) continue;
    if (perms[0] != 'r' || end - start > (1ul << 30)) continue;
    if (line.find("[vvar]") != line.npos || line.find("[vsyscall]") != line.npos) continue;
    // Chunks overlap by the needle's length, so that an occurrence across a border counts once.
    for (unsigned long at = start; at < end;) {
      const std::size_t want = std::min<unsigned long>(kChunk, end - at);
      chunk.resize(want);
      const ssize_t got = ::pread(mem, chunk.data(), want, static_cast<off_t>(at));
      if (got <= 0) break;  // a guard page or the like: the rest of the mapping is unreadable
      chunk.resize(static_cast<std::size_t>(got));
      // An occurrence that starts in the overlap ended past the previous chunk: not yet counted.
      for (std::size_t i = chunk.find(needle); i != chunk.npos; i = chunk.find(needle, i + 1)) {
        ++count;
        if (where != nullptr) where->push_back(line + " +" + std::to_string(at - start + i));
      }
      // Without this, stepping back for the overlap would keep `at` below `end` for good.
      if (at + chunk.size() >= end) break;
      // For a needle of 5 bytes, a full chunk of 1048576 is followed by one starting 1048572
      // further on. An occurrence at 1048573 is cut off in the first and found at offset 1 in the
      // second.
      at += chunk.size() - std::min(chunk.size(), needle.size() - 1);
    }
  }
  ::close(mem);
  return count;
}

}  // namespace xqt::testing
