#include "node/tls/connection.hpp"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <cerrno>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/system_error.hpp"
#include "node/net/connection.hpp"
#include "node/net/socket.hpp"
#include "node/tls/anchors.hpp"
#include "node/tls/internal/anchors_impl.hpp"
#include "node/tls/internal/openssl_ptr.hpp"
#include "node/tls/internal/verify.hpp"

namespace xqt::tls {
namespace {

// The server as TLS names it: a DNS name (sent as the server name indication) or an IP address
// (never sent; the certificate must carry the address).
struct ServerName {
  std::string text;
  bool is_ip;
};

bool is_dns_name(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  std::size_t label = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    char c = i < name.size() ? name[i] : '.';
    if (c == '.') {
      if (label == 0 || label > 63 || name[i - 1] == '-' || name[i - label] == '-') return false;
      label = 0;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_') {
      ++label;
    } else {
      return false;
    }
  }
  return true;
}

// The server name for a URL host (IPv6 literals in brackets); none when TLS cannot take it.
std::optional<ServerName> server_name(std::string_view host) {
  unsigned char address[16];
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    std::string inner(host.substr(1, host.size() - 2));
    if (::inet_pton(AF_INET6, inner.c_str(), address) != 1) return std::nullopt;
    return ServerName{inner, true};
  }
  std::string text(host);
  if (::inet_pton(AF_INET, text.c_str(), address) == 1) return ServerName{text, true};
  // A fully qualified name ("example.com.") is the same server as without its final dot.
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (!is_dns_name(text)) return std::nullopt;
  return ServerName{text, false};
}

