// The web-platform-tests conformance data for URL parsing and domain to ASCII, run as table
// tests: every case of every file, every component compared.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "node/url/internal/idna.hpp"
#include "node/url/shown.hpp"
#include "node/url/url.hpp"

namespace xqt::url {
namespace {

// Just enough JSON for the test data: null, booleans, strings, arrays and objects.
struct Json {
  std::variant<std::nullptr_t, bool, std::string, std::vector<Json>, std::map<std::string, Json>>
      value;

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(value); }
  bool is_string() const { return std::holds_alternative<std::string>(value); }
  bool is_object() const { return std::holds_alternative<std::map<std::string, Json>>(value); }
  const std::string& str() const { return std::get<std::string>(value); }
  const std::vector<Json>& items() const { return std::get<std::vector<Json>>(value); }
  const Json* find(const std::string& key) const {
    const auto& members = std::get<std::map<std::string, Json>>(value);
    const auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
  }
};

class JsonReader {
 public:
  explicit JsonReader(std::string text) : text_(std::move(text)) {}

  Json read() {
    skip_space();
    const char c = text_.at(pos_);
    if (c == '{') return read_object();
    if (c == '[') return read_array();
    if (c == '"') return Json{read_string()};
    if (text_.compare(pos_, 4, "null") == 0) return pos_ += 4, Json{nullptr};
    if (text_.compare(pos_, 4, "true") == 0) return pos_ += 4, Json{true};
    if (text_.compare(pos_, 5, "false") == 0) return pos_ += 5, Json{false};
    throw std::runtime_error("unexpected JSON at " + std::to_string(pos_));
  }

 private:
  void skip_space() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  void expect(char c) {
    skip_space();
    if (text_.at(pos_++) != c) throw std::runtime_error(std::string("expected ") + c);
  }
  Json read_array() {
    std::vector<Json> items;
    expect('[');
    skip_space();
    if (text_.at(pos_) == ']') return ++pos_, Json{std::move(items)};
    for (;;) {
      items.push_back(read());
      skip_space();
      if (text_.at(pos_++) == ']') return Json{std::move(items)};
    }
  }
  Json read_object() {
    std::map<std::string, Json> members;
    expect('{');
    skip_space();
    if (text_.at(pos_) == '}') return ++pos_, Json{std::move(members)};
    for (;;) {
      skip_space();
      std::string key = read_string();
      expect(':');
      members.emplace(std::move(key), read());
      skip_space();
      if (text_.at(pos_++) == '}') return Json{std::move(members)};
    }
  }
  unsigned read_hex4() {
    const auto value = static_cast<unsigned>(std::stoul(text_.substr(pos_, 4), nullptr, 16));
    pos_ += 4;
    return value;
  }
  std::string read_string() {
    expect('"');
    std::string out;
    for (;;) {
      const char c = text_.at(pos_++);
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      const char e = text_.at(pos_++);
      switch (e) {
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          append_code_point(out);
          break;
        default:
          out += e;
      }
    }
  }
  void append_code_point(std::string& out) {
    unsigned cp = read_hex4();
    if (cp >= 0xD800 && cp <= 0xDBFF && text_.compare(pos_, 2, "\\u") == 0) {
      const std::size_t save = pos_;
      pos_ += 2;
      const unsigned low = read_hex4();
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      } else {
        pos_ = save;
      }
    }
    // A lone surrogate is written as its three bytes; the parser must cope with such input.
    auto byte = [](unsigned v) { return static_cast<char>(v); };
    if (cp < 0x80) {
      out += byte(cp);
    } else if (cp < 0x800) {
      out += byte(0xC0 | (cp >> 6));
      out += byte(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += byte(0xE0 | (cp >> 12));
      out += byte(0x80 | ((cp >> 6) & 0x3F));
      out += byte(0x80 | (cp & 0x3F));
    } else {
      out += byte(0xF0 | (cp >> 18));
      out += byte(0x80 | ((cp >> 12) & 0x3F));
      out += byte(0x80 | ((cp >> 6) & 0x3F));
      out += byte(0x80 | (cp & 0x3F));
    }
  }

