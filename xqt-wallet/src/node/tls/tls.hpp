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

namespace xqt::node {

// A set of trust anchors (root certificates), with the client settings every connection made
// against them shares. The program uses only the built-in set; tests make their own. No set ever
// reads the operating system's certificate store or a certificate file named by the environment
// (SSL_CERT_FILE, SSL_CERT_DIR, OpenSSL's configuration file).
class TrustAnchors {
 public:
  // The root set compiled into the program, set up on first use (that is, when the first https
  // URL is opened). A root certificate is parsed only when a chain needs it.
  static const TrustAnchors& builtin();
  // Roots given as DER certificates one after another (the built-in set's format); the bytes are
  // copied. Fails when a certificate cannot be read.
  static std::expected<TrustAnchors, std::string> from_der(std::span<const std::byte> der);
  // Roots read from a PEM file (tests).
  static std::expected<TrustAnchors, std::string> from_pem_file(const std::string& path);

  // Implementation detail: the OpenSSL store and client context. Defined in anchors.hpp.
  struct Impl;
  const Impl& impl() const { return *impl_; }

  TrustAnchors(TrustAnchors&&) noexcept;
  TrustAnchors& operator=(TrustAnchors&&) noexcept;
  ~TrustAnchors();

 private:
  explicit TrustAnchors(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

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

// The read error of a TLS connection whose server closed the socket without sending the close
// alert first: whatever was read may have been cut short by anyone on the path.
inline constexpr std::string_view kTlsTruncated =
    "the server closed the tls connection without a close alert, so the data may be incomplete";

}  // namespace xqt::node
