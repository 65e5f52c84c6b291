// JsonValue: a parsed or built JSON document.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xqt::json {

class JsonMember;

namespace detail {
class TapeWriter;
}

// One of: null; a boolean; a number held as exactly one of an unsigned 64-bit integer, a negative
// signed 64-bit integer or a double; a UTF-8 string; an array; an object whose keys are unique and
// come in ascending order of their UTF-8 bytes.
//
// A value is one 8-byte word. A document lives in one block of such words, a tape laid out in
// document order: a node word per value, the bytes of a string longer than 7 bytes and a number
// that does not fit in a node in the words after its node, a container's items after its node and
// an object's key order after its members. Null, booleans, most numbers and strings of up to 7
// bytes are a node alone; any other value standing on its own owns its tape. The values an
// array or object hands out (as_array, as_object, find) live in its tape: they stay valid as long
// as the value that owns the tape is neither changed nor destroyed. Copies are deep.
//
// A tape holds at most 2^32 - 1 words (32 GiB): a larger document fails as out of memory.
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
  class Items;
  class Members;

  JsonValue() noexcept = default;  // null
  JsonValue(std::nullptr_t) noexcept {}
  // Only a bool itself: pointers do not turn into booleans.
  template <std::same_as<bool> B>
  JsonValue(B value) noexcept : word_(value ? kTrue : kFalse) {}
  // An integer becomes an unsigned integer when it is not negative, else a negative integer.
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  JsonValue(T value) {
    if constexpr (std::is_signed_v<T>) {
      if (value < 0) {
        set_negative(static_cast<std::int64_t>(value));
        return;
      }
    }
    set_unsigned(static_cast<std::uint64_t>(value));
  }
  JsonValue(double value);
  JsonValue(std::string_view text);
  JsonValue(const char* text) : JsonValue(std::string_view(text)) {}
  JsonValue(const std::string& text) : JsonValue(std::string_view(text)) {}

  static JsonValue array(const std::vector<JsonValue>& items = {});
  // Members with the same key: the last one's value wins.
  static JsonValue object(const std::vector<JsonMember>& members);
  static JsonValue object();  // empty (JsonMember is not complete here for a default argument)

  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept : word_(other.word_) { other.word_ = kNull; }
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept {
    if (this != &other) {
      release();
      word_ = other.word_;
      other.word_ = kNull;
    }
    return *this;
  }
  ~JsonValue() { release(); }

  Kind kind() const { return kKinds[tag(*node())]; }

  // Accessors; each requires the matching kind (a mismatch throws std::logic_error).
  bool as_bool() const {
    const std::uint64_t word = *node();
    if (tag(word) != kFalse && tag(word) != kTrue) wrong_kind();
    return tag(word) == kTrue;
  }
  std::uint64_t as_unsigned() const {
    const std::uint64_t* at = node();
    if (tag(*at) == kSmallUnsigned) return *at >> kTagBits;
    if (tag(*at) != kBoxedUnsigned) wrong_kind();
    return at[1];
  }
  std::int64_t as_negative() const {
    const std::uint64_t* at = node();
    if (tag(*at) == kSmallNegative) return static_cast<std::int64_t>(0 - (*at >> kTagBits));
    if (tag(*at) != kBoxedNegative) wrong_kind();
    return static_cast<std::int64_t>(at[1]);
  }
  double as_double() const;
  // The parts of a double held as the decimal it was read as (sign, significand below 2^48,
  // exponent); empty for any other value.
  struct Decimal {
    bool negative = false;
    std::uint64_t significand = 0;
    std::int32_t exponent = 0;
  };
  std::optional<Decimal> as_decimal() const;
  std::string_view as_string() const {
    const std::uint64_t* at = node();
    if (tag(*at) == kShortString) return short_text(at);
    if (tag(*at) != kLongString) wrong_kind();
    return {reinterpret_cast<const char*>(at + 1), static_cast<std::size_t>(*at >> 8)};
  }
  // Whether this is a string known, since it was read, to hold only printable ASCII other than
  // `"` and `\`; false when that is not known.
  bool is_plain_string() const {
    const std::uint64_t word = *node();
    return (tag(word) == kShortString || tag(word) == kLongString) && (word & kPlain) != 0;
  }
  Items as_array() const;
  Members as_object() const;  // in key order

  // The value bound to `key` in an object, or nullptr (also when this is not an object).
  const JsonValue* find(std::string_view key) const;

  // What a value that owns its tape holds, counted as it was written: its values (keys are not
  // values), containers, keys, strings (keys included) and their bytes, and the deepest nesting
  // of its containers. Empty for a value that is a node alone or holds a copy of another value.
  struct Shape {
    std::uint64_t values = 0;
    std::uint64_t containers = 0;
    std::uint64_t keys = 0;
    std::uint64_t strings = 0;
    std::uint64_t string_bytes = 0;
    std::uint64_t depth = 0;
  };
  std::optional<Shape> shape() const;

  // Same kind and same value; doubles compare by their bits (so 0.0 and -0.0 differ).
  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  friend class JsonMember;
  friend class detail::TapeWriter;

  // A node's tag, in its low four bits.
  enum Tag : std::uint8_t {
    kNull,
    kFalse,
    kTrue,
    kSmallUnsigned,  // the value in the payload
    kSmallNegative,  // the magnitude in the payload
    kBoxedUnsigned,  // the value in the next word
    kBoxedNegative,  // the value in the next word
    kBoxedDouble,    // the bits in the next word
    kDecimal,        // a double as read: sign, exponent and significand in the payload
    kShortString,    // up to 7 bytes: the length in bits 4 to 6, kPlain, the bytes in bytes 1 to 7
    kLongString,     // kPlain, the length from bit 8 on, the bytes in the next words
    kArray,          // kSkip and kCount in the payload, then the items
    kObjectInOrder,  // as an array, then key and value of each member, in key order
    kObject,         // as above, members in document order, then the key order (see tape.cpp)
    kRoot,           // a value standing on its own that owns its tape: the tape's address
  };
  static constexpr int kTagBits = 4;
  static constexpr std::uint64_t kTagMask = 0xF;
  // A string's bit for is_plain_string().
  static constexpr std::uint64_t kPlain = 0x80;
  // A container's payload: the words of its items (and order) after it, then its item count, or
  // kCountUnknown when that does not fit.
  static constexpr int kSkipBits = 32;
  static constexpr std::uint64_t kCountUnknown = (std::uint64_t{1} << 28) - 1;
  // A kDecimal's payload: the sign in bit 0, then the exponent plus its bias, then the
  // significand.
  static constexpr int kDecimalExponentBits = 11;
  static constexpr std::int32_t kDecimalExponentBias = 1024;
  static constexpr int kDecimalSignificandBits = 48;

  static Tag tag(std::uint64_t word) { return static_cast<Tag>(word & kTagMask); }
  static constexpr Kind kKinds[16] = {
      Kind::null,
      Kind::boolean,
      Kind::boolean,
      Kind::unsigned_integer,
      Kind::negative_integer,
      Kind::unsigned_integer,
      Kind::negative_integer,
      Kind::floating_point,
      Kind::floating_point,
      Kind::string,
      Kind::string,
      Kind::array,
      Kind::object,
      Kind::object,
      Kind::null,
      Kind::null,
  };
  // The words before a tape: whether its shape is known, then the Shape's counts.
  static constexpr std::size_t kHeaderWords = 7;
  static std::uint64_t skip(std::uint64_t word) {
    return (word >> kTagBits) & ((std::uint64_t{1} << kSkipBits) - 1);
  }
  static std::uint64_t count(std::uint64_t word) { return word >> (kTagBits + kSkipBits); }
  static std::string_view short_text(const std::uint64_t* at) {
    return {reinterpret_cast<const char*>(at) + 1, static_cast<std::size_t>((*at >> 4) & 7)};
  }
  // The words the value at `at` takes, its node included.
  static std::size_t words_at(const std::uint64_t* at) {
    std::uint64_t word = *at;
    switch (tag(word)) {
      case kBoxedUnsigned:
      case kBoxedNegative:
      case kBoxedDouble:
        return 2;
      case kLongString:
        return 1 + ((word >> 8) + 7) / 8;
      case kArray:
      case kObjectInOrder:
      case kObject:
        return 1 + skip(word);
      default:
        return 1;
    }
  }
  static const JsonValue& at(const std::uint64_t* word) {
    return *reinterpret_cast<const JsonValue*>(word);
  }
  // The node of this value: the word itself, or the first of the tape it owns.
  const std::uint64_t* node() const {
    if (tag(word_) == kRoot) {
      return reinterpret_cast<const std::uint64_t*>(word_ & ~kTagMask) + kHeaderWords;
    }
    return &word_;
  }
  void set_unsigned(std::uint64_t value);
  void set_negative(std::int64_t value);
  void release() noexcept {
    if (tag(word_) == kRoot) free_tape();
  }
  void free_tape() noexcept;
  [[noreturn]] static void wrong_kind();

  // A node, or a tagged pointer to the owned tape.
  std::uint64_t word_ = kNull;
};

