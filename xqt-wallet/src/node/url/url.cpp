/*
 * Parses URL text into a record with a state machine driven by single bytes, then serializes the
 * record once and remembers where each component lies in that text. Url::parse normalizes the
 * input, turns the base back into a record, runs the parser and hands the result to the builder;
 * the component accessors later cut views out of the stored text. The parser's states share the
 * position, the buffer and the unfinished record, so each relies on how the one before left them.
 * parsed_user_info runs the same parser only up to the host, to locate credentials in the caller's
 * own text.
 */
#include "node/url/url.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "node/url/error.hpp"
#include "node/url/internal/failure.hpp"
#include "node/url/internal/host.hpp"
#include "node/url/internal/percent.hpp"
#include "node/url/internal/user_info.hpp"

namespace xqt::url {
namespace {

struct SpecialScheme {
  std::string_view name;
  std::uint16_t default_port;  // 0: none (file)
};
constexpr SpecialScheme kSpecialSchemes[] = {
    {"ftp", 21}, {"file", 0}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
};

// The comparison is exact, which suffices because the parser lower-cases a scheme before it is
// stored. The result points into the static table; null means the scheme is not special.
const SpecialScheme* find_special_scheme(std::string_view scheme) {
  for (const SpecialScheme& special : kSpecialSchemes) {
    if (special.name == scheme) return &special;
  }
  return nullptr;
}

// A URL while it is being parsed. The path is kept as it serializes: an opaque path as it
// stands, otherwise every segment preceded by "/".
struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  bool opaque_path = false;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const { return find_special_scheme(scheme) != nullptr; }
  bool is_file() const { return scheme == "file"; }

  // Skips the leading "/" and stops before the next one: "/C:/a" gives "C:". The view points into
  // `path` and is void once that changes.
  std::string_view first_segment() const {
    const std::string_view segments = std::string_view(path).substr(path.empty() ? 0 : 1);
    return segments.substr(0, segments.find('/'));
  }

  // Removes the last segment, except the drive letter that is a file path's only segment.
  void shorten_path() {
    // Three bytes are the "/" and the two of a drive letter, so "/C:" stays while "/C:/a" is still
    // cut to "/C:".
    if (is_file() && path.size() == 3 && is_windows_drive_letter(first_segment(), true)) {
      return;
    }
    // "/a/b" becomes "/a" and "/a" becomes empty; an empty path has no slash and stays as it is.
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) path.erase(slash);
  }
};

