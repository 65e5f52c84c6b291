// gzip decoding (RFC 1952): the member header and trailer are read here, the deflate data is
// inflated by zlib, and members may follow one another.
#include "node/http/internal/gzip.hpp"

#include <zlib.h>

#include <array>
#include <cstdint>

#include "report.hpp"

namespace xqt::http {
namespace {

using ReadResult = std::expected<std::size_t, std::string>;

constexpr std::string_view kBadHeader = "invalid gzip header";
constexpr std::string_view kFieldTooLong = "gzip header field too long";
constexpr std::string_view kCorruptDeflate = "corrupt deflate stream";
constexpr std::string_view kBadChecksum = "corrupt gzip stream does not have a matching checksum";
// The closing zero byte is not counted: 65535 bytes before it pass, one more fails.
constexpr std::size_t kMaxHeaderField = 65535;  // file name or comment

std::unexpected<std::string> failure(std::string_view message) {
  return std::unexpected(std::string(message));
}

// A state machine over members: Start reads a header, Data inflates, Trailer checks the sums and
// goes back to Start, and only there may the input end. Header and trailer bytes come from the
// same window (next_in, avail_in) that inflate() reads, so bytes buffered beyond the deflate data
// are still there for the trailer and the next member.
class GzipBody final : public text::ByteStream {
 public:
  explicit GzipBody(std::unique_ptr<text::ByteStream> source) : source_(std::move(source)) {
    // Negative window bits make zlib expect raw deflate data, without a header or trailer of its
    // own, because those are parsed here.
    const int status = inflateInit2(&stream_, -MAX_WBITS);
    if (status == Z_MEM_ERROR) out_of_memory();
    // Any other failure is remembered and reported by inflate_into; the destructor must not end a
    // stream that was never set up.
    inflate_ready_ = status == Z_OK;
  }
  ~GzipBody() override {
    if (inflate_ready_) inflateEnd(&stream_);
  }
  // zlib's internal state points back to stream_, so the object must stay where it was built.
  GzipBody(const GzipBody&) = delete;
  GzipBody& operator=(const GzipBody&) = delete;

  ReadResult read(std::span<unsigned char> out) override {
    if (out.empty()) return 0;
    // States that give no bytes go round again, since a 0 returned for a non-empty `out` means the
    // end.
    for (;;) {
      switch (state_) {
        case State::Start: {
          // An empty body decodes to nothing; any further bytes start a member.
          auto more = has_more_input();
          if (!more) return std::unexpected(more.error());
          if (!*more) {
            state_ = State::Done;
            return 0;
          }
          if (auto header = read_header(); !header) return std::unexpected(header.error());
          state_ = State::Data;
          break;
        }
        case State::Data: {
          auto produced = inflate_into(out);
          if (!produced) return std::unexpected(produced.error());
          // The last bytes of a member go out before its checksum is compared, as the trailer
          // waits for the next read. A caller learns of a mismatch only by reading on until 0 or a
          // failure.
          if (*produced > 0) return *produced;
          break;  // the member's deflate data ended
        }
        case State::Trailer: {
          if (auto trailer = check_trailer(); !trailer) return std::unexpected(trailer.error());
          // The reset keeps zlib's memory and the raw mode, while the sums start again because
          // each trailer covers its own member.
          if (inflateReset(&stream_) != Z_OK) return failure(kCorruptDeflate);
          crc_ = crc32(0, nullptr, 0);
          size_ = 0;
          state_ = State::Start;
          break;
        }
        case State::Done:
          return 0;
      }
    }
  }

 private:
  enum class State { Start, Data, Trailer, Done };

  // Whether input remains, reading more from the source when the buffer is spent.
  std::expected<bool, std::string> has_more_input() {
    if (stream_.avail_in > 0) return true;
    if (source_ended_) return false;
    auto count = source_->read(input_);
    if (!count) return std::unexpected(count.error());
    // A source that has returned 0 is not read again.
    if (*count == 0) source_ended_ = true;
    stream_.next_in = input_.data();
    stream_.avail_in = static_cast<uInt>(*count);
    return *count > 0;
  }

  // The next input byte, or -1 at the end of the input.
  std::expected<int, std::string> next_byte() {
    auto more = has_more_input();
    if (!more) return std::unexpected(more.error());
    if (!*more) return -1;
    --stream_.avail_in;
    return *stream_.next_in++;
  }

  // The next header byte, counted into the header checksum.
  std::expected<unsigned, std::string> header_byte() {
    auto byte = next_byte();
    if (!byte) return std::unexpected(byte.error());
    if (*byte < 0) return failure(kBadHeader);
    unsigned char value = static_cast<unsigned char>(*byte);
    header_crc_ = crc32(header_crc_, &value, 1);
    return value;
  }

