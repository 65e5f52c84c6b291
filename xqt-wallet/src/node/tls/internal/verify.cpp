#include "node/tls/internal/verify.hpp"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "node/tls/internal/openssl_ptr.hpp"

namespace xqt::tls {
namespace {

// One failed check, as the verifier reported it.
struct Problem {
  int error;
  int depth;  // 0 for the server's certificate
  std::int64_t not_before;
  std::int64_t not_after;
};

bool is_time_error(int error) {
  return error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID;
}

bool is_unknown_issuer(int error) {
  switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
      return true;
    default:
      return false;
  }
}

bool is_name_error(int error) {
  return error == X509_V_ERR_HOSTNAME_MISMATCH || error == X509_V_ERR_IP_ADDRESS_MISMATCH;
}

// Lower ranks are reported first.
int rank(const Problem& problem) {
  if (is_time_error(problem.error) && problem.depth == 0) return 0;
  if (is_unknown_issuer(problem.error)) return 1;
  if (is_time_error(problem.error)) return 2;
  if (is_name_error(problem.error)) return 4;
  return 3;
}

std::int64_t unix_time(const ASN1_TIME* time) {
  std::tm fields{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &fields) != 1) return 0;
  return static_cast<std::int64_t>(::timegm(&fields));
}

// Collects every problem and lets verification go on, so that the most telling one can be chosen
// at the end. The X509_STORE_CTX's app data is the list.
int note_problem(int ok, X509_STORE_CTX* store_context) {
  if (ok) return 1;
  int error = X509_STORE_CTX_get_error(store_context);
  int depth = X509_STORE_CTX_get_error_depth(store_context);
  bool is_anchor = depth >= X509_STORE_CTX_get_num_untrusted(store_context);
  if (is_time_error(error) && is_anchor) return 1;
  X509* certificate = X509_STORE_CTX_get_current_cert(store_context);
  auto* problems = static_cast<std::vector<Problem>*>(X509_STORE_CTX_get_app_data(store_context));
  problems->push_back(Problem{error, depth,
                              certificate ? unix_time(X509_get0_notBefore(certificate)) : 0,
                              certificate ? unix_time(X509_get0_notAfter(certificate)) : 0});
  return 1;
}

// A name as the message shows it: in double quotes, with quotes, backslashes and bytes outside
// printable ASCII escaped (a certificate's names come from the peer).
std::string quoted(std::string_view name) {
  std::string text = "\"";
  for (unsigned char c : name) {
    if (c == '"' || c == '\\') {
      text += '\\';
      text += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      text += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      text += escaped;
    }
  }
  return text + "\"";
}

