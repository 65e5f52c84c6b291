#include "json/writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

#include "json/internal/layout.hpp"
#include "json/internal/number.hpp"
#include "json/internal/plain_scan.hpp"
#include "json/internal/tape_words.hpp"
#include "json/value.hpp"
#include "text/terminal.hpp"
#include "text/utf8.hpp"

namespace xqt::json {
namespace {

// How much text a sink is handed at a time.
constexpr std::size_t kPiece = 64 * 1024;

// Receives the text in pieces, when the whole text is not to be held at once.
using Sink = std::function<void(std::string_view)>;

// A line feed and the indent of the deepest level that a read value reaches, in one piece.
constexpr std::size_t kIndentWidth = detail::kLayout.indent_width;
constexpr std::size_t kDeepestIndent = detail::kLayout.nesting_limit;
constexpr auto kLineFeedAndIndent = [] {
  std::array<char, 1 + kDeepestIndent * kIndentWidth> text{};
  text.fill(' ');
  text[0] = '\n';
  return text;
}();

// "," and a line feed, then spaces: copied in one piece of kSeparatorCopy bytes, from the comma
// or from the line feed, of which the first 2 + kShortIndent or 1 + kShortIndent count.
constexpr std::size_t kSeparatorCopy = 64;
constexpr std::size_t kShortIndent = kSeparatorCopy - 2;
constexpr auto kSeparator = [] {
  std::array<char, 1 + kSeparatorCopy> text{};
  text.fill(' ');
  text[0] = ',';
  text[1] = '\n';
  return text;
}();

// The text being written: written in place through room() and wrote(), and with a sink handed
// out in pieces of about kPiece bytes at the ends of items.
class Printer {
 public:
  explicit Printer(const Sink* sink) : sink_(sink) {
    if (sink_ != nullptr) grow(kPiece + kPiece / 4);
  }

  // Where `count` more bytes may be written.
  char* room(std::size_t count) {
    if (text_.size() - size_ < count) grow(count);
    return text_.data() + size_;
  }
  // The bytes up to `end` are written.
  void wrote(const char* end) { size_ = static_cast<std::size_t>(end - text_.data()); }
  void append(std::string_view piece) {
    char* at = room(piece.size());
    std::memcpy(at, piece.data(), piece.size());
    wrote(at + piece.size());
  }
  // A line feed and the indent of `depth`.
  void new_line(std::size_t depth) {
    const std::size_t indent = depth * kIndentWidth;
    char* at = room(1 + indent);
    if (depth <= kDeepestIndent) {
      std::memcpy(at, kLineFeedAndIndent.data(), 1 + indent);
    } else {
      *at = '\n';
      std::memset(at + 1, ' ', indent);
    }
    wrote(at + 1 + indent);
  }
  // Before an item at `depth`: "," (not before the first) and a line feed, then its indent.
  void item_start(bool first, std::size_t depth) {
    const std::size_t indent = depth * kIndentWidth;
    if (indent > kShortIndent) {
      if (!first) append(",");
      return new_line(depth);
    }
    char* at = room(kSeparatorCopy);
    std::memcpy(at, kSeparator.data() + (first ? 1 : 0), kSeparatorCopy);
    wrote(at + (first ? 1 : 2) + indent);
  }
  // At the end of an item: with a sink, the text so far goes to it once it passes the piece size.
  void item_done() {
    if (sink_ != nullptr && size_ >= kPiece) {
      (*sink_)(std::string_view(text_.data(), size_));
      size_ = 0;
    }
  }
  // The end: the rest goes to the sink, or the whole text is returned.
  std::string finish() {
    text_.resize(size_);
    if (sink_ == nullptr) return std::move(text_);
    if (size_ != 0) (*sink_)(text_);
    return {};
  }

 private:
  void grow(std::size_t count) { text_.resize(std::max(2 * text_.size(), size_ + count)); }

