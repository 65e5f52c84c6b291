#include "debugger.hpp"

#include <cstddef>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_wallet.hpp"

namespace xqt::testing {

DebuggerRun call_in_process(pid_t pid, const std::vector<std::string>& setup,
                            const std::vector<std::string>& calls) {
  // Files as this process sees them: a wallet run in a mount namespace of its own (a resolver's
  // files bound over /etc) is still the same program, and a newer gdb cannot read it through
  // that namespace from inside a chroot.
  std::vector<std::string> args{"-nx",           "-batch", "-iex",
                                "set sysroot /", "-p",     std::to_string(pid)};
  const auto command = [&args](std::string text) {
    args.push_back("-ex");
    args.push_back(std::move(text));
  };
  for (const std::string& line : setup) command(line);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // The cast gives gdb the return type that the C library's symbols do not carry; errno is
    // read before anything else runs in the process.
    command("set $xqt_returned = (int)" + calls[i]);
    command("printf \"xqt-call " + std::to_string(i) +
            " %d %d\\n\", $xqt_returned, *(int*)(long)__errno_location()");
  }
  const RunResult debugger = run_program(kDebugger, args);
  DebuggerRun run{std::vector<CallOutcome>(calls.size()), debugger.out + debugger.err};
  std::istringstream lines(debugger.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string marker;
    std::size_t index = 0;
    CallOutcome outcome{true};
    if (fields >> marker >> index >> outcome.returned >> outcome.error && marker == "xqt-call" &&
        index < calls.size()) {
      run.outcomes[index] = outcome;
    }
  }
  return run;
}

}  // namespace xqt::testing
