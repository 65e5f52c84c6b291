#include "confine/terminal.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.hpp"

namespace xqt::confine {
namespace {

// Puts `replacement` in the place of `fd`.
void replace(int fd, UniqueFd replacement) {
  if (replacement) ::dup2(replacement.get(), fd);
}

// The terminal on `fd` opened anew, write-only, or nothing when it cannot be.
UniqueFd write_only_copy(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY) return {};
  // The master side of a pseudo-terminal: opening its path again would make a new terminal.
  if (int number = 0; ::ioctl(fd, TIOCGPTN, &number) == 0) return {};
  char path[256];
  if (::ttyname_r(fd, path, sizeof path) != 0) return {};
  // Not blocking while it opens (a serial line waits for its carrier otherwise); not made the
  // controlling terminal of a process that has none.
  UniqueFd copy(::open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  struct stat was{};
  struct stat is{};
  if (!copy || ::fstat(fd, &was) != 0 || ::fstat(copy.get(), &is) != 0 || !S_ISCHR(is.st_mode) ||
      is.st_rdev != was.st_rdev) {
    return {};
  }
  if (::fcntl(copy.get(), F_SETFL, flags & ~O_ACCMODE) != 0) return {};
  return copy;
}

}  // namespace

void stop_reading_the_terminal() {
  if (::isatty(STDIN_FILENO) == 1) {
    replace(STDIN_FILENO, UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)));
  }
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (::isatty(fd) == 1) replace(fd, write_only_copy(fd));
  }
}

}  // namespace xqt::confine
