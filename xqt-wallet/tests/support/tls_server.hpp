// A TLS server on loopback for tests: serves one connection at a time in a thread, answering each
// request head (the bytes up to an empty line) with fixed bytes.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_certificates.hpp"

namespace xqt::testing {

struct TlsServerOptions {
  int min_version = TLS1_2_VERSION;
  int max_version = TLS1_3_VERSION;
  std::string tls12_ciphers;           // OpenSSL cipher list; empty for OpenSSL's default
  std::string tls13_suites;            // TLS 1.3 cipher suites; empty for OpenSSL's default
  std::vector<TestCertificate> chain;  // certificates sent after the server's own
  std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
  bool keep_alive = false;   // answer further requests on the same connection
  bool close_notify = true;  // send the close alert before closing the socket
  // Keep the socket open after the last answer (and the close alert) until the client closes its
  // end, so that the close alert arrives without the end of the socket.
  bool hold_socket = false;
  bool ipv6 = false;        // listen on ::1 instead of 127.0.0.1
  int security_level = -1;  // OpenSSL's security level; -1: its default (0 serves weak keys)
};

class TlsTestServer {
 public:
  TlsTestServer(const TestCertificate& certificate, TlsServerOptions options = {});
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "127.0.0.1:<port>" or "[::1]:<port>".
  std::string authority() const;
  // Every request head received so far, in order.
  std::vector<std::string> requests() const;
  // The server name indication of each completed handshake, "" where the client sent none.
  std::vector<std::string> server_names() const;
  // What the client offered in its first hello: cipher suites, key exchange groups (in its
  // supported_groups extension) and protocol versions (in its supported_versions extension), as
  // TLS code points in the order sent.
  struct ClientHello {
    std::vector<int> cipher_suites;
    std::vector<int> groups;
    std::vector<int> versions;
  };
  ClientHello first_client_hello() const;
  // How many handshakes the server completed.
  int handshakes() const { return handshakes_; }

 private:
  void serve();
  void serve_connection(SSL* ssl);
  static int note_client_hello(SSL* ssl, int* alert, void* server);

  TlsServerOptions options_;
  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> handshakes_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<std::string> server_names_;
  std::vector<ClientHello> client_hellos_;
  std::thread thread_;
};

// OpenSSL's own text for one of its TLS reasons (SSL_R_...), as this OpenSSL words it: a client
// that passes OpenSSL's reason through says this. The words change between versions (an alert
// of handshake failure is "sslv3 alert handshake failure" in 3.0, "ssl/tls alert handshake
// failure" from 3.2 on).
std::string ssl_reason_text(int reason);

}  // namespace xqt::testing
