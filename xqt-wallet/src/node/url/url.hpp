// URLs as the WHATWG URL Standard parses and serializes them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "node/url/error.hpp"

namespace xqt::url {

class Url {
 public:
  // Parses `input` as an absolute URL, or relative to `base` when one is given.
  static std::expected<Url, UrlError> parse(std::string_view input, const Url* base = nullptr);

  const std::string& href() const;    // the serialization
  std::string_view scheme() const;    // without ":"
  std::string_view username() const;  // percent-encoded, as serialized
  std::string_view password() const;  // percent-encoded, as serialized
  bool has_host() const;  // also true for the empty host of "file:///x"; false for "mailto:x"
  std::string_view host() const;              // serialized: IPv6 in brackets, domains in ASCII
  std::optional<std::uint16_t> port() const;  // absent when the scheme's default or none given
  std::uint16_t port_or_default() const;  // the port, else 80 for http, 443 for https, ..., else 0
  std::string_view path() const;          // serialized path, "/" for an empty special path
  std::string_view query() const;         // without "?"; empty when absent or empty
  std::string_view fragment() const;      // without "#"

  bool has_opaque_path() const;  // "mailto:x", "data:,y": a path that is not a list of segments
  bool has_query() const;        // "?" present, even with nothing after it
  bool has_fragment() const;     // "#" present, even with nothing after it

 private:
  friend class UrlBuilder;
  struct Span {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
  };
  std::string_view view(Span span) const;

  // Every component is a span of the serialization.
  std::string href_;
  Span scheme_, username_, password_, host_, path_, query_, fragment_;
  std::optional<std::uint16_t> port_;
  bool has_host_ = false;
  bool has_opaque_path_ = false;
  bool has_query_ = false;
  bool has_fragment_ = false;
};

}  // namespace xqt::url
