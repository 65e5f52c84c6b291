// The reading rules shared by every reader: whitespace, literals, numbers, strings, arrays,
// objects, the nesting budget and skipping, over either source. Internal to the json module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/error.hpp"
#include "json/internal/layout.hpp"
#include "json/internal/number.hpp"
#include "json/internal/plain_scan.hpp"
#include "json/internal/source.hpp"
#include "json/internal/tape.hpp"
#include "json/string_out.hpp"
#include "text/utf8.hpp"
#include "text/word_scan.hpp"

namespace xqt::json::detail {

using json::append_utf8;  // into a StringOut
using text::append_utf8;  // into a std::string

// The fixed messages of syntax errors.
inline constexpr const char* kEofList = "EOF while parsing a list";
inline constexpr const char* kEofObject = "EOF while parsing an object";
inline constexpr const char* kEofString = "EOF while parsing a string";
inline constexpr const char* kEofValue = "EOF while parsing a value";
inline constexpr const char* kExpectedColon = "expected `:`";
inline constexpr const char* kExpectedCommaOrBracket = "expected `,` or `]`";
inline constexpr const char* kExpectedCommaOrBrace = "expected `,` or `}`";
inline constexpr const char* kExpectedIdent = "expected ident";
inline constexpr const char* kExpectedValue = "expected value";
inline constexpr const char* kInvalidEscape = "invalid escape";
inline constexpr const char* kInvalidNumber = "invalid number";
inline constexpr const char* kNumberOutOfRange = "number out of range";
inline constexpr const char* kInvalidUnicode = "invalid unicode code point";
inline constexpr const char* kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr const char* kKeyMustBeString = "key must be a string";
inline constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
inline constexpr const char* kTrailingComma = "trailing comma";
inline constexpr const char* kTrailingCharacters = "trailing characters";
inline constexpr const char* kUnexpectedEndOfHex = "unexpected end of hex escape";
inline constexpr const char* kRecursionLimit = "recursion limit exceeded";

inline constexpr int kNestingBudget = static_cast<int>(kLayout.nesting_limit);

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Each reading step returns false on failure, with the error kept in the parser; the first error
// ends the read. Values read are written to the parser's tape.
template <class Source>
class JsonParser {
 public:
  template <class... Args>
  explicit JsonParser(Args&&... args) : source_(std::forward<Args>(args)...) {}

  Source& source() { return source_; }
  TapeWriter& tape() { return tape_; }

  // Records an error with the given position of the source; returns false.
  bool fail(std::string_view message, At at) {
    Position p = source_.position(at);
    error_.emplace(std::string(message), p.line, p.column);
    return false;
  }
  bool fail(JsonError error) {
    error_.emplace(std::move(error));
    return false;
  }
  // The error that ended the read. A failure of the stream outranks whatever it caused.
  JsonError error() const {
    if (source_.failure()) return JsonError(*source_.failure());
    return error_ ? *error_ : JsonError("no error");
  }

  // Skips whitespace; returns the next byte without consuming it, or kEnd.
  int peek_after_whitespace() {
    for (;;) {
      int c = source_.peek();
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
      source_.eat();
    }
  }

  // A whole value (whitespace before it skipped).
  bool value() {
    int c = peek_after_whitespace();
    if (c == kEnd) return fail(kEofValue, At::next);
    return value_at(c);
  }

  // A value whose first byte `c` has been peeked.
  bool value_at(int c) {
    switch (c) {
      case '"':
        source_.eat();
        return string_value();
      case '[':
      case '{': {
        if (!enter()) return false;
        source_.eat();
        bool ok = c == '[' ? array_body() : object_body();
        leave();
        return ok;
      }
      default:
        return scalar_at(c);
    }
  }

  // A literal or number whose first byte `c` has been peeked; "expected value" for a byte that
  // cannot start a value. Without Keep, nothing is written and numbers are checked against the
  // grammar only.
  template <bool Keep = true>
  bool scalar_at(int c) {
    switch (c) {
      case 'n':
        source_.eat();
        if (!literal("ull")) return false;
        if constexpr (Keep) tape_.null();
        return true;
      case 't':
      case 'f':
        source_.eat();
        if (!literal(c == 't' ? "rue" : "alse")) return false;
        if constexpr (Keep) tape_.boolean(c == 't');
        return true;
      default:
        if (c == '-' || is_digit(c)) return number<Keep>();
        return fail(kExpectedValue, At::next);
    }
  }

