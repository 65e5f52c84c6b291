// The node client's one exchange: an HTTP GET that follows redirects.
#pragma once

#include <expected>
#include <string_view>

#include "base/worker_thread.hpp"
#include "confine/confine.hpp"
#include "node/http/error.hpp"
#include "node/http/response.hpp"
#include "node/net/tcp.hpp"
#include "node/tls/anchors.hpp"

namespace xqt::http {

// What the program fixes and tests vary: time limits, trust anchors for https, the resolver and
// the thread it runs on, and the process's confinement.
struct ClientConfig {
  net::TimeLimits limits;
  const tls::TrustAnchors* anchors = nullptr;  // null: the built-in roots
  net::Resolver resolver;                      // empty: the system resolver
  WorkerThread* lookups = nullptr;             // null: a thread started for each lookup
  // Enters its phase kConnected as soon as the first TCP connection is open, before any byte is
  // exchanged on it (the TLS handshake included); null: none.
  confine::Confinement* confinement = nullptr;
};

// GETs `url`, following up to 4 redirects, over connections straight to the host (no proxy).
// A final response below 400 is returned whatever its status; 400 and above is a status error.
// Every transport error after the URL has parsed carries the request URL in its shown form, but
// for a connection to a redirect's target that could not be opened (resolving, connecting, TLS
// handshake), which carries that target's URL. The whole exchange ends within
// `config.limits.exchange`, each connection opened for it included.
std::expected<HttpResponse, HttpError> http_get(std::string_view url,
                                                const ClientConfig& config = {});

}  // namespace xqt::http
