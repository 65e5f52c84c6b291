#include "node/balance.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "confine/confine.hpp"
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

// A node's reply is read into many small heap blocks. Faulting the fresh heap in 4 KiB pages
// then costs as much as the parsing itself, so the heap grows in one step of kRoom, which covers
// the small blocks of a reply of several megabytes, and asks for huge pages there: that halves
// the time of a 15 MB reply. Blocks that do not fit that room (the item lists of the longest
// arrays) are mapped on their own and go back to the system when freed, so the largest reply
// peaks at about kRoom more than without this. Only a hint: if anything here is refused,
// nothing changes but the speed.
void prefer_huge_pages_for_heap() {
  constexpr std::size_t kRoom = std::size_t{32} << 20;  // address space; untouched pages are free
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  constexpr int kMmapThreshold = 128 << 10;  // the C library's own starting value
  if (mallopt(M_TOP_PAD, kRoom) == 0) return;
  auto start = reinterpret_cast<std::uintptr_t>(sbrk(0));
  // A block larger than the free top of the heap makes it grow now, by the block and kRoom; it
  // is taken from the heap rather than mapped on its own while the threshold is raised.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  void* volatile probe = std::malloc(mallinfo2().keepcost + (std::size_t{1} << 20));
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
  std::free(probe);
  start = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// The most bytes of the node's answer that are printed, laid out. The body is bounded, but its
// layout is not: a small body of deeply nested arrays puts hundreds of spaces before each of
// millions of values, gigabytes that would fill a disk or flood a terminal.
constexpr std::uint64_t kMaxPrinted = std::uint64_t{256} << 20;

}  // namespace

std::string balance_url(std::string_view rpc_base, std::string_view address) {
  while (rpc_base.ends_with('/')) rpc_base.remove_suffix(1);
  std::string url(rpc_base);
  url += "/balance/";
  url += address;
  return url;
}

Result<void> balance(std::string_view name, std::string_view rpc_base) {
  // From the moment the wallet file is open the process keeps only what talking to a node
  // needs, so that a fault in the code that reads the file or the node's bytes can reach
  // neither the wallets nor any other file.
  auto wallet = store::load_wallet(name, confine::talking_to_nodes());
  if (!wallet) return std::unexpected(std::move(wallet.error()));
  // Only the address goes to the node: the phrase is wiped before any byte is exchanged.
  wallet->mnemonic.release();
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
  config.on_first_connection = confine::keep_only_internet_sockets;
  auto response = http::http_get(url, config);
  if (!response) return std::unexpected(Report::from_error(response.error()));
  prefer_huge_pages_for_heap();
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
  // The reply's value is not freed: the process ends right after this command, and freeing a
  // large reply's many blocks one by one would take a sixth of its run. It stays reachable from
  // here, so leak checkers do not count it.
  static auto* const kept = new json::JsonValue;
  *kept = std::move(*value);
  return {};
}

}  // namespace xqt::node
