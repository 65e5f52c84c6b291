#include "json/pretty_size.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/internal/layout.hpp"
#include "json/internal/number.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace xqt::json {
namespace {

constexpr std::uint64_t kIndentUnit = detail::kLayout.indent_width;  // spaces per level

// A double takes from 3 bytes ("0.0", "1.5") to 24 ("-2.2250738585072014e-308"); a string's
// byte takes from 1 byte to 6 (a control as \u00XX; C1 and bidi controls, of 2 and 3 bytes, as
// \uXXXX).
constexpr std::uint64_t kShortestDouble = 3;
constexpr std::uint64_t kMostPerStringByte = 6;

std::uint64_t integer_size(auto value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return static_cast<std::uint64_t>(end - buffer);
}

// The least and the most the text counted so far takes; the same number when strings and doubles
// are measured exactly.
class Count {
 public:
  Count(std::uint64_t limit, bool exact) : limit_(limit), exact_(exact) {}

  std::uint64_t least() const { return least_; }
  std::uint64_t most() const { return most_; }
  bool over_limit() const { return least_ > limit_; }

  void add(std::uint64_t size) {
    least_ += size;
    most_ += size;
  }
  void add_string(std::string_view text) {
    if (exact_) return add(json_string_size(text));
    least_ += text.size() + 2;
    most_ += kMostPerStringByte * text.size() + 2;
  }
  void add_double(double value) {
    if (!exact_) {
      least_ += kShortestDouble;
      most_ += kLongestDouble;
      return;
    }
    number_.clear();
    append_double(number_, value);
    add(number_.size());
  }

 private:
  std::uint64_t limit_;
  bool exact_;
  std::uint64_t least_ = 0;
  std::uint64_t most_ = 0;
  std::string number_;  // room to write a double in
};

// Adds the text of `value`, written at nesting depth `depth`, to the count; returns false as soon
// as the count is over its limit.
bool add_text(JsonView value, std::uint64_t depth, Count& count) {
  using Kind = JsonValue::Kind;
  switch (value.kind()) {
    case Kind::null:
      count.add(4);
      break;
    case Kind::boolean:
      count.add(value.as_bool() ? 4 : 5);
      break;
    case Kind::unsigned_integer:
      count.add(integer_size(value.as_unsigned()));
      break;
    case Kind::negative_integer:
      count.add(integer_size(value.as_negative()));
      break;
    case Kind::floating_point:
      count.add_double(value.as_double());
      break;
    case Kind::string:
      count.add_string(value.as_string());
      break;
    case Kind::array:
    case Kind::object: {
      const bool is_array = value.kind() == Kind::array;
      const std::uint64_t items = is_array ? value.as_array().size() : value.as_object().size();
      // The brackets; then for each item a line feed and its indent, and a comma between items;
      // then a line feed and the closing bracket's indent.
      count.add(2);
      if (items == 0) break;
      count.add(items * (1 + (depth + 1) * kIndentUnit) + (items - 1) + 1 + depth * kIndentUnit);
      if (count.over_limit()) return false;
      if (is_array) {
        for (JsonView item : value.as_array()) {
          if (!add_text(item, depth + 1, count)) return false;
        }
      } else {
        for (JsonMemberView member : value.as_object()) {
          count.add_string(member.key());
          count.add(2);  // ": "
          if (!add_text(member.value(), depth + 1, count)) return false;
        }
      }
      break;
    }
  }
  return !count.over_limit();
}

// The most that the text of a value of this shape can take, or nothing when its nesting is too deep
// to count this way. Every value: as a scalar at most the longest number (a string is counted
// apart), and as an item a line feed, an indent no deeper than the deepest and a comma; every
// container: its brackets and the line of its closing one; every string (keys included): its
// quotes and each byte escaped at most as a \u escape; every key: ": ".
std::optional<std::uint64_t> most_text(const JsonValue::Shape& shape) {
  if (shape.depth > (std::uint64_t{1} << 20)) return std::nullopt;
  const std::uint64_t deepest_indent = kIndentUnit * shape.depth;
  return shape.values * (kLongestDouble + 2 + deepest_indent) +
         shape.containers * (3 + deepest_indent) + kMostPerStringByte * shape.string_bytes +
         2 * shape.strings + 2 * shape.keys;
}

}  // namespace

std::uint64_t pretty_size(const JsonValue& value, std::uint64_t limit) {
  Count count(limit, /*exact=*/true);
  add_text(value, 0, count);
  return count.least();
}

bool pretty_size_at_most(const JsonValue& value, std::uint64_t limit) {
  // A document as read, first by its shape alone.
  if (auto shape = value.shape()) {
    if (auto most = most_text(*shape); most && *most <= limit) return true;
  }
  Count bounds(limit, /*exact=*/false);
  if (!add_text(value, 0, bounds)) return false;
  if (bounds.most() <= limit) return true;
  return pretty_size(value, limit) <= limit;
}

}  // namespace xqt::json
