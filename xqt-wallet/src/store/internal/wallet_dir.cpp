/*
 * Finds the wallet directory from the user's home and turns wallet names into file paths and back.
 * wallet_dir builds on home_dir, and check_new_name on check_name. wallet_file joins its arguments
 * unchecked, so a name has to pass a check before it gets there. wallet_name_of goes the other
 * way, from a directory entry to the name.
 */
#include "store/internal/wallet_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report.hpp"
#include "store/internal/quoted_path.hpp"
#include "text/terminal.hpp"
#include "text/utf8.hpp"

namespace xqt::store {

std::optional<std::string> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;

  const long reported = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(reported < 0 ? 512 : static_cast<size_t>(reported));
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  // The entry's strings lie in `buffer`, which ends with this call, so the directory is copied
  // out.
  return std::string(found->pw_dir);
}

Result<std::string> wallet_dir() {
  std::optional<std::string> home = home_dir();
  if (!home) return std::unexpected(Report::from_message("could not find home directory"));
  // home_dir gives no empty string, so back() has a character to read.
  if (home->back() != '/') *home += '/';
  *home += ".xqt-wallet";
  return std::move(*home);
}

std::string wallet_file(std::string_view dir, std::string_view name) {
  std::string path;
  // The 6 bytes are the "/" and the five of ".json".
  path.reserve(dir.size() + name.size() + 6);
  path.append(dir).append("/").append(name).append(".json");
  return path;
}

std::optional<std::string_view> wallet_name_of(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  // ".." needs its own test, as its last "." is at 1, not 0; "..json" has it at 1 too and yields
  // the stem ".".
  if (file_name == ".." || dot == file_name.npos || dot == 0) return std::nullopt;
  const std::string_view stem = file_name.substr(0, dot);
  if (file_name.substr(dot + 1) != "json" || !text::is_utf8(stem)) return std::nullopt;
  return stem;
}

Result<void> check_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != name.npos ||
      name.find('\0') != name.npos) {
    return std::unexpected(Report::from_message(
        "invalid wallet name " + quoted_path(name) +
        ": must be a single file name (not empty, \".\", \"..\" or containing \"/\")"));
  }
  return {};
}

Result<void> check_new_name(std::string_view name) {
  if (Result<void> checked = check_name(name); !checked) return checked;
  if (text::has_terminal_controls(name)) {
    return std::unexpected(Report::from_message(
        "invalid wallet name " + quoted_path(name) +
        ": must not contain control characters (such as line feed, escape or bidi controls)"));
  }
  return {};
}

}  // namespace xqt::store
