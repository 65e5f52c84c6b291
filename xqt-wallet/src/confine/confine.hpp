// Confinement: the process gives up what its command does not need, so that a bug in the code
// that handles outside bytes (a node's reply, a DNS answer, a wallet file) cannot reach other
// wallets or system secrets, change files, read or type into the terminal, talk to local daemons,
// start processes or threads, run code of its own making, or take more than a bounded share of
// the machine. What each command keeps, phase by phase, is its plan (plans.hpp). Where the kernel
// lacks one of these facilities the command runs as it would without it; where the kernel has it
// and a step fails, the command ends with a report before it reads another outside byte.
// Confinement never changes a command's output.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/command_id.hpp"
#include "base/system_error.hpp"
#include "base/worker_thread.hpp"
#include "confine/plans.hpp"

namespace xqt::confine {

// A step of confinement that failed where the kernel has the facility.
class ConfineError {
 public:
  ConfineError(std::string step, SystemError error) : step_(std::move(step)), error_(error) {}
  std::string message() const { return "failed to confine the process: " + step_; }
  std::vector<std::string> causes() const { return {error_.message()}; }
  const SystemError& system_error() const { return error_; }

 private:
  std::string step_;
  SystemError error_;
};

// What the running kernel lets the process use, found out at start-up.
struct Facilities {
  bool filters = false;  // seccomp filters on every thread at once (TSYNC)
};

// First thing of every run, before anything is opened: every descriptor above 2 that the parent
// left open is closed.
void close_inherited_descriptors();

// Next, for every run: no new privileges (set-user-ID programs no longer raise them), no memory
// that was writable becomes executable and none is both (where the kernel has PR_SET_MDWE), and
// the system calls no command makes (running a program, tracing or reading other processes,
// mounting, namespaces, loading code into the kernel, keys, io_uring) fail with EPERM.
std::expected<Facilities, ConfineError> forbid_foreign_calls();

// The confinement of one command: its plan, entered phase by phase, in the plan's order. main
// makes it once the command is known and hands it down; each module that reaches the moment a
// phase begins enters it by one call.
class Confinement {
 public:
  Confinement(CommandId command, Facilities facilities);

  // Enters `phase`, the next of the plan: from now on the process reaches only the phase's paths
  // (Landlock, as far as the running kernel has it; `wallet_dir` for the plans that name it),
  // makes only the system calls the phase allows on every thread (every other fails with an
  // errno), holds no capability (as root; for any other user there is none) and keeps within the
  // phase's resource limits. Each phase narrows what earlier phases allowed; nothing widens it
  // again. A phase that is not the next of the plan is a programming error: the program stops.
  [[nodiscard]] std::expected<void, ConfineError> enter(Phase phase,
                                                        const std::string& wallet_dir = {});

  // The worker thread that the plan's phases started (plans.hpp's `starts_worker`), or null.
  WorkerThread* worker() { return worker_ ? &*worker_ : nullptr; }

 private:
  const CommandPlan& plan_;
  Facilities facilities_;
  std::size_t entered_ = 0;  // how many of the plan's phases
  std::optional<WorkerThread> worker_;
};

}  // namespace xqt::confine
