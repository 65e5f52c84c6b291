/*
 * Reads another process's state from the text files and links under /proc, parsing them afresh on
 * each call. A process that has gone mostly shows as an empty result or -1, not as an error.
 * listening_sockets() builds on descriptors(): it matches the socket inodes found there against
 * the kernel's TCP tables.
 */
#include "process_view.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "test_files.hpp"

namespace xqt::testing {

std::string status_line(pid_t pid, const std::string& field) {
  std::istringstream lines(content_of("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(field + ":")) return line;
  }
  return "";
}

bool waits_in_write(pid_t pid, int fd) {
  const std::string syscall = "/proc/" + std::to_string(pid) + "/syscall";
  // The system call's number (1: write) and its first argument.
  char prefix[32];
  // For descriptor 1 this is "1 0x1 "; the closing space keeps it from matching 0x10 and the like.
  std::snprintf(prefix, sizeof prefix, "1 0x%x ", fd);
  // 3000 rounds of 10 ms make the 30 s.
  for (int i = 0; i < 3000; ++i) {
    if (content_of(syscall).starts_with(prefix)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::map<int, std::string> descriptors(pid_t pid) {
  std::map<int, std::string> open;
  // With an error code, a directory that cannot be opened gives an empty iteration instead of an
  // exception.
  std::error_code error;
  const std::filesystem::path dir = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    // A descriptor closed since the listing has no link to read and is left out.
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error) open[std::stoi(entry.path().filename())] = target.string();
  }
  return open;
}

int status_flags(pid_t pid, int fd) {
  std::istringstream lines(
      content_of("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd)));
  for (std::string line; std::getline(lines, line);) {
    // The number is octal: "02000001" is O_CLOEXEC (02000000) with O_WRONLY (1) on x86-64. stoi
    // skips the tab before it.
    if (line.starts_with("flags:")) return std::stoi(line.substr(6), nullptr, 8);
  }
  return -1;
}

std::vector<pid_t> children(pid_t pid) {
  std::vector<pid_t> found;
  std::error_code error;
  const std::string proc = "/proc/" + std::to_string(pid);
  for (const auto& task : std::filesystem::directory_iterator(proc + "/task", error)) {
    // The kernel lists children under the thread that created them, so the files of all threads
    // are joined.
    std::istringstream ids(content_of(task.path().string() + "/children"));
    for (pid_t child = 0; ids >> child;) found.push_back(child);
  }
  return found;
}

std::vector<pid_t> threads(pid_t pid) {
  // The process's own id goes in first and is skipped below, so it appears once, even when the
  // task directory cannot be read.
  std::vector<pid_t> found{pid};
  std::error_code error;
  const std::string proc = "/proc/" + std::to_string(pid);
  for (const auto& task : std::filesystem::directory_iterator(proc + "/task", error)) {
    const pid_t id = std::stoi(task.path().filename());
    if (id != pid) found.push_back(id);
  }
  return found;
}

ShownLimit limit_of(pid_t pid, const std::string& name) {
  std::istringstream lines(content_of("/proc/" + std::to_string(pid) + "/limits"));
  for (std::string line; std::getline(lines, line);) {
    // The name, padded to 26 columns, then the soft and hard limits and the unit.
    if (!line.starts_with(name + " ")) continue;
    // substr throws for a start beyond the end, so a line shorter than 26 characters is cut at its
    // own length and gives empty values.
    std::istringstream fields(line.substr(std::min<std::size_t>(26, line.size())));
    ShownLimit shown;
    fields >> shown.soft >> shown.hard;
    return shown;
  }
  return {};
}

std::size_t listening_sockets(pid_t pid) {
  std::set<std::string> held;
  for (const auto& [fd, target] : descriptors(pid)) {
    // Keeps the inode alone: "socket:[5678]" has 13 characters, so 4 are taken from position 8,
    // "5678".
    if (target.starts_with("socket:[")) held.insert(target.substr(8, target.size() - 9));
  }
  std::size_t listening = 0;
  const std::string net = "/proc/" + std::to_string(pid) + "/net/";
  for (const char* table : {"tcp", "tcp6"}) {
    std::istringstream lines(content_of(net + table));
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
      // sl local rem st tx_queue:rx_queue tr:when retrnsmt uid timeout inode
      std::istringstream fields(line);
      std::string field[10];
      for (std::string& each : field) fields >> each;
      // State 0A is TCP's listen state. The table covers the whole network namespace, so the inode
      // has to be among those this process holds.
      if (field[3] == "0A" && held.contains(field[9])) ++listening;
    }
  }
  return listening;
}

}  // namespace xqt::testing
