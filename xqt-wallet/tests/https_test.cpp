// balance over https through the program, which trusts only its built-in roots: a server whose
// certificate chains to none of them is refused with the exact report, whatever the environment
// says about certificates, and so is a server outside the TLS settings.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>

#include "run_wallet.hpp"
#include "temp_dir.hpp"
#include "test_certificates.hpp"
#include "tls_server.hpp"

namespace xqt::testing {
namespace {

// Stored in the wallet file and repeated as the last path segment of the URL that the expected
// output names, so both must use this one constant.
constexpr const char* kAddress = "xqt1ajcw0wjf33vjpxglpv6g86gl02a048kvd0vz4xj3f9zcjkftr28sjpn3wm";

// A home with the wallet "main".
void write_wallet(const TempDir& home) {
  const std::string dir = home / ".xqt-wallet";
  ::mkdir(dir.c_str(), 0700);
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // its mode is set and the program reads it.
  std::ofstream(dir + "/main.json")
      << "{\n  \"address\": \"" << kAddress
      << "\",\n  \"mnemonic\": \"legal winner thank year wave sausage worth useful legal winner "
         "thank yellow\",\n  \"name\": \"main\"\n}";
  ::chmod((dir + "/main.json").c_str(), 0600);
}

// The report of a refused handshake for `url`.
std::string refused(const std::string& url, const std::string& reason) {
  // The reason stands twice: at the end of the error line and again as its only cause.
  return "Error: " + url + ": Connection Failed: tls connection init failed: " + reason +
         "\n\nCaused by:\n    " + reason + "\n";
}

TEST(Https, RefusesWhatTheBuiltinRootsDoNotTrust) {
  TempDir home;
  write_wallet(home);
  const std::int64_t now = std::time(nullptr);
  auto ca = TestCertificate::self_signed(CertificateProfile::ca("xqt test CA"));
  ca.write_pem(home / "ca.pem");
  const std::string config = home / "openssl.cnf";
  // Each section names the next, from openssl_conf through ssl_conf and system_default to
  // VerifyCAFile, which makes the test CA a default root for an OpenSSL that loads this file.
  std::ofstream(config) << "openssl_conf = conf\n[conf]\nssl_conf = ssl\n[ssl]\n"
                           "system_default = sys\n[sys]\nVerifyCAFile = "
                        << (home / "ca.pem") << "\n";
  const Env trusting_env = {{"HOME", home.path()},
                            {"SSL_CERT_FILE", home / "ca.pem"},
                            {"SSL_CERT_DIR", home.path()},
                            {"OPENSSL_CONF", config}};

  auto on_loopback = CertificateProfile::server({"localhost"}, {"127.0.0.1"});
  auto expired = on_loopback;
  // Valid from 1,728,000 s to 86,400 s before now; the full day of margin keeps the result
  // independent of how long the test runs.
  expired.not_before = now - 20 * 86400;
  expired.not_after = now - 86400;
  auto not_yet_valid = on_loopback;
  not_yet_valid.not_before = now + 86400;
  not_yet_valid.not_after = now + 20 * 86400;
  TlsServerOptions tls11_only;
  tls11_only.min_version = tls11_only.max_version = TLS1_1_VERSION;
  // OpenSSL 3 negotiates TLS 1.1 only at security level 0, so without this the server itself could
  // not offer it.
  tls11_only.tls12_ciphers = "DEFAULT:@SECLEVEL=0";
  TlsServerOptions cbc_only;
  // TLS 1.3 has its own suites, which a TLS 1.2 cipher list does not restrict; the cap makes the
  // list below decide.
  cbc_only.max_version = TLS1_2_VERSION;
  cbc_only.tls12_ciphers = "ECDHE-ECDSA-AES256-SHA384";

  struct Case {
    const char* name;
    TestCertificate certificate;
    Env env;
    // A function, because the validity messages contain a time known only after the run.
    std::function<std::string(std::int64_t)> reason;  // given the verification time
    TlsServerOptions options = {};
  };
  // The inner lambda copies the text, so it outlives the call that made it.
  auto fixed = [](std::string text) { return [text](std::int64_t) { return text; }; };
  const Case cases[] = {
      {"self-signed",
       TestCertificate::self_signed(on_loopback),
       {{"HOME", home.path()}},
       fixed("invalid peer certificate: UnknownIssuer")},
      {"test CA named by the environment", ca.issue(on_loopback), trusting_env,
       fixed("invalid peer certificate: UnknownIssuer")},
      {"expired",
       TestCertificate::self_signed(expired),
       {{"HOME", home.path()}},
       [&](std::int64_t t) {
         // This certificate is self-signed too, yet the report must name its expiry rather than
         // its unknown issuer.
         return "invalid peer certificate: " + expired_reason(t, expired.not_after);
       }},
      {"not yet valid",
       TestCertificate::self_signed(not_yet_valid),
       {{"HOME", home.path()}},
       [&](std::int64_t t) {
         return "invalid peer certificate: " + not_yet_valid_reason(t, not_yet_valid.not_before);
       }},
      {"tls 1.1 only",
       ca.issue(on_loopback),
       {{"HOME", home.path()}},
       fixed(ssl_reason_text(SSL_R_TLSV1_ALERT_PROTOCOL_VERSION)),
       tls11_only},
      {"a cipher suite outside the list",
       ca.issue(on_loopback),
       {{"HOME", home.path()}},
       fixed(ssl_reason_text(SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE)),
       cbc_only},
  };
  // Only this exact message skips the test; any other outcome of the trial run goes on to the
  // cases.
  if (run_wallet({"balance", "main"}, {{"HOME", home.path()}}).err ==
      "Error: balance is not built yet\n") {
    GTEST_SKIP() << "the balance command is not built yet";
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer server(c.certificate, c.options);
    const std::string url = "https://" + server.authority() + "/balance/" + kAddress;
    std::time_t before = std::time(nullptr);
    RunResult r = run_wallet({"balance", "--rpc", "https://" + server.authority(), "main"}, c.env);
    std::time_t after = std::time(nullptr);
    // A report without a time gives 0, which the fixed reasons ignore.
    std::int64_t verified_at = verification_time(r.err).value_or(0);
    // A reported time must fall between the clock readings around the run, so it cannot be an
    // arbitrary number that the expected text merely echoes.
    if (verification_time(r.err)) {
      EXPECT_GE(verified_at, before);
      EXPECT_LE(verified_at, after);
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Querying balance from: " + url + "\n");
    EXPECT_EQ(r.err, refused(url, c.reason(verified_at)));
    // The handshake fails before any HTTP request, so the address in the path never reaches the
    // server.
    EXPECT_EQ(server.requests().size(), 0u);
  }
}

}  // namespace
}  // namespace xqt::testing
