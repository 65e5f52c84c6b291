// JsonValue: a parsed or built JSON document; JsonView: a handle on a value inside one.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xqt::json {

// One of: null; a boolean; a number held as exactly one of an unsigned 64-bit integer, a negative
// signed 64-bit integer or a double; a UTF-8 string; an array; an object whose keys are unique and
// come in ascending order of their UTF-8 bytes.
enum class JsonKind : std::uint8_t {
  null,
  boolean,
  unsigned_integer,  // as_unsigned()
  negative_integer,  // as_negative(), always below zero
  floating_point,    // as_double()
  string,
  array,
  object,
};

class JsonValue;
class JsonMember;
class JsonMemberView;
class JsonFound;

namespace detail {
class TapeWriter;
// Lets only the tape writer make a JsonValue of its words.
class TapeKey {
  friend class TapeWriter;
  TapeKey() = default;
};
}  // namespace detail

// A handle on one value of a document: the word where the value starts, in the tape of the
// JsonValue that holds it or in that JsonValue itself. Like a std::string_view it holds nothing:
// it stays valid as long as that JsonValue is neither changed nor destroyed. Copies are cheap.
class JsonView {
 public:
  using Kind = JsonKind;
  class Items;
  class Members;

  // The value whose node is the word at `node` (json/internal/tape_words.hpp).
  explicit JsonView(const std::uint64_t* node) : node_(node) {}

  Kind kind() const;
  // Accessors; each requires the matching kind (a mismatch throws std::logic_error).
  bool as_bool() const;
  std::uint64_t as_unsigned() const;
  std::int64_t as_negative() const;
  double as_double() const;
  std::string_view as_string() const;
  Items as_array() const;
  Members as_object() const;  // in key order

  // The value bound to `key` in an object; none (also when this is not an object).
  JsonFound find(std::string_view key) const;

  // The word where the value starts.
  const std::uint64_t* node() const { return node_; }

 private:
  const std::uint64_t* node_;
};

// Same kind and same value; doubles compare by their bits (so 0.0 and -0.0 differ).
bool operator==(JsonView a, JsonView b);

// What find() answers: a handle on the value found, or none (equal to nullptr); used as a pointer
// to it (`*found`, `found->as_string()`).
class JsonFound {
 public:
  JsonFound() = default;
  explicit JsonFound(JsonView value) : value_(value) {}

  explicit operator bool() const { return value_.node() != nullptr; }
  const JsonView& operator*() const { return value_; }
  const JsonView* operator->() const { return &value_; }
  friend bool operator==(const JsonFound& found, std::nullptr_t) { return !found; }

 private:
  JsonView value_{nullptr};
};

// A key and its value in an object's tape.
class JsonMemberView {
 public:
  // The member whose key's node is the word at `key`.
  explicit JsonMemberView(const std::uint64_t* key) : key_(key) {}

  std::string_view key() const { return key_.as_string(); }
  JsonView value() const;

  friend bool operator==(const JsonMemberView& a, const JsonMemberView& b) {
    return a.key() == b.key() && a.value() == b.value();
  }

 private:
  JsonView key_;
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
class JsonView::Items {
 public:
  class iterator : public PostfixIncrement<iterator> {
   public:
    using value_type = JsonView;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    explicit iterator(const std::uint64_t* at) : at_(at) {}
    JsonView operator*() const { return JsonView(at_); }
    iterator& operator++();
    using PostfixIncrement<iterator>::operator++;
    friend bool operator==(iterator, iterator) = default;

   private:
    const std::uint64_t* at_ = nullptr;
  };

  // The items of the array whose node is at `array`.
  explicit Items(const std::uint64_t* array);
  iterator begin() const { return iterator(first_); }
  iterator end() const { return iterator(end_); }
  bool empty() const { return first_ == end_; }
  std::size_t size() const;
  JsonView operator[](std::size_t index) const;

 private:
  const std::uint64_t* first_;
  const std::uint64_t* end_;
  std::size_t count_;  // or unknown
};

// The members of an object, in key order.
class JsonView::Members {
 public:
  class iterator : public PostfixIncrement<iterator> {
   public:
    using value_type = JsonMemberView;
    using difference_type = std::ptrdiff_t;
    // What `it->` reaches.
    class Arrow {
     public:
      explicit Arrow(JsonMemberView member) : member_(member) {}
      const JsonMemberView* operator->() const { return &member_; }

