#include "node/tls/anchors.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "data/root_certificates.hpp"
#include "node/tls/internal/anchors_impl.hpp"
#include "node/tls/internal/openssl_ptr.hpp"
#include "node/tls/internal/verify.hpp"

namespace xqt::tls {
namespace {

// The client settings: TLS 1.2 and 1.3, these cipher suites and key exchange groups, in this
// order of preference.
constexpr const char* kTls13Suites =
    "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256";
constexpr const char* kTls12Suites =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-CHACHA20-POLY1305:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-CHACHA20-POLY1305";
constexpr const char* kGroups = "X25519:P-256:P-384";

std::string openssl_error(const char* fallback) {
  unsigned long code = ERR_peek_last_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  ERR_clear_error();
  return reason != nullptr ? reason : fallback;
}

// A DER element's header: its tag, the header's size and the content's size.
struct DerElement {
  unsigned char tag;
  std::size_t header;
  std::size_t length;
  std::size_t size() const { return header + length; }
};

std::optional<DerElement> read_der_element(std::span<const unsigned char> in) {
  if (in.size() < 2) return std::nullopt;
  DerElement element{in[0], 2, in[1]};
  if (in[1] & 0x80) {
    std::size_t count = in[1] & 0x7f;
    if (count == 0 || count > 4 || in.size() < 2 + count) return std::nullopt;
    element.length = 0;
    for (std::size_t i = 0; i < count; ++i) element.length = (element.length << 8) | in[2 + i];
    element.header = 2 + count;
  }
  if (element.size() > in.size()) return std::nullopt;
  return element;
}

// The subject name of the certificate at the start of `in` (without parsing the rest of it) and
// the certificate's size.
std::optional<std::pair<X509NamePtr, std::size_t>> read_subject(std::span<const unsigned char> in) {
  auto certificate = read_der_element(in);
  if (!certificate || certificate->tag != 0x30) return std::nullopt;
  auto rest = in.subspan(certificate->header, certificate->length);
  auto tbs = read_der_element(rest);
  if (!tbs || tbs->tag != 0x30) return std::nullopt;
  rest = rest.subspan(tbs->header, tbs->length);
  // version [0] (optional), serialNumber, signature, issuer, validity, then subject.
  auto element = read_der_element(rest);
  if (element && element->tag == 0xa0) {
    rest = rest.subspan(element->size());
    element = read_der_element(rest);
  }
  for (int skipped = 0; skipped < 4; ++skipped) {
    if (!element) return std::nullopt;
    rest = rest.subspan(element->size());
    element = read_der_element(rest);
  }
  if (!element || element->tag != 0x30) return std::nullopt;
  const unsigned char* p = rest.data();
  X509NamePtr subject(d2i_X509_NAME(nullptr, &p, static_cast<long>(element->size())));
  if (!subject) return std::nullopt;
  return std::pair{std::move(subject), certificate->size()};
}

// The store's lookup method: on a miss in the store, parses the roots whose subject is `name`,
// adds them to the store and hands back the store's own object, as the store expects of a lookup.
int lookup_root(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                X509_OBJECT* found) {
  if (type != X509_LU_X509) return 0;
  const auto* anchors = static_cast<const TrustAnchors::Impl*>(X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  bool added = false;
  for (const auto& root : anchors->roots) {
    if (X509_NAME_cmp(root.subject.get(), name) != 0) continue;
    X509Ptr certificate = anchors->parse_root(root);
    if (certificate && X509_STORE_add_cert(store, certificate.get()) == 1) added = true;
  }
  ERR_clear_error();
  if (!added) return 0;
  X509_OBJECT* object =
      X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, name);
  if (object == nullptr) return 0;
  // `found` borrows the store's reference: the caller takes its own.
  X509* certificate = X509_OBJECT_get0_X509(object);
  if (X509_OBJECT_set1_X509(found, certificate) != 1) return 0;
  X509_free(certificate);
  return 1;
}

const X509_LOOKUP_METHOD* lookup_method() {
  static X509_LOOKUP_METHOD* const method = [] {
    X509_LOOKUP_METHOD* made = X509_LOOKUP_meth_new("xqt built-in roots");
    if (made != nullptr) X509_LOOKUP_meth_set_get_by_subject(made, lookup_root);
    return made;
  }();
  return method;
}

SslContextPtr make_client_context(X509_STORE* store) {
  SslContextPtr context(SSL_CTX_new(TLS_client_method()));
  if (!context) return nullptr;
  SSL_CTX* c = context.get();
  bool ok = SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION) == 1 &&
            SSL_CTX_set_max_proto_version(c, TLS1_3_VERSION) == 1 &&
            SSL_CTX_set_ciphersuites(c, kTls13Suites) == 1 &&
            SSL_CTX_set_cipher_list(c, kTls12Suites) == 1 &&
            SSL_CTX_set1_groups_list(c, kGroups) == 1;
  if (!ok) return nullptr;
  SSL_CTX_set1_cert_store(c, store);
  // Keys and signatures of 112 bits of security at least (RSA of 2048 bits and more).
  SSL_CTX_set_security_level(c, 2);
  SSL_CTX_set_options(c, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
  SSL_CTX_set_verify(c, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(c, verify_server_chain, nullptr);
  return context;
}

// Finishes `impl` around its store: the client context, or the reason there is none.
std::unique_ptr<TrustAnchors::Impl> with_context(std::unique_ptr<TrustAnchors::Impl> impl) {
  if (impl->store) impl->context = make_client_context(impl->store.get());
  if (!impl->context) impl->setup_error = openssl_error("cannot make the tls client context");
  return impl;
}

void init_openssl() {
  // The machine's OpenSSL configuration file (and OPENSSL_CONF) could change the settings above
  // or add trusted certificates: it is never read.
  OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
}

}  // namespace

X509Ptr TrustAnchors::Impl::parse_root(const Root& root) const {
  const unsigned char* p = bundle.data() + root.offset;
  return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(root.length)));
}

