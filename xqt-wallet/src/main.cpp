// The entry: start-up, parse, dispatch to one command, outcome and exit status.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <expected>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "cli/command.hpp"
#include "cli/output.hpp"
#include "cli/parser.hpp"
#include "node/balance.hpp"
#include "report.hpp"
#include "store/commands.hpp"

namespace {

// Every standard descriptor that is closed is opened on /dev/null, so that no file the program
// opens later lands on 0, 1 or 2; and a write to a pipe without a reader fails with EPIPE
// instead of killing the process.
void prepare_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open returns the lowest free descriptor, which is `fd` itself.
    if (::open("/dev/null", O_RDWR) != fd) std::abort();
  }
  ::signal(SIGPIPE, SIG_IGN);
}

struct New {
  std::string name;
};
struct List {};
struct Show {
  std::string name;
  bool show_seed;
};
struct Balance {
  std::string name;
  std::string rpc;
};
using Command = std::variant<New, List, Show, Balance>;

// The parse result as one command, or the message of a usage error when the definition and
// the dispatch disagree.
std::expected<Command, std::string> to_command(const xqt::cli::ParseResult& parsed) {
  if (parsed.subcommands.empty())
    return std::unexpected("a subcommand is required but one was not provided");
  const auto& [sub, values] = parsed.subcommands.front();
  const auto missing = [](const char* id) {
    return std::unexpected(std::string("the following required argument was not provided: ") + id);
  };
  if (sub == "list") return List{};
  if (sub != "new" && sub != "show" && sub != "balance") {
    return std::unexpected("the subcommand '" + sub + "' wasn't recognized");
  }
  const std::string* name = values.text("name");
  if (name == nullptr) return missing("name");
  if (sub == "new") return New{*name};
  if (sub == "show") {
    const std::optional<bool> show_seed = values.flag("show_seed");
    if (!show_seed) return missing("show_seed");
    return Show{*name, *show_seed};
  }
  const std::string* rpc = values.text("rpc");
  if (rpc == nullptr) return missing("rpc");
  return Balance{*name, *rpc};
}

xqt::Result<void> run(const Command& command) {
  return std::visit(
      [](const auto& c) -> xqt::Result<void> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, New>) {
          return xqt::store::new_wallet(c.name);
        } else if constexpr (std::is_same_v<T, List>) {
          return xqt::store::list();
        } else if constexpr (std::is_same_v<T, Show>) {
          return xqt::store::show(c.name, c.show_seed);
        } else {
          return xqt::node::balance(c.name, c.rpc);
        }
      },
      command);
}

}  // namespace

int main(int argc, char** argv) {
  prepare_process();

  const std::vector<std::string> args(argv, argv + argc);
  auto parsed = xqt::cli::parse(xqt::cli::build_cli(), args);
  if (!parsed) return xqt::cli::write_exit(parsed.error());

  auto command = to_command(*parsed);
  if (!command) {
    return xqt::cli::write_exit(
        xqt::cli::message_usage_error(xqt::cli::build_cli(), command.error()));
  }

  if (auto outcome = run(*command); !outcome) {
    xqt::write_stderr(outcome.error().render());
    return 1;
  }
  return 0;
}