// The DNS names and IP addresses of the certificate's subjectAltName, in their order.
std::vector<std::string> subject_alt_names(X509* certificate) {
  std::vector<std::string> names;
  GeneralNamesPtr general_names(static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
  for (int i = 0; general_names && i < sk_GENERAL_NAME_num(general_names.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(general_names.get(), i);
    if (name->type == GEN_DNS) {
      const ASN1_STRING* dns = name->d.dNSName;
      names.push_back(
          quoted(std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                                  static_cast<std::size_t>(ASN1_STRING_length(dns)))));
    } else if (name->type == GEN_IPADD) {
      const ASN1_OCTET_STRING* ip = name->d.iPAddress;
      int length = ASN1_STRING_length(ip);
      int family = length == 4 ? AF_INET : length == 16 ? AF_INET6 : 0;
      char text[INET6_ADDRSTRLEN] = "";
      if (family != 0 && ::inet_ntop(family, ASN1_STRING_get0_data(ip), text, sizeof text)) {
        names.push_back(quoted(text));
      }
    }
  }
  return names;
}

std::string not_valid_for_name(const std::string& server_name, X509* certificate) {
  std::string text = "certificate not valid for name " + quoted(server_name) + "; certificate ";
  auto names = subject_alt_names(certificate);
  if (names.empty()) {
    return text + "is not valid for any names (according to its subjectAltName extension)";
  }
  text += "is only valid for ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

// A server certificate that is itself a certification authority (basicConstraints CA:TRUE): a
// key that can issue certificates must not also serve as a server's own key. OpenSSL raises no
// error of its own for this, so it is reported under the code that applications may use.
constexpr int kCaUsedAsEndEntity = X509_V_ERR_APPLICATION_VERIFICATION;

// What the verifier leaves to the application about the server's own certificate: it must not be
// a CA, and when it limits its key's use (keyUsage), it must allow signatures, the one use every
// cipher suite offered here makes of it (ECDHE key exchange, signed by the server's key).
void check_server_certificate(X509* certificate, std::vector<Problem>& problems) {
  if (certificate == nullptr) return;
  const std::uint32_t flags = X509_get_extension_flags(certificate);
  auto add = [&](int error) {
    problems.push_back(Problem{error, 0, unix_time(X509_get0_notBefore(certificate)),
                               unix_time(X509_get0_notAfter(certificate))});
  };
  if ((flags & EXFLAG_CA) != 0) add(kCaUsedAsEndEntity);
  if ((flags & EXFLAG_KUSAGE) != 0 && (X509_get_key_usage(certificate) & KU_DIGITAL_SIGNATURE) == 0)
    add(X509_V_ERR_INVALID_PURPOSE);
}

std::string reason_name(int error) {
  switch (error) {
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
      return "BadSignature";
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
      return "BadEncoding";
    case X509_V_ERR_CERT_REVOKED:
      return "Revoked";
    case X509_V_ERR_INVALID_PURPOSE:
      return "InvalidPurpose";
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION:
      return "UnhandledCriticalExtension";
    case X509_V_ERR_INVALID_CA:
      return "Other(EndEntityUsedAsCa)";
    case kCaUsedAsEndEntity:
      return "Other(CaUsedAsEndEntity)";
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_CA_KEY_TOO_SMALL:
      return "Other(KeyTooSmall)";
    case X509_V_ERR_CA_MD_TOO_WEAK:
      return "Other(WeakSignatureAlgorithm)";
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
      return "Other(PathLenConstraintViolated)";
    case X509_V_ERR_PERMITTED_VIOLATION:
    case X509_V_ERR_EXCLUDED_VIOLATION:
      return "Other(NameConstraintViolation)";
    default:
      return std::string("Other(") + X509_verify_cert_error_string(error) + ")";
  }
}

std::string describe(const Problem& problem, std::int64_t now, const std::string& server_name,
                     X509* server_certificate) {
  if (problem.error == X509_V_ERR_CERT_HAS_EXPIRED) {
    return "certificate expired: verification time " + std::to_string(now) +
           " (UNIX), but certificate is not valid after " + std::to_string(problem.not_after) +
           " (" + std::to_string(now - problem.not_after) + " seconds ago)";
  }
  if (problem.error == X509_V_ERR_CERT_NOT_YET_VALID) {
    return "certificate not valid yet: verification time " + std::to_string(now) +
           " (UNIX), but certificate is not valid before " + std::to_string(problem.not_before) +
           " (" + std::to_string(problem.not_before - now) + " seconds in future)";
  }
  if (is_unknown_issuer(problem.error)) return "UnknownIssuer";
  if (is_name_error(problem.error)) return not_valid_for_name(server_name, server_certificate);
  return reason_name(problem.error);
}

}  // namespace

int verify_server_chain(X509_STORE_CTX* store_context, void*) {
  auto* ssl = static_cast<SSL*>(
      X509_STORE_CTX_get_ex_data(store_context, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* check = ssl ? static_cast<CertificateCheck*>(SSL_get_app_data(ssl)) : nullptr;
  if (check == nullptr) return 0;

  const std::time_t now = std::time(nullptr);
  X509_STORE_CTX_set_time(store_context, 0, now);
  std::vector<Problem> problems;
  X509_STORE_CTX_set_app_data(store_context, &problems);
  X509_STORE_CTX_set_verify_cb(store_context, note_problem);
  int verified = X509_verify_cert(store_context);
  X509_STORE_CTX_set_app_data(store_context, nullptr);
  check_server_certificate(X509_STORE_CTX_get0_cert(store_context), problems);
  if (verified == 1 && problems.empty()) return 1;

  if (problems.empty()) {
    check->failure = reason_name(X509_STORE_CTX_get_error(store_context));
    return 0;
  }
  auto most_telling =
      std::min_element(problems.begin(), problems.end(), [](const Problem& a, const Problem& b) {
        return std::tuple(rank(a), a.depth) < std::tuple(rank(b), b.depth);
      });
  check->failure =
      describe(*most_telling, now, check->server_name, X509_STORE_CTX_get0_cert(store_context));
  X509_STORE_CTX_set_error(store_context, most_telling->error);
  return 0;
}

}  // namespace xqt::tls
