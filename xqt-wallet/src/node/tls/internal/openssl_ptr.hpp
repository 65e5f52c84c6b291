// Owning pointers for the OpenSSL objects this module holds.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace xqt::tls {

// The freeing function is part of the deleter's type, so the pointers store no function pointer
// and two aliases with different freeing functions cannot be mixed up.
template <auto Free>
struct OpenSslFree {
  template <class T>
  void operator()(T* object) const {
    // std::unique_ptr calls its deleter only for a non-null pointer, so object is not null here.
    Free(object);
  }
};

using X509Ptr = std::unique_ptr<X509, OpenSslFree<X509_free>>;
using X509NamePtr = std::unique_ptr<X509_NAME, OpenSslFree<X509_NAME_free>>;
using X509StorePtr = std::unique_ptr<X509_STORE, OpenSslFree<X509_STORE_free>>;
using SslContextPtr = std::unique_ptr<SSL_CTX, OpenSslFree<SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, OpenSslFree<SSL_free>>;
using GeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, OpenSslFree<GENERAL_NAMES_free>>;

}  // namespace xqt::tls