TrustAnchors::TrustAnchors(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TrustAnchors::TrustAnchors(TrustAnchors&&) noexcept = default;
TrustAnchors& TrustAnchors::operator=(TrustAnchors&&) noexcept = default;
TrustAnchors::~TrustAnchors() = default;

std::expected<TrustAnchors, std::string> TrustAnchors::from_der(std::span<const std::byte> der) {
  init_openssl();
  auto impl = std::make_unique<Impl>();
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  impl->bundle.assign(bytes, bytes + der.size());
  std::span<const unsigned char> rest(impl->bundle);
  while (!rest.empty()) {
    auto subject = read_subject(rest);
    if (!subject) {
      return std::unexpected("cannot read the certificate at byte " +
                             std::to_string(impl->bundle.size() - rest.size()));
    }
    impl->roots.push_back(
        Impl::Root{std::move(subject->first), impl->bundle.size() - rest.size(), subject->second});
    rest = rest.subspan(subject->second);
  }
  impl->store.reset(X509_STORE_new());
  X509_LOOKUP* lookup =
      impl->store && lookup_method() != nullptr
          ? X509_STORE_add_lookup(impl->store.get(),
                                  const_cast<X509_LOOKUP_METHOD*>(lookup_method()))
          : nullptr;
  if (lookup == nullptr || X509_LOOKUP_set_method_data(lookup, impl.get()) != 1) {
    impl->store.reset();
  }
  impl = with_context(std::move(impl));
  if (!impl->context) return std::unexpected(impl->setup_error);
  return TrustAnchors(std::move(impl));
}

std::expected<TrustAnchors, std::string> TrustAnchors::from_pem_file(const std::string& path) {
  init_openssl();
  auto impl = std::make_unique<Impl>();
  impl->store.reset(X509_STORE_new());
  if (!impl->store || X509_STORE_load_file(impl->store.get(), path.c_str()) != 1) {
    return std::unexpected("cannot load certificates from " + path + ": " +
                           openssl_error("no certificate found"));
  }
  impl = with_context(std::move(impl));
  if (!impl->context) return std::unexpected(impl->setup_error);
  return TrustAnchors(std::move(impl));
}

const TrustAnchors& TrustAnchors::builtin() {
  static const TrustAnchors anchors = [] {
    auto bytes = std::as_bytes(std::span(data::root_certificates, data::root_certificates_size));
    auto made = from_der(bytes);
    if (made) return std::move(*made);
    // Only a damaged build gets here; every https connection then fails with the reason.
    auto impl = std::make_unique<Impl>();
    impl->setup_error = "built-in root certificates: " + made.error();
    return TrustAnchors(std::move(impl));
  }();
  return anchors;
}

}  // namespace xqt::tls