// The escaped spellings reach these two tests unchanged because the path's encode set leaves "%"
// alone.
bool is_single_dot_segment(std::string_view segment) {
  return segment == "." || equals_ignoring_ascii_case(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment) {
  return segment == ".." || equals_ignoring_ascii_case(segment, ".%2e") ||
         equals_ignoring_ascii_case(segment, "%2e.") ||
         equals_ignoring_ascii_case(segment, "%2e%2e");
}

// Strips leading and trailing C0 controls and spaces, removes tabs and newlines, and replaces
// every ill-formed UTF-8 sequence with U+FFFD, so the parser sees well-formed UTF-8. With
// `origins`, also where each byte of the result comes from: its offset in `text`.
std::string preprocess(std::string_view text, std::vector<std::size_t>* origins = nullptr) {
  std::size_t first = 0;
  while (first < text.size() && static_cast<unsigned char>(text[first]) <= 0x20) ++first;
  // Offsets below count from the stripped text, so `first` is added back when an origin is noted.
  text.remove_prefix(first);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  // The bytes added since the last note come from the bytes of `text` from `at` on.
  auto note_origin = [&](std::size_t at) {
    // Growing to the size of `out` gives each byte just added the same origin: all three bytes of
    // a U+FFFD point at the start of the sequence it replaces. A dropped tab adds no byte and so
    // no entry.
    if (origins != nullptr) origins->resize(out.size(), first + at);
  };
  std::size_t i = 0;
  auto byte_at = [&](std::size_t k) {
    // Past the end this yields 0, which is not a continuation byte, so a sequence cut off by the
    // end counts as ill-formed without a bounds check of its own.
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
  };
  while (i < text.size()) {
    const unsigned lead = byte_at(i);
    if (lead < 0x80) {
      if (lead != '\t' && lead != '\n' && lead != '\r') out += static_cast<char>(lead);
      note_origin(i);
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // The narrower bounds shut out overlong forms (after E0 and F0), surrogates (after ED) and
      // values above U+10FFFF (after F4).
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // Counts the bytes that fit so far. It stays 0 for a byte that cannot lead a sequence, such as
    // a stray continuation byte, C0 or FF.
    std::size_t valid = length == 0 ? 0 : 1;
    while (valid > 0 && valid < length) {
      const unsigned next = byte_at(i + valid);
      const bool in_range =
          valid == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
      if (!in_range) break;
      ++valid;
    }
    if (valid == length && length > 0) {
      out.append(text.substr(i, length));
      note_origin(i);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      note_origin(i);
      // The valid beginning of a broken sequence is replaced as one: E2 82 followed by "A" gives a
      // single U+FFFD, and "A" is read next. Stepping by at least 1 keeps the loop moving.
      i += valid == 0 ? 1 : valid;
    }
  }
  return out;
}

class UrlParser {
 public:
  // The base is borrowed, not copied, and must outlive the parser; null means that relative input
  // is an error.
  UrlParser(std::string input, const UrlRecord* base) : input_(std::move(input)), base_(base) {}

  // Parses the input; `up_to_host`: only as far as where the host begins, leaving the record
  // unfinished.
  std::expected<UrlRecord, Failure> run(bool up_to_host = false) {
    const auto size = static_cast<std::ptrdiff_t>(input_.size());
    // The end of input is a step of its own, with kEof, so that each state can finish its
    // component. A state that steps back there keeps the loop going, and the next state sees kEof
    // again.
    for (p_ = 0;; ++p_) {
      const int c = p_ < size ? static_cast<unsigned char>(input_[p_]) : kEof;
      if (const std::optional<Failure> failure = step(c)) return std::unexpected(*failure);
      if (p_ >= size || (up_to_host && state_ == State::Host)) break;
    }
    // The record is moved out, so a parser runs once; the positions behind user_info() stay
    // readable afterwards.
    return std::move(url_);
  }

  // Where the user information read so far lies in the input; none when no "@" ended any.
  std::optional<UserInfo> user_info() const {
    if (!user_info_.at) return std::nullopt;
    return UserInfo{.start = user_info_.start,
                    .colon = user_info_.colon.value_or(*user_info_.at),
                    .at = *user_info_.at};
  }

 private:
  static constexpr int kEof = -1;

  // The states of the URL Standard's basic URL parser, in its order (the host and hostname
  // states are one here: no state override).
  enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
  };

  // The byte `offset` places after the current one, or kEof.
  int next(std::ptrdiff_t offset = 1) const {
    const std::ptrdiff_t at = p_ + offset;
    return at < static_cast<std::ptrdiff_t>(input_.size()) ? static_cast<unsigned char>(input_[at])
                                                           : kEof;
  }
  std::string_view rest() const { return std::string_view(input_).substr(p_); }
  // The input from the current byte up to the next byte of `ends` or the end; the current
  // byte becomes the last one taken.
  std::string_view take_until(std::string_view ends) {
    // The current byte must not be one of `ends`. Otherwise the run would be empty and `p_` would
    // step back, and the loop would read the same byte for ever. Empty `ends` match nothing and
    // take all that is left.
    const std::size_t end = std::min(input_.find_first_of(ends, p_), input_.size());
    const std::string_view run = std::string_view(input_).substr(p_, end - p_);
    p_ = static_cast<std::ptrdiff_t>(end) - 1;
    return run;
  }

  bool special() const { return special_; }
  // The scheme is set only through here, which keeps the cached `special_` in step with it.
  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    special_ = url_.is_special();
  }
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }
  // Creating an empty string, not just changing state, records that the "?" was there even if
  // nothing follows. It also replaces a query copied from the base.
  void start_query() {
    url_.query.emplace();
    state_ = State::Query;
  }
  void start_fragment() {
    url_.fragment.emplace();
    state_ = State::Fragment;
  }

  std::optional<Failure> step(int c);
  std::optional<Failure> authority(int c);
  std::optional<Failure> host(int c);
  std::optional<Failure> port(int c);
  std::optional<Failure> file_host(int c);
  void path(int c);
  void append_userinfo();

  std::string input_;
  const UrlRecord* base_;
  UrlRecord url_;
  State state_ = State::SchemeStart;
  // Signed, because a step back from the first byte leaves -1 until the loop's increment.
  std::ptrdiff_t p_ = 0;
  // Holds the piece being read: scheme, user information, host, port or path segment. A state that
  // finishes its piece empties it, except where a drive letter read as a file host is handed on to
  // path().
  std::string buffer_;
  bool special_ = false;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  // Where the authority starts, its first ":" before an "@" and its last "@".
  struct {
    std::size_t start = 0;
    std::optional<std::size_t> colon, at;
  } user_info_;
};

