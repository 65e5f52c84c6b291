// JsonValue: a parsed or built JSON document.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xqt::json {

class JsonMember;

// One of: null; a boolean; a number held as exactly one of an unsigned 64-bit integer, a negative
// signed 64-bit integer or a double; a UTF-8 string; an array; an object whose keys are unique and
// kept in ascending order of their UTF-8 bytes.
//
// A value is 16 bytes: scalars and strings of up to 8 bytes live inline, longer strings, arrays
// and objects in one exactly sized heap block each. Copies are deep. Destruction recurses into
// nested values, so a value built by hand should stay within a few thousand levels (values read
// by the reader have at most 127).
class JsonValue {
 public:
  enum class Kind : std::uint8_t {
    null,
    boolean,
    unsigned_integer,  // as_unsigned()
    negative_integer,  // as_negative(), always below zero
    floating_point,    // as_double()
    string,
    array,
    object,
  };

  JsonValue() noexcept = default;  // null
  JsonValue(std::nullptr_t) noexcept {}
  // Only a bool itself: pointers do not turn into booleans.
  template <std::same_as<bool> B>
  JsonValue(B value) noexcept {
    set_boolean(value);
  }
  // An integer becomes an unsigned integer when it is not negative, else a negative integer.
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  JsonValue(T value) noexcept {
    if constexpr (std::is_signed_v<T>) {
      if (value < 0) {
        set_negative(static_cast<std::int64_t>(value));
        return;
      }
    }
    set_unsigned(static_cast<std::uint64_t>(value));
  }
  JsonValue(double value) noexcept;
  JsonValue(std::string_view text);
  JsonValue(const char* text) : JsonValue(std::string_view(text)) {}
  JsonValue(const std::string& text) : JsonValue(std::string_view(text)) {}

  static JsonValue array(std::vector<JsonValue> items = {});
  // Members with the same key: the last one's value wins.
  static JsonValue object(std::vector<JsonMember> members);
  static JsonValue object();  // empty (JsonMember is not complete here for a default argument)
  // As above, moving the items out of a buffer the caller reuses.
  static JsonValue array_moved_from(std::span<JsonValue> items);
  static JsonValue object_moved_from(std::span<JsonMember> members);

  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept : head_(other.head_), payload_(other.payload_) {
    other.head_ = 0;
  }
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept {
    if (this != &other) {
      if (owns_block()) release();
      head_ = other.head_;
      payload_ = other.payload_;
      other.head_ = 0;
    }
    return *this;
  }
  ~JsonValue() {
    if (owns_block()) release();
  }

  Kind kind() const { return static_cast<Kind>(head_ & 0xff); }

  // Accessors; each requires the matching kind (a mismatch throws std::logic_error).
  bool as_bool() const;
  std::uint64_t as_unsigned() const;
  std::int64_t as_negative() const;
  double as_double() const;
  std::string_view as_string() const {
    require(Kind::string);
    return {size() <= kInlineText ? payload_.inline_text : payload_.text, size()};
  }
  std::span<const JsonValue> as_array() const {
    require(Kind::array);
    return {payload_.items, size()};
  }
  std::span<const JsonMember> as_object() const;  // in key order

  // The value bound to `key` in an object, or nullptr (also when this is not an object).
  const JsonValue* find(std::string_view key) const;

  // Same kind and same value; doubles compare by their bits (so 0.0 and -0.0 differ).
  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  void set_boolean(bool value) noexcept;
  void set_unsigned(std::uint64_t value) noexcept;
  void set_negative(std::int64_t value) noexcept;
  void set_kind(Kind kind, std::size_t size) noexcept {
    head_ = static_cast<std::uint64_t>(kind) | (static_cast<std::uint64_t>(size) << 8);
  }
  std::size_t size() const { return static_cast<std::size_t>(head_ >> 8); }
  // Whether the value holds a heap block: a long string, an array or an object.
  bool owns_block() const {
    return kind() >= Kind::array || (kind() == Kind::string && size() > kInlineText);
  }
  void release() noexcept;
  void require(Kind kind) const {
    if (this->kind() != kind) wrong_kind();
  }
  [[noreturn]] static void wrong_kind();
  // Whether the key of `a` comes before the key of `b`.
  static bool key_less(const JsonMember& a, const JsonMember& b);

  static constexpr std::size_t kInlineText = 8;

  // The kind in the low 8 bits; above them the length of a string, array or object.
  std::uint64_t head_ = 0;
  // An inline string's unused bytes are zero.
  union {
    bool boolean;
    std::uint64_t unsigned_integer;
    std::int64_t negative_integer;
    double floating_point;
    char inline_text[kInlineText];
    char* text;
    JsonValue* items;
    JsonMember* members;
  } payload_{.unsigned_integer = 0};
};

// A key and its value in an object.
class JsonMember {
 public:
  JsonMember(std::string_view key, JsonValue value) : key_(key), value_(std::move(value)) {}
  // Takes a key already held as a string value.
  static JsonMember with_key_value(JsonValue key, JsonValue value) {
    return JsonMember(std::move(key), std::move(value), 0);
  }

  std::string_view key() const { return key_.as_string(); }
  const JsonValue& value() const { return value_; }
  JsonValue& value() { return value_; }

  friend bool operator==(const JsonMember&, const JsonMember&) = default;

 private:
  JsonMember(JsonValue key, JsonValue value, int) : key_(std::move(key)), value_(std::move(value)) {
    key_.as_string();  // a string, or a logic error
  }
  friend class JsonValue;
  JsonValue key_;
  JsonValue value_;
};

inline std::span<const JsonMember> JsonValue::as_object() const {
  require(Kind::object);
  return {payload_.members, size()};
}

}  // namespace xqt::json
