/*
 * Answers DNS queries over UDP on a loopback address from a map of names to IPv4 addresses, and
 * can keep AAAA answers back to stall a resolver. The constructor binds the socket and starts a
 * thread whose loop passes each query to answer(), which replies at once or queues the reply. A
 * test waits for a queued reply, then releases it, which also ends the holding. mutex_ guards the
 * queue, the hold flag and the names asked, which the thread shares with its callers.
 */
#include "dns_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace xqt::testing {
namespace {

constexpr unsigned kTypeA = 1;
constexpr unsigned kTypeAaaa = 28;
constexpr unsigned kNoSuchName = 3;
constexpr std::size_t kHeader = 12;

unsigned read16(const unsigned char* at) { return static_cast<unsigned>(at[0] << 8 | at[1]); }
void put16(std::vector<unsigned char>& out, unsigned value) {
  out.push_back(static_cast<unsigned char>(value >> 8));
  out.push_back(static_cast<unsigned char>(value));
}

}  // namespace

DnsServer::DnsServer(std::map<std::string, std::string> names, bool hold_aaaa)
    : names_(std::move(names)), hold_(hold_aaaa) {
  // A loopback address that nothing else listens on, port 53.
  for (int attempt = 0; attempt < 16 && socket_ < 0; ++attempt) {
    unsigned char random[2] = {};
    if (::getrandom(random, sizeof random, 0) != sizeof random) break;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in here{};
    here.sin_family = AF_INET;
    here.sin_port = htons(53);
    // The last byte stays within 1 to 254: random bytes 7 and 254 give 127.53.7.1.
    here.sin_addr.s_addr = htonl(0x7f350000u | random[0] << 8 | (random[1] % 254 + 1));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&here), sizeof here) == 0) {
      socket_ = fd;
      char text[INET_ADDRSTRLEN] = {};
      address_ = ::inet_ntop(AF_INET, &here.sin_addr, text, sizeof text);
    } else {
      failure_ = std::string("no loopback address for a DNS server: ") + std::strerror(errno);
      ::close(fd);
    }
  }
  if (socket_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) return;
  // An earlier attempt may have left its message although a later one was bound.
  failure_.clear();
  thread_ = std::thread([this] { serve(); });
}

DnsServer::~DnsServer() {
  if (thread_.joinable()) {
    const char stop = 0;
    (void)!::write(wake_[1], &stop, 1);
    // The thread must be gone before the descriptors it polls are closed.
    thread_.join();
  }
  for (const int fd : {socket_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

std::string DnsServer::resolv_conf() const {
  // One attempt with a long timeout keeps the resolver waiting on a held answer instead of asking
  // again.
  return "nameserver " + address_ + "\noptions timeout:30 attempts:1\n";
}

bool DnsServer::wait_for_held_answer() {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return !held_.empty(); });
}

void DnsServer::release() {
  std::vector<Held> held;
  {
    std::lock_guard lock(mutex_);
    // Cleared under the same lock as the swap, so a reply is either in the swapped queue or sent
    // directly by answer(), never left behind.
    hold_ = false;
    held.swap(held_);
  }
  for (const Held& each : held) {
    ::sendto(socket_, each.answer.data(), each.answer.size(), 0,
             reinterpret_cast<const sockaddr*>(each.peer.data()),
             static_cast<socklen_t>(each.peer.size()));
  }
}

std::vector<std::string> DnsServer::asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

void DnsServer::serve() {
  for (;;) {
    pollfd ready[2] = {{socket_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0 && errno != EINTR) return;
    if (ready[1].revents != 0) return;
    // Also reached when a signal interrupts poll: revents are still zero, so the loop polls again.
    if (ready[0].revents == 0) continue;
    unsigned char query[512];
    sockaddr_in peer{};
    socklen_t peer_size = sizeof peer;
    const ssize_t got =
        ::recvfrom(socket_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&peer), &peer_size);
    if (got > 0) answer(query, static_cast<std::size_t>(got), &peer, peer_size);
  }
}

// Answers a standard query of one question (its name uncompressed, as queries are).
void DnsServer::answer(const unsigned char* query, std::size_t size, const void* peer,
                       unsigned peer_size) {
  // The mask covers the response bit and the four opcode bits.
  if (size < kHeader || read16(query + 4) != 1 || (query[2] & 0xf8) != 0) return;
  std::string name;
  std::size_t at = kHeader;
  while (at < size && query[at] != 0) {
    const std::size_t length = query[at];
    // The limit also refuses compression pointers, and the byte after the label must exist, since
    // the loop reads it next.
    if (length > 63 || at + 1 + length >= size) return;
    if (!name.empty()) name += '.';
    for (std::size_t i = 0; i < length; ++i) {
      name += static_cast<char>(std::tolower(query[at + 1 + i]));
    }
    at += 1 + length;
  }
  // The closing zero, the type and the class take five bytes: for "ab.c" the zero is at 17 and the
  // question ends at 22.
  if (at + 5 > size) return;
  const std::size_t question_end = at + 5;
  const unsigned type = read16(query + at + 1);
  const auto known = names_.find(name);
  in_addr address{};
  const bool has_a = known != names_.end() && ::inet_pton(AF_INET, known->second.c_str(), &address);

  // Keeps the query's ID and question, which the resolver matches, and drops any records after
  // them; hence the zeroed counts below.
  std::vector<unsigned char> reply(query, query + question_end);
  reply[2] = static_cast<unsigned char>(0x84 | (query[2] & 0x01));  // an answer, authoritative, RD
  reply[3] = static_cast<unsigned char>(0x80 | (known == names_.end() ? kNoSuchName : 0));
  reply[6] = reply[7] = reply[8] = reply[9] = reply[10] = reply[11] = 0;
  // A known name asked for another type gets no error and no records: it exists, without such an
  // address.
  if (has_a && type == kTypeA) {
    reply[7] = 1;
    put16(reply, 0xc000 | kHeader);  // the question's name
    put16(reply, kTypeA);
    put16(reply, 1);  // IN
    put16(reply, 0);
    put16(reply, 60);  // TTL
    put16(reply, 4);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address.s_addr);
    reply.insert(reply.end(), bytes, bytes + 4);
  }
  const auto* peer_bytes = static_cast<const unsigned char*>(peer);
  {
    std::lock_guard lock(mutex_);
    asked_.push_back(name);
    if (hold_ && type == kTypeAaaa) {
      // The peer's address is copied because it lives in serve()'s loop.
      held_.push_back({std::move(reply), {peer_bytes, peer_bytes + peer_size}});
      changed_.notify_all();
      return;
    }
  }
  ::sendto(socket_, reply.data(), reply.size(), 0, static_cast<const sockaddr*>(peer), peer_size);
}

}  // namespace xqt::testing
