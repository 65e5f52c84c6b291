// Verification of the server's certificate chain during the handshake, and the reason shown when
// it fails.
#pragma once

#include <openssl/x509_vfy.h>

#include <string>

namespace xqt::tls {

// What one handshake's verification needs and finds; the SSL object's app data during the
// handshake.
struct CertificateCheck {
  std::string server_name;  // the host as verified: a DNS name, or an IP address without brackets
  std::string failure;      // set when verification failed: the text after
                            // "invalid peer certificate: "
};

// The client context's verification callback (SSL_CTX_set_cert_verify_callback): verifies the
// chain at the current time, and on failure puts the most telling reason into the handshake's
// CertificateCheck. The order of reasons: the server certificate's validity in time, then a chain
// that reaches no trust anchor, then the validity of the other certificates, then other defects,
// and last a certificate that is not valid for the server name. The validity in time of a trust
// anchor itself is not checked: an anchor is a name and a key.
int verify_server_chain(X509_STORE_CTX* store_context, void* unused);

}  // namespace xqt::tls
