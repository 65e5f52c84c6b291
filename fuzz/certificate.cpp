// Certificate checking: a chain of DER certificates from the input, checked for a host as the
// TLS handshake checks it, against a test trust anchor. The input's first byte picks the host
// from a table, or (high bit set) takes it from the input up to the first line feed; then come
// the certificates, each after its length in two bytes (most significant first), the server's
// own first. The verdict must be the same twice (but for the time of the check, which a refusal
// may name); a refusal's text must be printable ASCII (the certificate's names are the server's
// text); an accepted chain's own certificate must be valid for the host by OpenSSL's own name
// check.
#include <arpa/inet.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "certificate_anchor.hpp"
#include "check.hpp"
#include "node/tls/anchors.hpp"
#include "node/tls/connection.hpp"

namespace {

// Hosts the seeds' certificates name, and near misses: a wildcard one label deep and two, the IP
// forms, a fully qualified name, an IDNA label.
constexpr std::array<std::string_view, 8> kHosts = {
    "node.test", "a.wild.test", "b.c.wild.test", "127.0.0.1",
    "[::1]",     "other.test",  "node.test.",    "xn--bcher-kva.test",
};

const xqt::tls::TrustAnchors& anchors() {
  static const auto made =
      xqt::tls::TrustAnchors::from_der(std::as_bytes(std::span(xqt::fuzz::kTestAnchor)));
  xqt::fuzz::check(made.has_value(), "the test anchor can be read");
  return *made;
}

// Whether OpenSSL's own name check finds `host` in the certificate, as the wallet asks it: names
// from the subjectAltName only, a wildcard standing for one whole label.
bool valid_for(std::string_view host, std::span<const std::byte> der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<X509, decltype(&X509_free)> certificate(
      d2i_X509(nullptr, &p, static_cast<long>(der.size())), X509_free);
  if (!certificate) return false;
  std::string name(host);
  if (name.size() >= 2 && name.front() == '[') name = name.substr(1, name.size() - 2);
  unsigned char address[16];
  if (inet_pton(AF_INET, name.c_str(), address) == 1 ||
      inet_pton(AF_INET6, name.c_str(), address) == 1) {
    return X509_check_ip_asc(certificate.get(), name.c_str(), 0) == 1;
  }
  if (!name.empty() && name.back() == '.') name.pop_back();
  return X509_check_host(certificate.get(), name.data(), name.size(),
                         X509_CHECK_FLAG_NEVER_CHECK_SUBJECT | X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS,
                         nullptr) == 1;
}

// A verdict's text without its numbers: a certificate not valid at this time is told with the
// time of the check, which may have moved on by a second.
std::string without_digits(std::string text) {
  std::erase_if(text, [](char c) { return c >= '0' && c <= '9'; });
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using xqt::fuzz::check;
  if (size == 0) return 0;
  std::string_view rest = xqt::fuzz::as_text(data + 1, size - 1);
  std::string host;
  if (data[0] & 0x80) {
    std::size_t end = std::min(rest.find('\n'), rest.size());
    host = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
  } else {
    host = kHosts[data[0] % kHosts.size()];
  }
  std::vector<std::span<const std::byte>> chain;
  while (rest.size() >= 2 && chain.size() < 8) {
    std::size_t length =
        static_cast<unsigned char>(rest[0]) << 8 | static_cast<unsigned char>(rest[1]);
    rest.remove_prefix(2);
    length = std::min(length, rest.size());
    chain.push_back(std::as_bytes(std::span(rest.data(), length)));
    rest.remove_prefix(length);
  }

  auto verdict = xqt::tls::check_certificate_chain(chain, host, anchors());
  auto again = xqt::tls::check_certificate_chain(chain, host, anchors());
  check(verdict.has_value() == again.has_value() &&
            (verdict || without_digits(verdict.error().text) == without_digits(again.error().text)),
        "the same chain gets the same verdict");
  if (verdict) {
    check(!chain.empty() && valid_for(host, chain.front()),
          "an accepted chain's certificate is valid for the host");
    return 0;
  }
  const std::string& text = verdict.error().text;
  check(!text.empty(), "a refusal has a message");
  check(std::ranges::all_of(text, [](char c) { return c >= 0x20 && c < 0x7f; }),
        "a refusal's text is printable ASCII");
  return 0;
}
