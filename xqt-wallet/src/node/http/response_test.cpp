/*
 * Feeds scripted bytes to read_response through an in-memory connection and checks the outcome: a
 * response whose status line and headers can be queried, or an error. Nothing touches a real
 * socket, so the pieces and the final errno alone decide where a head breaks off. Table-driven
 * tests run one fresh connection per row, and single cases cover the edges of the limits. Error
 * messages are compared whole, so rewording one in the reader breaks a test here.
 */
#include "node/http/response.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "memory_connection.hpp"

namespace xqt::http {
namespace {

using testing::MemoryConnection;

// A final_errno of 0 ends the pieces like a peer that closed the connection; any other value makes
// the read after the last piece fail with that error.
std::expected<HttpResponse, TransportError> read_from(std::vector<std::string> pieces,
                                                      int final_errno = 0) {
  return read_response(std::make_unique<MemoryConnection>(std::move(pieces), final_errno),
                       "http://node.test/");
}

// The reply's limits as the program keeps them; every test of a limit reads them from here.
TEST(ReplyLimits, Defaults) {
  const ReplyLimits limits;
  EXPECT_EQ(limits.requests, 5);
  EXPECT_EQ(limits.head_line, 102400u);
  EXPECT_EQ(limits.header_count, 100u);
  EXPECT_EQ(limits.chunk_size_line, 64u);
  EXPECT_EQ(limits.gzip_field, 65535u);
  // 16 shifted left by 20 is 16 * 1,048,576 = 16,777,216 bytes.
  EXPECT_EQ(limits.json_body, std::uint64_t{16} << 20);
}

// Limits set smaller hold at their edges, through the parameters the client passes them in.
TEST(ReplyLimits, SmallerLimitsHoldAtTheirEdges) {
  ReplyLimits limits;
  // The status line has to fit as well, since it is held to the same limit: "HTTP/1.1 200 OK" with
  // its CR LF is 17 bytes. The header line "X: " plus 15 letters plus CR LF is 3 + 15 + 2 = 20,
  // exactly at the edge.
  limits.head_line = 20;
  limits.header_count = 2;
  auto read = [&](std::string head) {
    return read_response(std::make_unique<MemoryConnection>(std::vector{std::move(head)}),
                         "http://node.test/", {}, limits);
  };
  EXPECT_TRUE(read("HTTP/1.1 200 OK\r\nX: " + std::string(15, 'a') + "\r\n\r\n"));
  auto long_line = read("HTTP/1.1 200 OK\r\nX: " + std::string(16, 'a') + "\r\n\r\n");
  // The ASSERT form ends the test here. With EXPECT the next line would still run and call error()
  // on a result that holds a response, which is undefined.
  ASSERT_FALSE(long_line);
  EXPECT_EQ(long_line.error().message(), "Network Error: header field longer than 20 bytes");
  // 13 bytes up to the reason, 7 letters and CR LF make 22, over the limit of 20. The message
  // speaks of a header field although the status line is at fault.
  auto long_status = read("HTTP/1.1 200 " + std::string(7, 'K') + "\r\n\r\n");
  ASSERT_FALSE(long_status);
  EXPECT_EQ(long_status.error().message(), "Network Error: header field longer than 20 bytes");

  // The empty line that closes the head is not counted, so two fields pass under a limit of two.
  auto two = read("HTTP/1.1 200 OK\r\nA: 1\r\nB: 2\r\n\r\n");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->limits().header_count, 2u);  // the body is read under the same limits
  auto three = read("HTTP/1.1 200 OK\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n");
  ASSERT_FALSE(three);
  EXPECT_EQ(three.error().message(), "Bad Header: more than 2 header fields in response");
}

// Rows with more than one fault pin the order of the checks: ASCII, token count, version prefix,
// version length, version format, code length, code digits. "HTTP/1.10 20 OK" has a nine-character
// version and a two-digit code, and the version is what gets reported. Reordering the checks in
// the reader changes which message such a row yields.
TEST(StatusLine, ChecksInOrder) {
  struct Case {
    std::string line;
    std::string error;  // empty: accepted
  };
  // Tokens are split at single spaces, so two spaces after the version leave an empty code,
  // refused for its length. "+20" has the right length and is refused only because a sign is not a
  // digit.
  const Case cases[] = {
      {"HTTP/1.1 200 OK", ""},
      {"HTTP/1.1 200", ""},
      {"HTTP/1.1 599 A reason  with spaces", ""},
      {"HTTP/1.1 200 OK\r", ""},  // only one CR is removed; the reason is not examined
      {"HTTP/1.1 200 \xc3\x96K", "Status line not ASCII"},
      {"http/1 2 \xff", "Status line not ASCII"},
      {"HTTP/1.1 200OK", "Status code was wrong length"},  // two tokens: version and code
      {"HTTP/1.1", "Wrong number of tokens in status line"},
      {"", "Wrong number of tokens in status line"},
      {"http/1.1 200 OK", "HTTP version did not start with HTTP/"},
      {"HTTP/2 200 OK", "HTTP version was wrong length"},
      {"HTTP/1.10 20 OK", "HTTP version was wrong length"},
      {"HTTP/1.x 200 OK", "HTTP version did not match format"},
      {"HTTP/x.1 20 OK", "HTTP version did not match format"},
      {"HTTP/1.1 20 OK", "Status code was wrong length"},
      {"HTTP/1.1  200 OK", "Status code was wrong length"},
      {"HTTP/1.1 2x0 OK", "unable to parse status as u16 (2x0)"},
      {"HTTP/1.1 +20 OK", "unable to parse status as u16 (+20)"},
      // The code is the server's text: its controls reach the message as escapes.
      {"HTTP/1.1 \033c\007 OK", "unable to parse status as u16 (\\u{1b}c\\u{7})"},
      {"HTTP/1.1 \x7f\t\x01 OK", "unable to parse status as u16 (\\u{7f}\\t\\u{1})"},
  };
  for (const Case& c : cases) {
    // The first CR LF ends the status line and the second closes a head without header fields. For
    // the row that already ends in CR, the bytes are CR CR LF and one CR stays in the stored line.
    auto response = read_from({c.line + "\r\n\r\n"});
    if (c.error.empty()) {
      // The text after << is evaluated only when the assertion fails, so error() is not called on
      // an accepted response.
      ASSERT_TRUE(response) << c.line << ": " << response.error().message();
      EXPECT_EQ(response->status_line(), c.line);
      EXPECT_EQ(response->http_version(), "HTTP/1.1");
    } else {
      ASSERT_FALSE(response) << c.line;
      EXPECT_EQ(response.error().kind(), ErrorKind::BadStatus);
      EXPECT_EQ(response.error().message(), "Bad Status: " + c.error) << c.line;
      // A refused status line has no underlying failure to list, unlike the network errors tested
      // below.
      EXPECT_TRUE(response.error().causes().empty());
    }
  }
  // Both heads arrive in one piece, yet the first one is returned as the response, so a caller
  // sees the 100 itself.
  auto informational = read_from({"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n"});
  ASSERT_TRUE(informational);
  EXPECT_EQ(informational->status(), 100);  // not skipped
}

// A close on a line boundary, even after complete header lines, reads "Unexpected EOF" because the
// closing empty line is still owed. A close inside a line lists the bytes received as decimal
// numbers, which also works for bytes that are not text: 255 is the \xff. In each row the message
// is "Network Error: " followed by the first cause, which is why the prefix appears twice when a
// read fails.
TEST(HeadLines, ConnectionEndsAndFailures) {
  // Taken from the same helper at run time, so the expected text follows the platform's wording
  // for the error.
  const std::string reset = system_error_text(ECONNRESET);
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    int final_errno;
    std::string message;
    std::vector<std::string> causes;
  };
  const Case cases[] = {
      {"closed at once", {}, 0, "Network Error: Unexpected EOF", {"Unexpected EOF"}},
      {"closed inside the status line",
       {"HT"},
       0,
       "Network Error: Header field didn't end with \\n: [72, 84]",
       {"Header field didn't end with \\n: [72, 84]"}},
      {"closed before a header line",
       {"HTTP/1.1 200 OK\r\n", "A: b\r\n"},
       0,
       "Network Error: Unexpected EOF",
       {"Unexpected EOF"}},
      {"closed inside a header line",
       {"HTTP/1.1 200 OK\r\nA: \xff"},
       0,
       "Network Error: Header field didn't end with \\n: [65, 58, 32, 255]",
       {"Header field didn't end with \\n: [65, 58, 32, 255]"}},
      {"read fails in the status line",
       {"HTTP/1"},
       ECONNRESET,
       "Network Error: Network Error: Error encountered in the status line: " + reset,
       {"Network Error: Error encountered in the status line: " + reset, reset}},
      {"read fails in a header",
       {"HTTP/1.1 200 OK\r\nA"},
       ECONNRESET,
       "Network Error: Network Error: Error encountered in a header: " + reset,
       {"Network Error: Error encountered in a header: " + reset, reset}},
  };
  for (const Case& c : cases) {
    auto response = read_from(c.pieces, c.final_errno);
    // A failed ASSERT leaves the whole test, so the rows after it do not run; the name tells which
    // row stopped it.
    ASSERT_FALSE(response) << c.name;
    EXPECT_EQ(response.error().kind(), ErrorKind::NetworkError) << c.name;
    EXPECT_EQ(response.error().message(), c.message) << c.name;
    EXPECT_EQ(response.error().causes(), c.causes) << c.name;
  }
}

