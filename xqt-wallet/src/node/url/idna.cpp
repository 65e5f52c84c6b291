#include "node/url/idna.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#include "node/url/percent.hpp"

namespace xqt::node::url_detail {
namespace {

struct UidnaClose {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};
using UniqueUidna = std::unique_ptr<UIDNA, UidnaClose>;

// Errors that UTS #46 only raises under CheckHyphens or VerifyDnsLength, both off here.
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

bool is_ascii(std::string_view domain) {
  return std::ranges::all_of(domain, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::expected<std::string, Failure> domain_to_ascii(std::string_view domain) {
  // An ASCII name is only lower-cased, its Punycode labels taken as they stand: browsers
  // accept such names without decoding them.
  if (is_ascii(domain)) {
    std::string result(domain);
    std::ranges::transform(result, result.begin(), ascii_lower);
    if (result.empty()) return std::unexpected(Failure::DomainToAscii);
    return result;
  }
  if (domain.size() > INT32_MAX / 4) return std::unexpected(Failure::DomainToAscii);

  // The handle is made here, on the first international name, never at start-up.
  UErrorCode status = U_ZERO_ERROR;
  const UniqueUidna idna(uidna_openUTS46(
      UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status));
  if (U_FAILURE(status)) return std::unexpected(Failure::DomainToAscii);

  std::string result(domain.size() + 64, '\0');
  for (;;) {
    status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                               result.data(), static_cast<int32_t>(result.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && static_cast<std::size_t>(length) > result.size()) {
      result.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0 || length <= 0) {
      return std::unexpected(Failure::DomainToAscii);
    }
    result.resize(static_cast<std::size_t>(length));
    return result;
  }
}

}  // namespace xqt::node::url_detail
