/*
 * Runs the TLS client against peers on the loopback interface and compares the bytes exchanged,
 * the error stages and the exact error texts. The fixture makes one certification authority for
 * the whole suite and loads it as the trust anchors. A typical test issues a server certificate
 * from that authority, gives it to a TlsTestServer, connects with a TimedSocket and then looks at
 * the client's result and at what the server recorded. Other tests go around the network and hand
 * DER bytes to the chain check or to the root bundle's parser. The server object has to exist
 * before the client connects, since the port is asked from it.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/system_error.hpp"
#include "base/unique_fd.hpp"
#include "loopback.hpp"
#include "node/net/connection.hpp"
#include "node/net/socket.hpp"
#include "node/tls/anchors.hpp"
#include "node/tls/connection.hpp"
#include "node/tls/internal/anchors_impl.hpp"
#include "temp_dir.hpp"
#include "test_certificates.hpp"
#include "tls_server.hpp"

namespace xqt::tls {
namespace {

using testing::CertificateProfile;
using testing::ssl_reason_text;
using testing::TestCertificate;
using testing::TlsServerOptions;
using testing::TlsTestServer;

// The limit of five seconds bounds the waits on the socket, so a stuck peer fails a test instead
// of hanging it. The checks are EXPECT and not ASSERT because ASSERT can only be used in functions
// that return void.
net::TimedSocket connect_loopback(std::uint16_t port, bool ipv6 = false,
                                  std::chrono::milliseconds time_limit = std::chrono::seconds(5)) {
  UniqueFd fd(testing::connect_loopback(port, ipv6));
  EXPECT_TRUE(fd);
  auto socket = net::TimedSocket::adopt(std::move(fd), time_limit);
  EXPECT_TRUE(socket);
  // After a failure the caller gets a default-constructed socket; the test is already marked as
  // failed by then.
  return socket ? std::move(*socket) : net::TimedSocket();
}

// Tests compare the server's record of requests with this text byte for byte, so a change here
// must be made there too.
std::expected<void, SystemError> send_request(net::Connection& connection) {
  std::string_view request = "GET / HTTP/1.1\r\nHost: test\r\n\r\n";
  return connection.write_all(std::as_bytes(std::span(request)));
}

// Reads until the end of the connection, or `limit` bytes; the error, if a read failed.
struct ReadOutcome {
  std::string bytes;
  // Bytes received before the error stay in the outcome, so a test can check both the data and how
  // the connection ended.
  std::optional<std::string> error;
};
// Without a limit this returns only at the end of the connection or on an error, so a kept-alive
// connection needs a limit.
ReadOutcome read_all(net::Connection& connection, std::size_t limit = SIZE_MAX) {
  ReadOutcome outcome;
  std::byte buffer[8192];
  while (outcome.bytes.size() < limit) {
    // A read asks for no more than what is left of the limit. With a limit of 40 the first read
    // asks for 40 bytes, not 8192, and if 30 arrive the next asks for 10.
    auto count =
        connection.read(std::span(buffer, std::min(sizeof buffer, limit - outcome.bytes.size())));
    if (!count) {
      outcome.error = count.error().message();
      break;
    }
    // A count of zero is the orderly end of the connection, so the error stays unset.
    if (*count == 0) break;
    outcome.bytes.append(reinterpret_cast<const char*>(buffer), *count);
  }
  return outcome;
}

// The head takes 38 bytes and the body 2, as Content-Length says, so the whole response is 40
// bytes.
constexpr std::string_view kResponse = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";

// Making the authority and its anchors once per suite saves a key generation per test. Tests share
// these objects and must leave them unchanged, as the order in which tests run should not matter.
class TlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Writing to a connection the server has closed raises SIGPIPE, which by default would end the
    // whole test process.
    std::signal(SIGPIPE, SIG_IGN);
    dir_ = new testing::TempDir;
    ca_ = new TestCertificate(TestCertificate::self_signed(CertificateProfile::ca("xqt test CA")));
    ca_->write_pem(*dir_ / "ca.pem");
    // Loading the authority from a file puts from_pem_file on the path of the tests that use these
    // anchors.
    auto anchors = TrustAnchors::from_pem_file(*dir_ / "ca.pem");
    ASSERT_TRUE(anchors) << anchors.error();
    // The anchors are moved to the heap because they must outlive this function and be destroyed
    // at a known point, in TearDownTestSuite.
    anchors_ = new TrustAnchors(std::move(*anchors));
  }
  static void TearDownTestSuite() {
    delete anchors_;
    delete ca_;
    delete dir_;
  }

  // The socket is moved into tls_connect, and the connection that comes back owns it. Tests that
  // need a shorter time limit call tls_connect directly.
  static std::expected<std::unique_ptr<net::Connection>, TlsError> connect(
      const TlsTestServer& server, std::string_view host, const TrustAnchors& anchors,
      bool ipv6 = false) {
    return tls_connect(connect_loopback(server.port(), ipv6), host, anchors);
  }

  // Static storage starts out as null, so TearDownTestSuite may delete these pointers even when
  // the setup stopped early.
  static inline testing::TempDir* dir_;
  static inline TestCertificate* ca_;
  static inline TrustAnchors* anchors_;
};

// Each case must get through the handshake, deliver the request and return the response whole. The
// cases also pin the server name sent: a final dot is dropped, and for an IP address no name is
// sent.
TEST_F(TlsTest, ExchangesBytesWithTrustedServers) {
  struct Case {
    const char* name;
    std::string host;
    CertificateProfile profile;
    int min_version, max_version;
    bool ipv6;
    const char* expected_server_name;  // "" for none sent
  };
  const Case cases[] = {
      {"dns name, tls 1.3", "localhost", CertificateProfile::server({"localhost"}), TLS1_2_VERSION,
       TLS1_3_VERSION, false, "localhost"},
      {"dns name, tls 1.2", "localhost", CertificateProfile::server({"localhost"}), TLS1_2_VERSION,
       TLS1_2_VERSION, false, "localhost"},
      {"wildcard, final dot", "node.example.test.",
       CertificateProfile::server({"other.test", "*.example.test"}), TLS1_3_VERSION, TLS1_3_VERSION,
       false, "node.example.test"},
      {"ipv4 address", "127.0.0.1", CertificateProfile::server({"localhost"}, {"127.0.0.1"}),
       TLS1_2_VERSION, TLS1_3_VERSION, false, ""},
      {"ipv6 address", "[::1]", CertificateProfile::server({}, {"::1"}), TLS1_2_VERSION,
       TLS1_3_VERSION, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsServerOptions options;
    options.min_version = c.min_version;
    options.max_version = c.max_version;
    options.ipv6 = c.ipv6;
    options.response = kResponse;
    TlsTestServer server(ca_->issue(c.profile), options);
    auto connection = connect(server, c.host, *anchors_, c.ipv6);
    ASSERT_TRUE(connection) << connection.error().text;
    ASSERT_TRUE(send_request(**connection));
    // There is no limit here, so this reads on until the server ends the connection.
    auto read = read_all(**connection);
    EXPECT_EQ(read.bytes, kResponse);
    // No error means that the close alert came before the end of the socket; otherwise the text of
    // kTlsTruncated would be here.
    EXPECT_EQ(read.error, std::nullopt);
    // The list must hold exactly one entry, so this also shows that the server saw a single
    // handshake.
    EXPECT_EQ(server.server_names(), std::vector<std::string>{c.expected_server_name});
    EXPECT_EQ(server.requests(), std::vector<std::string>{"GET / HTTP/1.1\r\nHost: test\r\n\r\n"});
  }
}

// The verification time that `text` names, which must lie in [from, to]; 0 when it names none.
std::int64_t checked_verification_time(const std::string& text, std::time_t from, std::time_t to) {
  // The client reads the clock itself, so the test cannot know the exact second. It takes the time
  // from the message and only demands that it lies between the clock readings made around the
  // connection.
  auto time = testing::verification_time(text);
  // If a message that should name a time has none, the expected text is built from 0 and the
  // comparison fails. Cases with a fixed text ignore the value.
  if (!time) return 0;
  EXPECT_GE(*time, from);
  EXPECT_LE(*time, to);
  return *time;
}

// Several cases have more than one defect and so pin the order in which verify_server_chain picks
// its reason. An expired certificate from an unknown issuer gives ranks 0 and 1, so the expiry is
// told; an unknown issuer with a wrong name gives ranks 1 and 4, so the issuer is told.
TEST_F(TlsTest, NamesEachVerificationFailure) {
  const std::int64_t now = std::time(nullptr);
  const std::int64_t day = 86400;
  auto valid = CertificateProfile::server({"localhost"});
  auto expired = valid;
  expired.not_before = now - 10 * day;
  // The end lies two days back, so the message should say about 172800 seconds ago.
  expired.not_after = now - 2 * day;
  auto not_yet_valid = valid;
  not_yet_valid.not_before = now + 3 * day;
  not_yet_valid.not_after = now + 30 * day;
  // Three names exercise both separators of the message: a comma between the first two and "or"
  // before the last. The address comes after the DNS names, as in the expected text.
  auto many_names = CertificateProfile::server({"node.test", "*.example.test"}, {"10.0.0.1"});
  auto partial_wildcard = CertificateProfile::server({"n*.example.test"});
  // With no subjectAltName entries, the host appears in the common name alone, which must not
  // count.
  auto common_name_only = CertificateProfile::server({});
  common_name_only.common_name = "localhost";
  auto expired_ca_spec = CertificateProfile::ca("xqt expired intermediate");
  expired_ca_spec.not_after = now - day;
  // This authority has the same name as the trusted one but its own key, so a match by name alone
  // would wrongly accept what it issues.
  TestCertificate other_ca = TestCertificate::self_signed(CertificateProfile::ca("xqt test CA"));
  TestCertificate expired_intermediate = ca_->issue(expired_ca_spec);

  auto expired_text = [&](std::int64_t t) {
    return "invalid peer certificate: certificate expired: verification time " + std::to_string(t) +
           " (UNIX), but certificate is not valid after " + std::to_string(expired.not_after) +
           " (" + std::to_string(t - expired.not_after) + " seconds ago)";
  };
  struct Case {
    const char* name;
    TestCertificate certificate;
    std::string host;
    // The expected text is a function of the verification time, because expiry messages contain
    // that time and a difference computed from it.
    std::function<std::string(std::int64_t)> expected;
    std::vector<TestCertificate> chain = {};
  };
  // The text is captured by copy, since the parameter is gone by the time the returned function is
  // called.
  auto fixed = [](std::string text) { return [text](std::int64_t) { return text; }; };
  // The lambdas in this table refer to the profiles above by reference, so those must stay
  // unchanged until the loop has ended.
  const Case cases[] = {
      {"expired", ca_->issue(expired), "localhost", expired_text},
      {"not yet valid", ca_->issue(not_yet_valid), "localhost",
       [&](std::int64_t t) {
         return "invalid peer certificate: " +
                testing::not_yet_valid_reason(t, not_yet_valid.not_before);
       }},
      {"intermediate expired",
       expired_intermediate.issue(valid),
       "localhost",
       [&](std::int64_t t) {
         return "invalid peer certificate: " +
                testing::expired_reason(t, expired_ca_spec.not_after);
       },
       {expired_intermediate}},
      {"self-signed", TestCertificate::self_signed(valid), "localhost",
       fixed("invalid peer certificate: UnknownIssuer")},
      {"issuer with the trusted CA's name but another key", other_ca.issue(valid), "localhost",
       fixed("invalid peer certificate: UnknownIssuer")},
      {"expiry is told before an unknown issuer", other_ca.issue(expired), "localhost",
       expired_text},
      {"an unknown issuer is told before a wrong name", other_ca.issue(many_names), "localhost",
       fixed("invalid peer certificate: UnknownIssuer")},
      {"wrong name", ca_->issue(many_names), "localhost",
       fixed("invalid peer certificate: certificate not valid for name \"localhost\"; "
             "certificate is only valid for \"node.test\", \"*.example.test\" or \"10.0.0.1\"")},
      {"wildcard covers one label only", ca_->issue(many_names), "a.b.example.test",
       fixed("invalid peer certificate: certificate not valid for name \"a.b.example.test\"; "
             "certificate is only valid for \"node.test\", \"*.example.test\" or \"10.0.0.1\"")},
      {"a wildcard stands for a whole label, never part of one", ca_->issue(partial_wildcard),
       "node.example.test",
       fixed("invalid peer certificate: certificate not valid for name \"node.example.test\"; "
             "certificate is only valid for \"n*.example.test\"")},
      {"one name", ca_->issue(valid), "127.0.0.1",
       fixed("invalid peer certificate: certificate not valid for name \"127.0.0.1\"; "
             "certificate is only valid for \"localhost\"")},
      {"the common name is never a name", ca_->issue(common_name_only), "localhost",
       fixed("invalid peer certificate: certificate not valid for name \"localhost\"; "
             "certificate is not valid for any names (according to its subjectAltName "
             "extension)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsServerOptions options;
    // The server sends these certificates along with its own; the expired intermediate has to
    // reach the client this way, as it is not among the anchors.
    options.chain = c.chain;
    TlsTestServer server(c.certificate, options);
    std::time_t before = std::time(nullptr);
    auto connection = connect(server, c.host, *anchors_);
    std::time_t after = std::time(nullptr);
    // This must stop the test before error() is read, which is only allowed on a result without a
    // value.
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().stage, TlsError::Stage::Handshake);
    // The time found in the message is put into the expected text and the whole is compared, so
    // the number of seconds is checked as well.
    EXPECT_EQ(connection.error().text,
              c.expected(checked_verification_time(connection.error().text, before, after)));
  }
}

// What a careful client refuses beyond a chain to a trust anchor: a server certificate that is a
// CA or whose keyUsage leaves out signatures, and weak keys and signatures anywhere in the chain,
// over both protocol versions and with EC and RSA keys; a sound chain of either kind is accepted.
TEST_F(TlsTest, RefusesCertificatesThatCannotServeAndAcceptsSoundOnes) {
  // With rsa_bits left at 0 the certificate gets an EC key, as the case names below tell; an empty
  // key_usage sets no limit on the key's use.
  auto server = [](std::string key_usage = "", int rsa_bits = 0) {
    auto profile = CertificateProfile::server({"localhost"});
    profile.key_usage = std::move(key_usage);
    profile.rsa_bits = rsa_bits;
    return profile;
  };
  // digitalSignature is included so that being a CA is the only defect; without it InvalidPurpose
  // would be recorded too.
  auto ca_as_server = server("critical,digitalSignature,keyCertSign");
  ca_as_server.basic_constraints = "critical,CA:TRUE";
  auto weak_ca_spec = CertificateProfile::ca("xqt weak intermediate");
  weak_ca_spec.rsa_bits = 1024;
  TestCertificate weak_ca = ca_->issue(weak_ca_spec);
  // The authority's own key is sound here, so the refusal can only come from the digest of the
  // signature.
  auto sha1_signed = server();
  sha1_signed.signature_digest = "SHA1";
  TestCertificate intermediate = ca_->issue(CertificateProfile::ca("xqt intermediate"));
  struct Case {
    const char* name;
    TestCertificate certificate;
    const char* reason;  // nullptr: accepted
    std::vector<TestCertificate> chain = {};
    // Each case runs over both protocol versions unless it names its own, because the key exchange
    // uses the server's key differently in them.
    std::vector<int> versions = {TLS1_2_VERSION, TLS1_3_VERSION};
  };
  // A weak server key and a weak intermediate key raise different OpenSSL errors, which
  // reason_name maps to the same KeyTooSmall text. The last two cases are sound chains and guard
  // against a client that refuses too much.
  const Case cases[] = {
      {"server certificate is a CA", ca_->issue(ca_as_server), "Other(CaUsedAsEndEntity)"},
      // (An OpenSSL server does not sign a TLS 1.2 key exchange with such an EC key.)
      {"keyUsage without digitalSignature, EC",
       ca_->issue(server("critical,keyAgreement")),
       "InvalidPurpose",
       {},
       {TLS1_3_VERSION}},
      {"keyUsage without digitalSignature, RSA",
       ca_->issue(server("critical,keyEncipherment", 2048)), "InvalidPurpose"},
      {"server key of 1024 bits", ca_->issue(server("", 1024)), "Other(KeyTooSmall)"},
      {"intermediate key of 1024 bits", weak_ca.issue(server()), "Other(KeyTooSmall)", {weak_ca}},
      {"signed with SHA-1", ca_->issue(sha1_signed), "Other(WeakSignatureAlgorithm)"},
      {"RSA with digitalSignature and keyEncipherment",
       ca_->issue(server("critical,digitalSignature,keyEncipherment", 2048)), nullptr},
      {"through an intermediate", intermediate.issue(server()), nullptr, {intermediate}},
  };
  for (const auto& c : cases) {
    for (int version : c.versions) {
      SCOPED_TRACE(std::string(c.name) + (version == TLS1_2_VERSION ? ", tls 1.2" : ", tls 1.3"));
      TlsServerOptions options;
      // Equal bounds pin the handshake to the one version under test.
      options.min_version = options.max_version = version;
      options.chain = c.chain;
      options.security_level = 0;  // the server may use weak keys; the client decides
      TlsTestServer tls_server(c.certificate, options);
      auto connection = connect(tls_server, "localhost", *anchors_);
      if (c.reason == nullptr) {
        EXPECT_TRUE(connection) << connection.error().text;
        continue;
      }
      // Recording a failure and going on, where ASSERT would leave the test, lets the remaining
      // cases and versions still run.
      if (connection) {
        ADD_FAILURE() << "accepted";
        continue;
      }
      EXPECT_EQ(connection.error().stage, TlsError::Stage::Handshake);
      EXPECT_EQ(connection.error().text, std::string("invalid peer certificate: ") + c.reason);
    }
  }
}

// The vectors are compared element by element, so the order of preference is fixed as well as the
// choice. Adding, removing or reordering a suite, group or version in the client's settings fails
// here.
TEST_F(TlsTest, OffersOnlyTheSettings) {
  TlsTestServer server(ca_->issue(CertificateProfile::server({"localhost"})));
  ASSERT_TRUE(connect(server, "localhost", *anchors_));
  // This is a copy of what the server recorded, so removing an entry from it changes nothing in
  // the server.
  auto hello = server.first_client_hello();
  // 0x00ff signals secure renegotiation; it is no cipher suite.
  std::erase(hello.cipher_suites, 0x00ff);
  const std::vector<int> suites = {
      0x1302, 0x1301, 0x1303,  // TLS_AES_256_GCM_SHA384, TLS_AES_128_GCM_SHA256, TLS_CHACHA20_...
      0xc02c, 0xc02b, 0xcca9,  // ECDHE-ECDSA with AES-256-GCM, AES-128-GCM, CHACHA20-POLY1305
      0xc030, 0xc02f, 0xcca8,  // ECDHE-RSA with the same
  };
  EXPECT_EQ(hello.cipher_suites, suites);
  EXPECT_EQ(hello.groups, (std::vector<int>{0x001d, 0x0017, 0x0018}));  // X25519, P-256, P-384
  EXPECT_EQ(hello.versions, (std::vector<int>{0x0304, 0x0303}));        // TLS 1.3, TLS 1.2
}

TEST_F(TlsTest, RefusesServersOutsideTheSettings) {
  struct Case {
    const char* name;
    TlsServerOptions options;
    std::string expected;
  };
  auto options = [](int min, int max, std::string ciphers, std::string suites) {
    TlsServerOptions made;
    made.min_version = min;
    made.max_version = max;
    made.tls12_ciphers = std::move(ciphers);
    made.tls13_suites = std::move(suites);
    return made;
  };
  // In each case the server finds nothing in common with the client and answers with an alert; the
  // expected texts are OpenSSL's reasons for a received alert. The first case lowers the security
  // level because newer OpenSSL does not speak TLS 1.1 at its higher levels.
  const Case cases[] = {
      {"tls 1.1 only", options(TLS1_1_VERSION, TLS1_1_VERSION, "DEFAULT:@SECLEVEL=0", ""),
       ssl_reason_text(SSL_R_TLSV1_ALERT_PROTOCOL_VERSION)},
      {"tls 1.2 with a CBC suite only",
       options(TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA256", ""),
       ssl_reason_text(SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE)},
      {"tls 1.3 with AES-CCM only",
       options(TLS1_3_VERSION, TLS1_3_VERSION, "", "TLS_AES_128_CCM_SHA256"),
       ssl_reason_text(SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE)},
  };
  TestCertificate certificate = ca_->issue(CertificateProfile::server({"localhost"}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer server(certificate, c.options);
    auto connection = connect(server, "localhost", *anchors_);
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().stage, TlsError::Stage::Handshake);
    EXPECT_EQ(connection.error().text, c.expected);
    // The server must not have completed a handshake either, so the refusal is not just the
    // client's view.
    EXPECT_EQ(server.handshakes(), 0);
  }
}

TEST_F(TlsTest, SilentPeersTimeOut) {
  const std::chrono::milliseconds short_limit(200);
  std::uint16_t port;
  // Nobody accepts on this listener, but the kernel completes the TCP connection from its backlog.
  // The client's hello therefore gets no answer. The descriptor must stay open until the handshake
  // has timed out, or the client would see a reset instead.
  UniqueFd not_speaking_tls(testing::loopback_listener(false, port));
  auto handshake = tls_connect(connect_loopback(port, false, short_limit), "localhost", *anchors_);
  ASSERT_FALSE(handshake);
  EXPECT_EQ(handshake.error().stage, TlsError::Stage::Handshake);
  EXPECT_EQ(handshake.error().text, "tls handshake timed out");

  // A peer silent after the handshake, which is given the usual time (under emulation, or on a
  // busy machine, it may take longer than the short limit).
  TlsServerOptions waiting_for_a_request;
  // The server now waits for a request that this test does not send, so the client's read finds no
  // data.
  waiting_for_a_request.keep_alive = true;
  TlsTestServer server(ca_->issue(CertificateProfile::server({"localhost"})),
                       waiting_for_a_request);
  auto connection = tls_connect(connect_loopback(server.port()), "localhost", *anchors_);
  ASSERT_TRUE(connection) << connection.error().text;
  (*connection)->set_deadline(net::TimedSocket::Clock::now() + short_limit);
  std::byte buffer[16];
  // The deadline set after the handshake ends this read after about 200 milliseconds, although the
  // socket was made with a limit of five seconds.
  auto read = (*connection)->read(buffer);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "timed out reading response");
}

TEST_F(TlsTest, RefusesHostsThatCannotBeServerNames) {
  // The longest DNS label is 63 characters, so 64 is the first length to fail; 250 plus ".test"
  // makes 255, over the limit for a whole name too. Brackets are for IPv6 only, and the last host
  // lacks the closing one. The literal with \xb6 is split in two because the hex escape would
  // otherwise swallow the letters "de" after it.
  const std::string hosts[] = {"",
                               ".",
                               "a..test",
                               "-node.test",
                               "node-.test",
                               "node!.test",
                               "*.test",
                               "n\xc3\xb6"
                               "de.test",
                               std::string(64, 'a') + ".test",
                               std::string(250, 'a') + ".test",
                               "[127.0.0.1]",
                               "[::1"};
  for (const auto& host : hosts) {
    SCOPED_TRACE(host);
    // The socket is not connected, so getting InvalidServerName and not a handshake error shows
    // that the host is checked before the socket is used.
    auto connection = tls_connect(net::TimedSocket(), host, *anchors_);
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().stage, TlsError::Stage::InvalidServerName);
    EXPECT_EQ(connection.error().message(), "invalid dns name");
  }
}

// (OpenSSL's configuration file, which could name trusted certificates too, is checked through
// the program: in this process OpenSSL has started already.)
TEST_F(TlsTest, BuiltinRootsIgnoreCertificateSettingsOfTheEnvironment) {
  ::setenv("SSL_CERT_FILE", (*dir_ / "ca.pem").c_str(), 1);
  ::setenv("SSL_CERT_DIR", dir_->path().c_str(), 1);
  // The variables set above point at the very authority that issues this certificate. If the
  // built-in anchors took roots from the environment, the connection would succeed.
  TlsTestServer server(ca_->issue(CertificateProfile::server({"localhost"})));
  auto connection = connect(server, "localhost", TrustAnchors::builtin());
  ::unsetenv("SSL_CERT_FILE");
  ::unsetenv("SSL_CERT_DIR");
  // The variables are already unset here, since a failing ASSERT leaves the test at once and later
  // tests would inherit them.
  ASSERT_FALSE(connection);
  EXPECT_EQ(connection.error().text, "invalid peer certificate: UnknownIssuer");
}

std::vector<std::byte> der_of(const TestCertificate& certificate) {
  unsigned char* der = nullptr;
  // Given a null pointer, i2d_X509 allocates the buffer itself and returns its length. The caller
  // owns that buffer, so it is copied into the vector and then released with OPENSSL_free.
  int length = i2d_X509(certificate.certificate(), &der);
  std::vector<std::byte> bytes(reinterpret_cast<std::byte*>(der),
                               reinterpret_cast<std::byte*>(der) + length);
  OPENSSL_free(der);
  return bytes;
}

// The check of a chain without a connection gives the handshake's verdict, text for text: the
// fuzz target of certificate checking reaches the verification through it.
TEST_F(TlsTest, ChainCheckAgreesWithTheHandshake) {
  auto ca_as_server = CertificateProfile::server({"localhost"});
  ca_as_server.basic_constraints = "critical,CA:TRUE";
  auto weak = CertificateProfile::server({"localhost"});
  weak.rsa_bits = 1024;
  auto many_names =
      CertificateProfile::server({"node.test", "*.example.test"}, {"10.0.0.1", "::1"});
  TestCertificate intermediate = ca_->issue(CertificateProfile::ca("xqt intermediate"));
  TestCertificate other_ca = TestCertificate::self_signed(CertificateProfile::ca("xqt test CA"));
  struct Case {
    const char* name;
    TestCertificate certificate;
    std::string host;
    std::vector<TestCertificate> chain = {};
  };
  // No case is about expired dates: such a message names the verification time, and the two checks
  // of a case could fall into different seconds.
  const Case cases[] = {
      {"accepted", ca_->issue(many_names), "node.test"},
      {"accepted by wildcard", ca_->issue(many_names), "a.example.test"},
      {"accepted by address", ca_->issue(many_names), "[::1]"},
      {"through an intermediate", intermediate.issue(many_names), "node.test", {intermediate}},
      {"intermediate missing", intermediate.issue(many_names), "node.test"},
      {"wrong name", ca_->issue(many_names), "a.b.example.test"},
      {"wrong address", ca_->issue(many_names), "127.0.0.1"},
      {"unknown issuer", other_ca.issue(many_names), "node.test"},
      {"server certificate is a CA", ca_->issue(ca_as_server), "localhost"},
      {"server key of 1024 bits", ca_->issue(weak), "localhost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsServerOptions options;
    options.chain = c.chain;
    options.security_level = 0;
    // A host in brackets is an IPv6 address, so the server has to listen on IPv6 and the client
    // has to connect there.
    options.ipv6 = c.host.starts_with('[');
    TlsTestServer server(c.certificate, options);
    auto handshake = connect(server, c.host, *anchors_, options.ipv6);
    // The server's own certificate must come first, followed by the intermediates in the order the
    // server sends them.
    std::vector<std::vector<std::byte>> ders{der_of(c.certificate)};
    for (const auto& certificate : c.chain) ders.push_back(der_of(certificate));
    // These spans point into the buffers in ders, which must neither change nor go away while the
    // chain is in use.
    std::vector<std::span<const std::byte>> chain(ders.begin(), ders.end());
    auto checked = check_certificate_chain(chain, c.host, *anchors_);
    ASSERT_EQ(checked.has_value(), handshake.has_value());
    if (!checked) {
      EXPECT_EQ(checked.error().stage, handshake.error().stage);
      EXPECT_EQ(checked.error().text, handshake.error().text);
    }
  }
  const std::vector<std::byte> garbage(16, std::byte{0x30});
  const std::span<const std::byte> unreadable[] = {garbage};
  // Sixteen equal bytes do not parse as a certificate, which must end in an error text and not in
  // a verdict about the issuer.
  auto refused = check_certificate_chain(unreadable, "node.test", *anchors_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "bad certificate");
  auto empty = check_certificate_chain({}, "node.test", *anchors_);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text, "bad certificate");
  // The chain is unreadable as well, so the stage shows that the host is checked before the
  // certificates.
  auto bad_host = check_certificate_chain(unreadable, "bad_host!", *anchors_);
  ASSERT_FALSE(bad_host);
  EXPECT_EQ(bad_host.error().stage, TlsError::Stage::InvalidServerName);
}

TEST_F(TlsTest, DerBundleFindsItsRootBySubjectAmongOthers) {
  auto builtin_bytes = [] {
    const auto& impl = TrustAnchors::builtin().impl();
    auto bytes = std::as_bytes(std::span(impl.bundle));
    return std::vector<std::byte>(bytes.begin(), bytes.end());
  };
  // A root with the same name as the test CA but another key comes first.
  auto decoy = der_of(TestCertificate::self_signed(CertificateProfile::ca("xqt test CA")));
  auto test_ca = der_of(*ca_);
  // The bundle is the decoy, then the built-in roots, then the real authority. A lookup that
  // stopped at the first root with the right subject would find the decoy's key and refuse the
  // server.
  std::vector<std::byte> with_ca = decoy;
  auto roots = builtin_bytes();
  with_ca.insert(with_ca.end(), roots.begin(), roots.end());
  with_ca.insert(with_ca.end(), test_ca.begin(), test_ca.end());
  std::vector<std::byte> without_ca = decoy;
  without_ca.insert(without_ca.end(), roots.begin(), roots.end());

  TlsTestServer server(ca_->issue(CertificateProfile::server({"localhost"})));
  auto trusting = TrustAnchors::from_der(with_ca);
  ASSERT_TRUE(trusting) << trusting.error();
  EXPECT_TRUE(connect(server, "localhost", *trusting));
  auto not_trusting = TrustAnchors::from_der(without_ca);
  // The bundle itself must load, so that the refusal below comes from the absent root and not from
  // a failed setup.
  ASSERT_TRUE(not_trusting) << not_trusting.error();
  auto refused = connect(server, "localhost", *not_trusting);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "invalid peer certificate: UnknownIssuer");

  // Cutting ten bytes leaves the last certificate incomplete. The whole bundle must then be
  // refused, not loaded without that root.
  auto truncated = std::span(with_ca).first(with_ca.size() - 10);
  EXPECT_FALSE(TrustAnchors::from_der(truncated));
}

// Roots are normally parsed only when a chain needs them, so a damaged one could go unnoticed for
// long; this test parses them all.
TEST_F(TlsTest, EveryBuiltinRootParses) {
  const auto& impl = TrustAnchors::builtin().impl();
  ASSERT_TRUE(impl.context) << impl.setup_error;
  // A lower bound on the count keeps the loop below from passing on an empty or nearly empty
  // index.
  EXPECT_GT(impl.roots.size(), 100u);
  for (const auto& root : impl.roots) {
    auto certificate = impl.parse_root(root);
    ASSERT_TRUE(certificate) << "root at byte " << root.offset;
    // Roots are found through the subject kept in the index, so it must equal the one in the
    // certificate; X509_NAME_cmp returns 0 for equal names.
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(certificate.get()), root.subject.get()), 0);
  }
}

// A connection the server has ended is not reused, also when its close alert has arrived and the
// end of its socket not yet.
TEST_F(TlsTest, EndOfConnectionWithAndWithoutCloseAlert) {
  // Without a Content-Length the body runs to the end of the connection, so only the close alert
  // can tell a complete body from one cut short.
  const std::string body_to_end = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"balance\": 5}";
  struct Case {
    const char* name;
    bool close_notify;
    bool hold_socket;
  };
  for (const Case& c : {Case{"close alert", true, false}, Case{"no close alert", false, false},
                        Case{"close alert, socket still open", true, true}}) {
    SCOPED_TRACE(c.name);
    TlsServerOptions options;
    options.response = body_to_end;
    options.close_notify = c.close_notify;
    options.hold_socket = c.hold_socket;
    TlsTestServer server(ca_->issue(CertificateProfile::server({"localhost"})), options);
    auto connection = connect(server, "localhost", *anchors_);
    ASSERT_TRUE(connection) << connection.error().text;
    ASSERT_TRUE(send_request(**connection));
    auto read = read_all(**connection);
    // The bytes must arrive in full in all three cases, also where the read that follows them
    // reports the missing alert.
    EXPECT_EQ(read.bytes, body_to_end);
    EXPECT_EQ(read.error,
              c.close_notify ? std::nullopt : std::optional<std::string>(kTlsTruncated));
    // Comparing with false demands that the check itself succeeded and answered no; an error would
    // not be equal to it.
    EXPECT_EQ((*connection)->is_reusable(), false);
  }
}

TEST_F(TlsTest, KeptAliveConnectionIsReusable) {
  // TLS 1.3 servers may send session tickets after the handshake, so an idle connection can hold
  // different data in the two versions and must count as reusable in both.
  for (int max_version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    SCOPED_TRACE(max_version);
    TlsServerOptions options;
    options.max_version = max_version;
    options.response = kResponse;
    options.keep_alive = true;
    TlsTestServer server(ca_->issue(CertificateProfile::server({"localhost"})), options);
    auto connection = connect(server, "localhost", *anchors_);
    ASSERT_TRUE(connection) << connection.error().text;
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(send_request(**connection));
      // The limit is the exact length of the response, since the server keeps the connection open
      // and one more read would wait until its time ran out.
      EXPECT_EQ(read_all(**connection, kResponse.size()).bytes, kResponse);
      auto reusable = (*connection)->is_reusable();
      ASSERT_TRUE(reusable);
      EXPECT_TRUE(*reusable);
    }
    EXPECT_EQ(server.requests().size(), 2u);
    // Two requests over one handshake prove that the second round really used the same connection.
    EXPECT_EQ(server.handshakes(), 1);
  }
}

}  // namespace
}  // namespace xqt::tls