bool expect_peer(SSL* ssl, const ServerName& name) {
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  if (name.is_ip) return X509_VERIFY_PARAM_set1_ip_asc(param, name.text.c_str()) == 1;
  // Names come from the subjectAltName only, and a wildcard stands for a whole label.
  X509_VERIFY_PARAM_set_hostflags(
      param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT | X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return SSL_set_tlsext_host_name(ssl, name.text.c_str()) == 1 &&
         X509_VERIFY_PARAM_set1_host(param, name.text.c_str(), name.text.size()) == 1;
}

// The reason of the last OpenSSL error, or `fallback`; clears the error queue.
std::string openssl_reason(unsigned long code, const char* fallback) {
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  ERR_clear_error();
  return reason != nullptr ? reason : fallback;
}

// A TLS state for a connection to `host` against `anchors`, set to expect the host's name or
// address, on the socket `fd` when there is one.
struct Session {
  SslPtr ssl;
  ServerName name;
};
std::expected<Session, TlsError> new_session(std::string_view host, const TrustAnchors& anchors,
                                             int fd = -1) {
  auto name = server_name(host);
  if (!name)
    return std::unexpected(TlsError{TlsError::Stage::InvalidServerName, "invalid dns name"});
  const auto& impl = anchors.impl();
  if (!impl.context) return std::unexpected(TlsError{TlsError::Stage::Setup, impl.setup_error});

  ERR_clear_error();
  SslPtr ssl(SSL_new(impl.context.get()));
  if (!ssl || (fd >= 0 && SSL_set_fd(ssl.get(), fd) != 1) || !expect_peer(ssl.get(), *name)) {
    return std::unexpected(TlsError{TlsError::Stage::Setup,
                                    openssl_reason(ERR_peek_last_error(), "cannot set up tls")});
  }
  return Session{std::move(ssl), std::move(*name)};
}

// Whether a TLS call that stopped with `error` only waits for the socket; if so, waits for it
// within the socket's limits: ready to try again, or failed (with `timed_out` when the time ran
// out).
std::optional<std::expected<void, SystemError>> wait_if_blocked(const net::TimedSocket& socket,
                                                                int error, const char* timed_out) {
  if (error == SSL_ERROR_WANT_READ) return socket.wait(POLLIN, timed_out);
  if (error == SSL_ERROR_WANT_WRITE) return socket.wait(POLLOUT, timed_out);
  return std::nullopt;
}

std::string handshake_failure(int error, unsigned long code, int saved_errno) {
  if (error == SSL_ERROR_SYSCALL && code == 0) {
    ERR_clear_error();
    return saved_errno != 0 ? system_error_text(saved_errno)
                            : "the server closed the connection during the tls handshake";
  }
  return openssl_reason(code, "tls handshake failed");
}

// The TLS handshake on a non-blocking socket, waiting within the socket's limits: empty on
// success, otherwise the failure's text.
std::optional<std::string> handshake(SSL* ssl, const net::TimedSocket& socket) {
  for (;;) {
    ERR_clear_error();
    errno = 0;
    int result = SSL_connect(ssl);
    int saved_errno = errno;
    if (result == 1) return std::nullopt;
    int error = SSL_get_error(ssl, result);
    if (auto waited = wait_if_blocked(socket, error, "tls handshake timed out")) {
      if (!*waited) return waited->error().message();
      continue;
    }
    return handshake_failure(error, ERR_peek_last_error(), saved_errno);
  }
}

class TlsConnection final : public net::Connection {
 public:
  TlsConnection(net::TimedSocket socket, SslPtr ssl)
      : socket_(std::move(socket)), ssl_(std::move(ssl)) {}

  ~TlsConnection() override {
    // Tell the server the connection ends on purpose, if the socket takes it without waiting;
    // the socket closes right after.
    if (!failed_) SSL_shutdown(ssl_.get());
    ERR_clear_error();
  }

  std::expected<std::size_t, SystemError> read(std::span<std::byte> buffer) override {
    if (buffer.empty()) return 0;
    for (;;) {
      std::size_t count = 0;
      ERR_clear_error();
      errno = 0;
      int result = SSL_read_ex(ssl_.get(), buffer.data(), buffer.size(), &count);
      int saved_errno = errno;
      if (result == 1) return count;
      int error = SSL_get_error(ssl_.get(), result);
      if (error == SSL_ERROR_ZERO_RETURN) return 0;
      if (auto waited = wait_if_blocked(socket_, error, "timed out reading response")) {
        if (!*waited) return std::unexpected(waited->error());
        continue;
      }
      return std::unexpected(failure(error, saved_errno));
    }
  }

  std::expected<void, SystemError> write_all(std::span<const std::byte> bytes) override {
    while (!bytes.empty()) {
      std::size_t count = 0;
      ERR_clear_error();
      errno = 0;
      int result = SSL_write_ex(ssl_.get(), bytes.data(), bytes.size(), &count);
      int saved_errno = errno;
      if (result == 1) {
        bytes = bytes.subspan(count);
        continue;
      }
      int error = SSL_get_error(ssl_.get(), result);
      if (auto waited = wait_if_blocked(socket_, error, "timed out writing request")) {
        // The same bytes are offered again, as a write that has to wait requires.
        if (!*waited) return std::unexpected(waited->error());
        continue;
      }
      return std::unexpected(failure(error, saved_errno));
    }
    return {};
  }

  std::expected<bool, SystemError> is_reusable() override {
    // The server's close alert ends the connection, though the end of its socket may not have
    // arrived yet.
    if (failed_ || (SSL_get_shutdown(ssl_.get()) & SSL_RECEIVED_SHUTDOWN) != 0) return false;
    if (SSL_pending(ssl_.get()) > 0) return false;
    pollfd watch{socket_.fd(), POLLIN, 0};
    int ready = ::poll(&watch, 1, 0);
    if (ready < 0) return std::unexpected(SystemError::last());
    if (ready == 0) return true;
    // Something arrived. Records without data (a TLS 1.3 session ticket) leave the connection
    // usable; data, the close alert or the end of the socket do not. The socket does not wait.
    unsigned char byte;
    std::size_t count = 0;
    ERR_clear_error();
    int result = SSL_peek_ex(ssl_.get(), &byte, 1, &count);
    int error = result == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_.get(), result);
    ERR_clear_error();
    if (error == SSL_ERROR_WANT_READ) return true;
    if (error == SSL_ERROR_SSL || error == SSL_ERROR_SYSCALL) failed_ = true;
    return false;
  }

  void set_deadline(net::TimedSocket::Clock::time_point deadline) override {
    socket_.set_deadline(deadline);
  }

 private:
  // The error of a failed SSL_read_ex / SSL_write_ex that stopped with `error` (not a wait);
  // `saved_errno` is errno as the call left it.
  SystemError failure(int error, int saved_errno) {
    unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    failed_ = error == SSL_ERROR_SSL || error == SSL_ERROR_SYSCALL;
    switch (error) {
      case SSL_ERROR_ZERO_RETURN:
        return SystemError::from_errno(EPIPE);
      case SSL_ERROR_SYSCALL:
        if (code == 0) {
          return saved_errno != 0 ? SystemError::from_errno(saved_errno)
                                  : SystemError::with_message(std::string(kTlsTruncated));
        }
        break;
      case SSL_ERROR_SSL:
        if (ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
          return SystemError::with_message(std::string(kTlsTruncated));
        }
        break;
    }
    return SystemError::with_message("tls error: " + openssl_reason(code, "unknown failure"));
  }

  net::TimedSocket socket_;
  SslPtr ssl_;
  bool failed_ = false;  // after a fatal error nothing more may be sent, not even the close alert
};

}  // namespace

