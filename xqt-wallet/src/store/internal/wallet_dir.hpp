// Where wallets live: the home directory, the wallet directory under it, and the wallet file of
// a name. Paths are byte strings; they need not be UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "report.hpp"

namespace xqt::store {

// HOME when it is set and not empty; otherwise the home directory of the real user's entry in
// the password database, when there is one and it is not empty. One lookup, with a buffer of
// sysconf(_SC_GETPW_R_SIZE_MAX) bytes (512 when that has no limit); a buffer too small counts
// as no entry.
std::optional<std::string> home_dir();

// The home directory with ".xqt-wallet" appended (a "/" between them unless the home directory
// ends with one). Fails with "could not find home directory". Neither creates nor checks it.
Result<std::string> wallet_dir();

// `dir` + "/" + `name` + ".json".
std::string wallet_file(std::string_view dir, std::string_view name);

// The wallet name that a directory entry named `file_name` stands for, if any: the stem when the
// extension is exactly "json" (the part after the last ".", where a name whose only "." is its
// first character, and "..", have none) and the stem is valid UTF-8.
std::optional<std::string_view> wallet_name_of(std::string_view file_name);

// A wallet name is one file-name component: not empty, not "." or "..", no "/" (nor NUL,
// which no path can hold). The refusal names the name.
Result<void> check_name(std::string_view name);

// The check of a name for a new wallet: check_name, and none of the characters a terminal may
// act on (text::is_terminal_control), since the name is printed and listed. A wallet of such a
// name that exists already stays reachable: load_wallet checks with check_name only.
Result<void> check_new_name(std::string_view name);

}  // namespace xqt::store