// One step of the state machine on the byte `c`: one case a state, in the standard's order, the
// five longest (authority, host, port, file host, path) in functions of their own. `--p_` is the
// standard's "decrease pointer by 1" (the byte is read again in the new state), `++p_` its
// "increase pointer by 1" (a byte is skipped), `p_ = -1` its "start over".
std::optional<Failure> UrlParser::step(int c) {
  // At the end of input this is a meaningless byte, so `c` is compared with kEof before `ch` is
  // used.
  const auto ch = static_cast<char>(c);
  switch (state_) {
    case State::SchemeStart:
      if (c != kEof && is_ascii_alpha(ch)) {
        buffer_ += ascii_lower(ch);
        state_ = State::Scheme;
      } else {
        state_ = State::NoScheme;
        --p_;
      }
      break;

    case State::Scheme:
      if (c != kEof &&
          (is_ascii_alpha(ch) || is_ascii_digit(ch) || c == '+' || c == '-' || c == '.')) {
        buffer_ += ascii_lower(ch);
      } else if (c == ':') {
        // Takes the scheme and empties the buffer at once, ready for the authority or path that
        // follows.
        set_scheme(std::exchange(buffer_, {}));
        if (url_.is_file()) {
          state_ = State::File;
        } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
          state_ = State::SpecialRelativeOrAuthority;
        } else if (special()) {
          state_ = State::SpecialAuthoritySlashes;
        } else if (next() == '/') {
          state_ = State::PathOrAuthority;
          ++p_;
        } else {
          url_.opaque_path = true;
          state_ = State::OpaquePath;
        }
      } else {
        // Not a scheme after all: start over, reading the input as relative.
        buffer_.clear();
        state_ = State::NoScheme;
        // The loop's increment makes this 0, so the first byte is read again.
        p_ = -1;
      }
      break;

    case State::NoScheme:
      if (base_ == nullptr) return Failure::MissingSchemeNonRelativeUrl;
      if (base_->opaque_path) {
        // An opaque path has no segments to resolve against, so only a fragment can be applied to
        // such a base.
        if (c != '#') return Failure::MissingSchemeOpaquePathBase;
        set_scheme(base_->scheme);
        url_.opaque_path = true;
        url_.path = base_->path;
        url_.query = base_->query;
        start_fragment();
      } else {
        state_ = base_->is_file() ? State::File : State::Relative;
        --p_;
      }
      break;

    case State::SpecialRelativeOrAuthority:
      if (c == '/' && next() == '/') {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        ++p_;
      } else {
        state_ = State::Relative;
        --p_;
      }
      break;

    case State::PathOrAuthority:
      if (c == '/') {
        state_ = State::Authority;
      } else {
        // The one slash after the scheme is already consumed; path() writes a "/" before each
        // segment and so restores it.
        state_ = State::Path;
        --p_;
      }
      break;

    case State::Relative:
      set_scheme(base_->scheme);
      if (c == '/' || (special() && c == '\\')) {
        state_ = State::RelativeSlash;
      } else {
        copy_authority_from_base();
        // The base's path and query are taken first and dropped again as needed: an empty
        // reference keeps both, "?x" keeps the path, and a path keeps neither the query nor the
        // last segment. Against "/a/b?q", "c" gives "/a/c". The base's fragment is not taken over.
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
          start_query();
        } else if (c == '#') {
          start_fragment();
        } else if (c != kEof) {
          url_.query.reset();
          url_.shorten_path();
          state_ = State::Path;
          --p_;
        }
      }
      break;

    case State::RelativeSlash:
      if (special() && (c == '/' || c == '\\')) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
      } else if (c == '/') {
        state_ = State::Authority;
      } else {
        copy_authority_from_base();
        state_ = State::Path;
        --p_;
      }
      break;

    case State::SpecialAuthoritySlashes:
      state_ = State::SpecialAuthorityIgnoreSlashes;
      if (c == '/' && next() == '/') {
        ++p_;
      } else {
        --p_;
      }
      break;

    case State::SpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') {
        state_ = State::Authority;
        --p_;
      }
      break;

    case State::Authority:
      return authority(c);
    case State::Host:
      return host(c);
    case State::Port:
      return port(c);

    case State::File:
      set_scheme("file");
      // A file URL has a host from here on, if only an empty one, which is why it is written with
      // "//".
      url_.host.emplace();
      if (c == '/' || c == '\\') {
        state_ = State::FileSlash;
      } else if (base_ != nullptr && base_->is_file()) {
        url_.host = base_->host;
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
          start_query();
        } else if (c == '#') {
          start_fragment();
        } else if (c != kEof) {
          url_.query.reset();
          if (starts_with_windows_drive_letter(rest())) {
            url_.path.clear();
          } else {
            url_.shorten_path();
          }
          state_ = State::Path;
          --p_;
        }
      } else {
        state_ = State::Path;
        --p_;
      }
      break;

    case State::FileSlash:
      if (c == '/' || c == '\\') {
        state_ = State::FileHost;
      } else {
        if (base_ != nullptr && base_->is_file()) {
          url_.host = base_->host;
          const std::string_view drive = base_->first_segment();
          if (!starts_with_windows_drive_letter(rest()) && is_windows_drive_letter(drive, true)) {
            url_.path += '/';
            url_.path += drive;
          }
        }
        state_ = State::Path;
        --p_;
      }
      break;

    case State::FileHost:
      return file_host(c);

    case State::PathStart:
      if (special()) {
        state_ = State::Path;
        if (c != '/' && c != '\\') --p_;
      } else if (c == '?') {
        start_query();
      } else if (c == '#') {
        start_fragment();
      } else if (c != kEof) {
        state_ = State::Path;
        if (c != '/') --p_;
      }
      break;

    case State::Path:
      path(c);
      break;

    case State::OpaquePath:
      if (c == '?') {
        start_query();
      } else if (c == '#') {
        start_fragment();
      } else if (c == ' ') {
        // A space before "?" or "#" is encoded so that it cannot be lost as trailing space.
        url_.path += next() == '?' || next() == '#' ? "%20" : " ";
      } else if (c != kEof) {
        // Bytes are taken singly here, not as a run, because the treatment of a space depends on
        // the byte after it.
        append_percent_encoded(url_.path, std::string_view(&ch, 1), EncodeSet::C0Control);
      }
      break;

    case State::Query:
      if (c == '#') {
        start_fragment();
      } else if (c != kEof) {
        // The whole run up to "#" at once.
        append_percent_encoded(*url_.query, take_until("#"),
                               special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
      }
      break;

    case State::Fragment:
      if (c != kEof) append_percent_encoded(*url_.fragment, take_until(""), EncodeSet::Fragment);
      break;
  }
  return std::nullopt;
}

