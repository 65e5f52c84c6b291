// The HTTP response reader with its body framing and gzip decoding, fed from a connection in
// memory. The input's first byte picks the sizes of the pieces the connection hands out and
// whether it fails (connection reset) after its last byte instead of closing; the rest is what
// the server sends. The head is read, then the body to its end or its failure; a body taken
// whole is bounded so that a long gzip bomb stays a small input's work.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "check.hpp"
#include "node/http/response.hpp"

namespace {

class MemoryConnection : public xqt::net::Connection {
 public:
  MemoryConnection(std::string_view bytes, std::uint32_t seed, bool resets)
      : bytes_(bytes), state_(seed | 1u), resets_(resets) {}

  std::expected<std::size_t, xqt::SystemError> read(std::span<std::byte> buffer) override {
    if (bytes_.empty()) {
      if (resets_) return std::unexpected(xqt::SystemError::from_errno(ECONNRESET));
      return 0;
    }
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    std::size_t n = std::min({buffer.size(), std::size_t{1} + state_ % 128, bytes_.size()});
    std::memcpy(buffer.data(), bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
  }
  std::expected<void, xqt::SystemError> write_all(std::span<const std::byte>) override {
    return {};
  }
  std::expected<bool, xqt::SystemError> is_reusable() override { return bytes_.empty(); }
  void set_deadline(std::chrono::steady_clock::time_point) override {}  // nothing waits here

 private:
  std::string_view bytes_;
  std::uint32_t state_;
  bool resets_;
};

constexpr std::size_t kMaxBody = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using xqt::fuzz::check;
  if (size == 0) return 0;
  std::uint8_t control = data[0];
  auto connection = std::make_unique<MemoryConnection>(xqt::fuzz::as_text(data + 1, size - 1),
                                                       control, (control & 0x80) != 0);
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
  return 0;
}