  // Spends one level of the nesting budget for a bracket about to be consumed.
  bool enter() {
    if (--budget_ == 0) {
      ++budget_;
      return fail(kRecursionLimit, At::next);
    }
    return true;
  }
  void leave() { ++budget_; }

  // The rest of a string after its opening quote, as a value.
  bool string_value() {
    std::string_view text;
    bool plain;
    if (!string_text(text, plain)) return false;
    tape_.string(text, plain);
    return true;
  }

  // The rest of a string after its opening quote, unescaped; `text` is valid until the source
  // or the scratch string is next used. One that ends within the window and holds only printable
  // ASCII and no escape, the common case, is taken from the window at once, and is `plain`.
  bool string_text(std::string_view& text, bool& plain) {
    auto window = source_.window();
    const std::size_t i = find_not_plain(window.data(), window.size());
    plain = i < window.size() && window[i] == '"';
    if (plain) {
      text = std::string_view(reinterpret_cast<const char*>(window.data()), i);
      source_.consume(i + 1);
      return true;
    }
    if (!string(scratch_)) return false;
    text = scratch_;
    return true;
  }

  // The rest of a string after its opening quote, unescaped into `out` (a std::string or a
  // StringOut).
  template <class Out>
  bool string(Out& out) {
    out.clear();
    return string_body<true>(&out);
  }
  // The rest of a string, checked but not kept: \u escapes need four hexadecimal digits but
  // are not checked for pairs, and the bytes are not checked for UTF-8.
  bool skip_string() { return string_body<false, std::string>(nullptr); }

  // Only whitespace may follow the top-level value.
  bool end_of_input() {
    if (peek_after_whitespace() != kEnd) return fail(kTrailingCharacters, At::next);
    return true;
  }

  // Skips one value with an explicit stack of open brackets instead of recursion, so that any
  // depth is accepted. Numbers are checked against the grammar only; after a comma a "]" gives
  // "expected value" and a "}" "key must be a string".
  bool skip_value() {
    std::string& open = scratch_;
    open.clear();
    for (;;) {
      int c = peek_after_whitespace();
      if (c == kEnd) return fail(kEofValue, At::next);
      bool accept_comma = true;
      if (c == '[' || c == '{') {
        source_.eat();
        open.push_back(static_cast<char>(c));
        accept_comma = false;
      } else if (c == '"') {
        source_.eat();
        if (!skip_string()) return false;
      } else if (!scalar_at<false>(c)) {
        return false;
      }
      if (open.empty()) return true;
      // After a value or an opening bracket: a separator or a closing bracket.
      for (;;) {
        char frame = open.back();
        c = peek_after_whitespace();
        if (c == ',' && accept_comma) {
          source_.eat();
          break;
        }
        if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
          source_.eat();
          open.pop_back();
          if (open.empty()) return true;
          accept_comma = true;
          continue;
        }
        if (c == kEnd) return fail(frame == '[' ? kEofList : kEofObject, At::next);
        if (accept_comma) {
          return fail(frame == '[' ? kExpectedCommaOrBracket : kExpectedCommaOrBrace, At::next);
        }
        break;
      }
      if (open.back() == '{' && !skip_key()) return false;
    }
  }

 private:
  bool literal(const char* rest) {
    for (; *rest != '\0'; ++rest) {
      int c = source_.next();
      if (c == kEnd) return fail(kEofValue, At::last);
      if (c != *rest) return fail(kExpectedIdent, At::last);
    }
    return true;
  }

  // A key and its colon, as the skipper meets them.
  bool skip_key() {
    int c = peek_after_whitespace();
    if (c == kEnd) return fail(kEofObject, At::next);
    if (c != '"') return fail(kKeyMustBeString, At::next);
    source_.eat();
    if (!skip_string()) return false;
    return colon();
  }

 public:
  // The ":" after an object key.
  bool colon() {
    int c = peek_after_whitespace();
    if (c == ':') {
      source_.eat();
      return true;
    }
    return fail(c == kEnd ? kEofObject : kExpectedColon, At::next);
  }