static_assert(sizeof(JsonValue) == sizeof(std::uint64_t));
static_assert(std::endian::native == std::endian::little,
              "a short string's bytes follow its tag byte in the node word");

// A key and its value in an object. Made by hand from a key and a value, to build an object; an
// object read or built hands out its members from its tape.
class JsonMember {
 public:
  JsonMember(std::string_view key, JsonValue value) : key_(key), value_(std::move(value)) {}

  std::string_view key() const { return key_.as_string(); }
  // As JsonValue::is_plain_string() for the key.
  bool is_plain_key() const { return key_.is_plain_string(); }
  const JsonValue& value() const {
    const auto* at = reinterpret_cast<const std::uint64_t*>(this);
    // A key in a tape may take several words; one made by hand is a node or a tape's address.
    return JsonValue::at(
        at + (JsonValue::tag(*at) == JsonValue::kLongString ? JsonValue::words_at(at) : 1));
  }

  friend bool operator==(const JsonMember& a, const JsonMember& b) {
    return a.key() == b.key() && a.value() == b.value();
  }

 private:
  JsonValue key_;
  JsonValue value_;
};

// An iterator's `it++`, made of its `++it`.
template <class Iterator>
class PostfixIncrement {
 public:
  Iterator operator++(int) {
    auto& self = static_cast<Iterator&>(*this);
    Iterator before = self;
    ++self;
    return before;
  }
  bool operator==(const PostfixIncrement&) const = default;
};