void UrlParser::append_userinfo() {
  std::string_view info = buffer_;
  // Until a ":" has been seen, text belongs to the user name. Only the first ":" divides: "u:p:q"
  // gives the name "u" and the password "p:q", whose ":" is then escaped.
  if (!password_token_seen_) {
    const std::size_t colon = info.find(':');
    append_percent_encoded(url_.username, info.substr(0, colon), EncodeSet::Userinfo);
    if (colon == std::string_view::npos) return;
    password_token_seen_ = true;
    info.remove_prefix(colon + 1);
  }
  append_percent_encoded(url_.password, info, EncodeSet::Userinfo);
}

std::optional<Failure> UrlParser::authority(int c) {
  // True on the first step in this state, before a byte is buffered, and not again once a byte or
  // an "@" has been read.
  if (buffer_.empty() && !at_sign_seen_) user_info_.start = static_cast<std::size_t>(p_);
  if (c == '@') {
    // The buffer holds the bytes since the authority's start or its last "@".
    const std::size_t colon = buffer_.find(':');
    // Must come before "%40" is put into the buffer, since the offset is counted back from `p_` by
    // the buffer's length in input bytes.
    if (!password_token_seen_ && colon != std::string::npos) {
      user_info_.colon = static_cast<std::size_t>(p_) - buffer_.size() + colon;
    }
    user_info_.at = static_cast<std::size_t>(p_);
    // An earlier "@" turns out to be part of the user information: "a@b:c@h" gives the name
    // "a%40b", the password "c" and the host "h". The "%" is not escaped again.
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    append_userinfo();
    buffer_.clear();
  } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
    if (at_sign_seen_ && buffer_.empty()) return Failure::HostMissing;
    p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = State::Host;
  } else {
    buffer_ += static_cast<char>(c);
  }
  return std::nullopt;
}

