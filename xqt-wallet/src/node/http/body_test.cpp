/*
 * Feeds whole HTTP responses from memory through read_response and checks what comes out: the
 * body's framing, its gzip decoding, its size limits, and whether the connection is handed back
 * for reuse. The framing and gzip tests are tables run by check_bodies, which reads each body to
 * its end with read_body. The limits test passes small limits of its own and tries sizes at and
 * just past them. The reuse test collects returned connections in a Pool.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>

#include "json/writer.hpp"
#include "memory_connection.hpp"
#include "node/http/json_body.hpp"
#include "node/http/response.hpp"

namespace xqt::http {
namespace {

using testing::MemoryConnection;

// `data` as one gzip member.
std::string gzip(std::string_view data) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  // The header is the plain ten-byte one, which is why the tests below insert optional header
  // fields at offset 10.
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The buffer holds the largest possible output with room to spare, so the single Z_FINISH call
  // can complete the stream and total_out is the member's full length.
  std::string out(deflateBound(&stream, data.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The whole body, read through a small buffer so reads split everywhere, or the read error.
std::expected<std::string, std::string> read_body(HttpResponse& response) {
  std::string body;
  unsigned char buffer[7];
  for (;;) {
    auto count = response.body().read(buffer);
    // A failure discards the bytes read so far, so a body that breaks off halfway compares by its
    // error alone.
    if (!count) return std::unexpected(count.error());
    if (*count == 0) return body;
    body.append(reinterpret_cast<const char*>(buffer), *count);
  }
}

// Splits `bytes` into one-byte pieces.
std::vector<std::string> bytewise(std::string_view bytes) {
  std::vector<std::string> pieces;
  for (char c : bytes) pieces.emplace_back(1, c);
  return pieces;
}

// One row of a table for check_bodies. An empty `error` means the read must succeed and give
// `body`; otherwise only the error is compared and `body` is ignored.
struct BodyCase {
  const char* name;
  std::string message;  // head and body bytes
  int final_errno;      // how the connection ends after them: 0 closes
  std::string body;     // the body read, or
  std::string error;    // the body read's failure
};

void check_bodies(const std::vector<BodyCase>& cases) {
  for (const BodyCase& c : cases) {
    // Each message is delivered once in one piece and once byte by byte, so a parser that depends
    // on where the reads happen to split fails one of the two runs.
    for (bool split : {false, true}) {
      auto pieces = split ? bytewise(c.message) : std::vector<std::string>{c.message};
      auto response = read_response(
          std::make_unique<MemoryConnection>(std::move(pieces), c.final_errno), "http://n.test/");
      // The head must be accepted even in the rows that expect an error: a bad body shows only
      // when it is read.
      ASSERT_TRUE(response) << c.name << ": " << response.error().message();
      auto body = read_body(*response);
      if (c.error.empty()) {
        ASSERT_TRUE(body) << c.name << ": " << body.error();
        EXPECT_EQ(*body, c.body) << c.name;
      } else {
        ASSERT_FALSE(body) << c.name;
        EXPECT_EQ(body.error(), c.error) << c.name;
      }
    }
  }
}

const std::string kChunkError = "Error while decoding chunks";

TEST(BodyFraming, InTheHeadsOrder) {
  // In the HTTP/1.0 row the transfer coding is ignored, so the three bytes of the body are the
  // chunk-size line itself: "2", CR and LF. In the "known length" row the text after the fifth
  // byte is not part of the body.
  check_bodies({
      {"known length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello, and more", 0, "hello",
       ""},
      {"zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nnot body", 0, "", ""},
      {"204 ignores its length", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nhello", 0, "",
       ""},
      {"304 ignores its length", "HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\nhello", 0,
       "", ""},
      {"any transfer coding is chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\nContent-Length: 3\r\n\r\n"
       "2\r\nab\r\n0\r\n\r\n",
       0, "ab", ""},
      {"HTTP/1.0 uses the length",
       "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n2\r\nab", 0,
       "2\r\n", ""},
      {"empty transfer coding is not chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: \r\nContent-Length: 2\r\n\r\nokay", 0, "ok", ""},
      {"to the end", "HTTP/1.1 200 OK\r\n\r\nall of it", 0, "all of it", ""},
      {"unreadable length runs to the end",
       "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\nall of it", 0, "all of it", ""},
      {"short known length",
       "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(50, 'a'), 0, "",
       "response body closed before all bytes were read"},
      {"read failure", "HTTP/1.1 200 OK\r\n\r\npartial", ECONNRESET, "",
       system_error_text(ECONNRESET)},
  });
}

TEST(BodyFraming, Chunked) {
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Sizes are hexadecimal: 1A announces the 26 letters that follow. The size that is too large is
  // a 1 with sixteen zeros, 2^64, one more than 64 bits can hold. After the last chunk's line the
  // end or a reset of the connection still completes the body, while a trailer field fails it. A
  // reset inside a chunk reports the system's error, not the chunk error.
  check_bodies({
      {"chunks", head + "5\r\nhello\r\n1A\r\n" + std::string(26, 'z') + "\r\n0\r\n\r\n", 0,
       "hello" + std::string(26, 'z'), ""},
      {"extension and white space", head + " 3 ;name=\"v;x\"\r\nabc\r\n0;last\r\n\r\n", 0, "abc",
       ""},
      {"connection ends after the last chunk", head + "3\r\nabc\r\n0\r\n", 0, "abc", ""},
      {"connection reset after the last chunk", head + "3\r\nabc\r\n0\r\n", ECONNRESET, "abc", ""},
      {"trailer field", head + "3\r\nabc\r\n0\r\nExpires: never\r\n\r\n", 0, "", kChunkError},
      {"size not hexadecimal", head + "3g\r\nabc\r\n0\r\n\r\n", 0, "", kChunkError},
      {"empty size", head + "\r\nabc\r\n0\r\n\r\n", 0, "", kChunkError},
      {"size too large", head + "10000000000000000\r\n", 0, "", kChunkError},
      {"size line without LF", head + "3\rabc", 0, "", kChunkError},
      {"data without CR LF", head + "3\r\nabcd\r\n0\r\n\r\n", 0, "", kChunkError},
      {"data cut short", head + "8\r\nabc", 0, "", kChunkError},
      {"no last chunk", head + "3\r\nabc\r\n", 0, "", kChunkError},
      {"size line never ends", head + "3" + std::string(100, ' '), 0, "", kChunkError},
      {"read failure", head + "3\r\nab", ECONNRESET, "", system_error_text(ECONNRESET)},
  });
}

TEST(BodyFraming, Gzip) {
  const std::string json = R"({"balance": 5, "padding": ")" + std::string(20000, 'x') + "\"}";
  const std::string one = gzip(json);
  // A gzip member ends with four checksum bytes followed by four length bytes, lowest first. The
  // sixth byte from the end thus lies in the checksum, and the fourth from the end is the length's
  // lowest byte.
  std::string bad_checksum = one;
  bad_checksum[bad_checksum.size() - 6] ^= 1;
  std::string bad_length = one;  // the right checksum, the wrong length
  bad_length[bad_length.size() - 4] ^= 1;
  std::string corrupt = one;
  // Offset 10 is the first byte of deflate data. Its lowest bit marks the last block and the next
  // two give the block type; 0xff sets both of these, and type 3 is reserved.
  corrupt[10] = '\xff';  // an invalid deflate block type
  std::string named = one;
  named[3] = 8;  // FNAME: a file name follows the fixed header
  named.insert(10, std::string(70000, 'n'));
  std::string short_name = one;
  short_name[3] = 8;
  // The explicit count of 10 takes in the zero byte that ends the name, after the nine characters
  // of "body.json"; a plain C string would lose it and the name would run on into the data.
  short_name.insert(10, std::string("body.json\0", 10));
  std::string header_crc = gzip("abc");
  header_crc[3] = 2;  // FHCRC, with a wrong checksum
  header_crc.insert(10, "\x00\x00", 2);

  // The length is taken from the body as given, so even a truncated member is framed correctly and
  // its failure comes from the gzip decoder, not from the length framing.
  auto gzipped = [](std::string coding, std::string body) {
    return "HTTP/1.1 200 OK\r\nContent-Encoding: " + coding +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  auto chunked_gzip = [](std::string body) {
    std::string text =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n";
    // Each chunk carries at most 1000 bytes of the compressed body, with its size written in
    // hexadecimal.
    for (std::size_t at = 0; at < body.size(); at += 1000) {
      std::string chunk = body.substr(at, 1000);
      char size[16];
      std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
      text += size + chunk + "\r\n";
    }
    return text + "0\r\n\r\n";
  };
  // The empty member in the middle adds nothing, but decoding must go on to the one after it. In
  // the last row the eight characters cut off are the five of the closing "0" chunk, the CR LF
  // before it and one byte of data, so the final chunk is short and the chunk error must win over
  // a gzip one.
  check_bodies({
      {"gzip", gzipped("gzip", one), 0, json, ""},
      {"x-gzip", gzipped("x-gzip", one), 0, json, ""},
      {"several members", gzipped("gzip", one + gzip("") + gzip("tail")), 0, json + "tail", ""},
      {"chunked", chunked_gzip(one), 0, json, ""},
      {"file name", gzipped("gzip", short_name), 0, json, ""},
      {"empty body", gzipped("gzip", ""), 0, "", ""},
      {"capitals pass through", gzipped("GZIP", "raw"), 0, "raw", ""},
      {"other coding passes through", gzipped("br", "raw"), 0, "raw", ""},
      {"not gzip", gzipped("gzip", "{\"balance\": 5}"), 0, "", "invalid gzip header"},
      {"garbage after a member", gzipped("gzip", one + "x"), 0, "", "invalid gzip header"},
      {"header cut short", gzipped("gzip", one.substr(0, 6)), 0, "", "invalid gzip header"},
      {"header checksum", gzipped("gzip", header_crc), 0, "", "invalid gzip header"},
      {"file name too long", gzipped("gzip", named), 0, "", "gzip header field too long"},
      {"corrupt data", gzipped("gzip", corrupt), 0, "", "corrupt deflate stream"},
      {"data cut short", gzipped("gzip", one.substr(0, one.size() / 2)), 0, "",
       "corrupt deflate stream"},
      {"checksum", gzipped("gzip", bad_checksum), 0, "",
       "corrupt gzip stream does not have a matching checksum"},
      {"length", gzipped("gzip", bad_length), 0, "",
       "corrupt gzip stream does not have a matching checksum"},
      {"trailer cut short", gzipped("gzip", one.substr(0, one.size() - 3)), 0, "",
       "corrupt gzip stream does not have a matching checksum"},
      {"framing error comes through", chunked_gzip(one).substr(0, chunked_gzip(one).size() - 8), 0,
       "", kChunkError},
  });

  auto response = read_response(
      std::make_unique<MemoryConnection>(
          std::vector{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(one.size()) +
                      "\r\nX-A: 1\r\ncontent-encoding: gzip\r\nX-B: 2\r\n\r\n" + one}),
      "http://n.test/");
  ASSERT_TRUE(response);
  // The coding is recognised in lower case too, and both it and the length, which counts
  // compressed bytes, are gone from the headers; the others keep their order.
  EXPECT_EQ(response->headers(), (std::vector<std::string>{"X-A: 1", "X-B: 2"}));
}

// The body's limits set smaller hold at their edges: the chunk-size line, a gzip member's file
// name, and the bytes read_json_body takes.
TEST(BodyLimits, SmallerLimitsHoldAtTheirEdges) {
  ReplyLimits limits;
  limits.chunk_size_line = 4;
  limits.gzip_field = 3;
  limits.json_body = 10;
  // Both this and json_of capture `limits` by reference, so a limit changed later in the test
  // applies to the calls that follow.
  auto body_of = [&](std::string message) -> std::expected<std::string, std::string> {
    auto response = read_response(std::make_unique<MemoryConnection>(std::vector{message}),
                                  "http://n.test/", {}, limits);
    if (!response) return std::unexpected(response.error().message());
    return read_body(*response);
  };
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Four digits fill the limit exactly, so the CR LF does not count towards it; a fifth digit
  // fails although the value is still 3.
  EXPECT_EQ(body_of(chunked + "0003\r\nabc\r\n0\r\n\r\n"), "abc");
  EXPECT_EQ(body_of(chunked + "00003\r\nabc\r\n0\r\n\r\n"), std::unexpected(kChunkError));

  auto named = [](std::size_t length) {
    std::string member = gzip("abc");
    member[3] = 8;  // FNAME: a file name follows the fixed header
    member.insert(10, std::string(length, 'n') + '\0');
    return "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
           std::to_string(member.size()) + "\r\n\r\n" + member;
  };
  // The terminating zero is not counted either: three letters and a zero pass a limit of 3.
  EXPECT_EQ(body_of(named(3)), "abc");
  EXPECT_EQ(body_of(named(4)), std::unexpected(std::string("gzip header field too long")));

  auto json_of = [&](std::string body) -> std::expected<std::string, std::string> {
    auto response = read_response(
        std::make_unique<MemoryConnection>(std::vector{"HTTP/1.1 200 OK\r\n\r\n" + body}),
        "http://n.test/", {}, limits);
    if (!response) return std::unexpected(response.error().message());
    auto value = read_json_body(*response);
    if (!value) return std::unexpected(value.error().message());
    return json::write_json_pretty(*value);
  };
  // White space after the value counts as body: 1 + 9 bytes just fit the limit of 10, and one more
  // space is refused.
  EXPECT_EQ(json_of("1" + std::string(9, ' ')), "1");
  EXPECT_EQ(
      json_of("1" + std::string(10, ' ')),
      std::unexpected(std::string("Failed to read JSON: response body larger than 10 bytes")));
  limits.json_body = 1 << 20;
  // The array is never closed, so this also shows that the size error is the one reported, not a
  // syntax error. The limit in the message is now given in MiB instead of bytes.
  EXPECT_EQ(json_of("[1, 2" + std::string(1 << 20, ' ')),
            std::unexpected(std::string("Failed to read JSON: response body larger than 1 MiB")));
}

// Records what a response hands back.
struct Pool {
  std::vector<std::unique_ptr<net::Connection>> connections;
  // The callback keeps a pointer to this Pool, so the Pool must outlive any response that holds
  // the callback.
  HandBack hand_back() {
    return [this](std::unique_ptr<net::Connection> c) { connections.push_back(std::move(c)); };
  }
};

TEST(Reuse, ConnectionGoesBackAtTheBodysEnd) {
  struct Case {
    const char* name;
    std::string message;
    bool read_body;
    bool handed_back;
  };
  // HTTP/1.1 connections are reusable unless the head says close, in any letter case; HTTP/1.0
  // ones only with keep-alive. A chunked body that lacks its final blank line reads without error,
  // but its connection has ended and must not come back. Nor may one with bytes left over, here
  // "HTTP" after a two-byte body.
  const Case cases[] = {
      {"empty body, at once", "HTTP/1.1 204 No Content\r\n\r\n", false, true},
      {"zero length, at once", "HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n", false, true},
      {"known length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", true, true},
      {"known length, unread", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", false, false},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", true,
       true},
      {"chunked ended by the connection",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n", true, false},
      {"to the end", "HTTP/1.1 200 OK\r\n\r\n{}", true, false},
      {"Connection: close", "HTTP/1.1 200 OK\r\nConnection: CLOSE\r\nContent-Length: 0\r\n\r\n",
       false, false},
      {"HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", false, false},
      {"HTTP/1.0 keep-alive",
       "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 0\r\n\r\n", false, true},
      {"bytes after the body", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}HTTP", true, false},
  };
  for (const Case& c : cases) {
    Pool pool;
    auto connection = std::make_unique<MemoryConnection>(std::vector{c.message});
    // Kept for comparing identity after ownership has moved away. It may be followed only when the
    // pool holds the connection, hence the reads() check inside the condition below.
    auto* raw = connection.get();
    {
      // The inner scope destroys the response before the pool is inspected, so the unread row also
      // shows that dropping a response does not hand its connection back.
      auto response = read_response(std::move(connection), "http://n.test/", pool.hand_back());
      ASSERT_TRUE(response) << c.name;
      if (c.read_body) {
        ASSERT_TRUE(read_body(*response)) << c.name;
      }
    }
    ASSERT_EQ(pool.connections.size(), c.handed_back ? 1u : 0u) << c.name;
    if (c.handed_back) {
      EXPECT_EQ(pool.connections[0].get(), raw) << c.name;
      EXPECT_EQ(raw->reads(), 1) << c.name;  // the body lay in the buffer: no further reads
    }
  }
}

}  // namespace
}  // namespace xqt::http
