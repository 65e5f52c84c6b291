/*
 * Turns the host part of a URL into its serialized form. A leading bracket selects the IPv6 path;
 * otherwise an opaque host is checked and percent-encoded, and any other host is decoded,
 * converted to ASCII, checked, and read as IPv4 if its last label is a number. Addresses pass
 * through a numeric form and back to text, so different spellings of one address come out the
 * same. The first failing step ends the parse with its Failure value, and no state is kept between
 * calls.
 */
#include "node/url/internal/host.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "node/url/internal/failure.hpp"
#include "node/url/internal/idna.hpp"
#include "node/url/internal/percent.hpp"

namespace xqt::url {
namespace {

using Ipv6Address = std::array<std::uint16_t, 8>;

bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // '%' is refused here but not in opaque hosts: a domain has already been percent-decoded, while
  // an opaque host keeps its escapes.
  return is_forbidden_host_code_point(c) || byte <= 0x1F || c == '%' || byte == 0x7F;
}

// An IPv4 part as a number in decimal, octal ("0" prefix) or hex ("0x" prefix). Values
// beyond 32 bits saturate, which every caller rejects.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  // Setting bit 0x20 folds 'X' to 'x'. A bare "0x" leaves no digits and yields 0; a lone "0" is
  // too short for either prefix and stays decimal.
  if (input.size() >= 2 && input[0] == '0' && (input[1] | 0x20) == 'x') {
    radix = 16;
    input.remove_prefix(2);
  } else if (input.size() >= 2 && input[0] == '0') {
    radix = 8;
    input.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : input) {
    unsigned digit;
    if (is_ascii_digit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = static_cast<unsigned>((c | 0x20) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    // Catches 8 and 9 in octal, so "08" is not a number.
    if (digit >= radix) return std::nullopt;
    // The cap keeps long input from wrapping: 2^40 * 16 + 15 still fits in 64 bits, and 2^40 is
    // above the largest limit in parse_ipv4, 2^32.
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 40);
  }
  return value;
}

// Empty input still gives one empty part, so parse_ipv4 may call back() on the result. The parts
// are views into the caller's text.
std::vector<std::string_view> split_on_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t dot = input.find('.');
    parts.push_back(input.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    input.remove_prefix(dot + 1);
  }
}

