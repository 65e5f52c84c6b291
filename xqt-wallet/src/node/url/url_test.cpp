#include "node/url/url.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "node/url/error.hpp"
#include "node/url/shown.hpp"

namespace xqt::url {
namespace {

std::string parse_error(std::string_view input, std::string_view base = {}) {
  std::optional<Url> base_url;
  if (!base.empty()) base_url = Url::parse(base).value();
  const auto url = Url::parse(input, base_url ? &*base_url : nullptr);
  return url ? "parses as " + url->href() : std::string(url_error_name(url.error()));
}

TEST(UrlParse, FailuresNameTheirCause) {
  struct Case {
    const char* input;
    const char* base;
    const char* error;
  };
  const Case cases[] = {
      {"127.0.0.1:5001", "", "RelativeUrlWithoutBase"},  // a digit cannot start a scheme
      {"/balance/x", "", "RelativeUrlWithoutBase"},
      {"x", "mailto:a@b", "RelativeUrlWithCannotBeABaseBase"},
      {"http://", "", "EmptyHost"},
      {"http://user:pass@/", "", "EmptyHost"},
      {"http://:5001/", "", "EmptyHost"},
      {"http://127.0.0.1:65536/", "", "InvalidPort"},
      {"http://127.0.0.1:99999999999999999999/", "", "InvalidPort"},
      {"http://127.0.0.1:50x1/", "", "InvalidPort"},
      {"http://1.2.3.256/", "", "InvalidIpv4Address"},
      {"http://1.2.3.4.5/", "", "InvalidIpv4Address"},
      {"http://0x100000000/", "", "InvalidIpv4Address"},
      {"http://1.2.3.09/", "", "InvalidIpv4Address"},
      {"http://[::1/", "", "InvalidIpv6Address"},
      {"http://[1:2:3:4:5:6:7:8:9]/", "", "InvalidIpv6Address"},
      {"http://[::1::]/", "", "InvalidIpv6Address"},
      {"http://[::1.2.3]/", "", "InvalidIpv6Address"},
      {"http://a<b/", "", "InvalidDomainCharacter"},
      {"http://a%25b/", "", "InvalidDomainCharacter"},
      {"sc://a b/", "", "InvalidDomainCharacter"},
      {"http://xn--a.\xC3\x9F/", "", "IdnaError"},  // invalid Punycode beside Unicode
      {"http://\xC2\xAD/", "", "IdnaError"},        // a soft hyphen alone maps to nothing
      {"http://a\xE2\x80\x8D"
       "b/",
       "", "IdnaError"},                    // a joiner out of context
      {"http://%C3%28/", "", "IdnaError"},  // ill-formed UTF-8 once decoded
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_error(c.input, c.base), c.error) << c.input;
  }
}

// Each failure an input can give shows its name and message (as in the HTTP client's "Bad URL"
// errors). No input gives SetHostOnCannotBeABaseUrl: it belongs to setting a host, which no caller
// does.
TEST(UrlParse, FailuresShowTheirNameAndMessage) {
  auto shown = [](UrlError error) {
    return std::string(url_error_name(error)) + ": " + std::string(url_error_message(error));
  };
  struct Case {
    const char* input;
    const char* base;
    const char* shown;
  };
  const Case cases[] = {
      {"http://", "", "EmptyHost: empty host"},
      {"http://\xC2\xAD/", "", "IdnaError: invalid international domain name"},
      {"http://h:65536/", "", "InvalidPort: invalid port number"},
      {"http://1.2.3.256/", "", "InvalidIpv4Address: invalid IPv4 address"},
      {"http://[::1/", "", "InvalidIpv6Address: invalid IPv6 address"},
      {"http://a<b/", "", "InvalidDomainCharacter: invalid domain character"},
      {"/balance/x", "", "RelativeUrlWithoutBase: relative URL without a base"},
      {"x", "mailto:a@b",
       "RelativeUrlWithCannotBeABaseBase: relative URL with a cannot-be-a-base base"},
  };
  for (const Case& c : cases) {
    std::optional<Url> base;
    if (*c.base != '\0') base = Url::parse(c.base).value();
    const auto url = Url::parse(c.input, base ? &*base : nullptr);
    ASSERT_FALSE(url) << c.input;
    EXPECT_EQ(shown(url.error()), c.shown) << c.input;
  }

  // More than 4 GB: the length alone decides, so the bytes may stay unreadable address space.
  const std::size_t size = (std::size_t{1} << 32) + 1;
  void* reserved =
      ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) GTEST_SKIP() << "no 4 GB of address space to reserve";
  const auto huge = Url::parse(std::string_view(static_cast<const char*>(reserved), size));
  ::munmap(reserved, size);
  ASSERT_FALSE(huge);
  EXPECT_EQ(shown(huge.error()), "Overflow: URLs more than 4 GB are not supported");
}

