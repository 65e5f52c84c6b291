#include "store/list.hpp"

#include <dirent.h>

#include <cerrno>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "base/command_id.hpp"
#include "base/system_error.hpp"
#include "confine/confine.hpp"
#include "confine/plans.hpp"
#include "report.hpp"
#include "store/internal/quoted_path.hpp"
#include "store/internal/wallet_dir.hpp"
#include "text/terminal.hpp"

namespace xqt::store {
namespace {

// Appends a line "- NAME" to `out` for each wallet among the entries of `stream`; the error that
// ended the reading early, if any.
int append_wallet_lines(DIR* stream, std::string& out) {
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) return errno;
    const std::string_view file_name = entry->d_name;
    // readdir(3) also returns "." and "..", which are no entries of the directory.
    if (file_name == "." || file_name == "..") continue;
    if (const auto name = wallet_name_of(file_name)) {
      // A file name is anyone's text: its controls are shown as escapes, so that a name can
      // neither break the list into false lines nor drive the terminal.
      out.append("- ");
      text::escape_for_terminal(*name, [&out](std::string_view piece) { out.append(piece); });
      out.append("\n");
    }
  }
}

}  // namespace

Result<void> list(confine::Confinement& confinement) {
  Result<std::string> dir = wallet_dir();
  if (!dir) return std::unexpected(std::move(dir.error()));

  DIR* stream = ::opendir(dir->c_str());
  // Nothing but the open directory from here on; it is closed before anything is printed, so
  // the process holds nothing it could change while it writes.
  if (auto entered = confinement.enter(confine::Phase::kOpened); !entered) {
    if (stream != nullptr) ::closedir(stream);
    return std::unexpected(Report::from_error(entered.error()));
  }
  if (stream == nullptr) {
    write_stdout("No wallets found (directory " + quoted_path(*dir) + " does not exist yet).\n");
    return {};
  }
  std::string out = "Wallets in " + quoted_path(*dir) + ":\n";
  const int error = append_wallet_lines(stream, out);
  ::closedir(stream);

  write_stdout(out);
  if (error != 0) return std::unexpected(Report::from_error(SystemError::from_errno(error)));
  return {};
}

}  // namespace xqt::store
