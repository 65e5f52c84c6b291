// Calls made inside a running process through gdb, the way an exploit that owns one of its
// parsers would make them: the process runs each call itself, with its own confinement.
//
//   const auto run = call_in_process(pid, {"set $buf = (char*)(long)calloc(1, 64)"},
//                                    {"open(\"/etc/shadow\", 0)", "ioctl(0, 21522, $buf)"});
//   EXPECT_EQ(run.outcomes[1].returned, -1) << run.transcript;
//   EXPECT_EQ(run.outcomes[1].error, EPERM);
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace xqt::testing {

inline constexpr const char* kDebugger = "/usr/bin/gdb";

// What one call returned (as an int, which every probed call returns), and errno right after it.
// `made` is false when the debugger could not make the call (the transcript says why).
struct CallOutcome {
  bool made = false;
  long returned = 0;
  int error = 0;
};

struct DebuggerRun {
  std::vector<CallOutcome> outcomes;  // one for each call, in order
  std::string transcript;             // what the debugger wrote
};

// Attaches the debugger to `pid`, runs the gdb commands of `setup` (they build the calls'
// arguments in the process: "set $buf = (char*)(long)calloc(1, 64)", "set {int}$buf = 128"),
// then makes each of `calls` (C expressions over the process's functions, without a cast of their
// result), and detaches: the process goes on where it was.
DebuggerRun call_in_process(pid_t pid, const std::vector<std::string>& setup,
                            const std::vector<std::string>& calls);

}  // namespace xqt::testing
