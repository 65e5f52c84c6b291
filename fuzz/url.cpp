// The URL parser, absolute and relative to a base: parsing a serialization again gives the same
// serialization; the shown form never fails.
#include "node/url/url.hpp"

#include <string>

#include "check.hpp"
#include "node/url/shown.hpp"

namespace {

void check_reparse(const xqt::url::Url& url) {
  auto again = xqt::url::Url::parse(url.href());
  xqt::fuzz::check(again.has_value(), "a serialization parses");
  xqt::fuzz::check(again->href() == url.href(), "parsing a serialization again gives it back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = xqt::fuzz::as_text(data, size);
  auto url = xqt::url::Url::parse(text);
  if (url) {
    check_reparse(*url);
    (void)xqt::url::shown_url(url->href());
  }
  static const auto base = xqt::url::Url::parse("http://user:pass@example.org:81/a/b/c?q#f");
  xqt::fuzz::check(base.has_value(), "the base parses");
  if (auto relative = xqt::url::Url::parse(text, &*base)) check_reparse(*relative);
  (void)xqt::url::shown_url(text);
  return 0;
}