// What the HTTP client reads from a parsed URL.
TEST(UrlParse, ComponentsOfRequestUrls) {
  struct Case {
    const char* input;
    const char* href;
    const char* host;
    std::optional<std::uint16_t> port;
    std::uint16_t port_or_default;
    const char* username;
    const char* password;
    const char* path;
    const char* query;
  };
  const Case cases[] = {
      {"http://127.0.0.1:5001/balance/xqt1abc", "http://127.0.0.1:5001/balance/xqt1abc",
       "127.0.0.1", 5001, 5001, "", "", "/balance/xqt1abc", ""},
      {"HTTP://Node.Example:80", "http://node.example/", "node.example", std::nullopt, 80, "", "",
       "/", ""},
      {"https://[0:0::1]:443/a?b=c#frag", "https://[::1]/a?b=c#frag", "[::1]", std::nullopt, 443,
       "", "", "/a", "b=c"},
      {"http://us er:p@ss:w@rd@h:8080/", "http://us%20er:p%40ss%3Aw%40rd@h:8080/", "h", 8080, 8080,
       "us%20er", "p%40ss%3Aw%40rd", "/", ""},
      {"http://h/api?key=1/balance/x", "http://h/api?key=1/balance/x", "h", std::nullopt, 80, "",
       "", "/api", "key=1/balance/x"},
      {"http://0x7f.1/", "http://127.0.0.1/", "127.0.0.1", std::nullopt, 80, "", "", "/", ""},
      {"http://b\xC3\xBC"
       "cher.example/",
       "http://xn--bcher-kva.example/", "xn--bcher-kva.example", std::nullopt, 80, "", "", "/", ""},
      {"http://h/a/./b/../%2e%2E/c d", "http://h/c%20d", "h", std::nullopt, 80, "", "", "/c%20d",
       ""},
      {"http://h:65535/", "http://h:65535/", "h", 65535, 65535, "", "", "/", ""},  // the highest
      {"ws://h", "ws://h/", "h", std::nullopt, 80, "", "", "/", ""},
      {"foo://h/x", "foo://h/x", "h", std::nullopt, 0, "", "", "/x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url.has_value()) << url_error_name(url.error());
    EXPECT_EQ(url->href(), c.href);
    EXPECT_TRUE(url->has_host());
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->port_or_default(), c.port_or_default);
    EXPECT_EQ(url->username(), c.username);
    EXPECT_EQ(url->password(), c.password);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->query(), c.query);
  }
}

// Long international names go through IDNA in chunks; the Bidi rule still spans all labels.
TEST(UrlParse, LongNamesKeepTheBidiRuleAcrossAllLabels) {
  std::string labels;
  for (int i = 0; i < 3000; ++i) labels += "b\xC3\xA9.";
  const std::string hebrew = "\xD7\x90";
  EXPECT_EQ(parse_error("http://" + labels + hebrew + "/").substr(0, 16), "parses as http:/");
  EXPECT_EQ(parse_error("http://0a." + labels + hebrew + "/"), "IdnaError");
  EXPECT_EQ(parse_error("http://" + hebrew + "." + labels + "0a/"), "IdnaError");
}

// A host and port without a scheme reads as scheme and opaque path: a URL without a host.
TEST(UrlParse, HostAndPortWithoutSchemeHasNoHost) {
  const auto url = Url::parse("localhost:5001/balance/x");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme(), "localhost");
  EXPECT_FALSE(url->has_host());
  EXPECT_TRUE(url->has_opaque_path());
  EXPECT_EQ(url->path(), "5001/balance/x");
}

// Redirect targets resolve against the URL that answered.
TEST(UrlParse, LocationResolvesAgainstTheCurrentUrl) {
  const auto base = Url::parse("http://user:pw@node:5001/api/balance/x?q=1#f").value();
  const std::pair<const char*, const char*> cases[] = {
      {"/moved", "http://user:pw@node:5001/moved"},
      {"other", "http://user:pw@node:5001/api/balance/other"},
      {"../../..", "http://user:pw@node:5001/"},
      {"?q=2", "http://user:pw@node:5001/api/balance/x?q=2"},
      {"#g", "http://user:pw@node:5001/api/balance/x?q=1#g"},
      {"//elsewhere/y", "http://elsewhere/y"},
      {"\\\\elsewhere\\y", "http://elsewhere/y"},
      {"http:z", "http://user:pw@node:5001/api/balance/z"},
      {"https://secure:8443", "https://secure:8443/"},
      {"", "http://user:pw@node:5001/api/balance/x?q=1"},
  };
  for (const auto& [location, target] : cases) {
    const auto url = Url::parse(location, &base);
    ASSERT_TRUE(url.has_value()) << location;
    EXPECT_EQ(url->href(), target) << location;
  }
}

