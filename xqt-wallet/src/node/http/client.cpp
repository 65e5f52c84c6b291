#include "node/http/client.hpp"

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "base/ascii.hpp"
#include "node/http/internal/pool.hpp"
#include "node/http/internal/request.hpp"
#include "node/tls/connection.hpp"
#include "node/url/shown.hpp"
#include "node/url/url.hpp"
#include "text/terminal.hpp"

namespace xqt::http {
namespace {

bool is_followed_redirect(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

TransportError bad_url(std::string text, url::UrlError error) {
  return TransportError(ErrorKind::BadUrl, std::move(text))
      .caused_by(std::string(url::url_error_message(error)));
}

// Appends Authorization when the URL carries a user name or password.
void add_authorization(std::vector<HeaderLine>& headers, const url::Url& url) {
  if (url.username().empty() && url.password().empty()) return;
  headers.emplace_back("Authorization", basic_authorization(url.username(), url.password()));
}

class Exchange {
 public:
  explicit Exchange(const ClientConfig& config)
      : config_(config), deadline_(std::chrono::steady_clock::now() + config.limits.exchange) {}

  // Sends the request for `url` and reads the response head; one resend on a fresh connection
  // when a reused one turned out dead.
  std::expected<HttpResponse, TransportError> send(const url::Url& url,
                                                   const std::vector<HeaderLine>& headers) {
    std::string_view scheme = url.scheme();
    if (scheme != "http" && scheme != "https") {
      return std::unexpected(
          TransportError(ErrorKind::UnknownScheme, "unknown scheme '" + std::string(scheme) + "'"));
    }
    PoolKey key{std::string(scheme), std::string(url.host()), url.port_or_default()};
    const std::string request = request_bytes(url, headers);

    auto reused = take_idle(key);
    if (!reused) return std::unexpected(std::move(reused.error()));
    if (*reused) {
      auto response = send_on(std::move(*reused), key, url, request);
      if (response || !response.error().second) return unwrap(std::move(response));
    }
    // A connection that cannot be opened names the URL it was for: after a redirect, that is
    // not the request URL, which was reached.
    auto fresh = open(key);
    if (!fresh)
      return std::unexpected(std::move(fresh.error()).with_url(url::shown_url(url.href())));
    return unwrap(send_on(std::move(*fresh), key, url, request));
  }

 private:
  // A failure, and whether it is one that a resend on a fresh connection may cure.
  using Attempt = std::expected<HttpResponse, std::pair<TransportError, bool>>;

  static std::expected<HttpResponse, TransportError> unwrap(Attempt attempt) {
    if (attempt) return std::move(*attempt);
    return std::unexpected(std::move(attempt.error().first));
  }

  Attempt send_on(std::unique_ptr<net::Connection> connection, const PoolKey& key,
                  const url::Url& url, const std::string& request) {
    connection->set_deadline(deadline_);  // it holds for the body too, read after http_get
    if (auto written = connection->write_all(std::as_bytes(std::span(request))); !written) {
      return std::unexpected(
          std::pair(TransportError(ErrorKind::NetworkError)
                        .caused_by(written.error().message(), written.error().code()),
                    true));
    }
    std::weak_ptr<IdlePool> pool = pool_;
    auto response = read_response(
        std::move(connection), url.href(),
        [pool, key](std::unique_ptr<net::Connection> idle) {
          if (auto alive = pool.lock()) alive->put(key, std::move(idle));
        },
        config_.reply);
    if (response) return std::move(*response);
    int cause = response.error().root_os_error();
    return std::unexpected(
        std::pair(std::move(response.error()), cause == ECONNRESET || cause == ECONNABORTED));
  }

  // An idle connection that is still open and silent, or null.
  std::expected<std::unique_ptr<net::Connection>, TransportError> take_idle(const PoolKey& key) {
    while (auto idle = pool_->take(key)) {
      auto reusable = idle->is_reusable();
      if (!reusable) {
        return std::unexpected(TransportError(ErrorKind::NetworkError)
                                   .caused_by(reusable.error().message(), reusable.error().code()));
      }
      if (*reusable) return idle;
    }
    return nullptr;
  }

  static TransportError connect_failure(net::ConnectError error, const PoolKey& key) {
    using Stage = net::ConnectError::Stage;
    switch (error.stage) {
      case Stage::Resolve:
        return TransportError(ErrorKind::DnsFailed, "resolve dns name '" + key.host + ":" +
                                                        std::to_string(key.port) + "'")
            .caused_by(std::move(error.text));
      case Stage::NoAddress:
        return TransportError(ErrorKind::DnsFailed, "No ip address for " + key.host);
      case Stage::Connect:
        return TransportError(ErrorKind::ConnectionFailed, "Connect error")
            .caused_by(std::move(error.text));
      case Stage::BudgetSpent:
      case Stage::SocketOptions:
        break;
    }
    return TransportError(ErrorKind::NetworkError).caused_by(std::move(error.text));
  }

  // The first connection is open: the process enters its phase kConnected.
  std::expected<void, TransportError> note_connection() {
    if (!connected_once_ && config_.confinement != nullptr) {
      if (auto entered = config_.confinement->enter(confine::Phase::kConnected); !entered) {
        const SystemError& cause = entered.error().system_error();
        return std::unexpected(TransportError(ErrorKind::NetworkError, entered.error().message())
                                   .caused_by(cause.message(), cause.code()));
      }
    }
    connected_once_ = true;
    return {};
  }

  std::expected<std::unique_ptr<net::Connection>, TransportError> open(const PoolKey& key) {
    if (config_.open_connection) {
      auto connection = config_.open_connection(key.scheme, key.host, key.port);
      if (!connection) return std::unexpected(connect_failure(std::move(connection.error()), key));
      if (auto noted = note_connection(); !noted) return std::unexpected(std::move(noted.error()));
      return std::move(*connection);
    }
    auto socket =
        net::connect_tcp(key.host, key.port, config_.limits,
                         config_.resolver ? config_.resolver : net::Resolver(net::system_resolve),
                         deadline_, config_.lookups);
    if (!socket) return std::unexpected(connect_failure(std::move(socket.error()), key));
    if (auto noted = note_connection(); !noted) return std::unexpected(std::move(noted.error()));
    if (key.scheme == "http") return std::make_unique<net::TcpConnection>(std::move(*socket));

    const tls::TrustAnchors& anchors =
        config_.anchors ? *config_.anchors : tls::TrustAnchors::builtin();
    socket->set_deadline(deadline_);  // a handshake trickled a byte at a time ends there too
    auto secured = tls::tls_connect(std::move(*socket), key.host, anchors);
    if (secured) return std::move(*secured);
    tls::TlsError& error = secured.error();
    switch (error.stage) {
      case tls::TlsError::Stage::InvalidServerName:
        return std::unexpected(TransportError(ErrorKind::DnsFailed, "parsing '" + key.host + "'")
                                   .caused_by(std::move(error.text)));
      case tls::TlsError::Stage::Setup:
        return std::unexpected(
            TransportError(ErrorKind::NetworkError, "tls connection creation failed")
                .caused_by(std::move(error.text)));
      case tls::TlsError::Stage::Handshake:
        break;
    }
    return std::unexpected(TransportError(ErrorKind::ConnectionFailed, "tls connection init failed")
                               .caused_by(std::move(error.text)));
  }

  const ClientConfig& config_;
  const std::chrono::steady_clock::time_point deadline_;  // of the whole exchange
  std::shared_ptr<IdlePool> pool_ = std::make_shared<IdlePool>();
  bool connected_once_ = false;
};

}  // namespace

std::expected<HttpResponse, HttpError> http_get(std::string_view text, const ClientConfig& config) {
  auto parsed = url::Url::parse(text);
  if (!parsed) {
    return std::unexpected(
        bad_url("failed to parse URL: " + std::string(url::url_error_name(parsed.error())),
                parsed.error()));
  }
  if (!parsed->has_host() || parsed->host().empty()) {
    return std::unexpected(bad_url("failed to parse URL: EmptyHost", url::UrlError::EmptyHost));
  }
  const std::string request_url = url::shown_url(parsed->href());
  auto failed = [&request_url](TransportError error) {
    if (!error.url()) error.set_url(request_url);
    return std::unexpected(HttpError(std::move(error)));
  };

  Exchange exchange(config);
  std::vector<HeaderLine> headers{{"accept-encoding", "gzip"}};
  add_authorization(headers, *parsed);
  std::vector<std::string> history;
  url::Url current = std::move(*parsed);
  for (int sent = 1;; ++sent) {
    auto response = exchange.send(current, headers);
    if (!response) return failed(std::move(response.error()));
    const std::uint16_t status = response->status();
    if (status >= 300 && status <= 398) {
      if (sent >= config.reply.requests) {
        return failed(TransportError(
            ErrorKind::TooManyRedirects,
            "reached max redirects (" + std::to_string(config.reply.requests) + ")"));
      }
      if (auto location = response->header("location")) {
        auto target = url::Url::parse(*location, &current);
        if (!target) {
          // The location is the server's text (printable ASCII and tabs).
          return failed(
              bad_url("Bad redirection: " + xqt::text::terminal_text(url::shown_url(*location)),
                      target.error()));
        }
        if (is_followed_redirect(status)) {
          history.push_back(current.href());
          std::erase_if(headers, [](const HeaderLine& line) {
            return equals_ignoring_ascii_case(line.first, "content-length") ||
                   equals_ignoring_ascii_case(line.first, "cookie") ||
                   equals_ignoring_ascii_case(line.first, "authorization");
          });
          add_authorization(headers, *target);
          current = std::move(*target);
          continue;  // the redirect's response is dropped here
        }
      }
    }
    response->set_history(std::move(history));
    if (status >= 400) {
      return std::unexpected(StatusError(std::make_unique<HttpResponse>(std::move(*response))));
    }
    return std::move(*response);
  }
}

}  // namespace xqt::http