  // Before the next array element: true when one follows (its comma consumed, its first byte in
  // `c`), false when "]" comes next (not consumed).
  bool next_element(bool& first, int& c, bool& more) {
    c = peek_after_whitespace();
    if (c == ']') {
      more = false;
      return true;
    }
    if (c == ',' && !first) {
      source_.eat();
      c = peek_after_whitespace();
      if (c == ']') return fail(kTrailingComma, At::next);
      if (c == kEnd) return fail(kEofValue, At::next);
    } else if (c == kEnd) {
      return fail(kEofList, At::next);
    } else if (!first) {
      return fail(kExpectedCommaOrBracket, At::next);
    }
    first = false;
    more = true;
    return true;
  }

  // Before the next object member: true with `more` set when a key follows (its opening quote
  // consumed), false when "}" comes next (not consumed).
  bool next_key(bool& first, bool& more) {
    int c = peek_after_whitespace();
    if (c == '}') {
      more = false;
      return true;
    }
    if (c == ',' && !first) {
      source_.eat();
      c = peek_after_whitespace();
      if (c == '}') return fail(kTrailingComma, At::next);
      if (c == kEnd) return fail(kEofValue, At::next);
    } else if (c == kEnd) {
      return fail(kEofObject, At::next);
    } else if (!first) {
      return fail(kExpectedCommaOrBrace, At::next);
    }
    first = false;
    if (c != '"') return fail(kKeyMustBeString, At::next);
    source_.eat();
    more = true;
    return true;
  }

  std::string& scratch() { return scratch_; }

 private:
  bool array_body() {
    OpenContainer array = tape_.open_array();
    bool first = true;
    for (;;) {
      int c;
      bool more = false;
      if (!next_element(first, c, more)) return false;
      if (!more) break;
      tape_.item(array);
      if (!value_at(c)) return false;
    }
    source_.eat();
    tape_.close_array(array);
    return true;
  }

  bool object_body() {
    OpenContainer object = tape_.open_object();
    bool first = true;
    for (;;) {
      bool more = false;
      if (!next_key(first, more)) return false;
      if (!more) break;
      std::string_view key;
      bool plain;
      if (!string_text(key, plain)) return false;
      tape_.key(object, key, plain);
      if (!colon()) return false;
      if (!value()) return false;
    }
    source_.eat();
    tape_.close_object(object);
    return true;
  }

  // Marks the bytes that end a run of plain text in a string: the closing quote, an escape, a
  // control.
  static std::uint64_t string_stop(std::uint64_t word) {
    namespace scan = text::word_scan;
    return scan::equal_to(word, '"') | scan::equal_to(word, '\\') | scan::below(word, 0x20);
  }

  template <bool Keep, class Out>
  bool string_body(Out* out) {
    namespace scan = text::word_scan;
    constexpr auto kSpecial = [](std::uint64_t word) { return string_stop(word); };
    // Escapes give well-formed UTF-8 by themselves: only text with bytes from 0x80 on is checked.
    bool non_ascii = false;
    for (;;) {
      auto window = source_.window();
      if (window.empty()) return fail(kEofString, At::last);
      std::size_t i;
      if (!Keep || non_ascii) {
        i = scan::find_first(window.data(), window.size(), kSpecial);
      } else {
        i = scan::find_first(window.data(), window.size(), [&](std::uint64_t word) {
          return kSpecial(word) | scan::non_ascii(word);
        });
        if (i < window.size() && window[i] >= 0x80) {
          non_ascii = true;
          i += scan::find_first(window.data() + i, window.size() - i, kSpecial);
        }
      }
      if constexpr (Keep) out->append(reinterpret_cast<const char*>(window.data()), i);
      source_.consume(i);
      if (i == window.size()) continue;
      const unsigned char c = window[i];
      source_.consume(1);
      if (c == '"') {
        if constexpr (Keep) {
          if (non_ascii && !text::is_utf8(std::string_view(*out))) {
            return fail(kInvalidUnicode, At::last);
          }
        }
        return true;
      }
      if (c != '\\') return fail(kControlCharacter, At::last);
      if (!escape<Keep>(out)) return false;
    }
  }

  template <bool Keep, class Out>
  bool escape(Out* out) {
    int c = source_.next();
    char plain;
    switch (c) {
      case kEnd:
        return fail(kEofString, At::last);
      case '"':
      case '\\':
      case '/':
        plain = static_cast<char>(c);
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u':
        if constexpr (Keep) {
          return unicode_escape(*out);
        } else {
          std::uint32_t ignored;
          return hex_escape(ignored);
        }
      default:
        return fail(kInvalidEscape, At::last);
    }
    if constexpr (Keep) out->push_back(plain);
    return true;
  }

