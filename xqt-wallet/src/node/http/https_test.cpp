// http_get over TLS: success with a test CA, and each TLS failure as its error kind.
#include <gtest/gtest.h>

#include <cstdint>

#include "loopback_endpoint.hpp"
#include "node/http/client.hpp"
#include "node/http/json_body.hpp"
#include "node/tls/anchors.hpp"
#include "temp_dir.hpp"
#include "test_certificates.hpp"
#include "tls_server.hpp"

namespace xqt::http {
namespace {

using namespace std::chrono_literals;
using testing::CertificateProfile;
using testing::TestCertificate;

// Each test gets its own CA, written to a temporary directory and loaded back as trust anchors, so
// server certificates issued by ca_ verify only when a config carries those anchors.
class Https : public ::testing::Test {
 protected:
  Https() : ca_(TestCertificate::self_signed(CertificateProfile::ca("xqt test CA"))) {
    ca_.write_pem(dir_ / "ca.pem");
    // The PEM file must already be written at this point, which is why anchors_ is an optional
    // filled in the constructor body rather than in the initializer list.
    anchors_.emplace(std::move(*tls::TrustAnchors::from_pem_file(dir_ / "ca.pem")));
  }

  // The result points into anchors_, so it must not outlive the fixture. Passing false for test_ca
  // leaves the default anchors, which do not include the test CA.
  ClientConfig config(std::uint16_t port, bool test_ca = true) const {
    ClientConfig result;
    result.limits = {.connect = 2s, .io = 2s};
    if (test_ca) result.anchors = &*anchors_;
    // Every host name leads to the loopback server on the given port, whatever port the URL
    // implies. The host in a URL therefore matters only for the TLS name checks, and no real
    // lookup takes place.
    result.resolver = [port](std::string_view, std::uint16_t) {
      return std::vector{testing::loopback_endpoint(port)};
    };
    return result;
  }

  testing::TempDir dir_;
  TestCertificate ca_;
  std::optional<tls::TrustAnchors> anchors_;
};

TEST_F(Https, GetsAndReusesOverTls) {
  testing::TlsServerOptions options;
  // The explicit zero length ends the body at once, which lets the connection go back for the next
  // request; without it the single handshake expected below could not hold.
  options.response = "HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n";
  options.keep_alive = true;
  testing::TlsTestServer moved(ca_.issue(CertificateProfile::server({"node.test"})), options);
  auto response = http_get("https://node.test/first", config(moved.port()));
  ASSERT_FALSE(response);  // the server answers 302 to everything: four redirects are followed
  EXPECT_EQ(response.error().message(),
            "https://node.test/first: Too Many Redirects: reached max redirects (5)");
  EXPECT_EQ(moved.handshakes(), 1);  // all five requests on one kept-alive TLS connection
  EXPECT_EQ(moved.requests().size(), 5u);

  // This certificate names an IP address and no DNS name, so it covers verification of a URL whose
  // host is an address.
  testing::TlsTestServer server(ca_.issue(CertificateProfile::server({}, {"127.0.0.1"})));
  auto ok = http_get("https://127.0.0.1/b", config(server.port()));
  ASSERT_TRUE(ok) << ok.error().message();
  auto value = read_json_body(*ok);
  EXPECT_TRUE(value) << value.error().message();
}

TEST_F(Https, TlsFailuresAsErrorKinds) {
  testing::TlsTestServer server(ca_.issue(CertificateProfile::server({"node.test"})));
  struct Case {
    std::string url;
    bool test_ca;
    std::string head;   // everything before the TLS layer's message
    std::string cause;  // the TLS layer's message when it is fixed here
  };
  // In order: right name but unknown issuer, known issuer but a name the certificate lacks, and a
  // name that is not valid DNS syntax. The resolver accepts any name, so the last failure cannot
  // come from lookup. An empty cause means its text is checked after the loop.
  const Case cases[] = {
      {"https://node.test/", false, "Connection Failed: tls connection init failed",
       "invalid peer certificate: UnknownIssuer"},
      {"https://other.test/", true, "Connection Failed: tls connection init failed", ""},
      {"https://node-.test/", true, "Dns Failed: parsing 'node-.test'", "invalid dns name"},
  };
  for (const Case& c : cases) {
    auto response = http_get(c.url, config(server.port(), c.test_ca));
    ASSERT_FALSE(response) << c.url;
    const auto causes = response.error().causes();
    // Must stop the test on failure, because causes[0] is read next.
    ASSERT_EQ(causes.size(), 1u) << c.url;
    if (!c.cause.empty()) {
      EXPECT_EQ(causes[0], c.cause) << c.url;
    }
    // Built from the reported cause, so the layout of the full message is checked even where the
    // cause's text is not fixed.
    EXPECT_EQ(response.error().message(), c.url + ": " + c.head + ": " + causes[0]);
  }
  // Only the start of the message is compared, leaving the rest of its wording open. The loop has
  // already shown that this URL fails, so calling error() is valid here.
  EXPECT_TRUE(http_get("https://other.test/", config(server.port()))
                  .error()
                  .causes()[0]
                  .starts_with("invalid peer certificate: certificate not valid for name "
                               "\"other.test\""));
}

}  // namespace
}  // namespace xqt::http
