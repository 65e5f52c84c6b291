/*
 * Filters the process environment in place: entries whose exact name is listed move up in order,
 * the others are zeroed and dropped.
 */
#include "confine/environment.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace xqt::confine {
namespace {

// Whether the entry "NAME=value" names one of `kept`.
bool is_kept(std::string_view entry, std::span<const std::string_view> kept) {
  const std::size_t equals = entry.find('=');
  return equals != std::string_view::npos &&
         std::ranges::find(kept, entry.substr(0, equals)) != kept.end();
}

}  // namespace

void keep_only_environment(std::span<const std::string_view> kept) {
  if (environ == nullptr) return;
  // Never gets ahead of the reading pointer, so a write can't destroy an entry not yet examined.
  char** out = environ;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (is_kept(*entry, kept)) {
      *out++ = *entry;
    } else {
      ::explicit_bzero(*entry, std::strlen(*entry));
    }
  }
  *out = nullptr;
}

}  // namespace xqt::confine
