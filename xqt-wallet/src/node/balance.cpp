#include "node/balance.hpp"

#include <cstdint>
#include <string_view>

#include "base/command_id.hpp"
#include "confine/confine.hpp"
#include "confine/environment.hpp"
#include "json/pretty_size.hpp"
#include "json/writer.hpp"
#include "node/http/client.hpp"
#include "node/http/json_body.hpp"
#include "node/url/shown.hpp"
#include "store/commands.hpp"
#include "text/terminal.hpp"
#include "xqt/address.hpp"

namespace xqt::node {
namespace {

// The most bytes of the node's answer that are printed, laid out. The body is bounded, but its
// layout is not: a small body of deeply nested arrays puts hundreds of spaces before each of
// millions of values, gigabytes that would fill a disk or flood a terminal.
constexpr std::uint64_t kMaxPrinted = std::uint64_t{256} << 20;

// The environment variables that balance, and the libraries it calls, read from its start on:
// the home directory (the wallet's path) and the stack-trace switch of error reports; the C
// library resolver's settings; where ICU finds its data (it reads this while it maps a host
// name). The colour and locale variables are not among them: the command line's own output is
// written before a command starts, and the C library stays in its "C" locale.
constexpr std::string_view kReadFromTheEnvironment[] = {
    "HOME",
    "XQT_BACKTRACE",
    "LOCALDOMAIN",
    "RES_OPTIONS",
    "HOSTALIASES",
    "RESOLV_HOST_CONF",
    "RESOLV_MULTI",
    "RESOLV_REORDER",
    "RESOLV_ADD_TRIM_DOMAINS",
    "RESOLV_OVERRIDE_TRIM_DOMAINS",
    "ICU_DATA",
};

}  // namespace

std::string balance_url(std::string_view rpc_base, std::string_view address) {
  while (rpc_base.ends_with('/')) rpc_base.remove_suffix(1);
  std::string url(rpc_base);
  url += "/balance/";
  url += address;
  return url;
}

Result<void> balance(std::string_view name, std::string_view rpc_base) {
  // Nothing else of the user's environment (tokens exported for other programs) stays in a
  // process that handles a node's bytes.
  confine::keep_only_environment(kReadFromTheEnvironment);
  // From the moment the wallet file is open the process keeps only what talking to a node
  // needs, so that a fault in the code that reads the file or the node's bytes can reach
  // neither the wallets nor any other file.
  auto wallet = store::load_wallet(name, CommandId::kBalance);
  if (!wallet) return std::unexpected(std::move(wallet.error()));
  // Only the address goes to the node: the phrase is wiped before any byte is exchanged.
  wallet->mnemonic.wipe();
  // Made afresh from the bytes, so the URL carries the canonical lower-case text.
  auto address = to_bech32(wallet->address);
  if (!address) return std::unexpected(Report::from_error(address.error()));

  const std::string url = balance_url(rpc_base, *address);
  // The base is the user's text, maybe pasted from a web page: shown with its controls escaped.
  write_stdout("Querying balance from: " + text::terminal_text(url::shown_url(url)) + "\n");

  // Names are resolved through whatever the system uses, local services included (nscd,
  // systemd-resolved, avahi), until the node's connection is open; from then on, while the
  // node's bytes are handled, only Internet sockets can be opened (for a redirect's target).
  http::ClientConfig config;
  config.on_first_connection = [] {
    confine::enter(CommandId::kBalance, confine::Phase::kConnected);
  };
  auto response = http::http_get(url, config);
  if (!response) return std::unexpected(Report::from_error(response.error()));
  auto value = http::read_json_body(*response);
  if (!value) return std::unexpected(Report::from_error(value.error()));

  // Known before any of it is printed: such an answer is refused whole.
  if (!json::pretty_size_at_most(*value, kMaxPrinted)) {
    return std::unexpected(
        Report::from_message("Failed to read JSON: response would print more than 256 MiB"));
  }

  write_stdout("Node response:\n");
  json::write_json_pretty(*value, [](std::string_view piece) { write_stdout(piece); });
  write_stdout("\n");
  return {};
}

}  // namespace xqt::node