  const Sink* sink_;
  std::string text_;  // its first size_ bytes are written
  std::size_t size_ = 0;
};

using detail::Tag;
using detail::TapeNode;
using detail::Word;

const Word* write_value(Printer& out, TapeNode value, std::size_t depth);
void write_string(Printer& out, std::string_view text, bool plain = false);

// A string known to be plain, held in its node, then `after` (at most 2 bytes).
void write_short_plain(Printer& out, TapeNode string, std::string_view after = "") {
  char* at = out.room(1 + sizeof(Word) + 1 + 2);
  const Word bytes = string.short_bytes();
  *at = '"';
  std::memcpy(at + 1, &bytes, sizeof bytes);  // its bytes, then zeros that the rest overwrites
  char* end = at + 1 + string.string_size();
  *end++ = '"';
  std::memcpy(end, after.data(), after.size());
  out.wrote(end + after.size());
}

// A key and its ": ".
void write_key(Printer& out, TapeNode key) {
  if (key.tag() == Tag::short_string && key.plain()) return write_short_plain(out, key, ": ");
  write_string(out, key.string(), key.plain());
  out.append(": ");
}

template <class Integer>
void write_integer(Printer& out, Integer value) {
  char* at = out.room(20);
  out.wrote(std::to_chars(at, at + 20, value).ptr);
}

// "{" or "[", then each item on its own line one level deeper, then the closing bracket on a
// line of its own; "{}" or "[]" when empty. `write_item` writes an item and returns the next.
template <class Item, class WriteItem>
void write_container(Printer& out, char open, char close, Item item, Item end, std::size_t depth,
                     WriteItem write_item) {
  out.append(std::string_view(&open, 1));
  bool first = true;
  while (item != end) {
    out.item_start(first, depth + 1);
    first = false;
    item = write_item(item);
    out.item_done();
  }
  if (!first) out.new_line(depth);
  out.append(std::string_view(&close, 1));
}

// Writes the value at `value`; returns where the value after it starts.
const Word* write_value(Printer& out, TapeNode value, std::size_t depth) {
  switch (value.tag()) {
    case Tag::null:
      out.append("null");
      break;
    case Tag::false_value:
      out.append("false");
      break;
    case Tag::true_value:
      out.append("true");
      break;
    case Tag::small_unsigned:
      write_integer(out, value.payload());
      break;
    case Tag::small_negative:
      write_integer(out, static_cast<std::int64_t>(0 - value.payload()));
      break;
    case Tag::boxed_unsigned:
      write_integer(out, value.boxed());
      return value.at() + 2;
    case Tag::boxed_negative:
      write_integer(out, value.boxed_negative());
      return value.at() + 2;
    case Tag::boxed_double:
      out.wrote(write_double(out.room(kLongestDouble), value.boxed_double()));
      return value.at() + 2;
    case Tag::decimal: {
      char* at = out.room(kLongestDouble);
      // A double as read is mostly written from its own digits, without working them out again.
      const detail::DecimalParts d = value.decimal();
      if (exact_decimal(d.negative, d.significand, d.exponent)) {
        out.wrote(write_decimal(at, d.negative, d.significand, d.exponent));
      } else {
        out.wrote(write_double(at, *compose_double(d.negative, d.significand, d.exponent)));
      }
      break;
    }
    case Tag::short_string:
      if (value.plain()) {
        write_short_plain(out, value);
      } else {
        write_string(out, value.string());
      }
      break;
    case Tag::long_string:
      write_string(out, value.string(), value.plain());
      return value.next().at();
    case Tag::array:
      write_container(out, '[', ']', value.first().at(), value.end(), depth, [&](const Word* item) {
        return write_value(out, TapeNode(item), depth + 1);
      });
      return value.end();
    case Tag::sorted_object:
      write_container(out, '{', '}', value.first().at(), value.end(), depth, [&](const Word* key) {
        write_key(out, TapeNode(key));
        return write_value(out, TapeNode(key).next(), depth + 1);
      });
      return value.end();
    case Tag::indexed_object:
      write_container(out, '{', '}', std::size_t{0}, value.count(), depth, [&](std::size_t place) {
        const TapeNode key = value.key_in_order(place);
        write_key(out, key);
        write_value(out, key.next(), depth + 1);
        return place + 1;
      });
      return value.end();
  }
  return value.at() + 1;
}

// The bytes that a JSON string holds as they are, whatever follows: not the double quote, the
// backslash or a C0 control, which JSON escapes, and not DEL or the first byte of a C1 control
// (U+0080 to U+009F) or of a bidi control, which a terminal may act on.
constexpr auto kPlainByte = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x100; ++c) plain[c] = true;
  for (int c : {int{'"'}, int{'\\'}, 0x7F, 0xC2, 0xD8, 0xE2}) plain[c] = false;
  return plain;
}();

