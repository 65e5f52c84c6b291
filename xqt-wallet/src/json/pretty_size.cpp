#include "json/pretty_size.hpp"

#include <charconv>
#include <string>
#include <string_view>

#include "json/internal/number.hpp"
#include "json/writer.hpp"

namespace xqt::json {
namespace {

constexpr std::uint64_t kIndentUnit = 2;  // spaces per level

std::uint64_t integer_size(auto value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return static_cast<std::uint64_t>(end - buffer);
}

std::uint64_t string_size(std::string_view text) {
  std::uint64_t size = 0;
  write_json_string(text, [&size](std::string_view piece) { size += piece.size(); });
  return size;
}

// Adds the size of `value`, written at nesting depth `depth`, to `size`; returns false once the
// size has passed `limit`.
bool add_size(const JsonValue& value, std::uint64_t depth, std::uint64_t limit,
              std::uint64_t& size) {
  using Kind = JsonValue::Kind;
  switch (value.kind()) {
    case Kind::null:
      size += 4;
      break;
    case Kind::boolean:
      size += value.as_bool() ? 4 : 5;
      break;
    case Kind::unsigned_integer:
      size += integer_size(value.as_unsigned());
      break;
    case Kind::negative_integer:
      size += integer_size(value.as_negative());
      break;
    case Kind::floating_point: {
      std::string text;
      append_double(text, value.as_double());
      size += text.size();
      break;
    }
    case Kind::string:
      size += string_size(value.as_string());
      break;
    case Kind::array:
    case Kind::object: {
      const bool is_array = value.kind() == Kind::array;
      const std::size_t count = is_array ? value.as_array().size() : value.as_object().size();
      // The brackets; then for each item a line feed and its indent, and a comma between items;
      // then a line feed and the closing bracket's indent.
      size += 2;
      if (count == 0) break;
      size += count * (1 + (depth + 1) * kIndentUnit) + (count - 1) + 1 + depth * kIndentUnit;
      if (size > limit) return false;
      if (is_array) {
        for (const JsonValue& item : value.as_array()) {
          if (!add_size(item, depth + 1, limit, size)) return false;
        }
      } else {
        for (const JsonMember& member : value.as_object()) {
          size += string_size(member.key()) + 2;  // the key and ": "
          if (!add_size(member.value(), depth + 1, limit, size)) return false;
        }
      }
      break;
    }
  }
  return size <= limit;
}

}  // namespace

std::uint64_t pretty_size(const JsonValue& value, std::uint64_t limit) {
  std::uint64_t size = 0;
  add_size(value, 0, limit, size);
  return size;
}

}  // namespace xqt::json
