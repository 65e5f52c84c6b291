// A connection in memory for the fuzz targets that read a server's bytes: it hands out its
// bytes in pieces of pseudo-random size (short reads), then ends as the target chose: the
// server closes, resets or aborts the connection, or the wait for its next byte runs out of
// time. What the client writes is kept.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "node/net/connection.hpp"

namespace xqt::fuzz {

enum class Ending { Close, TimeOut, Reset, Abort };

// The ending that two bits of a control byte pick: 0 closes, 1 times out, 2 resets, 3 aborts.
inline Ending ending_of(unsigned bits) { return static_cast<Ending>(bits & 3u); }

class FuzzConnection final : public net::Connection {
 public:
  // Pieces are 1 to `most_piece` bytes long; `written` (if not null) receives every byte written.
  FuzzConnection(std::string_view bytes, std::uint32_t seed, Ending ending,
                 std::size_t most_piece = 128, std::string* written = nullptr)
      : bytes_(bytes),
        state_(seed | 1u),
        ending_(ending),
        most_piece_(most_piece),
        written_(written) {}

  std::expected<std::size_t, SystemError> read(std::span<std::byte> buffer) override {
    if (bytes_.empty()) {
      switch (ending_) {
        case Ending::Close:
          return 0;
        case Ending::TimeOut:
          return std::unexpected(SystemError::with_message("timed out reading response"));
        case Ending::Reset:
          return std::unexpected(SystemError::from_errno(ECONNRESET));
        case Ending::Abort:
          return std::unexpected(SystemError::from_errno(ECONNABORTED));
      }
    }
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    std::size_t n = std::min({buffer.size(), std::size_t{1} + state_ % most_piece_, bytes_.size()});
    std::memcpy(buffer.data(), bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
  }
  std::expected<void, SystemError> write_all(std::span<const std::byte> bytes) override {
    if (written_) written_->append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }
  // Open and silent once every byte has been read and the server has not ended it.
  std::expected<bool, SystemError> is_reusable() override {
    return bytes_.empty() && ending_ != Ending::Reset && ending_ != Ending::Abort;
  }
  void set_deadline(std::chrono::steady_clock::time_point) override {}  // nothing waits here

 private:
  std::string_view bytes_;
  std::uint32_t state_;
  Ending ending_;
  std::size_t most_piece_;
  std::string* written_;
};

}  // namespace xqt::fuzz
