// TapeWriter: writes JSON values into a tape, the one block of words a JsonValue owns. The reader
// and the value's own constructors both write through it. Internal to the json module.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "json/internal/tape_words.hpp"
#include "json/value.hpp"

namespace xqt::json::detail {

// A container being written: its node's index and what its items have shown so far.
struct OpenContainer {
  std::size_t at = 0;
  std::size_t count = 0;
  std::size_t last_key = 0;       // an object's latest key
  std::uint64_t last_prefix = 0;  // and its TapeNode::first_seven()
  bool in_order = true;           // an object's keys so far strictly ascending
};

// Values are written in document order: a scalar with one call; a container with open_array or
// open_object, its items (an object's each as key() then its value), then close(). The words
// written make one value, taken by take().
//
// The tape is grown without a peak: a small one on the heap, a large one in a mapping of its own
// that is moved rather than copied as it grows, so the memory it holds is what it has written.
class TapeWriter {
 public:
  TapeWriter() = default;
  ~TapeWriter();
  TapeWriter(const TapeWriter&) = delete;
  TapeWriter& operator=(const TapeWriter&) = delete;

  void null() {
    ++shape_.values;
    push(encode::null());
  }
  void boolean(bool value) {
    ++shape_.values;
    push(encode::boolean(value));
  }
  void unsigned_integer(std::uint64_t value);
  // `value` below zero.
  void negative_integer(std::int64_t value);
  void floating_point(double value);
  // The double that compose_double makes of these (which the caller has found finite), kept in
  // that form when it fits in a node.
  void decimal(bool negative, std::uint64_t significand, std::int32_t exponent);
  // `plain` when the text is known to hold only printable ASCII other than `"` and `\`.
  void string(std::string_view text, bool plain = false);
  // A copy of a value written elsewhere.
  void copy(JsonView value);

  OpenContainer open_array() { return {.at = open()}; }
  OpenContainer open_object() { return {.at = open()}; }
  // An item of an array about to be written.
  void item(OpenContainer& array) { ++array.count; }
  // The key of an object's next member; its value follows.
  void key(OpenContainer& object, std::string_view text, bool plain = false);
  void close_array(const OpenContainer& array);
  // Orders the members by key, the last of equal keys winning.
  void close_object(const OpenContainer& object);

  // Takes the value written; the writer is then empty.
  JsonValue take();
  // Forgets whatever was written.
  void clear() {
    size_ = 0;
    shape_ = {};
    depth_ = 0;
    copied_ = false;
  }

  // Frees a block that take() gave away.
  static void free_block(Word* block) noexcept;

 private:
  std::size_t open() {
    ++shape_.values;
    ++shape_.containers;
    shape_.depth = std::max(shape_.depth, ++depth_);
    push(encode::null());  // until it is closed
    return size_ - 1;
  }
  // A string's node and bytes.
  void put_string(std::string_view text, bool plain);
  void push(Word word) {
    if (size_ == capacity_) grow(1);
    words_[size_++] = word;
  }
  // Room for `count` more words.
  void reserve(std::size_t count) {
    if (capacity_ - size_ < count) grow(count);
  }
  void grow(std::size_t count);
  std::string_view key_at(std::size_t index) const { return TapeNode(words_ + index).string(); }
  // Whether the key at `a` comes before the key at `b`.
  bool key_less(std::size_t a, std::size_t b) const;
  // Finds the key order of an object that is not in order, into order_; returns the number of
  // members kept.
  std::size_t order_small(const OpenContainer& object);
  void sort_small(const OpenContainer& object, const std::uint32_t* offsets_by_place);
  std::size_t order_large(const OpenContainer& object);
  // Frees the block being written.
  void free_written() noexcept;

  Word* block_ = nullptr;  // the header, then the words
  Word* words_ = nullptr;
  std::size_t size_ = 0;      // words written
  std::size_t capacity_ = 0;  // words
  JsonValue::Shape shape_;
  std::vector<std::uint32_t> order_;  // the offsets of an object's key order being found
  std::vector<Word> sort_keys_;       // and the sort keys of a small one
  std::uint64_t depth_ = 0;           // containers open
  bool copied_ = false;               // whether copy() wrote, whose shape is not counted
  // The key order of the latest small object that was not in order.
  struct {
    std::size_t places = 0;           // its members
    std::vector<std::uint64_t> keys;  // the words of their keys, in place order
    std::vector<std::uint8_t> kept;   // the places of the members kept, in key order
  } last_order_;
};

}  // namespace xqt::json::detail