TEST(HeadLines, LineLimit) {
  // A line as long as the limit, its CR LF included, is accepted; one byte more is not.
  const std::size_t limit = ReplyLimits{}.head_line;
  const std::string head = "HTTP/1.1 200 OK\r\n";
  // "X: " takes 3 bytes and CR LF takes 2, which leaves limit - 5 for the value: 102,395 letters
  // at the default of 102,400.
  const std::string longest = "X: " + std::string(limit - 5, 'a') + "\r\n";
  auto accepted = read_from({head + longest + "\r\n"});
  ASSERT_TRUE(accepted) << accepted.error().message();
  EXPECT_EQ(accepted->header("x")->size(), limit - 5);

  const std::string too_long =
      "Network Error: header field longer than " + std::to_string(limit) + " bytes";
  // substr(3) drops "X: " from the longest line, and "X: a" puts it back with one more letter,
  // giving limit + 1 bytes.
  auto refused = read_from({head + "X: a" + longest.substr(3) + "\r\n"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), too_long);

  // A line that never ends is not read past the limit: the failure after it is never reached.
  std::vector<std::string> endless{head};
  // The loop adds limit / 8192 + 1 pieces, which together exceed the limit whatever its value: 13
  // pieces, or 106,496 bytes, for 102,400. None of them holds a line feed.
  for (std::size_t read = 0; read <= limit; read += 8192) endless.push_back(std::string(8192, 'a'));
  auto response = read_from(endless, ECONNRESET);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message(), too_long);
}