std::optional<Failure> UrlParser::host(int c) {
  const bool ends_host = c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
  if ((c == ':' && !inside_brackets_) || ends_host) {
    if (buffer_.empty() && (c == ':' || special())) return Failure::HostMissing;
    std::expected<std::string, Failure> parsed = parse_host(buffer_, !special());
    if (!parsed) return parsed.error();
    url_.host = std::move(*parsed);
    buffer_.clear();
    if (c == ':') {
      state_ = State::Port;
    } else {
      state_ = State::PathStart;
      --p_;
    }
    return std::nullopt;
  }
  // Inside brackets a ":" belongs to the address, so in "[::1]:80" only the last one starts the
  // port.
  if (c == '[') inside_brackets_ = true;
  if (c == ']') inside_brackets_ = false;
  buffer_ += static_cast<char>(c);
  return std::nullopt;
}

std::optional<Failure> UrlParser::port(int c) {
  if (c != kEof && is_ascii_digit(static_cast<char>(c))) {
    buffer_ += static_cast<char>(c);
    return std::nullopt;
  }
  if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
    if (!buffer_.empty()) {
      std::uint32_t value = 0;
      for (char digit : buffer_) {
        value = value * 10 + static_cast<std::uint32_t>(digit - '0');
        // Checked after each digit, so `value` stays at or below 655359 before the check and
        // cannot wrap however many digits there are. Leading zeros do no harm: "00080" is 80.
        if (value > 65535) return Failure::PortOutOfRange;
      }
      const SpecialScheme* scheme = find_special_scheme(url_.scheme);
      if (scheme != nullptr && scheme->default_port != 0 && value == scheme->default_port) {
        url_.port.reset();
      } else {
        url_.port = static_cast<std::uint16_t>(value);
      }
      buffer_.clear();
    }
    state_ = State::PathStart;
    --p_;
    return std::nullopt;
  }
  return Failure::PortInvalid;
}

