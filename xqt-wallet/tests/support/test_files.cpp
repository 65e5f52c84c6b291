/*
 * File helpers for tests: they write and read whole files as raw bytes, list a directory, and read
 * modes or change owners without following symbolic links.
 */
#include "test_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace xqt::testing {

void put_file(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string content_of(const std::string& path) {
  // A file that cannot be opened reads as an empty string, not as an error.
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

mode_t mode_of(const std::string& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) {
    throw std::runtime_error("lstat " + path + ": " + std::strerror(errno));
  }
  // Drops the file type but keeps setuid, setgid and sticky: 0100600 becomes 0600.
  return info.st_mode & 07777;
}

std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename());
  }
  return names;
}

// The one number serves as both user and group id.
void give_to(const std::string& path, uid_t owner) {
  auto give = [owner](const std::string& one) {
    if (::lchown(one.c_str(), owner, owner) != 0) {
      throw std::runtime_error("lchown " + one + ": " + std::strerror(errno));
    }
  };
  give(path);
  // The status is that of the path itself, so a link to a directory is changed but not walked. The
  // recursive walk leaves out its starting directory, hence the separate call above.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path))) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    give(entry.path());
  }
}

std::string test_data_path(std::string_view name) {
  return std::string(XQT_TEST_DATA_DIR) + "/" + std::string(name);
}

}  // namespace xqt::testing