  // The four hexadecimal digits after "\u".
  bool hex_escape(std::uint32_t& value) {
    value = 0;
    bool valid = true;
    for (int i = 0; i < 4; ++i) {
      int c = source_.next();
      if (c == kEnd) return fail(kEofString, At::last);
      int digit = is_digit(c)              ? c - '0'
                  : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                           : -1;
      if (digit < 0) valid = false;
      value = value * 16 + static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
    }
    return valid || fail(kInvalidEscape, At::last);
  }

  // A \u escape after its "u": one character, or a surrogate pair written as two escapes.
  template <class Out>
  bool unicode_escape(Out& out) {
    std::uint32_t first;
    if (!hex_escape(first)) return false;
    if (first >= 0xDC00 && first <= 0xDFFF) return fail(kLoneSurrogate, At::last);
    if (first < 0xD800 || first > 0xDBFF) {
      append_utf8(out, first);
      return true;
    }
    for (char expected : {'\\', 'u'}) {
      int c = source_.peek();
      if (c == kEnd) return fail(kEofString, At::last);
      source_.eat();
      if (c != expected) return fail(kUnexpectedEndOfHex, At::last);
    }
    std::uint32_t second;
    if (!hex_escape(second)) return false;
    if (second < 0xDC00 || second > 0xDFFF) return fail(kLoneSurrogate, At::last);
    append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
    return true;
  }

  static std::int32_t saturating_add(std::int32_t a, std::int64_t b) {
    std::int64_t sum = static_cast<std::int64_t>(a) + b;
    if (sum > std::numeric_limits<std::int32_t>::max())
      return std::numeric_limits<std::int32_t>::max();
    if (sum < std::numeric_limits<std::int32_t>::min())
      return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(sum);
  }

 public:
  // A number whose first byte ("-" or a digit) has been peeked. With Convert, its value goes to
  // the tape; without, only the grammar is checked.
  template <bool Convert>
  bool number() {
    if constexpr (Convert) {
      if (short_number()) return true;
    }
    NumberFailure failure;
    if (read_number<Convert>(failure)) return true;
    return fail(failure.message, failure.at);
  }

 private:
  // Why a number was refused: a message and where it lies.
  struct NumberFailure {
    const char* message = nullptr;
    At at = At::next;
    bool set(const char* why, At where) {
      message = why;
      at = where;
      return false;
    }
  };

