// The wallet binary as a process a test can look into while it runs and as it ends, the way an
// attacker on the same machine would: its memory, its limits, its /proc entries.
//
//   WalletProcess shown({"show", "--show-seed", "main"}, {{"HOME", home}}, {.stop_at_exit = true});
//   ASSERT_TRUE(shown.run_to_exit());           // stopped just before it ends
//   EXPECT_EQ(count_in_memory(shown.pid(), phrase), 0u);
//   EXPECT_EQ(shown.finish(), 0);
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unique_fd.hpp"
#include "run_wallet.hpp"

namespace xqt::testing {

class WalletProcess {
 public:
  // Starts the wallet (options.binary, or the built one; under options.wrapper) with exactly
  // `env` (standard input /dev/null, output captured).
  WalletProcess(const std::vector<std::string>& args, const Env& env,
                const RunOptions& options = {});
  ~WalletProcess();  // kills the process if it still runs
  WalletProcess(const WalletProcess&) = delete;
  WalletProcess& operator=(const WalletProcess&) = delete;

  pid_t pid() const { return pid_; }
  // With stop_at_exit: lets the process run until it is about to exit. False if it ended
  // otherwise.
  bool run_to_exit();
  // Reads standard output until it holds `text` (true) or ends (false), for at most 30 s.
  bool wait_for_output(std::string_view text);
  // Lets the process end and waits for it: its exit status, or 128 + the signal that ended it.
  int finish();
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  // With controlling_terminal: the terminal device as the process has it (what is typed waits
  // here to be read), and the side that shows what the terminal echoes; -1 otherwise.
  int terminal() const { return terminal_.get(); }
  int terminal_master() const { return terminal_master_.get(); }

 private:
  void drain(int timeout_ms);

  // Reads from the terminal what the process wrote there, up to what it has written so far.
  void drain_terminal();

  pid_t pid_ = -1;
  bool terminal_output_ = false;
  std::size_t out_filler_ = 0;  // bytes at the start of standard output that are not the process's
  bool traced_ = false;
  bool ended_ = false;
  int status_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  UniqueFd terminal_;
  UniqueFd terminal_master_;
};

// Copies the built program (or `program`) into the folder `dir`, as a file that every user may
// run, and returns its path: a process run as another user (RunOptions::user) reaches it
// wherever the build tree lies (a checkout in a private folder, say). `dir` itself must be open
// to that user.
std::string program_for_any_user(const std::string& dir, const std::string& program = "");

// How many times `needle` occurs in the readable memory of process `pid` (read through
// /proc/<pid>/mem, which takes root or the process's own user). Mappings larger than 1 GiB
// (a sanitizer's shadow memory) are passed over. Each occurrence's mapping line from
// /proc/<pid>/maps and offset in it are added to `where`, when given.
std::size_t count_in_memory(pid_t pid, std::string_view needle,
                            std::vector<std::string>* where = nullptr);

}  // namespace xqt::testing