     private:
      JsonMemberView member_;
    };
    iterator() = default;
    // The member at `place` in key order of the object whose node is at `object`; `at` is its
    // key when the object keeps its members in key order.
    iterator(const std::uint64_t* object, std::size_t place, const std::uint64_t* at)
        : object_(object), at_(at), place_(place) {}
    JsonMemberView operator*() const { return JsonMemberView(key()); }
    Arrow operator->() const { return Arrow(**this); }
    iterator& operator++();
    using PostfixIncrement<iterator>::operator++;
    friend bool operator==(iterator, iterator) = default;

   private:
    const std::uint64_t* key() const;
    const std::uint64_t* object_ = nullptr;
    const std::uint64_t* at_ = nullptr;  // the key, in an object kept in key order
    std::size_t place_ = 0;
  };

  // The members of the object whose node is at `object`.
  explicit Members(const std::uint64_t* object);
  iterator begin() const { return begin_; }
  iterator end() const { return end_; }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

 private:
  iterator begin_;
  iterator end_;
  std::size_t size_;
};

// A JSON document that owns what it holds. Null, booleans, most numbers and strings of up to 7
// bytes are one word, held in the value itself; any other value holds a block of such words, a
// tape (json/internal/tape_words.hpp), and its own word says where it is. The handles it hands
// out (view(), as_array(), as_object(), find()) point into it. Copies are deep.
//
// A tape holds at most 2^32 - 1 words (32 GiB): a larger document fails as out of memory.
class JsonValue {
 public:
  using Kind = JsonKind;
  using Items = JsonView::Items;
  using Members = JsonView::Members;

  JsonValue() noexcept;  // null
  JsonValue(std::nullptr_t) noexcept : JsonValue() {}
  // Only a bool itself: pointers do not turn into booleans.
  template <std::same_as<bool> B>
  JsonValue(B value) noexcept : JsonValue() {
    set_bool(value);
  }
  // An integer becomes an unsigned integer when it is not negative, else a negative integer.
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  JsonValue(T value) : JsonValue() {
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
  // A copy of the value `value` shows.
  JsonValue(JsonView value);
  // The value made of the word `word`: a node alone, or the root word of a tape it takes over.
  JsonValue(detail::TapeKey, std::uint64_t word) noexcept : word_(word) {}

  static JsonValue array(const std::vector<JsonValue>& items = {});
  // Members with the same key: the last one's value wins.
  static JsonValue object(const std::vector<JsonMember>& members);
  static JsonValue object();  // empty (JsonMember is not complete here for a default argument)

  JsonValue(const JsonValue& other) : JsonValue(other.view()) {}
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue();

  // The handle on this value, valid while it is neither changed nor destroyed.
  JsonView view() const;
  operator JsonView() const { return view(); }

  Kind kind() const { return view().kind(); }
  bool as_bool() const { return view().as_bool(); }
  std::uint64_t as_unsigned() const { return view().as_unsigned(); }
  std::int64_t as_negative() const { return view().as_negative(); }
  double as_double() const { return view().as_double(); }
  std::string_view as_string() const { return view().as_string(); }
  Items as_array() const { return view().as_array(); }
  Members as_object() const { return view().as_object(); }
  JsonFound find(std::string_view key) const { return view().find(key); }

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

 private:
  void set_bool(bool value) noexcept;
  void set_unsigned(std::uint64_t value);
  void set_negative(std::int64_t value);
  // Frees the tape this value holds, if any; it is then null.
  void free_tape() noexcept;

  // A node, or the root word of the tape this value holds.
  std::uint64_t word_;
};

static_assert(sizeof(JsonValue) == sizeof(std::uint64_t));

// A key and its value, made by hand to build an object.
class JsonMember {
 public:
  JsonMember(std::string_view key, JsonValue value) : key_(key), value_(std::move(value)) {}

  std::string_view key() const { return key_; }
  const JsonValue& value() const { return value_; }

  friend bool operator==(const JsonMember& a, const JsonMember& b) {
    return a.key() == b.key() && a.value() == b.value();
  }

 private:
  std::string key_;
  JsonValue value_;
};

}  // namespace xqt::json
