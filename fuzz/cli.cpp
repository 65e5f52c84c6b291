// The command-line parser: the input is the argument list, split at NUL bytes (the invocation
// name first). Every outcome is a value (help, version and usage errors included, nothing
// exits), and a parse result always becomes a command or a usage error.
#include <string>
#include <vector>

#include "check.hpp"
#include "cli/parser.hpp"
#include "parsed_command.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using xqt::fuzz::check;
  std::string_view text = xqt::fuzz::as_text(data, size);
  std::vector<std::string> args;
  while (!text.empty()) {
    auto end = text.find('\0');
    args.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }

  static const xqt::cli::CommandDefinition cli = xqt::cli::build_cli();
  auto parsed = xqt::cli::parse(cli, args);
  if (!parsed) {
    check(!parsed.error().text.empty(), "an exit has a text");
    (void)parsed.error().text.plain_text();
    return 0;
  }
  auto command = xqt::to_command(*parsed);
  if (!command) {
    auto exit = xqt::cli::message_usage_error(xqt::cli::build_cli(), command.error());
    check(exit.status != 0, "a usage error is a failure");
  }
  return 0;
}