std::expected<std::unique_ptr<net::Connection>, TlsError> tls_connect(net::TimedSocket socket,
                                                                      std::string_view host,
                                                                      const TrustAnchors& anchors) {
  auto session = new_session(host, anchors, socket.fd());
  if (!session) return std::unexpected(std::move(session.error()));
  SslPtr ssl = std::move(session->ssl);

  CertificateCheck check{session->name.text, {}};
  SSL_set_app_data(ssl.get(), &check);
  auto failed = handshake(ssl.get(), socket);
  SSL_set_app_data(ssl.get(), nullptr);
  if (failed) {
    std::string text =
        check.failure.empty() ? std::move(*failed) : "invalid peer certificate: " + check.failure;
    ERR_clear_error();
    return std::unexpected(TlsError{TlsError::Stage::Handshake, std::move(text)});
  }
  return std::make_unique<TlsConnection>(std::move(socket), std::move(ssl));
}

std::expected<void, TlsError> check_certificate_chain(
    std::span<const std::span<const std::byte>> chain, std::string_view host,
    const TrustAnchors& anchors) {
  auto session = new_session(host, anchors);
  if (!session) return std::unexpected(std::move(session.error()));
  SslPtr ssl = std::move(session->ssl);
  const SSL_CTX* context = SSL_get_SSL_CTX(ssl.get());
  const TlsError bad_certificate{TlsError::Stage::Handshake, "bad certificate"};
  std::vector<X509Ptr> certificates;
  for (std::span<const std::byte> der : chain) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    certificates.emplace_back(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!certificates.back()) {
      ERR_clear_error();
      return std::unexpected(bad_certificate);
    }
  }
  if (certificates.empty()) return std::unexpected(bad_certificate);

  // What the handshake sets up before it calls the verification callback: the server's other
  // certificates as untrusted ones, the purpose of a server certificate, and the connection's
  // verification settings and security level.
  struct StackFree {  // the stack only: the certificates stay in `certificates`
    void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
  };
  std::unique_ptr<STACK_OF(X509), StackFree> untrusted(sk_X509_new_null());
  std::unique_ptr<X509_STORE_CTX, OpenSslFree<X509_STORE_CTX_free>> store_context(
      X509_STORE_CTX_new());
  bool ready = untrusted && store_context;
  for (std::size_t i = 1; ready && i < certificates.size(); ++i)
    ready = sk_X509_push(untrusted.get(), certificates[i].get()) > 0;
  ready = ready &&
          X509_STORE_CTX_init(store_context.get(), SSL_CTX_get_cert_store(context),
                              certificates.front().get(), untrusted.get()) == 1 &&
          X509_STORE_CTX_set_ex_data(store_context.get(), SSL_get_ex_data_X509_STORE_CTX_idx(),
                                     ssl.get()) == 1 &&
          X509_STORE_CTX_set_default(store_context.get(), "ssl_server") == 1 &&
          X509_VERIFY_PARAM_set1(X509_STORE_CTX_get0_param(store_context.get()),
                                 SSL_get0_param(ssl.get())) == 1;
  if (!ready) {
    return std::unexpected(TlsError{TlsError::Stage::Setup,
                                    openssl_reason(ERR_peek_last_error(), "cannot set up tls")});
  }
  X509_VERIFY_PARAM_set_auth_level(X509_STORE_CTX_get0_param(store_context.get()),
                                   SSL_get_security_level(ssl.get()));

  CertificateCheck check{session->name.text, {}};
  SSL_set_app_data(ssl.get(), &check);
  const int verified = verify_server_chain(store_context.get(), nullptr);
  SSL_set_app_data(ssl.get(), nullptr);
  ERR_clear_error();
  if (verified == 1) return {};
  return std::unexpected(
      TlsError{TlsError::Stage::Handshake, "invalid peer certificate: " + check.failure});
}

}  // namespace xqt::tls