// The items of an array, in order. Indexing walks from the first item.
class JsonValue::Items {
 public:
  class iterator : public PostfixIncrement<iterator> {
   public:
    using value_type = JsonValue;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    explicit iterator(const std::uint64_t* at) : at_(at) {}
    const JsonValue& operator*() const { return JsonValue::at(at_); }
    const JsonValue* operator->() const { return &JsonValue::at(at_); }
    iterator& operator++() {
      at_ += JsonValue::words_at(at_);
      return *this;
    }
    using PostfixIncrement<iterator>::operator++;
    friend bool operator==(iterator, iterator) = default;

   private:
    const std::uint64_t* at_ = nullptr;
  };

  Items(const std::uint64_t* node)
      : first_(node + 1), end_(node + 1 + skip(*node)), count_(JsonValue::count(*node)) {}
  iterator begin() const { return iterator(first_); }
  iterator end() const { return iterator(end_); }
  bool empty() const { return first_ == end_; }
  std::size_t size() const;
  const JsonValue& operator[](std::size_t index) const;

 private:
  const std::uint64_t* first_;
  const std::uint64_t* end_;
  std::uint64_t count_;
};

// The members of an object, in key order.
class JsonValue::Members {
 public:
  class iterator : public PostfixIncrement<iterator> {
   public:
    using value_type = JsonMember;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    // Members in the tape's order from `at`, or in the order of the offsets from `object`.
    iterator(const std::uint64_t* at, const std::uint64_t* object, const std::uint32_t* offset)
        : at_(at), object_(object), offset_(offset) {}
    const JsonMember& operator*() const { return *reinterpret_cast<const JsonMember*>(member()); }
    const JsonMember* operator->() const { return &**this; }
    iterator& operator++() {
      if (offset_ != nullptr) {
        ++offset_;
      } else {
        const std::uint64_t* value = at_ + JsonValue::words_at(at_);
        at_ = value + JsonValue::words_at(value);
      }
      return *this;
    }
    using PostfixIncrement<iterator>::operator++;
    friend bool operator==(iterator, iterator) = default;

   private:
    friend class Members;
    const std::uint64_t* member() const {
      if (offset_ == nullptr) return at_;
      std::uint32_t offset;
      std::memcpy(&offset, offset_, sizeof offset);
      return object_ + offset;
    }
    const std::uint64_t* at_ = nullptr;
    const std::uint64_t* object_ = nullptr;
    const std::uint32_t* offset_ = nullptr;
  };

  explicit Members(const std::uint64_t* node);
  iterator begin() const { return begin_; }
  iterator end() const { return end_; }
  bool empty() const { return begin_ == end_; }
  std::size_t size() const { return size_; }
  // The member with `key`, or nullptr.
  const JsonMember* find(std::string_view key) const;

 private:
  iterator begin_;
  iterator end_;
  std::size_t size_;
};

inline JsonValue::Items JsonValue::as_array() const {
  const std::uint64_t* at = node();
  if (tag(*at) != kArray) wrong_kind();
  return Items(at);
}

inline JsonValue::Members JsonValue::as_object() const {
  const std::uint64_t* at = node();
  if (tag(*at) != kObject && tag(*at) != kObjectInOrder) wrong_kind();
  return Members(at);
}

}  // namespace xqt::json
