#include "json/value.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>

namespace xqt::json {
namespace {

template <class T>
T* allocate_block(std::size_t count) {
  if (count == 0) return nullptr;
  return static_cast<T*>(::operator new(count * sizeof(T)));
}

template <class T>
void free_block(T* block, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) block[i].~T();
  ::operator delete(block);
}

// A block holding copies (or, from a span of rvalues, moves) of `source`.
template <class T, class Source>
T* fill_block(std::span<Source> source) {
  T* block = allocate_block<T>(source.size());
  std::size_t done = 0;
  try {
    for (; done < source.size(); ++done) {
      if constexpr (std::is_const_v<Source>) {
        new (block + done) T(source[done]);
      } else {
        new (block + done) T(std::move(source[done]));
      }
    }
  } catch (...) {
    free_block(block, done);
    throw;
  }
  return block;
}

// Objects of up to this many members are sorted without scratch memory.
constexpr std::size_t kSmallObject = 16;

}  // namespace

void JsonValue::set_boolean(bool value) noexcept {
  set_kind(Kind::boolean, 0);
  payload_.boolean = value;
}

JsonValue::JsonValue(double value) noexcept {
  set_kind(Kind::floating_point, 0);
  payload_.floating_point = value;
}

void JsonValue::set_unsigned(std::uint64_t value) noexcept {
  set_kind(Kind::unsigned_integer, 0);
  payload_.unsigned_integer = value;
}

void JsonValue::set_negative(std::int64_t value) noexcept {
  set_kind(Kind::negative_integer, 0);
  payload_.negative_integer = value;
}

JsonValue::JsonValue(std::string_view text) {
  set_kind(Kind::string, text.size());
  if (text.size() <= kInlineText) {
    if (!text.empty()) std::memcpy(payload_.inline_text, text.data(), text.size());
  } else {
    payload_.text = static_cast<char*>(::operator new(text.size()));
    std::memcpy(payload_.text, text.data(), text.size());
  }
}

JsonValue JsonValue::array(std::vector<JsonValue> items) { return array_moved_from(items); }

JsonValue JsonValue::object(std::vector<JsonMember> members) { return object_moved_from(members); }
JsonValue JsonValue::object() { return object_moved_from({}); }

JsonValue JsonValue::array_moved_from(std::span<JsonValue> items) {
  JsonValue value;
  value.payload_.items = fill_block<JsonValue>(items);
  value.set_kind(Kind::array, items.size());
  return value;
}

JsonValue JsonValue::object_moved_from(std::span<JsonMember> members) {
  auto strictly_increasing = [](const JsonMember& a, const JsonMember& b) {
    return !key_less(a, b);
  };
  if (std::adjacent_find(members.begin(), members.end(), strictly_increasing) != members.end()) {
    if (members.size() <= kSmallObject) {
      // Small objects, the common case: their order is sorted as indices (a stable insertion
      // sort), and each member moves once, straight into the block.
      std::array<std::uint8_t, kSmallObject> order;
      const std::size_t count = members.size();
      for (std::size_t i = 0; i < count; ++i) {
        std::size_t j = i;
        for (; j > 0 && key_less(members[i], members[order[j - 1]]); --j) order[j] = order[j - 1];
        order[j] = static_cast<std::uint8_t>(i);
      }
      // Of each run of equal keys keep the last member, which holds the last value.
      std::size_t kept = 0;
      for (std::size_t k = 0; k < count; ++k) {
        if (k + 1 < count && !key_less(members[order[k]], members[order[k + 1]])) continue;
        order[kept++] = order[k];
      }
      JsonMember* block = allocate_block<JsonMember>(kept);
      for (std::size_t k = 0; k < kept; ++k) {
        new (block + k) JsonMember(std::move(members[order[k]]));
      }
      JsonValue value;
      value.payload_.members = block;
      value.set_kind(Kind::object, kept);
      return value;
    }
    std::stable_sort(members.begin(), members.end(), key_less);
    // Of each run of equal keys keep the last member, which holds the last value.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i].key() == members[i + 1].key()) continue;
      if (kept != i) members[kept] = std::move(members[i]);
      ++kept;
    }
    members = members.first(kept);
  }
  JsonValue value;
  value.payload_.members = fill_block<JsonMember>(members);
  value.set_kind(Kind::object, members.size());
  return value;
}

