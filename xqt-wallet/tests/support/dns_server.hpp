// A DNS server of the test's own, over UDP on port 53 of a loopback address of its own
// (127.53.x.y), that knows only the names it is given, each with one IPv4 address: it answers their
// A queries, and their AAAA queries with no address (every other name: no such name). With
// `hold_aaaa`, it keeps the AAAA answers back until release(): a program that asked for both
// (getaddrinfo with AF_UNSPEC) waits inside its name resolution, with the A answer read, for as
// long as the test looks at it. It needs root (port 53); a resolv.conf that names it
// (resolv_conf()) is bound over /etc/resolv.conf in a mount namespace of the program's.
//
//   DnsServer dns({{"node.xqt.test", "127.0.0.1"}}, true);
//   ... start the program with resolv_conf() as its /etc/resolv.conf ...
//   ASSERT_TRUE(dns.wait_for_held_answer());
//   ... look at the program, held in its lookup ...
//   dns.release();
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xqt::testing {

class DnsServer {
 public:
  DnsServer(std::map<std::string, std::string> names, bool hold_aaaa);
  ~DnsServer();
  DnsServer(const DnsServer&) = delete;
  DnsServer& operator=(const DnsServer&) = delete;

  // Whether it listens; when not, why (no root, no free loopback address).
  bool serving() const { return socket_ >= 0; }
  const std::string& failure() const { return failure_; }
  // The address it listens on, port 53.
  const std::string& address() const { return address_; }
  // A resolv.conf that sends every lookup to it alone and waits up to 30 s for each answer.
  std::string resolv_conf() const;
  // Waits (at most 30 s) until it holds an AAAA answer back; true once it does.
  bool wait_for_held_answer();
  // Sends the answers held back, and every later one at once.
  void release();
  // The names it was asked about, in order, one entry for each query.
  std::vector<std::string> asked() const;

 private:
  struct Held {
    std::vector<unsigned char> answer;
    std::vector<unsigned char> peer;  // a sockaddr_in
  };
  void serve();
  void answer(const unsigned char* query, std::size_t size, const void* peer, unsigned peer_size);

  std::map<std::string, std::string> names_;
  bool hold_;
  int socket_ = -1;
  int wake_[2] = {-1, -1};
  std::string address_;
  std::string failure_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Held> held_;
  std::vector<std::string> asked_;
  std::thread thread_;
};

}  // namespace xqt::testing
