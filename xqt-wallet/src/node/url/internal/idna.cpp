#include "node/url/internal/idna.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/ascii.hpp"
#include "node/url/internal/failure.hpp"
#include "node/url/internal/percent.hpp"

namespace xqt::url {
namespace {

struct UidnaClose {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};
using UniqueUidna = std::unique_ptr<UIDNA, UidnaClose>;

// Errors that UTS #46 only raises under CheckHyphens or VerifyDnsLength, both off here.
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Labels that show, beside a part of a name, how that part stands to the Bidi rule: "0a"
// breaks the rule without being right-to-left, "\u05D0" is right-to-left and keeps it.
constexpr std::string_view kBreaksBidiRule = ".0a";
constexpr std::string_view kRightToLeft = ".\xD7\x90";

struct Uts46Result {
  std::string ascii;
  std::uint32_t errors = 0;
};

std::optional<Uts46Result> to_ascii(const UIDNA* idna, std::string_view name) {
  Uts46Result result;
  result.ascii.resize(name.size() + 64);
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(
        idna, name.data(), static_cast<int32_t>(name.size()), result.ascii.data(),
        static_cast<int32_t>(result.ascii.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && length > 0 &&
        static_cast<std::size_t>(length) > result.ascii.size()) {
      result.ascii.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status) || length < 0) return std::nullopt;
    result.ascii.resize(static_cast<std::size_t>(length));
    result.errors = info.errors;
    return result;
  }
}

bool is_ascii(std::string_view domain) {
  return std::ranges::all_of(domain, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::expected<std::string, Failure> domain_to_ascii(std::string_view domain) {
  return domain_to_ascii(domain, kIdnaChunkBytes);
}

std::expected<std::string, Failure> domain_to_ascii(std::string_view domain,
                                                    std::size_t chunk_bytes) {
  const auto fail = std::unexpected(Failure::DomainToAscii);
  // An ASCII name is only lower-cased, its Punycode labels taken as they stand: browsers
  // accept such names without decoding them.
  if (is_ascii(domain)) {
    std::string result(domain);
    std::ranges::transform(result, result.begin(), ascii_lower);
    if (result.empty()) return fail;
    return result;
  }
  if (domain.size() > INT32_MAX / 4) return fail;

  // The handle is made here, on the first international name, never at start-up.
  UErrorCode status = U_ZERO_ERROR;
  const UniqueUidna idna(uidna_openUTS46(
      UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status));
  if (U_FAILURE(status)) return fail;

  if (domain.size() <= chunk_bytes) {
    std::optional<Uts46Result> result = to_ascii(idna.get(), domain);
    if (!result || (result->errors & ~kIgnoredErrors) != 0 || result->ascii.empty()) return fail;
    return std::move(result->ascii);
  }

  // ICU's time grows with the square of the name's length once it has many labels, so a long
  // name goes through in chunks of whole labels, cut at ASCII dots (which map to themselves
  // and end a label). Only the Bidi rule spans labels: a name with a right-to-left label
  // needs every label to keep the rule. Two runs per chunk tell whether it has such a label
  // and whether all its labels keep the rule.
  std::string ascii;
  bool right_to_left = false;
  bool breaks_bidi_rule = false;
  std::string probe;
  for (bool first = true;; first = false) {
    const std::size_t cut =
        domain.size() > chunk_bytes ? domain.find('.', chunk_bytes) : std::string_view::npos;
    const std::string_view chunk = domain.substr(0, cut);
    probe.assign(chunk).append(kBreaksBidiRule);
    const std::optional<Uts46Result> with_breaking = to_ascii(idna.get(), probe);
    probe.assign(chunk).append(kRightToLeft);
    const std::optional<Uts46Result> with_keeping = to_ascii(idna.get(), probe);
    if (!with_breaking || !with_keeping || !with_breaking->ascii.ends_with(kBreaksBidiRule)) {
      return fail;
    }
    if ((with_breaking->errors & ~(kIgnoredErrors | UIDNA_ERROR_BIDI)) != 0) return fail;
    right_to_left = right_to_left || (with_breaking->errors & UIDNA_ERROR_BIDI) != 0;
    breaks_bidi_rule = breaks_bidi_rule || (with_keeping->errors & UIDNA_ERROR_BIDI) != 0;

    if (!first) ascii += '.';
    ascii.append(with_breaking->ascii, 0, with_breaking->ascii.size() - kBreaksBidiRule.size());
    if (cut == std::string_view::npos) break;
    domain.remove_prefix(cut + 1);
    if (domain.empty()) {
      ascii += '.';
      break;
    }
  }
  if (right_to_left && breaks_bidi_rule) return fail;
  if (ascii.empty()) return fail;
  return ascii;
}

}  // namespace xqt::url
