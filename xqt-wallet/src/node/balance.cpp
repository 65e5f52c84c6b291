#include "node/balance.hpp"

#include <cstdint>
#include <string_view>

#include "confine/confine.hpp"
#include "confine/environment.hpp"
#include "json/pretty_size.hpp"
#include "json/writer.hpp"
#include "node/http/client.hpp"
#include "node/http/json_body.hpp"
#include "node/net/tcp.hpp"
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

Result<void> balance(std::string_view name, std::string_view rpc_base,
                     confine::Confinement& confinement) {
  // Nothing else of the user's environment (tokens exported for other programs) stays in a
  // process that handles a node's bytes.
  confine::keep_only_environment(kReadFromTheEnvironment);
  // From the moment the wallet file is open the process keeps only what talking to a node
  // needs, so that a fault in the code that reads the file or the node's bytes can reach
  // neither the wallets nor any other file.
  // Names are looked up in the hosts file and through DNS, nothing else: no phase lets the
  // process load code or reach a local service.
  net::resolve_through_hosts_file_and_dns();
  auto wallet = store::load_wallet(name, confinement);
  if (!wallet) return std::unexpected(std::move(wallet.error()));
  // Only the address goes to the node: the phrase is wiped before any byte is exchanged.
  wallet->mnemonic.wipe();
  // Made afresh from the bytes, so the URL carries the canonical lower-case text.
  auto address = to_bech32(wallet->address);
  if (!address) return std::unexpected(Report::from_error(address.error()));

  const std::string url = balance_url(rpc_base, *address);
  // The base is the user's text, maybe pasted from a web page: shown with its controls escaped.
  write_stdout("Querying balance from: " + text::terminal_text(url::shown_url(url)) + "\n");

  // Names are looked up on the worker thread that the first phase started; once the node's
  // connection is open, the process enters its second phase.
  http::ClientConfig config;
  config.lookups = confinement.worker();
  config.confinement = &confinement;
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