  std::expected<void, std::string> read_header() {
    // Bits of the flag byte, each announcing an optional part. The parts follow in a fixed order:
    // extra, name, comment, checksum.
    constexpr unsigned kHeaderCrc = 2, kExtra = 4, kName = 8, kComment = 16;
    header_crc_ = crc32(0, nullptr, 0);
    unsigned fixed[10];
    for (unsigned& byte : fixed) {
      auto value = header_byte();
      if (!value) return std::unexpected(value.error());
      byte = *value;
    }
    const unsigned flags = fixed[3];
    // The two identifying bytes, method 8 (deflate) and no reserved flag bits are required. The
    // six bytes after the flags are read only to be counted into the header checksum.
    if (fixed[0] != 0x1f || fixed[1] != 0x8b || fixed[2] != 8 || (flags & 0xe0) != 0) {
      return failure(kBadHeader);
    }
    if (flags & kExtra) {
      auto low = header_byte();
      if (!low) return std::unexpected(low.error());
      auto high = header_byte();
      if (!high) return std::unexpected(high.error());
      // The length comes low byte first: 5 then 1 means 261 bytes, skipped but still counted into
      // the checksum.
      for (unsigned left = *low | (*high << 8); left > 0; --left) {
        if (auto byte = header_byte(); !byte) return std::unexpected(byte.error());
      }
    }
    for (unsigned field : {kName, kComment}) {
      if (!(flags & field)) continue;
      for (std::size_t length = 0;; ++length) {
        auto byte = header_byte();
        if (!byte) return std::unexpected(byte.error());
        if (*byte == 0) break;
        if (length == kMaxHeaderField) return failure(kFieldTooLong);
      }
    }
    if (flags & kHeaderCrc) {
      // Taken before the two stored bytes are read, because header_byte() would count them in as
      // well.
      const unsigned expected = header_crc_ & 0xffff;
      auto low = header_byte();
      if (!low) return std::unexpected(low.error());
      auto high = header_byte();
      if (!high) return std::unexpected(high.error());
      if ((*low | (*high << 8)) != expected) return failure(kBadHeader);
    }
    return {};
  }

  // Inflates into `out`; 0 when the member's deflate data has ended.
  ReadResult inflate_into(std::span<unsigned char> out) {
    if (!inflate_ready_) return failure(kCorruptDeflate);
    for (;;) {
      // The end of the input is not yet a failure: zlib may still hold output from bytes it took
      // earlier, so inflate() gets one more turn.
      auto more = has_more_input();
      if (!more) return std::unexpected(more.error());
      stream_.next_out = out.data();
      // avail_out is narrower than size_t on common platforms, so a huge span is offered in part.
      stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), 1u << 30));
      int status = inflate(&stream_, Z_NO_FLUSH);
      if (status == Z_MEM_ERROR) out_of_memory();  // the window is allocated on first use
      std::size_t produced = static_cast<std::size_t>(stream_.next_out - out.data());
      crc_ = crc32(crc_, out.data(), static_cast<uInt>(produced));
      size_ += produced;
      if (status == Z_STREAM_END) {
        state_ = State::Trailer;
        return produced;
      }
      // Z_BUF_ERROR only says that no progress was possible, for instance without input; it does
      // not mean bad data.
      if (status != Z_OK && status != Z_BUF_ERROR) return failure(kCorruptDeflate);
      if (produced > 0) return produced;
      if (!*more) return failure(kCorruptDeflate);  // the input ended inside the deflate data
    }
  }

  // CRC-32 and size (modulo 2^32) of the member's data, little-endian.
  std::expected<void, std::string> check_trailer() {
    // Each field is put together from its low byte up: 2c 01 00 00 gives 300.
    std::uint32_t fields[2] = {0, 0};
    for (std::uint32_t& field : fields) {
      for (int shift = 0; shift < 32; shift += 8) {
        auto byte = next_byte();
        if (!byte) return std::unexpected(byte.error());
        if (*byte < 0) return failure(kBadChecksum);
        field |= static_cast<std::uint32_t>(*byte) << shift;
      }
    }
    // The casts bring both sides to 32 bits: a member of 4294967301 bytes matches a stored size of
    // 5.
    if (fields[0] != static_cast<std::uint32_t>(crc_) ||
        fields[1] != static_cast<std::uint32_t>(size_)) {
      return failure(kBadChecksum);
    }
    return {};
  }

  std::unique_ptr<text::ByteStream> source_;
  std::array<unsigned char, 8192> input_;
  bool source_ended_ = false;
  // Zeroed, so avail_in is 0 and the first request for input goes to the source; the null
  // allocators select zlib's own.
  z_stream stream_{};
  bool inflate_ready_ = false;
  State state_ = State::Start;
  uLong header_crc_ = 0;
  uLong crc_ = crc32(0, nullptr, 0);
  std::uint64_t size_ = 0;
};

}  // namespace

std::unique_ptr<text::ByteStream> gzip_decoded(std::unique_ptr<text::ByteStream> compressed) {
  return std::make_unique<GzipBody>(std::move(compressed));
}

}  // namespace xqt::http
