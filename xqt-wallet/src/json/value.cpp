#include "json/value.hpp"

#include <algorithm>
#include <stdexcept>

#include "json/internal/number.hpp"
#include "json/internal/tape.hpp"

namespace xqt::json {

JsonValue::JsonValue(double value) {
  detail::TapeWriter tape;
  tape.floating_point(value);
  *this = tape.take();
}

void JsonValue::set_unsigned(std::uint64_t value) {
  if (value < (std::uint64_t{1} << 60)) {
    word_ = kSmallUnsigned | value << kTagBits;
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

JsonValue::JsonValue(std::string_view text) {
  detail::TapeWriter tape;
  tape.string(text);
  *this = tape.take();
}

JsonValue JsonValue::array(const std::vector<JsonValue>& items) {
  detail::TapeWriter tape;
  detail::OpenContainer array = tape.open_array();
  for (const JsonValue& item : items) {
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
    tape.key(object, member.key());
    tape.copy(member.value());
  }
  tape.close_object(object);
  return tape.take();
}

JsonValue JsonValue::object() { return object({}); }

JsonValue::JsonValue(const JsonValue& other) {
  // A value in a tape may take the words after it too.
  if (tag(other.word_) != kRoot && words_at(&other.word_) == 1) {
    word_ = other.word_;
    return;
  }
  detail::TapeWriter tape;
  tape.copy(other);
  *this = tape.take();
}

JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) *this = JsonValue(other);
  return *this;
}

void JsonValue::free_tape() noexcept {
  detail::TapeWriter::free_block(reinterpret_cast<std::uint64_t*>(word_ & ~kTagMask));
  word_ = kNull;
}

void JsonValue::wrong_kind() { throw std::logic_error("json value accessed as the wrong kind"); }

double JsonValue::as_double() const {
  const std::uint64_t* at = node();
  if (tag(*at) == kBoxedDouble) return std::bit_cast<double>(at[1]);
  const std::optional<Decimal> decimal = as_decimal();
  if (!decimal) wrong_kind();
  return *compose_double(decimal->negative, decimal->significand, decimal->exponent);
}

std::optional<JsonValue::Decimal> JsonValue::as_decimal() const {
  const std::uint64_t word = *node();
  if (tag(word) != kDecimal) return std::nullopt;
  const std::uint64_t payload = word >> kTagBits;
  return Decimal{
      .negative = (payload & 1) != 0,
      .significand = payload >> (1 + kDecimalExponentBits),
      .exponent = static_cast<std::int32_t>((payload >> 1) & ((1u << kDecimalExponentBits) - 1)) -
                  kDecimalExponentBias};
}

std::optional<JsonValue::Shape> JsonValue::shape() const {
  if (tag(word_) != kRoot) return std::nullopt;
  const auto* header = reinterpret_cast<const std::uint64_t*>(word_ & ~kTagMask);
  if (header[0] == 0) return std::nullopt;
  return Shape{.values = header[1],
               .containers = header[2],
               .keys = header[3],
               .strings = header[4],
               .string_bytes = header[5],
               .depth = header[6]};
}

std::size_t JsonValue::Items::size() const {
  if (count_ != kCountUnknown) return count_;
  return static_cast<std::size_t>(std::distance(begin(), end()));
}

const JsonValue& JsonValue::Items::operator[](std::size_t index) const {
  auto it = begin();
  for (; index > 0; --index) ++it;
  return *it;
}

JsonValue::Members::Members(const std::uint64_t* node) {
  const std::uint64_t* end = node + 1 + skip(*node);
  std::uint64_t count = JsonValue::count(*node);
  if (tag(*node) == kObjectInOrder) {
    begin_ = iterator(node + 1, nullptr, nullptr);
    end_ = iterator(end, nullptr, nullptr);
    size_ = count != kCountUnknown ? count : static_cast<std::size_t>(std::distance(begin_, end_));
    return;
  }
  if (count == kCountUnknown) count = *--end;
  const auto* offsets = reinterpret_cast<const std::uint32_t*>(end - (count + 1) / 2);
  begin_ = iterator(nullptr, node, offsets);
  end_ = iterator(nullptr, node, offsets + count);
  size_ = count;
}

const JsonMember* JsonValue::Members::find(std::string_view key) const {
  if (begin_.offset_ == nullptr) {
    for (const JsonMember& member : *this) {
      if (member.key() == key) return &member;
    }
    return nullptr;
  }
  const std::uint32_t* at =
      std::partition_point(begin_.offset_, end_.offset_, [&](std::uint32_t offset) {
        return JsonValue::at(begin_.object_ + offset).as_string() < key;
      });
  if (at == end_.offset_) return nullptr;
  const JsonMember& member = *iterator(nullptr, begin_.object_, at);
  return member.key() == key ? &member : nullptr;
}

const JsonValue* JsonValue::find(std::string_view key) const {
  const std::uint64_t* at = node();
  if (tag(*at) != kObject && tag(*at) != kObjectInOrder) return nullptr;
  const JsonMember* member = Members(at).find(key);
  return member != nullptr ? &member->value() : nullptr;
}

bool operator==(const JsonValue& a, const JsonValue& b) {
  using Kind = JsonValue::Kind;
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
      return std::bit_cast<std::uint64_t>(a.as_double()) ==
             std::bit_cast<std::uint64_t>(b.as_double());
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
