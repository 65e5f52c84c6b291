#include "json/writer.hpp"

#include <charconv>
#include <functional>

#include "json/number.hpp"

namespace xqt::json {
namespace {

constexpr std::string_view kIndent = "  ";

// How much text a sink is handed at a time.
constexpr std::size_t kPiece = 64 * 1024;

// Receives the text in pieces, when the whole text is not to be held at once.
using Sink = std::function<void(std::string_view)>;

void append_integer(std::string& out, auto value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

void new_line(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * kIndent.size(), ' ');
}

void append_value(std::string& out, const JsonValue& value, int depth, const Sink* sink);

// "{" or "[", then each item on its own line one level deeper, then the closing bracket on a
// line of its own; "{}" or "[]" when empty. With a sink, the text so far goes to it whenever
// an item ends past the piece size.
template <class Items, class WriteItem>
void append_container(std::string& out, char open, char close, const Items& items, int depth,
                      const Sink* sink, WriteItem write_item) {
  out += open;
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ',';
    first = false;
    new_line(out, depth + 1);
    write_item(item);
    if (sink != nullptr && out.size() >= kPiece) {
      (*sink)(out);
      out.clear();
    }
  }
  if (!first) new_line(out, depth);
  out += close;
}

void append_value(std::string& out, const JsonValue& value, int depth, const Sink* sink) {
  using Kind = JsonValue::Kind;
  switch (value.kind()) {
    case Kind::null:
      out += "null";
      break;
    case Kind::boolean:
      out += value.as_bool() ? "true" : "false";
      break;
    case Kind::unsigned_integer:
      append_integer(out, value.as_unsigned());
      break;
    case Kind::negative_integer:
      append_integer(out, value.as_negative());
      break;
    case Kind::floating_point:
      append_double(out, value.as_double());
      break;
    case Kind::string:
      append_json_string(out, value.as_string());
      break;
    case Kind::array:
      append_container(out, '[', ']', value.as_array(), depth, sink,
                       [&](const JsonValue& item) { append_value(out, item, depth + 1, sink); });
      break;
    case Kind::object:
      append_container(out, '{', '}', value.as_object(), depth, sink,
                       [&](const JsonMember& member) {
                         append_json_string(out, member.key());
                         out += ": ";
                         append_value(out, member.value(), depth + 1, sink);
                       });
      break;
  }
}

// `text` as a JSON string, handed to `put` in pieces: runs of the text itself and the escapes
// between them, so that the text is never copied whole.
template <class Put>
void put_json_string(std::string_view text, Put&& put) {
  static constexpr char kHex[] = "0123456789abcdef";
  put(std::string_view("\""));
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    put(text.substr(run, i - run));
    run = i + 1;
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
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        put(std::string_view(escape, sizeof escape));
      }
    }
  }
  put(text.substr(run));
  put(std::string_view("\""));
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  put_json_string(text, [&](std::string_view piece) { out.append(piece); });
}

void write_json_string(std::string_view text, const std::function<void(std::string_view)>& put) {
  put_json_string(text, put);
}

std::string write_json_pretty(const JsonValue& value) {
  std::string out;
  append_value(out, value, 0, nullptr);
  return out;
}

void write_json_pretty(const JsonValue& value, const Sink& sink) {
  std::string out;
  out.reserve(kPiece + kPiece / 4);
  append_value(out, value, 0, &sink);
  if (!out.empty()) sink(out);
}

std::string write_json_pretty(std::span<const JsonField> record) {
  std::string out;
  append_container(out, '{', '}', record, 0, nullptr, [&](const JsonField& field) {
    append_json_string(out, field.name);
    out += ": ";
    append_value(out, field.value, 1, nullptr);
  });
  return out;
}

}  // namespace xqt::json
