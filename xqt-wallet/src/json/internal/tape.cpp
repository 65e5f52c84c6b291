#include "json/internal/tape.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <string_view>
#include <vector>

#include "json/internal/number.hpp"
#include "json/internal/tape_words.hpp"
#include "json/value.hpp"

namespace xqt::json::detail {
namespace {

// A tape that reaches kLargeFrom bytes grows to kLargeTape at once, and doubles from there. Blocks
// that large are mappings of their own, whose pages take memory only once written, and that the
// C library grows by moving their pages rather than copying them: the memory a tape holds is what
// it has written, without a peak as it grows.
constexpr std::size_t kLargeFrom = std::size_t{1} << 20;
constexpr std::size_t kLargeTape = std::size_t{64} << 20;
// A container's skip, and an offset of an object's key order, have 32 bits.
constexpr std::size_t kMostWords = kMostSkip;
// Objects of up to this many members are sorted by a member's place in a byte.
constexpr std::size_t kSmallObject = 256;

// Out of memory goes the way of operator new: the new handler, if any, then std::bad_alloc.
void out_of_memory() {
  const std::new_handler handler = std::get_new_handler();
  if (handler == nullptr) throw std::bad_alloc();
  handler();
}

// A hint for the pages of a large tape, a mapping of its own: large pages make filling it cheaper.
// The hint covers the whole mapping, which must stay one piece for the C library to move it.
void prefer_large_pages(Word* block, std::size_t bytes) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(block) & ~(page - 1);
  const std::uintptr_t end =
      (reinterpret_cast<std::uintptr_t>(block) + bytes + page - 1) & ~(page - 1);
  (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

Word* resize_block(Word* block, std::size_t bytes) {
  void* fresh;
  while ((fresh = std::realloc(block, bytes)) == nullptr) out_of_memory();
  return static_cast<Word*>(fresh);
}

}  // namespace

// Keys are compared by their first seven bytes at once (TapeNode::first_seven). A key that ends
// there is a prefix of the other up to that byte, so it rightly orders first; only equal numbers
// need the whole keys.
bool TapeWriter::key_less(std::size_t a, std::size_t b) const {
  const Word x = TapeNode(words_ + a).first_seven();
  const Word y = TapeNode(words_ + b).first_seven();
  if (x != y) return x < y;
  return key_at(a) < key_at(b);
}

TapeWriter::~TapeWriter() { free_written(); }

void TapeWriter::free_block(Word* block) noexcept { std::free(block); }

void TapeWriter::free_written() noexcept {
  if (block_ == nullptr) return;
  free_block(block_);
  block_ = words_ = nullptr;
  size_ = capacity_ = 0;
}

void TapeWriter::grow(std::size_t count) {
  if (count > kMostWords - size_) {
    for (;;) out_of_memory();
  }
  std::size_t capacity = std::max({capacity_ * 2, size_ + count, std::size_t{16}});
  if ((kHeaderWords + capacity) * sizeof(Word) >= kLargeFrom) {
    capacity = std::max(capacity, kLargeTape / sizeof(Word) - kHeaderWords);
  }
  capacity = std::min(capacity, kMostWords);
  const std::size_t bytes = (kHeaderWords + capacity) * sizeof(Word);
  block_ = resize_block(block_, bytes);
  words_ = block_ + kHeaderWords;
  capacity_ = capacity;
  if (bytes >= kLargeFrom) prefer_large_pages(block_, bytes);
}

void TapeWriter::unsigned_integer(std::uint64_t value) {
  ++shape_.values;
  if (value < kSmallLimit) return push(encode::small_unsigned(value));
  reserve(2);
  push(encode::boxed(Tag::boxed_unsigned));
  push(value);
}

void TapeWriter::negative_integer(std::int64_t value) {
  ++shape_.values;
  const Word magnitude = Word{0} - static_cast<Word>(value);
  if (magnitude < kSmallLimit) return push(encode::small_negative(magnitude));
  reserve(2);
  push(encode::boxed(Tag::boxed_negative));
  push(encode::boxed_negative_bits(value));
}

void TapeWriter::floating_point(double value) {
  if (value == 0.0) return decimal(std::signbit(value), 0, 0);
  ++shape_.values;
  reserve(2);
  push(encode::boxed(Tag::boxed_double));
  push(encode::boxed_double_bits(value));
}

void TapeWriter::decimal(bool negative, std::uint64_t significand, std::int32_t exponent) {
  if (encode::fits_decimal(significand, exponent)) {
    ++shape_.values;
    return push(encode::decimal(negative, significand, exponent));
  }
  floating_point(*compose_double(negative, significand, exponent));
}

void TapeWriter::string(std::string_view text, bool plain) {
  ++shape_.values;
  ++shape_.strings;
  shape_.string_bytes += text.size();
  put_string(text, plain);
}

void TapeWriter::put_string(std::string_view text, bool plain) {
  if (text.size() <= kShortStringMost) return push(encode::short_string(text, plain));
  const std::size_t words = encode::long_string_words(text.size());
  reserve(1 + words);
  words_[size_] = encode::long_string(text.size(), plain);
  words_[size_ + words] = 0;  // the zeros after the last byte
  std::memcpy(words_ + size_ + 1, text.data(), text.size());
  size_ += 1 + words;
}

void TapeWriter::copy(JsonView value) {
  copied_ = true;
  const Word* at = value.node();
  const std::size_t words = TapeNode(at).words();
  reserve(words);
  std::memcpy(words_ + size_, at, words * sizeof(Word));
  size_ += words;
}

void TapeWriter::key(OpenContainer& object, std::string_view text, bool plain) {
  const std::size_t at = size_;
  ++shape_.keys;
  ++shape_.strings;
  shape_.string_bytes += text.size();
  put_string(text, plain);
  const Word prefix = TapeNode(words_ + at).first_seven();
  if (object.count++ != 0 && object.in_order && prefix <= object.last_prefix) {
    object.in_order = prefix == object.last_prefix && key_at(object.last_key) < key_at(at);
  }
  object.last_key = at;
  object.last_prefix = prefix;
}

void TapeWriter::close_array(const OpenContainer& array) {
  --depth_;
  words_[array.at] = encode::container(Tag::array, size_ - array.at - 1, array.count);
}

void TapeWriter::close_object(const OpenContainer& object) {
  --depth_;
  if (object.in_order) {
    words_[object.at] = encode::container(Tag::sorted_object, size_ - object.at - 1, object.count);
    return;
  }
  // The order goes after the members: the offsets of the members kept, by key.
  const std::size_t kept = object.count <= kSmallObject ? order_small(object) : order_large(object);
  const std::size_t order_words = TapeNode::order_words(kept);
  reserve(order_words);
  for (std::size_t i = 0; i < kept; i += 2) {
    push(encode::order_pair(order_[i], i + 1 < kept ? order_[i + 1] : 0));
  }
  if (kept >= kCountUnknown) push(kept);
  words_[object.at] = encode::container(Tag::indexed_object, size_ - object.at - 1, kept);
}

// Each member's first seven key bytes and place in one number, sorted as numbers; then runs with
// the same first seven bytes by their whole keys. Of each run of equal keys the last member,
// which holds the last value, is kept.
//
// The order found is kept for the next object: one with the same keys in the same places, as the
// records of a document mostly are, takes it without sorting.
std::size_t TapeWriter::order_small(const OpenContainer& object) {
  const std::size_t count = object.count;
  std::uint32_t offsets_by_place[kSmallObject];
  const Word* node = words_ + object.at;
  TapeNode member(node + 1);
  bool same_keys = count == last_order_.places;
  std::size_t matched = 0;  // words of last_order_.keys matched so far
  for (std::size_t i = 0; i < count; ++i) {
    offsets_by_place[i] = static_cast<std::uint32_t>(member.at() - node);
    const std::size_t key_words = member.words();
    if (same_keys) {
      same_keys = matched + key_words <= last_order_.keys.size() &&
                  std::equal(member.at(), member.at() + key_words,
                             last_order_.keys.begin() + static_cast<std::ptrdiff_t>(matched));
      matched += key_words;
    }
    member = member.next().next();
  }
  if (!same_keys || matched != last_order_.keys.size()) sort_small(object, offsets_by_place);
  order_.clear();
  for (std::uint8_t place : last_order_.kept) order_.push_back(offsets_by_place[place]);
  return order_.size();
}

// Finds the order of a small object whose members lie at `offsets_by_place`, for last_order_.
// Each sort key is a member's first seven key bytes (the top byte of first_seven() is zero) above
// its place.
void TapeWriter::sort_small(const OpenContainer& object, const std::uint32_t* offsets_by_place) {
  const std::size_t count = object.count;
  std::vector<Word>& sort_keys = sort_keys_;
  sort_keys.clear();
  last_order_.places = count;
  last_order_.keys.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const TapeNode key(words_ + object.at + offsets_by_place[i]);
    sort_keys.push_back(key.first_seven() << 8 | i);
    last_order_.keys.insert(last_order_.keys.end(), key.at(), key.at() + key.words());
  }
  std::sort(sort_keys.begin(), sort_keys.end());
  auto key_of = [&](Word sort_key) {
    return key_at(object.at + offsets_by_place[sort_key & 0xFF]);
  };
  for (std::size_t i = 0; i < count;) {
    std::size_t j = i + 1;
    while (j < count && sort_keys[j] >> 8 == sort_keys[i] >> 8) ++j;
    // A stable insertion sort of the run by whole keys.
    for (std::size_t k = i + 1; k < j; ++k) {
      const Word moving = sort_keys[k];
      std::size_t m = k;
      for (; m > i && key_of(moving) < key_of(sort_keys[m - 1]); --m) {
        sort_keys[m] = sort_keys[m - 1];
      }
      sort_keys[m] = moving;
    }
    i = j;
  }
  last_order_.kept.clear();
  for (std::size_t k = 0; k < count; ++k) {
    const Word sort_key = sort_keys[k];
    if (k + 1 < count && sort_keys[k + 1] >> 8 == sort_key >> 8 &&
        key_of(sort_keys[k + 1]) == key_of(sort_key)) {
      continue;
    }
    last_order_.kept.push_back(static_cast<std::uint8_t>(sort_key & 0xFF));
  }
}

// As order_small, with the keys compared as the sort needs them.
std::size_t TapeWriter::order_large(const OpenContainer& object) {
  std::vector<std::uint32_t>& offsets = order_;
  offsets.clear();
  const Word* node = words_ + object.at;
  TapeNode member(node + 1);
  for (std::size_t i = 0; i < object.count; ++i) {
    offsets.push_back(static_cast<std::uint32_t>(member.at() - node));
    member = member.next().next();
  }
  std::sort(offsets.begin(), offsets.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (key_less(object.at + a, object.at + b)) return true;
    return a < b && !key_less(object.at + b, object.at + a);
  });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    if (i + 1 != offsets.size() && !key_less(object.at + offsets[i], object.at + offsets[i + 1])) {
      continue;
    }
    offsets[kept++] = offsets[i];
  }
  offsets.resize(kept);
  return kept;
}

JsonValue TapeWriter::take() {
  if (size_ == 1) {
    const Word node = words_[0];
    clear();
    return JsonValue(TapeKey(), node);
  }
  // Cut to its size: a large tape gives back its address space, moving nothing.
  block_ = resize_block(block_, (kHeaderWords + size_) * sizeof(Word));
  block_[0] = copied_ ? 0 : 1;
  const JsonValue::Shape& shape = shape_;
  const Word counts[] = {shape.values,  shape.containers,   shape.keys,
                         shape.strings, shape.string_bytes, shape.depth};
  static_assert(kHeaderWords == 1 + std::size(counts));
  std::memcpy(block_ + 1, counts, sizeof counts);
  const Word root = encode::root(block_);
  block_ = words_ = nullptr;
  capacity_ = 0;
  clear();
  return JsonValue(TapeKey(), root);
}

}  // namespace xqt::json::detail