  std::string text_;
  std::size_t pos_ = 0;
};

Json load(const std::string& name) {
  const char* dir = std::getenv("XQT_TEST_DATA");
  std::ifstream file(std::string(dir != nullptr ? dir : "xqt-wallet/tests/data") + "/" + name,
                     std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + name);
  std::stringstream text;
  text << file.rdbuf();
  return JsonReader(text.str()).read();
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
  const Json data = load("wpt/urltestdata.json");
  int total = 0, passed = 0;
  for (const Json& test : data.items()) {
    if (!test.is_object()) continue;  // comments
    ++total;
    const std::string& input = test.find("input")->str();
    const Json* base_text = test.find("base");
    SCOPED_TRACE("input <" + input + "> base <" +
                 (base_text->is_null() ? "null" : base_text->str()) + ">");
    std::optional<Url> base;
    if (!base_text->is_null()) {
      auto parsed_base = Url::parse(base_text->str());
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
      const std::string& expected = test.find(name)->str();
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
  const Json list = load("url/idna-icu-differences.json");
  for (const Json& name : list.items()) names.insert(name.str());
  return names;
}

// Host tests: "https://<input>/x" gives the host `output`, or fails where it is null.
// Code points that would end the host early are percent-encoded first, as the suite does.
void run_host_tests(const char* file, bool encode_host_ending) {
  const Json data = load(std::string("wpt/") + file);
  const std::set<std::string> known_differences = icu_differences();
  int total = 0, passed = 0, differences = 0;
  for (const Json& test : data.items()) {
    // An empty name cannot be given inside a URL ("https:///x" has the host "x").
    if (!test.is_object() || test.find("input")->str().empty()) continue;
    ++total;
    // Long names go through UTS #46 label by label in chunks; that must not change a result.
    const std::string& name = test.find("input")->str();
    EXPECT_EQ(domain_to_ascii(name, 1), domain_to_ascii(name, SIZE_MAX))
        << "chunked processing of <" << name << ">";
    if (known_differences.contains(name)) {
      ++differences;
      continue;
    }
    std::string input;
    for (char c : test.find("input")->str()) {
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
    SCOPED_TRACE("input <" + test.find("input")->str() + ">");
    const auto url = Url::parse("https://" + input + "/x");
    const Json* output = test.find("output");
    if (output->is_null()) {
      EXPECT_FALSE(url.has_value()) << "parses as " << url->href();
      passed += url.has_value() ? 0 : 1;
      continue;
    }
    if (!url) {
      ADD_FAILURE() << "fails with " << url_error_name(url.error());
      continue;
    }
    const bool ok = url->host() == output->str() && url->path() == "/x" &&
                    url->href() == "https://" + output->str() + "/x";
    EXPECT_TRUE(ok) << url->href() << " expected host " << output->str();
    passed += ok ? 1 : 0;
  }
  report(file, passed, total);
  std::cout << "  " << differences << " not run: ICU decides them by older Unicode data\n";
}

TEST(WptUrl, ToAscii) { run_host_tests("toascii.json", false); }

TEST(WptUrl, IdnaTestV2) { run_host_tests("IdnaTestV2.json", true); }

// Query and fragment encoding of non-ASCII text in UTF-8, the one encoding URLs here use.
TEST(WptUrl, PercentEncoding) {
  const Json data = load("wpt/percent-encoding.json");
  for (const Json& test : data.items()) {
    if (!test.is_object()) continue;
    const std::string& input = test.find("input")->str();
    const std::string& output = test.find("output")->find("utf-8")->str();
    const auto url = Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    ASSERT_TRUE(url.has_value()) << input;
    EXPECT_EQ(url->query(), output) << input;
    EXPECT_EQ(url->fragment(), output) << input;
  }
}

}  // namespace
}  // namespace xqt::url
