// Files as tests set them up and look at them afterwards, and the tests' data files.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <string_view>

namespace xqt::testing {

// Writes `text` to `path`, replacing what was there.
void put_file(const std::string& path, std::string_view text);

// The bytes of the file at `path`; empty when it cannot be read.
std::string content_of(const std::string& path);

// The permission bits (07777) of `path` itself, not of what a symbolic link points to.
// Throws std::runtime_error when there is nothing at `path`.
mode_t mode_of(const std::string& path);

// The names in the directory `dir`, without "." and "..".
std::set<std::string> entries(const std::string& dir);

// The unprivileged user (and group) `nobody`, whom tests that run as root run code as where
// permission bits must bind: root ignores them.
constexpr uid_t kNobody = 65534;

// Gives `path` and everything below it to user and group `owner`, without following symbolic
// links. Throws std::runtime_error when one cannot be given.
void give_to(const std::string& path, uid_t owner);

// The path of `name` in the tests' data folder, xqt-wallet/tests/data: the one way tests find
// their data, wherever the test program runs from.
std::string test_data_path(std::string_view name);

}  // namespace xqt::testing
