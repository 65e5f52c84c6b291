// A small program for tls_bench: what an https GET costs a fresh process through the TLS client.
//   tls_get roots              prints the microseconds the first use of the built-in roots takes
//   tls_get get CA_PEM PORT    GET https://127.0.0.1:PORT/ trusting CA_PEM, after setting up the
//                              built-in roots as the program would; exit status 0 on a response
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/unique_fd.hpp"
#include "node/tls/connection.hpp"

namespace {

int get(const char* ca_pem, int port) {
  using xqt::tls::TrustAnchors;
  (void)TrustAnchors::builtin();
  auto anchors = TrustAnchors::from_pem_file(ca_pem);
  if (!anchors) return 1;
  xqt::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  int on = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
  auto socket = xqt::net::TimedSocket::adopt(std::move(fd), std::chrono::seconds(30));
  if (!socket) return 1;
  auto connection = xqt::tls::tls_connect(std::move(*socket), "127.0.0.1", *anchors);
  if (!connection) {
    std::fprintf(stderr, "%s\n", connection.error().text.c_str());
    return 1;
  }
  std::string_view request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n";
  if (!(*connection)->write_all(std::as_bytes(std::span(request)))) return 1;
  std::byte buffer[8192];
  std::size_t total = 0;
  while (auto count = (*connection)->read(buffer)) {
    if (*count == 0) break;
    total += *count;
  }
  return total > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "roots") {
    auto start = std::chrono::steady_clock::now();
    (void)xqt::tls::TrustAnchors::builtin();
    auto spent = std::chrono::steady_clock::now() - start;
    std::printf("%lld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::microseconds>(spent).count()));
    return 0;
  }
  if (mode == "get" && argc == 4) return get(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: tls_get roots | tls_get get CA_PEM PORT\n");
  return 2;
}
