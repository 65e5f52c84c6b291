// A node on 127.0.0.1 that takes one connection and reads its request head, then keeps it
// waiting: the wallet is held in the middle of the exchange for as long as the test looks at it.
//
//   HeldNode node;
//   ... start `balance --rpc node.base() ...` ...
//   ASSERT_TRUE(node.take_request());
//   ... look at the process ...
//   node.answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xqt::testing {

class HeldNode {
 public:
  HeldNode();
  ~HeldNode();
  HeldNode(const HeldNode&) = delete;
  HeldNode& operator=(const HeldNode&) = delete;

  // The base URL to pass to --rpc, with `userinfo` ("user:password@") before the host.
  std::string base(std::string_view userinfo = "") const;
  // The request head that take_request() read.
  const std::string& head() const { return head_; }
  // Waits (at most 30 s for each step) for a connection and its request head; true once it is in.
  // The connection of an earlier request is closed then.
  bool take_request();
  // Sends `reply` on the connection; false when not all of it was written.
  bool answer(std::string_view reply);

 private:
  int listener_ = -1;
  int connection_ = -1;
  std::uint16_t port_ = 0;
  std::string head_;
};

}  // namespace xqt::testing
