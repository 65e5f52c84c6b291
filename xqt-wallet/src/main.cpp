// The entry: start-up, parse, dispatch to one command, outcome and exit status.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "cli/command.hpp"
#include "cli/output.hpp"
#include "cli/parser.hpp"
#include "confine/confine.hpp"
#include "confine/terminal.hpp"
#include "node/balance.hpp"
#include "node/url/shown.hpp"
#include "parsed_command.hpp"
#include "report.hpp"
#include "store/commands.hpp"
#include "store/list.hpp"

namespace {

// The process holds a seed phrase: it writes no core file, and no other process of the user
// may attach to it or read its memory (/proc/PID/mem). Every standard descriptor that is closed
// is opened on /dev/null, so that no file the program opens later lands on 0, 1 or 2; and a
// write to a pipe without a reader fails with EPIPE instead of killing the process.
void prepare_process() {
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  const struct rlimit no_core{};
  ::setrlimit(RLIMIT_CORE, &no_core);
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open returns the lowest free descriptor, which is `fd` itself.
    if (::open("/dev/null", O_RDWR) != fd) std::abort();
  }
  ::signal(SIGPIPE, SIG_IGN);
}

// Every user may read a process's arguments (/proc/PID/cmdline) for as long as it runs: the
// user name and password of a --rpc URL (a user name is often an API token) are overwritten
// there, byte for byte, once the arguments are parsed. The run goes on with its own copy.
void hide_rpc_credentials(int argc, char** argv, const xqt::cli::ParseResult& parsed) {
  if (parsed.subcommands.empty()) return;
  const xqt::cli::Values& values = parsed.subcommands.front().second;
  const std::string* rpc = values.text(xqt::cli::kRpcArg);
  const xqt::cli::ArgumentSpan* origin = values.origin(xqt::cli::kRpcArg);
  if (rpc == nullptr || origin == nullptr || origin->index >= static_cast<std::size_t>(argc)) {
    return;
  }
  char* text = argv[origin->index] + origin->offset;
  if (std::strlen(argv[origin->index]) != origin->offset + rpc->size()) return;
  for (const auto& [first, last] : xqt::url::credential_spans(*rpc)) {
    std::fill(text + first, text + last, '*');
  }
}

// Runs the command routine of `command`, under the confinement of its plan.
xqt::Result<void> dispatch(const xqt::ParsedCommand& command,
                           const xqt::confine::Facilities& facilities) {
  using xqt::CommandId;
  using xqt::confine::Confinement;
  return std::visit(
      [&facilities](const auto& c) -> xqt::Result<void> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, xqt::New>) {
          Confinement confinement(CommandId::kNew, facilities);
          return xqt::store::new_wallet(c.name, confinement);
        } else if constexpr (std::is_same_v<T, xqt::List>) {
          Confinement confinement(CommandId::kList, facilities);
          return xqt::store::list(confinement);
        } else if constexpr (std::is_same_v<T, xqt::Show>) {
          Confinement confinement(CommandId::kShow, facilities);
          return xqt::store::show(c.name, c.show_seed, confinement);
        } else {
          Confinement confinement(CommandId::kBalance, facilities);
          return xqt::node::balance(c.name, c.rpc, confinement);
        }
      },
      command);
}

}  // namespace

int main(int argc, char** argv) {
  xqt::confine::close_inherited_descriptors();
  prepare_process();
  xqt::confine::stop_reading_the_terminal();
  const auto facilities = xqt::confine::forbid_foreign_calls();
  if (!facilities) {
    xqt::write_stderr(xqt::Report::from_error(facilities.error()).render());
    return 1;
  }
  // An allocation that fails anywhere ends the run with the out-of-memory report and status 1.
  std::set_new_handler(xqt::out_of_memory);

  const std::vector<std::string> args(argv, argv + argc);
  auto parsed = xqt::cli::parse(xqt::cli::build_cli(), args);
  if (!parsed) return xqt::cli::write_exit(parsed.error());
  hide_rpc_credentials(argc, argv, *parsed);

  auto command = xqt::to_command(*parsed);
  if (!command) {
    return xqt::cli::write_exit(
        xqt::cli::message_usage_error(xqt::cli::build_cli(), command.error()));
  }

  if (auto outcome = dispatch(*command, *facilities); !outcome) {
    xqt::write_stderr(outcome.error().render());
    return 1;
  }
  return 0;
}
