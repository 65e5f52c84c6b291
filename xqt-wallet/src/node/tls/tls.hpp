// TLS 1.2/1.3 client connections over an open TCP socket, verified against a set of trust
// anchors.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "node/net/connection.hpp"

namespace xqt::node {

// A set of trust anchors (root certificates). The program uses only the built-in set; tests
// make their own from a PEM file.
class TrustAnchors {
 public:
  // The root set compiled into the program, loaded on first use.
  static const TrustAnchors& builtin();
  // Roots read from a PEM file (tests).
  static std::expected<TrustAnchors, std::string> from_pem_file(const std::string& path);

  // Implementation detail: the OpenSSL store. Defined in tls.cpp.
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

// Performs the TLS handshake over `socket` (connected, its time limits already set) for `host`
// (the URL's host; IPv6 in brackets), verifying the server's chain against `anchors` and its
// name or IP address. The returned connection owns the socket.
std::expected<std::unique_ptr<Connection>, TlsError> tls_connect(UniqueFd socket,
                                                                  std::string_view host,
                                                                  const TrustAnchors& anchors);

}  // namespace xqt::node
