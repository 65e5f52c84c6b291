/*
 * Runs an OpenSSL server in a background thread and records what clients send it. The constructor
 * finishes the context and the listening socket before it starts the thread; serve() then accepts
 * connections and passes those whose handshake succeeds to serve_connection(). That thread appends
 * to the record vectors under mutex_, and the getters copy from them under the same lock. Waits
 * for a client are cut into 20 ms polls so that stopping_ is noticed.
 */
#include "tls_server.hpp"

#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "loopback.hpp"
#include "test_certificates.hpp"

namespace xqt::testing {

TlsTestServer::TlsTestServer(const TestCertificate& certificate, TlsServerOptions options)
    : options_(std::move(options)) {
  context_ = SSL_CTX_new(TLS_server_method());
  // Set before the certificate is loaded, since OpenSSL refuses one whose key falls below the
  // level in force.
  if (context_ != nullptr && options_.security_level >= 0) {
    SSL_CTX_set_security_level(context_, options_.security_level);
  }
  bool ok = context_ != nullptr &&
            SSL_CTX_set_min_proto_version(context_, options_.min_version) == 1 &&
            SSL_CTX_set_max_proto_version(context_, options_.max_version) == 1 &&
            SSL_CTX_use_certificate(context_, certificate.certificate()) == 1 &&
            SSL_CTX_use_PrivateKey(context_, certificate.key()) == 1;
  // Old protocol versions need the lowest security level.
  if (ok && options_.min_version < TLS1_2_VERSION) SSL_CTX_set_security_level(context_, 0);
  if (ok && !options_.tls12_ciphers.empty()) {
    ok = SSL_CTX_set_cipher_list(context_, options_.tls12_ciphers.c_str()) == 1;
  }
  if (ok && !options_.tls13_suites.empty()) {
    ok = SSL_CTX_set_ciphersuites(context_, options_.tls13_suites.c_str()) == 1;
  }
  for (const auto& extra : options_.chain) {
    ok = ok && SSL_CTX_add1_chain_cert(context_, extra.certificate()) == 1;
  }
  if (!ok) throw std::runtime_error("tls test server: bad settings");
  SSL_CTX_set_client_hello_cb(context_, note_client_hello, this);

  listener_ = loopback_listener(options_.ipv6, port_);
  thread_ = std::thread([this] { serve(); });
}

TlsTestServer::~TlsTestServer() {
  // serve() uses the listener and the context until it returns, so both are released only after
  // the join. An idle thread sees the flag within about 20 ms; one blocked in a socket read can
  // take up to the 5 s limit.
  stopping_ = true;
  thread_.join();
  ::close(listener_);
  SSL_CTX_free(context_);
}

std::string TlsTestServer::authority() const {
  return (options_.ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port_);
}

std::vector<std::string> TlsTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

namespace {

// Two-byte code points; `skip` leading bytes (a list's own length) are left out.
std::vector<int> code_points(const unsigned char* bytes, std::size_t length, std::size_t skip) {
  // With `skip` 1, the bytes 04 03 04 03 03 give 0x0304 and 0x0303. An odd byte at the end is
  // dropped.
  std::vector<int> points;
  for (std::size_t i = skip; i + 1 < length; i += 2) points.push_back(bytes[i] << 8 | bytes[i + 1]);
  return points;
}

}  // namespace

int TlsTestServer::note_client_hello(SSL* ssl, int*, void* server) {
  // Runs inside SSL_accept(), before the handshake is decided, so hellos of handshakes that then
  // fail are kept too. An extension the client left out leaves its list empty.
  ClientHello hello;
  const unsigned char* bytes = nullptr;
  std::size_t length = SSL_client_hello_get0_ciphers(ssl, &bytes);
  hello.cipher_suites = code_points(bytes, length, 0);
  if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_supported_groups, &bytes, &length) == 1) {
    hello.groups = code_points(bytes, length, 2);
  }
  if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_supported_versions, &bytes, &length) == 1) {
    hello.versions = code_points(bytes, length, 1);
  }
  auto* self = static_cast<TlsTestServer*>(server);
  std::lock_guard lock(self->mutex_);
  self->client_hellos_.push_back(std::move(hello));
  return SSL_CLIENT_HELLO_SUCCESS;
}

TlsTestServer::ClientHello TlsTestServer::first_client_hello() const {
  std::lock_guard lock(mutex_);
  return client_hellos_.empty() ? ClientHello{} : client_hellos_.front();
}

std::vector<std::string> TlsTestServer::server_names() const {
  std::lock_guard lock(mutex_);
  return server_names_;
}

void TlsTestServer::serve() {
  while (!stopping_) {
    pollfd watch{listener_, POLLIN, 0};
    if (::poll(&watch, 1, 20) <= 0) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      ++handshakes_;
      {
        const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        std::lock_guard lock(mutex_);
        server_names_.push_back(name ? name : "");
      }
      serve_connection(ssl);
    }
    SSL_free(ssl);
    ERR_clear_error();
    ::close(fd);
  }
}

void TlsTestServer::serve_connection(SSL* ssl) {
  std::string received;
  char buffer[4096];
  while (!stopping_) {
    std::size_t end = received.find("\r\n\r\n");
    if (end == std::string::npos) {
      // Bytes OpenSSL has already decrypted no longer make the socket readable, so polling for
      // them would wait in vain.
      if (SSL_pending(ssl) == 0) {
        pollfd watch{SSL_get_fd(ssl), POLLIN, 0};
        int ready = ::poll(&watch, 1, 20);
        if (ready < 0) return;
        if (ready == 0) continue;
      }
      std::size_t count = 0;
      if (SSL_read_ex(ssl, buffer, sizeof buffer, &count) != 1) return;
      received.append(buffer, count);
      continue;
    }
    {
      std::lock_guard lock(mutex_);
      // Stored before the answer is written, so a client that has its answer finds its request in
      // requests(). For "GET / HTTP/1.1" and an empty line, `end` is 14 and 18 bytes are kept.
      requests_.push_back(received.substr(0, end + 4));
    }
    received.erase(0, end + 4);
    std::size_t written = 0;
    if (SSL_write_ex(ssl, options_.response.data(), options_.response.size(), &written) != 1) {
      return;
    }
    if (!options_.keep_alive) break;
  }
  // One call sends the alert without waiting for the client's own.
  if (options_.close_notify) SSL_shutdown(ssl);
  const int fd = SSL_get_fd(ssl);
  // Whatever still arrives is read raw and thrown away; only the client's end of stream, an error
  // or stopping_ ends the wait.
  while (options_.hold_socket && !stopping_) {
    pollfd watch{fd, POLLIN, 0};
    const int ready = ::poll(&watch, 1, 20);
    char byte;
    if (ready < 0 || (ready > 0 && ::recv(fd, &byte, 1, 0) <= 0)) break;
  }
}

std::string ssl_reason_text(int reason) {
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr);
  // Reason numbers are unique only within one OpenSSL library, so the code is packed with the SSL
  // library's number.
  const char* text = ERR_reason_error_string(ERR_PACK(ERR_LIB_SSL, 0, reason));
  if (text == nullptr) throw std::runtime_error("OpenSSL has no text for this reason");
  return text;
}

}  // namespace xqt::testing
