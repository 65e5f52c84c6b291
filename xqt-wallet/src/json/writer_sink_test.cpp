#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "json/writer.hpp"

namespace xqt::json {
namespace {

// Handing the text out in pieces changes nothing in it, whatever the value's size.
TEST(WriteJsonPrettyToSink, PiecesMakeTheWholeText) {
  std::vector<JsonValue> records;
  for (int i = 0; i < 5000; ++i) {
    std::vector<JsonMember> members;
    members.emplace_back(std::string_view("id"), JsonValue(i));
    members.emplace_back(std::string_view("tags"),
                         JsonValue::array({JsonValue("a\tb"), JsonValue(-i), 0.5}));
    members.emplace_back(std::string_view("note"), JsonValue(std::string(i % 40, 'x')));
    records.push_back(JsonValue::object(std::move(members)));
  }
  const std::vector<JsonValue> values = {JsonValue(), JsonValue::object(),
                                         JsonValue::array(std::move(records))};
  for (const JsonValue& value : values) {
    std::vector<std::string> pieces;
    write_json_pretty(value, [&](std::string_view piece) { pieces.emplace_back(piece); });
    std::string joined;
    for (const auto& piece : pieces) joined += piece;
    const std::string whole = write_json_pretty(value);
    EXPECT_EQ(joined, whole);
    // Large text comes in several pieces, none much over 64 KiB.
    EXPECT_EQ(pieces.size(), whole.size() / (64 * 1024) + 1);
    for (const auto& piece : pieces) EXPECT_LT(piece.size(), 65 * 1024);
  }
}

}  // namespace
}  // namespace xqt::json
