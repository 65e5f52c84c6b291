#include "store/list.hpp"

#include <dirent.h>

#include <cerrno>
#include <memory>
#include <string>

#include "confine/confine.hpp"
#include "store/internal/quoted_path.hpp"
#include "store/internal/wallet_dir.hpp"
#include "text/terminal.hpp"

namespace xqt::store {
namespace {

// Output is gathered and written in pieces of about this size.
constexpr size_t kFlushSize = 64 * 1024;

}  // namespace

Result<void> list() {
  Result<std::string> dir = wallet_dir();
  if (!dir) return std::unexpected(std::move(dir.error()));
  confine::limit_to(confine::listing_wallets(*dir));

  DIR* stream = ::opendir(dir->c_str());
  if (stream == nullptr) {
    write_stdout("No wallets found (directory " + quoted_path(*dir) + " does not exist yet).\n");
    return {};
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> closer(stream, ::closedir);

  std::string out = "Wallets in " + quoted_path(*dir) + ":\n";
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      const int error = errno;
      write_stdout(out);
      if (error != 0) return std::unexpected(Report::from_error(SystemError::from_errno(error)));
      return {};
    }
    const std::string_view file_name = entry->d_name;
    // readdir(3) also returns "." and "..", which are no entries of the directory.
    if (file_name == "." || file_name == "..") continue;
    if (const auto name = wallet_name_of(file_name)) {
      // A file name is anyone's text: its controls are shown as escapes, so that a name can
      // neither break the list into false lines nor drive the terminal.
      out.append("- ");
      text::escape_for_terminal(*name, [&out](std::string_view piece) { out.append(piece); });
      out.append("\n");
      if (out.size() >= kFlushSize) {
        write_stdout(out);
        out.clear();
      }
    }
  }
}

}  // namespace xqt::store