// The name's last label (ignoring one empty label after a final dot) is a number, so the host
// must be read as an IPv4 address.
bool ends_in_a_number(std::string_view input) {
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  if (input.empty()) return false;
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  // Digits alone are enough, even where the octal reading fails: "09" must go on to parse_ipv4 and
  // be rejected there, not pass as a domain.
  if (!last.empty() && std::ranges::all_of(last, is_ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

std::expected<std::uint32_t, Failure> parse_ipv4(std::string_view input) {
  if (std::ranges::count(input, '.') > 4) return std::unexpected(Failure::Ipv4Invalid);
  std::vector<std::string_view> parts = split_on_dots(input);
  // Dropped before the count is checked, so "1.2.3.4." with its five parts is still accepted.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected(Failure::Ipv4Invalid);
  std::array<std::uint64_t, 4> numbers{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::optional<std::uint64_t> number = parse_ipv4_number(parts[i]);
    if (!number) return std::unexpected(Failure::Ipv4Invalid);
    if (i + 1 < parts.size() && *number > 255) return std::unexpected(Failure::Ipv4Invalid);
    numbers[i] = *number;
  }
  const std::size_t last = parts.size() - 1;
  // The last part fills all the bytes the earlier ones leave. In "127.1" last is 1, so the limit
  // is 2^24 and the address is 127 * 2^24 + 1, which is 127.0.0.1.
  if (numbers[last] >= (std::uint64_t{1} << (8 * (4 - last)))) {
    return std::unexpected(Failure::Ipv4Invalid);
  }
  std::uint64_t address = numbers[last];
  for (std::size_t i = 0; i < last; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift > 0) out += '.';
  }
  return out;
}

std::expected<Ipv6Address, Failure> parse_ipv6(std::string_view input) {
  const auto fail = std::unexpected(Failure::Ipv6Invalid);
  Ipv6Address address{};
  std::size_t piece = 0;
  // Index of the first piece after "::", empty until one is seen; a second "::" is an error.
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Gives NUL past the end so that lookahead needs no bounds check; at_end goes by position, so a
  // real NUL in the input is not taken for the end.
  auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
  auto at_end = [&] { return p >= input.size(); };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail;
    p += 2;
    // The "::" takes up at least one zero piece, hence the increment before storing.
    compress = ++piece;
  }
  while (!at_end()) {
    if (piece == 8) return fail;
    if (input[p] == ':') {
      if (compress) return fail;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && !at_end() && is_ascii_hex_digit(input[p])) {
      const char c = input[p];
      value =
          value * 16 + static_cast<unsigned>(is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return fail;
      // The digits were read as hex; step back to read them again as decimal.
      p -= length;
      if (piece > 6) return fail;
      int numbers_seen = 0;
      while (!at_end()) {
        if (numbers_seen > 0) {
          if (input[p] != '.' || numbers_seen >= 4) return fail;
          ++p;
        }
        if (!is_ascii_digit(at(p))) return fail;
        std::optional<unsigned> ipv4_piece;
        while (is_ascii_digit(at(p))) {
          const auto digit = static_cast<unsigned>(input[p] - '0');
          if (!ipv4_piece) {
            ipv4_piece = digit;
          } else if (*ipv4_piece == 0) {
            return fail;
          } else {
            *ipv4_piece = *ipv4_piece * 10 + digit;
          }
          if (*ipv4_piece > 255) return fail;
          ++p;
        }
        // Two numbers share a piece, high byte first: 192.168 becomes 192 * 256 + 168, or 0xC0A8.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon may not end the address. In "1::" the second colon is still left and is
      // handled at the top of the loop.
      if (at_end()) return fail;
    } else if (!at_end()) {
      return fail;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces after the gap to the end, last one first, leaving zeros in between. For
    // "::1" compress is 1 and piece is 2, so one swap takes the 1 from index 1 to index 7.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::size_t best_start = 8, best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best_length) {
      best_start = i;
      best_length = end - i;
    }
    i = end;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      // After an earlier piece one colon is already written, so only a run at the very start needs
      // both.
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (address[i] >> shift) & 0xF;
      // The last digit is kept even when zero, so a zero piece prints as "0".
      if (leading && digit == 0 && shift > 0) continue;
      leading = false;
      out += kHex[digit];
    }
    if (i < 7) out += ':';
  }
  out += ']';
  return out;
}

std::expected<std::string, Failure> parse_opaque_host(std::string_view input) {
  if (std::ranges::any_of(input, is_forbidden_host_code_point)) {
    return std::unexpected(Failure::HostInvalidCodePoint);
  }
  std::string out;
  append_percent_encoded(out, input, EncodeSet::C0Control);
  return out;
}

}  // namespace

std::expected<std::string, Failure> parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::unexpected(Failure::Ipv6Unclosed);
    const std::expected<Ipv6Address, Failure> address =
        parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(address.error());
    return serialize_ipv6(*address);
  }
  if (opaque) return parse_opaque_host(input);

  // Decoding comes first so that the checks below see the real characters: "%2F" turns into '/'
  // and is refused.
  std::expected<std::string, Failure> ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return ascii;
  if (std::ranges::any_of(*ascii, is_forbidden_domain_code_point)) {
    return std::unexpected(Failure::DomainInvalidCodePoint);
  }
  if (ends_in_a_number(*ascii)) {
    const std::expected<std::uint32_t, Failure> address = parse_ipv4(*ascii);
    if (!address) return std::unexpected(address.error());
    return serialize_ipv4(*address);
  }
  return ascii;
}

}  // namespace xqt::url