JsonValue::JsonValue(const JsonValue& other) : head_(other.head_), payload_(other.payload_) {
  switch (other.kind()) {
    case Kind::string:
      if (size() > kInlineText) {
        payload_.text = static_cast<char*>(::operator new(size()));
        std::memcpy(payload_.text, other.payload_.text, size());
      }
      break;
    case Kind::array:
      payload_.items = fill_block<JsonValue>(other.as_array());
      break;
    case Kind::object:
      payload_.members = fill_block<JsonMember>(other.as_object());
      break;
    default:
      break;
  }
}

JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) *this = JsonValue(other);
  return *this;
}

void JsonValue::release() noexcept {
  switch (kind()) {
    case Kind::string:
      if (size() > kInlineText) ::operator delete(payload_.text);
      break;
    case Kind::array:
      free_block(payload_.items, size());
      break;
    case Kind::object:
      free_block(payload_.members, size());
      break;
    default:
      break;
  }
  head_ = 0;
}

void JsonValue::wrong_kind() { throw std::logic_error("json value accessed as the wrong kind"); }

// Keys are compared by their first eight bytes at once (a longer key's bytes are on the heap, a
// shorter key's inline and padded with zeros), and only when those are equal byte by byte: a
// zero of the padding orders like the end of the key, since the key whose bytes end there is a
// prefix of the other up to that byte.
bool JsonValue::key_less(const JsonMember& a, const JsonMember& b) {
  const JsonValue& x = a.key_;
  const JsonValue& y = b.key_;
  auto first_eight = [](const JsonValue& key) {
    std::uint64_t bytes;
    std::memcpy(&bytes, key.size() <= kInlineText ? key.payload_.inline_text : key.payload_.text,
                sizeof bytes);
    if constexpr (std::endian::native == std::endian::little) bytes = __builtin_bswap64(bytes);
    return bytes;
  };
  std::uint64_t p = first_eight(x);
  std::uint64_t q = first_eight(y);
  if (p != q) return p < q;
  return x.as_string() < y.as_string();
}

bool JsonValue::as_bool() const {
  require(Kind::boolean);
  return payload_.boolean;
}

std::uint64_t JsonValue::as_unsigned() const {
  require(Kind::unsigned_integer);
  return payload_.unsigned_integer;
}

std::int64_t JsonValue::as_negative() const {
  require(Kind::negative_integer);
  return payload_.negative_integer;
}

double JsonValue::as_double() const {
  require(Kind::floating_point);
  return payload_.floating_point;
}

const JsonValue* JsonValue::find(std::string_view key) const {
  if (kind() != Kind::object) return nullptr;
  auto members = as_object();
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const JsonMember& m, std::string_view k) { return m.key() < k; });
  return it != members.end() && it->key() == key ? &it->value() : nullptr;
}

bool operator==(const JsonValue& a, const JsonValue& b) {
  if (a.kind() != b.kind()) return false;
  using Kind = JsonValue::Kind;
  switch (a.kind()) {
    case Kind::null:
      return true;
    case Kind::boolean:
      return a.payload_.boolean == b.payload_.boolean;
    case Kind::unsigned_integer:
    case Kind::negative_integer:
      return a.payload_.unsigned_integer == b.payload_.unsigned_integer;
    case Kind::floating_point:
      return std::bit_cast<std::uint64_t>(a.payload_.floating_point) ==
             std::bit_cast<std::uint64_t>(b.payload_.floating_point);
    case Kind::string:
      return a.as_string() == b.as_string();
    case Kind::array:
      return std::ranges::equal(a.as_array(), b.as_array());
    case Kind::object:
      return std::ranges::equal(a.as_object(), b.as_object());
  }
  return false;
}

}  // namespace xqt::json
