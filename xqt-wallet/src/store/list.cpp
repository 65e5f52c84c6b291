#include "store/list.hpp"

#include <dirent.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "confine/confine.hpp"
#include "store/internal/quoted_path.hpp"
#include "store/internal/wallet_dir.hpp"
#include "text/terminal.hpp"

namespace xqt::store {
namespace {

// Output is gathered and written in pieces of about this size.
constexpr size_t kFlushSize = 64 * 1024;

// The lines of the wallets among the entries of `stream`, and the error that ended the reading
// early, if any.
std::pair<std::vector<std::string>, int> wallet_lines(DIR* stream) {
  std::vector<std::string> lines;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) return {std::move(lines), errno};
    const std::string_view file_name = entry->d_name;
    // readdir(3) also returns "." and "..", which are no entries of the directory.
    if (file_name == "." || file_name == "..") continue;
    if (const auto name = wallet_name_of(file_name)) {
      // A file name is anyone's text: its controls are shown as escapes, so that a name can
      // neither break the list into false lines nor drive the terminal.
      std::string line = "- ";
      text::escape_for_terminal(*name, [&line](std::string_view piece) { line.append(piece); });
      line.append("\n");
      lines.push_back(std::move(line));
    }
  }
}

}  // namespace

Result<void> list() {
  Result<std::string> dir = wallet_dir();
  if (!dir) return std::unexpected(std::move(dir.error()));

  DIR* stream = ::opendir(dir->c_str());
  // Nothing but the open directory from here on; it is closed before anything is printed, so
  // the process holds nothing it could change while it writes.
  confine::limit_to(confine::reading_opened_files());
  if (stream == nullptr) {
    write_stdout("No wallets found (directory " + quoted_path(*dir) + " does not exist yet).\n");
    return {};
  }
  auto [lines, error] = wallet_lines(stream);
  ::closedir(stream);

  std::string out = "Wallets in " + quoted_path(*dir) + ":\n";
  for (const std::string& line : lines) {
    out.append(line);
    if (out.size() >= kFlushSize) {
      write_stdout(out);
      out.clear();
    }
  }
  write_stdout(out);
  if (error != 0) return std::unexpected(Report::from_error(SystemError::from_errno(error)));
  return {};
}

}  // namespace xqt::store
