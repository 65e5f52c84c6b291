// The program's four commands, named once: the command line defines them by these names, the
// parse result turns into one of them, and each has its confinement plan under the same id.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace xqt {

enum class CommandId : unsigned { kNew, kShow, kList, kBalance, kCount };

inline constexpr std::array<std::string_view, static_cast<std::size_t>(CommandId::kCount)>
    kCommandNames = {"new", "show", "list", "balance"};

// The name a user types for `id`.
constexpr std::string_view command_name(CommandId id) {
  return kCommandNames[static_cast<std::size_t>(id)];
}

// The command that `name` names, if any.
constexpr std::optional<CommandId> find_command(std::string_view name) {
  for (std::size_t i = 0; i < kCommandNames.size(); ++i) {
    if (kCommandNames[i] == name) return static_cast<CommandId>(i);
  }
  return std::nullopt;
}

}  // namespace xqt