TEST(HeadLines, HeaderCountAndMalformedLines) {
  // `before` and `after` are raw lines placed around the `count` numbered fields, and each must
  // bring its own CR LF.
  auto head = [](int count, std::string before, std::string after = "") {
    std::string text = "HTTP/1.1 200 OK\r\n" + before;
    for (int i = 0; i < count; ++i) text += "H" + std::to_string(i) + ": v\r\n";
    return text + after + "\r\n";
  };
  const std::size_t most = ReplyLimits{}.header_count;
  const int count = static_cast<int>(most);
  // The space in one name and the non-ASCII letter in the other make both lines malformed, so 102
  // lines arrive and 100 are kept.
  auto all = read_from({head(count, "Bad name: x\r\nN\xc3\xa4me: y\r\n")});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->headers().size(), most);
  EXPECT_EQ(all->headers().front(), "H0: v");
  // A malformed line is skipped before it could count, also after the last header allowed.
  auto malformed_last = read_from({head(count, "", "Bad name: x\r\n")});
  ASSERT_TRUE(malformed_last) << malformed_last.error().message();
  EXPECT_EQ(malformed_last->headers().size(), most);

  auto too_many = read_from({head(count + 1, "")});
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().kind(), ErrorKind::BadHeader);
  EXPECT_EQ(too_many.error().message(),
            "Bad Header: more than " + std::to_string(most) + " header fields in response");
}

TEST(HeadLines, HeaderLookup) {
  auto response =
      read_from({"HTTP/1.1 200 OK\r\n"
                 "content-TYPE:  application/json \t\r\n"
                 "Content-Type: text/html\r\n"
                 "X-Empty:\r\n"
                 "X-Bytes: caf\xc3\xa9\r\n"
                 "X-Bytes: later\r\n"
                 "X-Control: a\x01z\r\n"
                 "X-Tab: a\tb\r\n"
                 "Novalue\r\n"
                 "Odd-Line:colon:inside\r\n"
                 "\r\n"});
  ASSERT_TRUE(response);
  // Repeated names stay separate entries, and "Novalue" is kept although it has no colon and
  // cannot be looked up.
  EXPECT_EQ(response->headers().size(), 9u);
  struct Case {
    const char* name;
    std::optional<std::string_view> value;
  };
  // An empty value is present and differs from an absent one, as "X-Empty" shows. The name ends at
  // the first colon, so later colons belong to the value.
  const Case cases[] = {
      {"Content-Type", "application/json"},  // first match, trimmed, any case
      {"x-empty", ""},
      {"X-Bytes", std::nullopt},  // not visible ASCII: absent, and the later line is not taken
      {"X-Control", std::nullopt},
      {"X-Tab", "a\tb"},
      {"Novalue", std::nullopt},
      {"odd-line", "colon:inside"},
      {"Missing", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(response->header(c.name), c.value) << c.name;
}

}  // namespace
}  // namespace xqt::http
