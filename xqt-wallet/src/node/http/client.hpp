// The node client's one exchange: an HTTP GET that follows redirects.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string_view>

#include "base/worker_thread.hpp"
#include "confine/confine.hpp"
#include "node/http/error.hpp"
#include "node/http/limits.hpp"
#include "node/http/response.hpp"
#include "node/net/tcp.hpp"
#include "node/tls/anchors.hpp"

namespace xqt::http {

// Opens the connection of an exchange to `host` (a URL host: IPv6 literals in brackets) and
// `port` for `scheme` ("http" or "https"), in place of TCP and TLS; fails as connecting fails.
using ConnectionOpener =
    std::function<std::expected<std::unique_ptr<net::Connection>, net::ConnectError>(
        std::string_view scheme, std::string_view host, std::uint16_t port)>;

// What the program fixes and tests vary: time and size limits, trust anchors for https, the
// resolver and the thread it runs on, where connections come from, and the process's
// confinement.
struct ClientConfig {
  net::TimeLimits limits;
  ReplyLimits reply;
  const tls::TrustAnchors* anchors = nullptr;  // null: the built-in roots
  net::Resolver resolver;                      // empty: the system resolver
  WorkerThread* lookups = nullptr;             // null: a thread started for each lookup
  // Empty: TCP to the resolved host, and TLS over it for https. Set (tests, fuzz targets): every
  // connection of the exchange comes from it, the resolver and the anchors unused.
  ConnectionOpener open_connection;
  // Enters its phase kConnected as soon as the first connection is open, before any byte is
  // exchanged on it (the TLS handshake included); null: none.
  confine::Confinement* confinement = nullptr;
};

// GETs `url`, following up to 4 redirects (config.reply.requests - 1), over connections straight to
// the host (no proxy). A final response below 400 is returned whatever its status; 400 and above is
// a status error. Every transport error after the URL has parsed carries the request URL in its
// shown form, but for a connection to a redirect's target that could not be opened (resolving,
// connecting, TLS handshake), which carries that target's URL. The whole exchange ends within
// `config.limits.exchange`, each connection opened for it included.
std::expected<HttpResponse, HttpError> http_get(std::string_view url,
                                                const ClientConfig& config = {});

}  // namespace xqt::http
