// The pretty printer and the bound on its size, over the documents the reader accepts. The
// input's first byte picks a limit near the printed size (from four bytes under it to four over);
// the rest is the document. Properties: the size predicted is the number of bytes written, in one
// string or in pieces; the bound refuses exactly the values whose text passes the limit, and the
// counting stopped at the limit says the same; the printed text reads back, and without fractions
// or exponents to a value that prints the same text.
#include <cstdint>
#include <string>

#include "check.hpp"
#include "json/pretty_size.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using xqt::fuzz::check;
  if (size == 0) return 0;
  auto value = xqt::json::read_json_text(xqt::fuzz::as_text(data + 1, size - 1));
  if (!value) return 0;

  const std::string text = xqt::json::write_json_pretty(*value);
  std::string pieces;
  xqt::json::write_json_pretty(*value, [&](std::string_view piece) { pieces += piece; });
  check(pieces == text, "the text in pieces is the text");
  check(xqt::json::pretty_size(*value) == text.size(), "the predicted size is the size written");

  const std::int64_t wanted = static_cast<std::int64_t>(text.size()) + data[0] % 9 - 4;
  const std::uint64_t limit = wanted < 0 ? 0 : static_cast<std::uint64_t>(wanted);
  const bool fits = text.size() <= limit;
  check(xqt::json::pretty_size_at_most(*value, limit) == fits,
        "the bound refuses exactly the texts over the limit");
  const std::uint64_t counted = xqt::json::pretty_size(*value, limit);
  check(fits ? counted == text.size() : counted > limit,
        "counting stopped at the limit agrees with the size");

  auto again = xqt::json::read_json_text(text);
  check(again.has_value(), "the printed text reads back");
  // The reader's decimal-to-double conversion is not rounded exactly (a double printed in its
  // shortest form may read back one unit in the last place off), so only a text without
  // fractions or exponents must print the same again.
  if (text.find_first_of(".eE") == std::string::npos) {
    check(xqt::json::write_json_pretty(*again) == text, "the text read back prints the same");
  }
  return 0;
}
