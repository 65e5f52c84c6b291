// An in-memory Connection for tests: hands out scripted pieces of input one read at a time
// (a piece never straddles two reads), then fails with a scripted error or reports the end.
// Writes are recorded.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <deque>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/system_error.hpp"
#include "node/net/connection.hpp"

namespace xqt::testing {

class MemoryConnection final : public net::Connection {
 public:
  // `pieces` are read in order; after them, a read fails with `final_errno` or, when it is 0,
  // returns the end of the connection.
  explicit MemoryConnection(std::vector<std::string> pieces, int final_errno = 0)
      : pieces_(pieces.begin(), pieces.end()), final_errno_(final_errno) {}

  std::expected<std::size_t, SystemError> read(std::span<std::byte> buffer) override {
    ++reads_;
    if (pieces_.empty()) {
      if (final_errno_ != 0) return std::unexpected(SystemError::from_errno(final_errno_));
      return 0;
    }
    std::string& piece = pieces_.front();
    std::size_t count = std::min(buffer.size(), piece.size());
    std::memcpy(buffer.data(), piece.data(), count);
    piece.erase(0, count);
    if (piece.empty()) pieces_.pop_front();
    return count;
  }

  std::expected<void, SystemError> write_all(std::span<const std::byte> bytes) override {
    written_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }

  std::expected<bool, SystemError> is_reusable() override { return true; }
  void set_deadline(std::chrono::steady_clock::time_point) override {}  // nothing waits here

  // The number of reads so far, and everything written.
  int reads() const { return reads_; }
  const std::string& written() const { return written_; }

 private:
  std::deque<std::string> pieces_;
  int final_errno_;
  int reads_ = 0;
  std::string written_;
};

}  // namespace xqt::testing
