// The web-platform-tests conformance data for URL parsing and domain to ASCII, run as table
// tests: every case of every file, every component compared.
#include <gtest/gtest.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "node/url/error.hpp"
#include "node/url/internal/idna.hpp"
#include "node/url/shown.hpp"
#include "node/url/url.hpp"
#include "test_files.hpp"

namespace xqt::url {
namespace {

using json::JsonValue;

// JSON text with every escape of a lone surrogate (a "\u" escape from D800 to DFFF that is not
// half of a pair) written as the escape of U+FFFD. The suites hold names with a lone surrogate,
// which no UTF-8 text can carry and the JSON reader refuses; the URL parser of a browser gets
// U+FFFD in its place, and so do these tests.
std::string without_lone_surrogates(std::string_view text) {
  auto unit_at = [text](std::size_t i) -> std::optional<unsigned> {
    unsigned unit = 0;
    if (i + 6 > text.size() || text.substr(i, 2) != "\\u") return std::nullopt;
    const char* digits = text.data() + i + 2;
    auto [end, error] = std::from_chars(digits, digits + 4, unit, 16);
    if (error != std::errc() || end != digits + 4) return std::nullopt;
    return unit;
  };
  auto high = [](std::optional<unsigned> unit) {
    return unit && *unit >= 0xD800 && *unit <= 0xDBFF;
  };
  auto low = [](std::optional<unsigned> unit) {
    return unit && *unit >= 0xDC00 && *unit <= 0xDFFF;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out += text[i++];
      continue;
    }
    const std::optional<unsigned> unit = unit_at(i);
    if (!unit) {  // another escape
      out.append(text.substr(i, 2));
      i += 2;
    } else if (high(unit) && low(unit_at(i + 6))) {  // a surrogate pair
      out.append(text.substr(i, 12));
      i += 12;
    } else {
      out.append(high(unit) || low(unit) ? std::string_view("\\uFFFD") : text.substr(i, 6));
      i += 6;
    }
  }
  return out;
}

JsonValue load(const std::string& name) {
  const std::string text = testing::content_of(testing::test_data_path(name));
  if (text.empty()) throw std::runtime_error("cannot read " + name);
  auto value = json::read_json_text(without_lone_surrogates(text));
  if (!value) throw std::runtime_error(name + ": " + value.error().message());
  return std::move(*value);
}

bool is_object(const JsonValue& value) { return value.kind() == JsonValue::Kind::object; }
bool is_null(const JsonValue& value) { return value.kind() == JsonValue::Kind::null; }
// The string member `key` of a test case.
std::string text_of(const JsonValue& test, std::string_view key) {
  return std::string(test.find(key)->as_string());
}

// The components as the URL API of web browsers shows them.
std::map<std::string, std::string> components(const Url& url) {
  std::string port = url.port() ? std::to_string(*url.port()) : "";
  return {
      {"href", url.href()},
      {"protocol", std::string(url.scheme()) + ":"},
      {"username", std::string(url.username())},
      {"password", std::string(url.password())},
      {"host", std::string(url.host()) + (port.empty() ? "" : ":" + port)},
      {"hostname", std::string(url.host())},
      {"port", port},
      {"pathname", std::string(url.path())},
      {"search", url.query().empty() ? "" : "?" + std::string(url.query())},
      {"hash", url.fragment().empty() ? "" : "#" + std::string(url.fragment())},
  };
}

void report(const char* file, int passed, int total) {
  std::cout << file << ": " << passed << " of " << total << " cases pass\n";
}

TEST(WptUrl, UrlTestData) {
  const JsonValue data = load("wpt/urltestdata.json");
  int total = 0, passed = 0;
  for (const JsonValue& test : data.as_array()) {
    if (!is_object(test)) continue;  // comments
    ++total;
    const std::string input = text_of(test, "input");
    const JsonValue& base_text = *test.find("base");
    SCOPED_TRACE("input <" + input + "> base <" +
                 (is_null(base_text) ? "null" : text_of(test, "base")) + ">");
    std::optional<Url> base;
    if (!is_null(base_text)) {
      auto parsed_base = Url::parse(base_text.as_string());
      ASSERT_TRUE(parsed_base.has_value()) << "base does not parse";
      base = std::move(*parsed_base);
    }
    const auto url = Url::parse(input, base ? &*base : nullptr);
    if (test.find("failure") != nullptr) {
      EXPECT_FALSE(url.has_value()) << "parses as " << url->href();
      passed += url.has_value() ? 0 : 1;
      continue;
    }
    if (!url) {
      ADD_FAILURE() << "fails with " << url_error_name(url.error());
      continue;
    }
    if (!base && !url->password().empty()) {
      // The shown form of the text keeps the password from view.
      const auto shown = Url::parse(shown_url(input));
      EXPECT_TRUE(!shown || shown->password().empty()) << "shown as " << shown_url(input);
    }
    bool all_equal = true;
    for (const auto& [name, actual] : components(*url)) {
      const std::string expected = text_of(test, name);
      EXPECT_EQ(actual, expected) << name;
      all_equal = all_equal && actual == expected;
    }
    passed += all_equal ? 1 : 0;
  }
  report("urltestdata.json", passed, total);
}

// Host names that ICU decides by older UTS #46 tables than the suites were made from.
std::set<std::string> icu_differences() {
  std::set<std::string> names;
  const JsonValue list = load("url/idna-icu-differences.json");
  for (const JsonValue& name : list.as_array()) names.emplace(name.as_string());
  return names;
}

// Host tests: "https://<input>/x" gives the host `output`, or fails where it is null.
// Code points that would end the host early are percent-encoded first, as the suite does.
void run_host_tests(const char* file, bool encode_host_ending) {
  const JsonValue data = load(std::string("wpt/") + file);
  const std::set<std::string> known_differences = icu_differences();
  int total = 0, passed = 0, differences = 0;
  for (const JsonValue& test : data.as_array()) {
    // An empty name cannot be given inside a URL ("https:///x" has the host "x").
    if (!is_object(test) || text_of(test, "input").empty()) continue;
    ++total;
    // Long names go through UTS #46 label by label in chunks; that must not change a result.
    const std::string name = text_of(test, "input");
    EXPECT_EQ(domain_to_ascii(name, 1), domain_to_ascii(name, SIZE_MAX))
        << "chunked processing of <" << name << ">";
    if (known_differences.contains(name)) {
      ++differences;
      continue;
    }
    std::string input;
    for (char c : name) {
      static constexpr std::string_view kEnding = ":/?#\\";
      if (encode_host_ending && kEnding.find(c) != std::string_view::npos) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        input += '%';
        input += kHex[static_cast<unsigned char>(c) >> 4];
        input += kHex[c & 0xF];
      } else {
        input += c;
      }
    }
    SCOPED_TRACE("input <" + name + ">");
    const auto url = Url::parse("https://" + input + "/x");
    const JsonValue& output = *test.find("output");
    if (is_null(output)) {
      EXPECT_FALSE(url.has_value()) << "parses as " << url->href();
      passed += url.has_value() ? 0 : 1;
      continue;
    }
    if (!url) {
      ADD_FAILURE() << "fails with " << url_error_name(url.error());
      continue;
    }
    const std::string host = text_of(test, "output");
    const bool ok =
        url->host() == host && url->path() == "/x" && url->href() == "https://" + host + "/x";
    EXPECT_TRUE(ok) << url->href() << " expected host " << host;
    passed += ok ? 1 : 0;
  }
  report(file, passed, total);
  std::cout << "  " << differences << " not run: ICU decides them by older Unicode data\n";
}

TEST(WptUrl, ToAscii) { run_host_tests("toascii.json", false); }

TEST(WptUrl, IdnaTestV2) { run_host_tests("IdnaTestV2.json", true); }

// Query and fragment encoding of non-ASCII text in UTF-8, the one encoding URLs here use.
TEST(WptUrl, PercentEncoding) {
  const JsonValue data = load("wpt/percent-encoding.json");
  for (const JsonValue& test : data.as_array()) {
    if (!is_object(test)) continue;
    const std::string input = text_of(test, "input");
    const std::string_view output = test.find("output")->find("utf-8")->as_string();
    const auto url = Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    ASSERT_TRUE(url.has_value()) << input;
    EXPECT_EQ(url->query(), output) << input;
    EXPECT_EQ(url->fragment(), output) << input;
  }
}

}  // namespace
}  // namespace xqt::url
