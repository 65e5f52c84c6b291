// TLS 1.2/1.3 client connections over an open TCP socket, verified against a set of trust
// anchors.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "node/net/connection.hpp"
#include "node/net/socket.hpp"
#include "node/tls/anchors.hpp"

namespace xqt::tls {

// Why a TLS connection could not be made; each stage maps to one error kind of the HTTP client.
struct TlsError {
  enum class Stage {
    InvalidServerName,  // the host cannot be a server name: "Dns Failed", "parsing '<host>'"
    Setup,              // the TLS state cannot be set up: "tls connection creation failed"
    Handshake,          // handshake or certificate failure: "tls connection init failed"
  };
  Stage stage;
  std::string text;  // the TLS layer's message ("invalid dns name",
                     // "invalid peer certificate: UnknownIssuer", ...)
  std::string message() const { return text; }
};

// Performs the TLS handshake over `socket` (connected) for `host` (the URL's host; IPv6 in
// brackets), verifying the server's chain against `anchors` and its name or IP address. Each
// wait of the handshake is bounded as the socket says ("tls handshake timed out"). The returned
// connection owns the socket.
//
// The connection's reads and writes fail with the system error where the socket failed,
// "timed out reading response" / "timed out writing request" when a wait ran out of time,
// kTlsTruncated when the server ended the connection without the TLS close alert, and
// "tls error: <reason>" for other TLS failures. Writing on a connection the server has closed
// raises SIGPIPE: the program ignores that signal.
std::expected<std::unique_ptr<net::Connection>, TlsError> tls_connect(net::TimedSocket socket,
                                                                      std::string_view host,
                                                                      const TrustAnchors& anchors);

// Checks a server's certificate chain as the handshake for `host` does, without a connection:
// `chain` is the certificates the server sends, as DER, its own first. Fails as tls_connect
// fails: with InvalidServerName, Setup, or Handshake and "invalid peer certificate: <reason>";
// a chain that is empty or holds a certificate that cannot be read fails with Handshake and
// "bad certificate". Tests and fuzz targets reach certificate checking through it.
std::expected<void, TlsError> check_certificate_chain(
    std::span<const std::span<const std::byte>> chain, std::string_view host,
    const TrustAnchors& anchors);

// The read error of a TLS connection whose server closed the socket without sending the close
// alert first: whatever was read may have been cut short by anyone on the path.
inline constexpr std::string_view kTlsTruncated =
    "the server closed the tls connection without a close alert, so the data may be incomplete";

}  // namespace xqt::tls