  // A number read without a fraction or an exponent.
  void integer(bool negative, std::uint64_t significand) {
    if (!negative) {
      tape_.unsigned_integer(significand);
    } else if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
      // Modular negation, exact for every magnitude up to 2^63.
      tape_.negative_integer(static_cast<std::int64_t>(std::uint64_t{0} - significand));
    } else {
      tape_.floating_point(-static_cast<double>(significand));
    }
  }

  // The common number, read straight from the window: one that ends within it, with at most 19
  // digits before its exponent and an exponent of at most 4 digits, so that nothing overflows.
  // Gives the same value as read_number; false, with nothing consumed, for any other number or
  // text, which read_number then reads or refuses.
  bool short_number() {
    auto window = source_.window();
    const unsigned char* const start = window.data();
    const unsigned char* const end = start + window.size();
    const unsigned char* p = start;
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    const unsigned char* const digits = p;
    std::uint64_t significand = 0;
    while (p != end && is_digit(*p)) significand = significand * 10 + (*p++ - '0');
    std::size_t count = static_cast<std::size_t>(p - digits);
    if (count == 0 || (count > 1 && *digits == '0')) return false;
    std::int32_t exponent = 0;
    bool is_double = false;
    if (p != end && *p == '.') {
      const unsigned char* fraction = ++p;
      while (p != end && is_digit(*p)) significand = significand * 10 + (*p++ - '0');
      if (p == fraction) return false;
      exponent = -static_cast<std::int32_t>(p - fraction);
      count += static_cast<std::size_t>(p - fraction);
      is_double = true;
    }
    if (count > 19) return false;
    if (p != end && (*p == 'e' || *p == 'E')) {
      ++p;
      bool negative_exponent = false;
      if (p != end && (*p == '+' || *p == '-')) negative_exponent = *p++ == '-';
      const unsigned char* exponent_digits = p;
      std::int32_t value = 0;
      while (p != end && is_digit(*p) && p - exponent_digits < 4) value = value * 10 + (*p++ - '0');
      if (p == exponent_digits) return false;
      exponent += negative_exponent ? -value : value;
      is_double = true;
    }
    // The byte after the number must be in the window and end it.
    if (p == end || is_digit(*p) || *p == '.' || *p == 'e' || *p == 'E') return false;
    if (!is_double) {
      integer(negative, significand);
    } else {
      if (!compose_double(negative, significand, exponent)) return false;
      tape_.decimal(negative, significand, exponent);
    }
    source_.consume(static_cast<std::size_t>(p - start));
    return true;
  }

  template <bool Convert>
  bool read_number(NumberFailure& failure) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    bool negative = false;
    if (source_.peek() == '-') {
      source_.eat();
      negative = true;
    }
    int c = source_.next();
    if (c == kEnd) return failure.set(kEofValue, At::last);
    if (!is_digit(c)) return failure.set(kInvalidNumber, At::last);
    std::uint64_t significand = static_cast<std::uint64_t>(c - '0');
    std::int32_t exponent = 0;
    bool is_double = false;
    if (c == '0') {
      if (is_digit(source_.peek())) return failure.set(kInvalidNumber, At::next);
    } else {
      // Integer digits: from the first that does not fit, each raises the exponent instead.
      for (c = source_.peek(); is_digit(c); c = source_.peek()) {
        source_.eat();
        auto digit = static_cast<std::uint64_t>(c - '0');
        if (!is_double && significand <= (kMax - digit) / 10) {
          significand = significand * 10 + digit;
        } else {
          is_double = true;
          exponent = saturating_add(exponent, 1);
        }
      }
    }
    if (source_.peek() == '.') {
      source_.eat();
      is_double = true;
      bool any = false;
      bool full = false;
      // Fraction digits: each that fits lowers the exponent; from the first that does not fit,
      // all are dropped.
      for (c = source_.peek(); is_digit(c); c = source_.peek()) {
        source_.eat();
        any = true;
        auto digit = static_cast<std::uint64_t>(c - '0');
        if (!full && significand <= (kMax - digit) / 10) {
          significand = significand * 10 + digit;
          exponent = saturating_add(exponent, -1);
        } else {
          full = true;
        }
      }
      if (!any) return failure.set(c == kEnd ? kEofValue : kInvalidNumber, At::next);
    }
    bool zero_by_exponent = false;
    c = source_.peek();
    if (c == 'e' || c == 'E') {
      source_.eat();
      is_double = true;
      bool negative_exponent = false;
      c = source_.peek();
      if (c == '+' || c == '-') {
        source_.eat();
        negative_exponent = c == '-';
      }
      c = source_.next();
      if (c == kEnd) return failure.set(kEofValue, At::last);
      if (!is_digit(c)) return failure.set(kInvalidNumber, At::last);
      std::int32_t value = c - '0';
      bool overflow = false;
      for (c = source_.peek(); is_digit(c); c = source_.peek()) {
        source_.eat();
        if (overflow) continue;
        std::int32_t digit = c - '0';
        if (value > (std::numeric_limits<std::int32_t>::max() - digit) / 10) {
          // An exponent beyond 32 bits: infinite for a non-zero number and a positive exponent,
          // zero otherwise.
          if (Convert && significand != 0 && !negative_exponent) {
            return failure.set(kNumberOutOfRange, At::last);
          }
          overflow = zero_by_exponent = true;
        } else {
          value = value * 10 + digit;
        }
      }
      exponent = saturating_add(exponent, negative_exponent ? -std::int64_t{value} : value);
    }
    if constexpr (Convert) {
      if (!is_double) {
        integer(negative, significand);
        return true;
      }
      if (zero_by_exponent) {
        tape_.floating_point(negative ? -0.0 : 0.0);
        return true;
      }
      if (!compose_double(negative, significand, exponent)) {
        return failure.set(kNumberOutOfRange, At::last);
      }
      tape_.decimal(negative, significand, exponent);
    }
    return true;
  }

 private:
  Source source_;
  std::optional<JsonError> error_;
  int budget_ = kNestingBudget;
  std::string scratch_;
  TapeWriter tape_;
};

}  // namespace xqt::json::detail
