// Certificates made by tests: a test CA and the server certificates it issues, with any names and
// any validity period, as OpenSSL objects and as PEM files.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xqt::testing {

// What a certificate says. Times are seconds since 1970.
struct CertificateProfile {
  std::string common_name = "xqt test server";
  std::vector<std::string> dns_names;     // subjectAltName DNS names
  std::vector<std::string> ip_addresses;  // subjectAltName IP addresses (text form)
  std::int64_t not_before;
  std::int64_t not_after;
  bool is_ca = false;
  // Overrides of what is_ca decides, in OpenSSL's configuration syntax ("critical,CA:TRUE",
  // "critical,keyEncipherment"); empty: as is_ca says.
  std::string basic_constraints;
  std::string key_usage;
  int rsa_bits = 0;                         // 0: an EC P-256 key; else an RSA key of that many bits
  std::string signature_digest = "SHA256";  // how the issuer signs it

  // A server certificate valid from an hour ago for a day.
  static CertificateProfile server(std::vector<std::string> dns_names,
                                   std::vector<std::string> ip_addresses = {});
  // A CA certificate valid from an hour ago for ten years.
  static CertificateProfile ca(std::string common_name);
};

// A certificate with its private key. Throws std::runtime_error when OpenSSL fails.
class TestCertificate {
 public:
  static TestCertificate self_signed(const CertificateProfile& profile);
  // Signed by this certificate's key, which should be a CA's.
  TestCertificate issue(const CertificateProfile& profile) const;

  X509* certificate() const { return certificate_.get(); }
  EVP_PKEY* key() const { return key_.get(); }
  std::string certificate_pem() const;
  // Writes the certificate as PEM to `path`.
  void write_pem(const std::string& path) const;

 private:
  TestCertificate(std::shared_ptr<X509> certificate, std::shared_ptr<EVP_PKEY> key)
      : certificate_(std::move(certificate)), key_(std::move(key)) {}
  static TestCertificate make(const CertificateProfile& profile, const TestCertificate* issuer);

  std::shared_ptr<X509> certificate_;
  std::shared_ptr<EVP_PKEY> key_;
};

// The reasons the TLS client gives for a certificate out of its validity period at verification
// time `now`, and the verification time such a reason names.
std::string expired_reason(std::int64_t now, std::int64_t not_after);
std::string not_yet_valid_reason(std::int64_t now, std::int64_t not_before);
std::optional<std::int64_t> verification_time(std::string_view reason);

}  // namespace xqt::testing
