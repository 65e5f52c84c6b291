#include "emulator.hpp"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <ios>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

namespace xqt::testing {
namespace {

// The machine an ELF file is built for (e_machine); EM_NONE for anything else.
unsigned machine_of(const std::string& path) {
  unsigned char header[EI_NIDENT + 4] = {};
  std::ifstream file(path, std::ios::binary);
  if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return EM_NONE;
  if (std::memcmp(header, ELFMAG, SELFMAG) != 0) return EM_NONE;
  // e_type, then e_machine, in the file's byte order.
  const unsigned char* machine = header + EI_NIDENT + 2;
  return header[EI_DATA] == ELFDATA2MSB ? (machine[0] << 8) | machine[1]
                                        : machine[0] | (machine[1] << 8);
}

// The emulator's words, its program first, then the options it takes before a program: the
// build gives them NUL-separated in one literal.
std::vector<std::string> emulator_words() {
  std::vector<std::string> words;
  const std::string_view all{XQT_WALLET_EMULATOR, sizeof(XQT_WALLET_EMULATOR) - 1};
  for (const auto word : std::views::split(all, '\0')) words.emplace_back(std::string_view(word));
  return words;
}

}  // namespace

std::vector<std::string> Invocation::words() const {
  std::vector<std::string> words{program};
  words.insert(words.end(), argv.begin() + 1, argv.end());
  return words;
}

Invocation invocation_for(const std::string& path, const std::string& argv0) {
  const std::string name = argv0.empty() ? path : argv0;
  if constexpr (kUnderEmulation) {
    static const unsigned target = machine_of(XQT_WALLET_BINARY);
    if (machine_of(path) == target) {
      static const std::vector<std::string> emulator = emulator_words();
      Invocation emulated{emulator.front(), emulator};
      emulated.argv.insert(emulated.argv.end(), {"-0", name, path});
      return emulated;
    }
  }
  return {path, {name}};
}

}  // namespace xqt::testing
