// The URL parser, absolute and relative to a base. The input is a URL, or a URL, a zero byte and
// the base to resolve it against (an http, file:, opaque-path or IPv6 base, say); without a zero
// byte the base is a fixed http URL with credentials, a query and a fragment. Properties: parsing
// a serialization again gives the same serialization, also against the base (an absolute URL
// ignores its base); the shown form never fails.
#include "node/url/url.hpp"

#include <string>

#include "check.hpp"
#include "node/url/shown.hpp"

namespace {

void check_reparse(const xqt::url::Url& url, const xqt::url::Url* base) {
  auto again = xqt::url::Url::parse(url.href());
  xqt::fuzz::check(again.has_value(), "a serialization parses");
  xqt::fuzz::check(again->href() == url.href(), "parsing a serialization again gives it back");
  if (base != nullptr) {
    auto against_base = xqt::url::Url::parse(url.href(), base);
    xqt::fuzz::check(against_base && against_base->href() == url.href(),
                     "a serialization ignores the base");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = xqt::fuzz::as_text(data, size);
  std::string_view base_text = "http://user:pass@example.org:81/a/b/c?q#f";
  if (std::size_t zero = text.find('\0'); zero != std::string_view::npos) {
    base_text = text.substr(zero + 1);
    text = text.substr(0, zero);
  }
  auto url = xqt::url::Url::parse(text);
  if (url) {
    check_reparse(*url, nullptr);
    (void)xqt::url::shown_url(url->href());
  }
  auto base = xqt::url::Url::parse(base_text);
  if (base) {
    check_reparse(*base, nullptr);
    if (auto relative = xqt::url::Url::parse(text, &*base)) {
      check_reparse(*relative, &*base);
      (void)xqt::url::shown_url(relative->href());
    }
  }
  (void)xqt::url::shown_url(text);
  return 0;
}
