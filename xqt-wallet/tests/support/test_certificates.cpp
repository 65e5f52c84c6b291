/*
 * Builds X.509 certificates in memory with OpenSSL, and composes and parses messages about their
 * validity. Self-signed and issued certificates both come from make(), which creates a fresh key,
 * fills in the fields from the profile and signs last, with the new key or the issuer's. Copies of
 * a TestCertificate share one certificate and one key through shared pointers.
 */
#include "test_certificates.hpp"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <ios>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xqt::testing {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what + " failed");
}

// The context names the certificates that "hash" and "keyid" are worked out from, so the subject's
// public key must already be set, and for "keyid" the issuer must carry its own key identifier.
// X509_add_ext stores a copy, which is why the extension is freed here.
void add_extension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  check(extension != nullptr, "making an extension");
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

}  // namespace

CertificateProfile CertificateProfile::server(std::vector<std::string> dns_names,
                                              std::vector<std::string> ip_addresses) {
  std::int64_t now = std::time(nullptr);
  CertificateProfile profile;
  profile.dns_names = std::move(dns_names);
  profile.ip_addresses = std::move(ip_addresses);
  // Starting an hour back makes the certificate valid at once; the whole period is 90000 seconds,
  // or 25 hours.
  profile.not_before = now - 3600;
  profile.not_after = now + 86400;
  return profile;
}

CertificateProfile CertificateProfile::ca(std::string common_name) {
  CertificateProfile profile = server({});
  profile.common_name = std::move(common_name);
  // Replaces the one-day end set by server(). Ten years are counted as 3650 days from not_before,
  // without leap days.
  profile.not_after = profile.not_before + 10LL * 365 * 86400;
  profile.is_ca = true;
  return profile;
}

TestCertificate TestCertificate::self_signed(const CertificateProfile& profile) {
  return make(profile, nullptr);
}

TestCertificate TestCertificate::issue(const CertificateProfile& profile) const {
  return make(profile, this);
}

TestCertificate TestCertificate::make(const CertificateProfile& profile,
                                      const TestCertificate* issuer) {
  std::shared_ptr<EVP_PKEY> key(profile.rsa_bits != 0
                                    ? EVP_RSA_gen(static_cast<unsigned>(profile.rsa_bits))
                                    : EVP_EC_gen("P-256"),
                                EVP_PKEY_free);
  check(key != nullptr, "making a key");
  std::shared_ptr<X509> certificate(X509_new(), X509_free);
  X509* c = certificate.get();
  static long serial = 1;
  // The encoded version counts from zero, so 2 means version 3, the one that allows extensions.
  check(X509_set_version(c, 2) == 1, "setting the version");
  // The counter separates certificates of one process, the clock those of different runs: at time
  // 1700012345 with the counter at 1, the serial is 12345 * 1000 + 1 = 12345001.
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial++ + std::time(nullptr) % 100000 * 1000);
  check(ASN1_TIME_set(X509_getm_notBefore(c), static_cast<time_t>(profile.not_before)) != nullptr &&
            ASN1_TIME_set(X509_getm_notAfter(c), static_cast<time_t>(profile.not_after)) != nullptr,
        "setting the validity");
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(profile.common_name.c_str()),
                             -1, -1, 0);
  // Without an issuer the certificate is its own signer, so its subject name has to be filled in
  // before it is copied as the issuer name.
  X509* signer = issuer ? issuer->certificate() : c;
  EVP_PKEY* signing_key = issuer ? issuer->key() : key.get();
  check(X509_set_issuer_name(c, X509_get_subject_name(signer)) == 1, "setting the issuer");
  check(X509_set_pubkey(c, key.get()) == 1, "setting the key");

  // An override replaces the whole default, its "critical" mark included: key_usage
  // "keyEncipherment" gives an extension that is not critical.
  auto or_else = [](const std::string& given, const char* otherwise) {
    return given.empty() ? std::string(otherwise) : given;
  };
  add_extension(
      c, signer, NID_basic_constraints,
      or_else(profile.basic_constraints, profile.is_ca ? "critical,CA:TRUE" : "CA:FALSE"));
  add_extension(c, signer, NID_subject_key_identifier, "hash");
  if (issuer) add_extension(c, signer, NID_authority_key_identifier, "keyid");
  add_extension(c, signer, NID_key_usage,
                or_else(profile.key_usage, profile.is_ca ? "critical,keyCertSign,cRLSign"
                                                         : "critical,digitalSignature"));
  if (!profile.is_ca) add_extension(c, signer, NID_ext_key_usage, "serverAuth");
  std::string alt_names;
  for (const auto& dns : profile.dns_names)
    alt_names += (alt_names.empty() ? "DNS:" : ",DNS:") + dns;
  for (const auto& ip : profile.ip_addresses)
    alt_names += (alt_names.empty() ? "IP:" : ",IP:") + ip;
  if (!alt_names.empty()) add_extension(c, signer, NID_subject_alt_name, alt_names);

  // Signing comes last because the signature covers all the fields and extensions above. An
  // unknown digest name gives null and throws; X509_sign returns the signature's length, hence the
  // test for more than 0.
  const EVP_MD* digest = EVP_get_digestbyname(profile.signature_digest.c_str());
  check(digest != nullptr && X509_sign(c, signing_key, digest) > 0, "signing");
  return TestCertificate(std::move(certificate), std::move(key));
}

std::string TestCertificate::certificate_pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  check(bio != nullptr && PEM_write_bio_X509(bio, certificate()) == 1, "writing PEM");
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, so the text is copied before the BIO is freed.
  long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

void TestCertificate::write_pem(const std::string& path) const {
  std::ofstream(path, std::ios::binary) << certificate_pem();
}

// For now 1000 and not_after 400 the text ends in "(600 seconds ago)".
std::string expired_reason(std::int64_t now, std::int64_t not_after) {
  return "certificate expired: verification time " + std::to_string(now) +
         " (UNIX), but certificate is not valid after " + std::to_string(not_after) + " (" +
         std::to_string(now - not_after) + " seconds ago)";
}

std::string not_yet_valid_reason(std::int64_t now, std::int64_t not_before) {
  return "certificate not valid yet: verification time " + std::to_string(now) +
         " (UNIX), but certificate is not valid before " + std::to_string(not_before) + " (" +
         std::to_string(not_before - now) + " seconds in future)";
}

// Takes the first match, so "verification time 1000 (UNIX)" gives 1000, and a text without the
// phrase gives nullopt. Digits too large for a long long make stoll throw.
std::optional<std::int64_t> verification_time(std::string_view reason) {
  static const std::regex pattern("verification time ([0-9]+) ");
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_search(reason.begin(), reason.end(), match, pattern)) return std::nullopt;
  return std::stoll(match[1].str());
}

}  // namespace xqt::testing