TEST(ShownUrl, LeavesThePasswordOut) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://user:secret@127.0.0.1:5001/balance/x", "http://user@127.0.0.1:5001/balance/x"},
      {"http://user:@h/", "http://user@h/"},
      {"http://:secret@h/", "http://@h/"},
      {"http://a:b@c@d/p", "http://a@d/p"},
      {"http://u:p@h/x?next=//a:b@c", "http://u@h/x?next=//a:b@c"},
      {"//u:p@h/", "//u@h/"},
      {"http://user@h/", "http://user@h/"},
      {"http://h:5001/a:b@c", "http://h:5001/a:b@c"},
      {"localhost:5001", "localhost:5001"},
      {"", ""},
      // Texts the URL parser reads with a password that the "//" rule alone would miss.
      {"http:\\\\u:secret@h/", "http:\\\\u@h/"},
      {"http:u:secret@h/", "http:u@h/"},
      {"https:/u:secret@h", "https:/u@h"},
      {"http:/\t/u:secret@h", "http:/\t/u@h"},
      {"foo:/\t/u:secret@h", "foo:/\t/u@h"},
      {"http:\\\\u:s@h/x//a:b@c", "http:\\\\u@h/x//a@c"},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(shown_url(text), shown) << text;
    // The credentials' bytes, overwritten where the process's arguments hold them: the text
    // keeps its shape (the same bytes are left out), and no byte of a password is left.
    std::string masked = text;
    for (const auto& [first, last] : credential_spans(text)) {
      std::fill(masked.begin() + static_cast<std::ptrdiff_t>(first),
                masked.begin() + static_cast<std::ptrdiff_t>(last), '*');
    }
    EXPECT_EQ(shown_url(masked).size(), std::string_view(shown).size()) << masked;
    EXPECT_EQ(masked.find("secret"), std::string::npos) << masked;
  }
}

// A user name is often a token: it is masked in the arguments too, and nothing but credentials.
TEST(UrlShown, CredentialsAreTheUserNameAndThePassword) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://TOKEN@h:1/", "http://*****@h:1/"}, {"http://u:secret@h/", "http://*:******@h/"},
      {"http://:secret@h/", "http://:******@h/"}, {"http://h/a@b", "http://h/a@b"},
      {"http:\\\\TOKEN@h/", "http:\\\\*****@h/"}, {"http://h:5001", "http://h:5001"},
  };
  for (const auto& [text, expected] : cases) {
    std::string masked = text;
    for (const auto& [first, last] : credential_spans(text)) {
      std::fill(masked.begin() + static_cast<std::ptrdiff_t>(first),
                masked.begin() + static_cast<std::ptrdiff_t>(last), '*');
    }
    EXPECT_EQ(masked, expected) << text;
  }
}

// Any text gives a URL or a named failure, and a URL's serialization parses to itself.
TEST(UrlParse, AnyTextGivesAUrlOrAFailure) {
  static constexpr std::string_view kPieces[] = {
      "http:",
      "file:",
      "sc:",
      "//",
      "/",
      "\\",
      "@",
      ":",
      "[",
      "]",
      "::",
      "%",
      "%2e",
      ".",
      "..",
      "?",
      "#",
      " ",
      "\t",
      "a",
      "Z",
      "0",
      "0x",
      "9",
      "1.2",
      "C|",
      "xn--",
      "\xC3\x9F",
      "\xE2\x80\x8D",
      "\xFF",
      "\xED\xA0\x80",
      "\xEF\xBC\x8E",
      "localhost",
      "\x01",
      "^",
  };
  const Url base = Url::parse("http://user:pw@h:81/a/b?c#d").value();
  const Url opaque_base = Url::parse("sc:x").value();
  const Url file_base = Url::parse("file:///C:/dir/f").value();
  std::mt19937 random(20261215);
  for (int round = 0; round < 5000; ++round) {
    std::string input;
    const int pieces = static_cast<int>(random() % 12);
    for (int i = 0; i < pieces; ++i) input += kPieces[random() % std::size(kPieces)];
    for (const Url* b : {static_cast<const Url*>(nullptr), &base, &opaque_base, &file_base}) {
      const auto url = Url::parse(input, b);
      if (!url) continue;
      const auto again = Url::parse(url->href());
      ASSERT_TRUE(again.has_value()) << input << " gave " << url->href();
      EXPECT_EQ(again->href(), url->href()) << input;
    }
  }
}

}  // namespace
}  // namespace xqt::url
