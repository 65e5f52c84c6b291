// The trust anchors (root certificates) that a TLS connection's server is verified against.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace xqt::tls {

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

  // Implementation detail: the OpenSSL store and client context. Defined in
  // internal/anchors_impl.hpp.
  struct Impl;
  const Impl& impl() const { return *impl_; }

  TrustAnchors(TrustAnchors&&) noexcept;
  TrustAnchors& operator=(TrustAnchors&&) noexcept;
  ~TrustAnchors();

 private:
  explicit TrustAnchors(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace xqt::tls