std::optional<Failure> UrlParser::file_host(int c) {
  if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
    // The next state reads the ending byte again. For a drive letter the buffer stays filled,
    // because path() appends it as a segment, and the host remains the empty one set in the file
    // state.
    --p_;
    if (is_windows_drive_letter(buffer_)) {
      // "file://C:/": the drive letter is the path's first segment, read on in the path state.
      state_ = State::Path;
    } else if (buffer_.empty()) {
      url_.host.emplace();
      state_ = State::PathStart;
    } else {
      std::expected<std::string, Failure> parsed = parse_host(buffer_, false);
      if (!parsed) return parsed.error();
      if (*parsed == "localhost") parsed->clear();
      url_.host = std::move(*parsed);
      buffer_.clear();
      state_ = State::PathStart;
    }
    return std::nullopt;
  }
  buffer_ += static_cast<char>(c);
  return std::nullopt;
}

void UrlParser::path(int c) {
  const bool slash = c == '/' || (special() && c == '\\');
  if (c == kEof || slash || c == '?' || c == '#') {
    // Dot segments add nothing of their own, but one at the path's end leaves a trailing slash:
    // "/a/b/.." gives "/a/", while "/a/b/../c" gives "/a/c".
    if (is_double_dot_segment(buffer_)) {
      url_.shorten_path();
      if (!slash) url_.path += '/';
    } else if (is_single_dot_segment(buffer_)) {
      if (!slash) url_.path += '/';
    } else {
      // Only the first segment is rewritten, from "C|" to "C:"; a later "C|" stays as written.
      if (url_.is_file() && url_.path.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      url_.path += '/';
      url_.path += buffer_;
    }
    buffer_.clear();
    if (c == '?') start_query();
    if (c == '#') start_fragment();
    return;
  }
  append_percent_encoded(buffer_, take_until(special() ? "/\\?#" : "/?#"), EncodeSet::Path);
}

}  // namespace

// Turns a parsed record into a `Url` (serialization and component spans) and back.
class UrlBuilder {
 public:
  static std::expected<Url, Failure> build(const UrlRecord& record) {
    Url url;
    std::string& href = url.href_;
    // Records offsets, not pointers, so the spans stay right when `href` reallocates. Delimiters
    // are appended outside these calls and so belong to no component.
    auto mark = [&href](Url::Span& span, auto&& append) {
      span.begin = static_cast<std::uint32_t>(href.size());
      append();
      span.end = static_cast<std::uint32_t>(href.size());
    };
    // An upper bound, which is what makes the 32-bit offsets fit: the delimiters ":", "//", ":",
    // "@", ":", "?" and "#" and five port digits come to 13 bytes, within the 16 allowed.
    std::size_t estimate = record.scheme.size() + record.username.size() + record.password.size() +
                           record.path.size() + 16;
    if (record.host) estimate += record.host->size();
    if (record.query) estimate += record.query->size();
    if (record.fragment) estimate += record.fragment->size();
    if (estimate > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(Failure::TooLong);
    }
    href.reserve(estimate);

    mark(url.scheme_, [&] { href += record.scheme; });
    href += ':';
    url.has_host_ = record.host.has_value();
    if (record.host) {
      href += "//";
      mark(url.username_, [&] { href += record.username; });
      if (!record.password.empty()) href += ':';
      mark(url.password_, [&] { href += record.password; });
      if (!record.username.empty() || !record.password.empty()) href += '@';
      mark(url.host_, [&] { href += *record.host; });
      if (record.port) {
        href += ':';
        href += std::to_string(*record.port);
      }
    } else {
      // Without a host these spans are empty but still lie inside the text, so their accessors
      // return empty views.
      url.username_ = url.password_ = url.host_ = {url.scheme_.end, url.scheme_.end};
      // "/." keeps a path that begins with an empty segment from reading as an authority.
      if (!record.opaque_path && record.path.starts_with("//")) href += "/.";
    }
    url.port_ = record.port;
    url.has_opaque_path_ = record.opaque_path;
    mark(url.path_, [&] { href += record.path; });
    url.has_query_ = record.query.has_value();
    if (record.query) href += '?';
    mark(url.query_, [&] { href += record.query.value_or(""); });
    url.has_fragment_ = record.fragment.has_value();
    if (record.fragment) href += '#';
    mark(url.fragment_, [&] { href += record.fragment.value_or(""); });
    return url;
  }

