// The inside of TrustAnchors: a certificate store that parses a root only when a chain needs it,
// and the client context every connection against these roots is made from.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "node/tls/anchors.hpp"
#include "node/tls/internal/openssl_ptr.hpp"

namespace xqt::tls {

struct TrustAnchors::Impl {
  // One root of a DER bundle: its subject, and where its certificate lies in the bundle.
  struct Root {
    X509NamePtr subject;
    std::size_t offset;
    std::size_t length;
  };

  std::vector<unsigned char> bundle;  // DER certificates one after another (may be empty)
  std::vector<Root> roots;            // the bundle's index
  X509StorePtr store;
  SslContextPtr context;  // null when it could not be made: see setup_error
  std::string setup_error;

  // Parses a certificate of the bundle (a fresh object each time); null if it does not parse.
  X509Ptr parse_root(const Root& root) const;
};

}  // namespace xqt::tls