// Whether `text` is written as it is between its quotes: printable ASCII without a quote or a
// backslash.
bool is_plain(std::string_view text) {
  return detail::find_not_plain(reinterpret_cast<const unsigned char*>(text.data()), text.size()) ==
         text.size();
}

// The length and code point of the C1 or bidi control at the start of `text`, whose first byte is
// not plain; 0 when there is none.
std::size_t terminal_control_at(std::string_view text, char32_t& code) {
  unsigned second = text.size() > 1 ? static_cast<unsigned char>(text[1]) : 0u;
  // Most characters of these first bytes are ruled out by their second byte.
  if (second != 0x80 && second != 0x81 && second != 0x9C &&
      !(text[0] == '\xC2' && second <= 0x9F)) {
    return 0;
  }
  std::size_t length = xqt::text::decode_utf8(text, code);
  return length != 0 && xqt::text::is_terminal_control(code) ? length : 0;
}

// `text` as a JSON string, handed to `put` in pieces: runs of the text itself and the escapes
// between them, so that the text is never copied whole. Besides the escapes JSON requires, DEL
// and the C1 and bidi controls are written as \u escapes, so that the text shows as it is on a
// terminal.
template <class Put>
void put_json_string(std::string_view text, Put&& put) {
  auto put_unicode_escape = [&put](char32_t code) {
    static constexpr char kHex[] = "0123456789abcdef";
    const char escape[] = {'\\',
                           'u',
                           kHex[code >> 12],
                           kHex[(code >> 8) & 0xF],
                           kHex[(code >> 4) & 0xF],
                           kHex[code & 0xF]};
    put(std::string_view(escape, sizeof escape));
  };
  put(std::string_view("\""));
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t run = 0;
  for (std::size_t i = 0;;) {
    // Up to the first byte that is not printable ASCII: kPlainByte says whether it is escaped.
    i += detail::find_not_plain(bytes + i, text.size() - i);
    if (i == text.size()) break;
    auto c = bytes[i];
    if (kPlainByte[c]) {
      // Text beyond ASCII goes on a byte at a time until it is ASCII again.
      for (++i; i < text.size() && bytes[i] >= 0x80 && kPlainByte[bytes[i]];) ++i;
      continue;
    }
    if (c >= 0x80) {
      char32_t code;
      std::size_t length = terminal_control_at(text.substr(i), code);
      if (length == 0) {
        ++i;
        continue;
      }
      put(text.substr(run, i - run));
      run = i = i + length;
      put_unicode_escape(code);
      continue;
    }
    put(text.substr(run, i - run));
    run = ++i;
    switch (c) {
      case '"':
        put(std::string_view("\\\""));
        break;
      case '\\':
        put(std::string_view("\\\\"));
        break;
      case '\b':
        put(std::string_view("\\b"));
        break;
      case '\t':
        put(std::string_view("\\t"));
        break;
      case '\n':
        put(std::string_view("\\n"));
        break;
      case '\f':
        put(std::string_view("\\f"));
        break;
      case '\r':
        put(std::string_view("\\r"));
        break;
      default:
        put_unicode_escape(c);
    }
  }
  put(text.substr(run));
  put(std::string_view("\""));
}

// `text` as a JSON string; text with nothing to escape (known to be `plain` or found so), the
// common case, in one piece.
void write_string(Printer& out, std::string_view text, bool plain) {
  if (!plain && !is_plain(text)) {
    put_json_string(text, [&](std::string_view piece) { out.append(piece); });
    return;
  }
  char* at = out.room(text.size() + 2);
  *at = '"';
  std::memcpy(at + 1, text.data(), text.size());
  at[1 + text.size()] = '"';
  out.wrote(at + 2 + text.size());
}

}  // namespace

std::size_t json_string_size(std::string_view text) {
  if (is_plain(text)) return text.size() + 2;
  std::size_t size = 0;
  put_json_string(text, [&size](std::string_view piece) { size += piece.size(); });
  return size;
}

void write_json_string(std::string_view text, const std::function<void(std::string_view)>& put) {
  put_json_string(text, put);
}

std::string write_json_pretty(const JsonValue& value) {
  Printer out(nullptr);
  write_value(out, TapeNode(value.view().node()), 0);
  return out.finish();
}

void write_json_pretty(const JsonValue& value, const Sink& sink) {
  Printer out(&sink);
  write_value(out, TapeNode(value.view().node()), 0);
  out.finish();
}

}  // namespace xqt::json