  // The flags tell a missing component from an empty one, as both give an empty view. The "/."
  // that build() may insert lies outside the path's span, so it does not return as part of the
  // path.
  static UrlRecord record_of(const Url& url) {
    UrlRecord record;
    record.scheme = url.scheme();
    record.username = url.username();
    record.password = url.password();
    if (url.has_host_) record.host.emplace(url.host());
    record.port = url.port_;
    record.opaque_path = url.has_opaque_path_;
    record.path = url.path();
    if (url.has_query_) record.query.emplace(url.query());
    if (url.has_fragment_) record.fragment.emplace(url.fragment());
    return record;
  }
};

std::expected<Url, UrlError> Url::parse(std::string_view input, const Url* base) {
  // Limits the input only; build() measures again, because escaping can make a byte three times as
  // long.
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(UrlError::Overflow);
  }
  // Held here because the parser keeps a pointer to it while it runs.
  std::optional<UrlRecord> base_record;
  if (base != nullptr) base_record = UrlBuilder::record_of(*base);
  std::expected<UrlRecord, Failure> record =
      UrlParser(preprocess(input), base_record ? &*base_record : nullptr).run();
  if (!record) return std::unexpected(to_url_error(record.error()));
  std::expected<Url, Failure> url = UrlBuilder::build(*record);
  if (!url) return std::unexpected(to_url_error(url.error()));
  return std::move(*url);
}

std::optional<UserInfo> parsed_user_info(std::string_view text) {
  std::vector<std::size_t> origins;
  const std::string input = preprocess(text, &origins);
  // A text without a scheme is read relative to a special URL, where backslashes count as
  // slashes and any run of them leads to an authority.
  UrlRecord special_base;
  special_base.scheme = "http";
  special_base.host.emplace("h");
  special_base.path = "/";
  UrlParser parser(input, nullptr);
  // Whether the parse fails after the user information does not matter here.
  std::expected<UrlRecord, Failure> read = parser.run(/*up_to_host=*/true);
  // Only a missing scheme calls for the second run, with a fresh parser and thus fresh positions.
  // After another failure the first parser's positions stand.
  if (!read && read.error() == Failure::MissingSchemeNonRelativeUrl) {
    parser = UrlParser(input, &special_base);
    read = parser.run(/*up_to_host=*/true);
  }
  std::optional<UserInfo> found = parser.user_info();
  // Translates offsets in the normalized input into offsets in `text`. Each lies on a byte that
  // was read, since an "@" was found at or after it, so the lookups stay in range.
  if (found) *found = {origins[found->start], origins[found->colon], origins[found->at]};
  return found;
}

// The view points into this object's text and must not outlive it.
std::string_view Url::view(Span span) const {
  return std::string_view(href_).substr(span.begin, span.end - span.begin);
}

const std::string& Url::href() const { return href_; }
std::string_view Url::scheme() const { return view(scheme_); }
std::string_view Url::username() const { return view(username_); }
std::string_view Url::password() const { return view(password_); }
bool Url::has_host() const { return has_host_; }
std::string_view Url::host() const { return view(host_); }
std::optional<std::uint16_t> Url::port() const { return port_; }
// Gives 0 when the URL names no port and its scheme has no default, as with "file" or an unknown
// scheme.
std::uint16_t Url::port_or_default() const {
  if (port_) return *port_;
  const SpecialScheme* special = find_special_scheme(scheme());
  return special != nullptr ? special->default_port : 0;
}
std::string_view Url::path() const { return view(path_); }
std::string_view Url::query() const { return view(query_); }
std::string_view Url::fragment() const { return view(fragment_); }
bool Url::has_opaque_path() const { return has_opaque_path_; }
bool Url::has_query() const { return has_query_; }
bool Url::has_fragment() const { return has_fragment_; }

}  // namespace xqt::url
