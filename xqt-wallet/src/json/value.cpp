/*
 * Stores a JSON value in one word, which is either a complete node or a reference to a heap block,
 * the tape, that the JsonValue owns and frees. Larger values are built with a TapeWriter and moved
 * in from take(). JsonView and its ranges own nothing: they point at a node and decode it by its
 * tag, and next() steps over a whole node to reach the following one. A view is therefore usable
 * only while the value behind it stays in place and unchanged.
 */
#include "json/value.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <ranges>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "json/internal/number.hpp"
#include "json/internal/tape.hpp"
#include "json/internal/tape_words.hpp"

namespace xqt::json {

using detail::Tag;
using detail::TapeNode;
using detail::Word;

namespace {

[[noreturn]] void wrong_kind() { throw std::logic_error("json value accessed as the wrong kind"); }

// Indexed by the tag's number, so the entries must keep the order of Tag. Tags that share a kind
// are different storage forms of it, which callers of kind() cannot tell apart.
constexpr JsonKind kKinds[16] = {
    JsonKind::null,              // null
    JsonKind::boolean,           // false_value
    JsonKind::boolean,           // true_value
    JsonKind::unsigned_integer,  // small_unsigned
    JsonKind::negative_integer,  // small_negative
    JsonKind::unsigned_integer,  // boxed_unsigned
    JsonKind::negative_integer,  // boxed_negative
    JsonKind::floating_point,    // boxed_double
    JsonKind::floating_point,    // decimal
    JsonKind::string,            // short_string
    JsonKind::string,            // long_string
    JsonKind::array,             // array
    JsonKind::object,            // sorted_object
    JsonKind::object,            // indexed_object
    JsonKind::null,              // kRootMark: never a node
    JsonKind::null,
};

}  // namespace

// The value.

JsonValue::JsonValue() noexcept : word_(detail::encode::null()) {}

// Delegates first so that word_ is a valid null by the time the move assignment below calls
// free_tape() on it.
JsonValue::JsonValue(double value) : JsonValue() {
  detail::TapeWriter tape;
  tape.floating_point(value);
  *this = tape.take();
}

void JsonValue::set_bool(bool value) noexcept { word_ = detail::encode::boolean(value); }

void JsonValue::set_unsigned(std::uint64_t value) {
  // A number below the limit fits in the node's own word, so no tape is needed.
  if (value < detail::kSmallLimit) {
    word_ = detail::encode::small_unsigned(value);
    return;
  }
  detail::TapeWriter tape;
  tape.unsigned_integer(value);
  *this = tape.take();
}

void JsonValue::set_negative(std::int64_t value) {
  detail::TapeWriter tape;
  tape.negative_integer(value);
  *this = tape.take();
}

JsonValue::JsonValue(std::string_view text) : JsonValue() {
  detail::TapeWriter tape;
  tape.string(text);
  *this = tape.take();
}

JsonValue JsonValue::array(const std::vector<JsonValue>& items) {
  detail::TapeWriter tape;
  detail::OpenContainer array = tape.open_array();
  for (const JsonValue& item : items) {
    // Each element is announced to the open array before its value is written.
    tape.item(array);
    tape.copy(item);
  }
  tape.close_array(array);
  return tape.take();
}

JsonValue JsonValue::object(const std::vector<JsonMember>& members) {
  detail::TapeWriter tape;
  detail::OpenContainer object = tape.open_object();
  for (const JsonMember& member : members) {
    // The key goes in directly before its value, because lookups take the node after a key as its
    // value.
    tape.key(object, member.key());
    tape.copy(member.value());
  }
  tape.close_object(object);
  return tape.take();
}

JsonValue JsonValue::object() { return object({}); }

JsonValue::JsonValue(JsonView value) : JsonValue() {
  const TapeNode node(value.node());
  // A node alone is copied as it is; anything else goes into a tape of its own.
  if (node.words() == 1) {
    word_ = node.word();
    return;
  }
  detail::TapeWriter tape;
  tape.copy(value);
  *this = tape.take();
}

// The source becomes null; otherwise both destructors would free the same block.
JsonValue::JsonValue(JsonValue&& other) noexcept
    : word_(std::exchange(other.word_, detail::encode::null())) {}

JsonValue& JsonValue::operator=(const JsonValue& other) {
  // The copy is complete before the old contents are released, so an exception while copying
  // leaves this value as it was.
  if (this != &other) *this = JsonValue(other);
  return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  // Without this test a self-move would free the block it is about to keep.
  if (this != &other) {
    free_tape();
    word_ = std::exchange(other.word_, detail::encode::null());
  }
  return *this;
}

JsonValue::~JsonValue() { free_tape(); }

void JsonValue::free_tape() noexcept {
  if (!detail::is_root(word_)) return;
  detail::TapeWriter::free_block(detail::root_block(word_));
  // Back to null, so that a second call finds nothing to free.
  word_ = detail::encode::null();
}

// A tape's first node comes after its header words. A value without a tape is its own node, so the
// view points into this object and does not follow it when it is moved.
JsonView JsonValue::view() const {
  if (detail::is_root(word_)) {
    return JsonView(detail::root_block(word_) + detail::kHeaderWords);
  }
  return JsonView(&word_);
}

std::optional<JsonValue::Shape> JsonValue::shape() const {
  if (!detail::is_root(word_)) return std::nullopt;
  const Word* header = detail::root_block(word_);
  // Besides single-word values, a tape whose first header word is zero reports no shape.
  if (header[0] == 0) return std::nullopt;
  return Shape{.values = header[1],
               .containers = header[2],
               .keys = header[3],
               .strings = header[4],
               .string_bytes = header[5],
               .depth = header[6]};
}

// The handles.

JsonKind JsonView::kind() const { return kKinds[static_cast<std::size_t>(TapeNode(node_).tag())]; }

bool JsonView::as_bool() const {
  const Tag tag = TapeNode(node_).tag();
  if (tag != Tag::false_value && tag != Tag::true_value) wrong_kind();
  return tag == Tag::true_value;
}

std::uint64_t JsonView::as_unsigned() const {
  const TapeNode node(node_);
  if (node.tag() == Tag::small_unsigned) return node.payload();
  if (node.tag() != Tag::boxed_unsigned) wrong_kind();
  return node.boxed();
}

std::int64_t JsonView::as_negative() const {
  const TapeNode node(node_);
  // The payload holds the magnitude. For 5, 0 - 5 wraps around in unsigned arithmetic and the cast
  // turns the result into -5.
  if (node.tag() == Tag::small_negative) return static_cast<std::int64_t>(0 - node.payload());
  if (node.tag() != Tag::boxed_negative) wrong_kind();
  return node.boxed_negative();
}

double JsonView::as_double() const {
  const TapeNode node(node_);
  if (node.tag() == Tag::boxed_double) return node.boxed_double();
  if (node.tag() != Tag::decimal) wrong_kind();
  const detail::DecimalParts decimal = node.decimal();
  // The result is dereferenced unchecked, so a decimal node must hold parts that compose to a
  // double.
  return *compose_double(decimal.negative, decimal.significand, decimal.exponent);
}

std::string_view JsonView::as_string() const {
  const TapeNode node(node_);
  if (!node.is_string()) wrong_kind();
  return node.string();
}

JsonView::Items JsonView::as_array() const {
  if (TapeNode(node_).tag() != Tag::array) wrong_kind();
  return Items(node_);
}

JsonView::Members JsonView::as_object() const {
  if (!TapeNode(node_).is_object()) wrong_kind();
  return Members(node_);
}

// Returns an empty result for a value that is not an object, where as_object() would throw.
JsonFound JsonView::find(std::string_view key) const {
  const TapeNode object(node_);
  if (!object.is_object()) return {};
  if (object.tag() == Tag::sorted_object) {
    // Keys and values alternate on the tape, so two next() calls lead from one key to the
    // following one.
    for (TapeNode at = object.first(); at.at() != object.end(); at = at.next().next()) {
      if (at.string() == key) return JsonFound(JsonView(at.next().at()));
    }
    return {};
  }
  // Binary search of the key order.
  const auto places = std::views::iota(std::size_t{0}, object.count());
  // Finds the first place whose key is not less than the wanted one. With keys a, c, d, looking
  // for c gives place 1 and a match; b also gives place 1, but the comparison below rejects it; e
  // gives the end.
  const auto at = std::ranges::partition_point(
      places, [&](std::size_t place) { return object.key_in_order(place).string() < key; });
  if (at == places.end()) return {};
  const TapeNode found = object.key_in_order(*at);
  return found.string() == key ? JsonFound(JsonView(found.next().at())) : JsonFound();
}

JsonView JsonMemberView::value() const { return JsonView(TapeNode(key_.node()).next().at()); }

// The elements begin in the word right after the array's own.
JsonView::Items::Items(const std::uint64_t* array)
    : first_(array + 1), end_(TapeNode(array).end()), count_(TapeNode(array).count()) {}

JsonView::Items::iterator& JsonView::Items::iterator::operator++() {
  // Passes over the whole element, including everything nested in it.
  at_ = TapeNode(at_).next().at();
  return *this;
}

std::size_t JsonView::Items::size() const {
  // When the stored count is the unknown marker, the elements are counted by walking them, so
  // size() then takes linear time.
  if (count_ != detail::kCountUnknown) return count_;
  return static_cast<std::size_t>(std::distance(begin(), end()));
}

// Walks from the front, one step for each earlier element; index must be below size().
JsonView JsonView::Items::operator[](std::size_t index) const {
  auto it = begin();
  for (; index > 0; --index) ++it;
  return *it;
}

// Sets up one of two kinds of iterator. A sorted object is walked by node pointer; an indexed one
// by place in the key order, with a null pointer to mark that kind for key() and operator++.
JsonView::Members::Members(const std::uint64_t* object) {
  const TapeNode node(object);
  if (node.tag() == Tag::sorted_object) {
    begin_ = iterator(object, 0, node.first().at());
    end_ = iterator(object, 0, node.end());
    std::size_t count = node.count();
    if (count == detail::kCountUnknown) {
      count = static_cast<std::size_t>(std::distance(begin_, end_));
    }
    size_ = count;
    return;
  }
  size_ = node.count();
  begin_ = iterator(object, 0, nullptr);
  end_ = iterator(object, size_, nullptr);
}

const std::uint64_t* JsonView::Members::iterator::key() const {
  if (at_ != nullptr) return at_;
  return TapeNode(object_).key_in_order(place_).at();
}

JsonView::Members::iterator& JsonView::Members::iterator::operator++() {
  if (at_ != nullptr) {
    at_ = TapeNode(at_).next().next().at();
  } else {
    ++place_;
  }
  return *this;
}

bool operator==(JsonView a, JsonView b) {
  using Kind = JsonKind;
  // Numbers of different kinds are unequal even when their values agree, such as unsigned 1 and
  // floating point 1.0.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::null:
      return true;
    case Kind::boolean:
      return a.as_bool() == b.as_bool();
    case Kind::unsigned_integer:
      return a.as_unsigned() == b.as_unsigned();
    case Kind::negative_integer:
      return a.as_negative() == b.as_negative();
    case Kind::floating_point:
      // Compares bits rather than values: 0.0 and -0.0 differ, while a NaN equals one with the
      // same bits.
      return std::bit_cast<std::uint64_t>(a.as_double()) ==
             std::bit_cast<std::uint64_t>(b.as_double());
    case Kind::string:
      return a.as_string() == b.as_string();
    case Kind::array:
      return std::ranges::equal(a.as_array(), b.as_array());
    case Kind::object:
      // Pairs members by position, so it relies on both storage forms iterating in the same key
      // order.
      return std::ranges::equal(a.as_object(), b.as_object());
  }
  return false;
}

}  // namespace xqt::json
