// The HTTP response reader with its body framing and gzip decoding, fed from a connection in
// memory. The input's first byte picks the sizes of the pieces the connection hands out and how
// it ends after its last byte (closed, timed out, reset or aborted: its two high bits); the rest
// is what the server sends. The head is read, then the body to its end or its failure; a body
// taken whole is bounded so that a long gzip bomb stays a small input's work. A head that fails
// has a message, and so does a body that fails; an HTTP/1.0 connection is handed back only when
// the response asked to keep it alive.
#include <memory>
#include <string>
#include <string_view>

#include "check.hpp"
#include "connection.hpp"
#include "node/http/response.hpp"

namespace {

constexpr std::size_t kMaxBody = 1 << 20;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using xqt::fuzz::check;
  if (size == 0) return 0;
  std::uint8_t control = data[0];
  auto connection = std::make_unique<xqt::fuzz::FuzzConnection>(
      xqt::fuzz::as_text(data + 1, size - 1), control, xqt::fuzz::ending_of(control >> 6));
  bool handed_back = false;
  auto response =
      xqt::http::read_response(std::move(connection), "http://127.0.0.1:5001/balance",
                               [&](std::unique_ptr<xqt::net::Connection>) { handed_back = true; });
  if (!response) {
    check(!response.error().message().empty(), "a failed head has a message");
    return 0;
  }
  (void)response->header("Content-Type");
  (void)response->http_version();
  unsigned char buffer[4096];
  std::size_t total = 0;
  while (total < kMaxBody) {
    auto n = response->body().read(buffer);
    if (!n) {
      check(!n.error().empty(), "a failed body has a message");
      break;
    }
    if (*n == 0) break;
    check(*n <= sizeof buffer, "a read fits its buffer");
    total += *n;
  }
  if (handed_back && lower(response->http_version()) == "http/1.0") {
    auto keep = response->header("connection");
    check(keep && lower(*keep) == "keep-alive",
          "an HTTP/1.0 connection is handed back only when the response asked to keep it");
  }
  return 0;
}
