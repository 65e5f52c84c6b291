// The smoke driver: runs a fuzz target without libFuzzer, over every file of the corpus folders
// given, then over deterministic pseudo-random mutations of them (bytes flipped, inserted,
// removed, pieces of two inputs joined). Any crash or broken property fails the run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Mutants made from each corpus file.
constexpr int kMutantsPerInput = 64;

struct Random {
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : next() % n; }
};

void run(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

std::string mutate(Random& random, const std::vector<std::string>& corpus, std::string input) {
  int steps = 1 + static_cast<int>(random.below(4));
  for (int i = 0; i < steps; ++i) {
    std::size_t at = random.below(input.size() + 1);
    switch (random.below(5)) {
      case 0:
        if (at < input.size()) input[at] = static_cast<char>(input[at] ^ (1 << random.below(8)));
        break;
      case 1:
        input.insert(at, 1, static_cast<char>(random.next()));
        break;
      case 2:
        input.erase(at, 1 + random.below(8));
        break;
      case 3: {  // a byte that matters to most of our parsers
        static constexpr char kSpecial[] = "\"\\{}[],:0-1eE.%/?#@\0\xff\xc3";
        input.insert(at, 1, kSpecial[random.below(sizeof kSpecial - 1)]);
        break;
      }
      default: {  // the tail of another input
        const std::string& other = corpus[random.below(corpus.size())];
        input = input.substr(0, at) + other.substr(random.below(other.size() + 1));
        break;
      }
    }
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> corpus;
  for (int i = 1; i < argc; ++i) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());  // the same mutations on every run
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  if (corpus.empty()) {
    std::fprintf(stderr, "no corpus files given\n");
    return 2;
  }
  run("");
  for (const auto& input : corpus) run(input);
  Random random;
  std::size_t mutants = 0;
  for (const auto& input : corpus)
    for (int i = 0; i < kMutantsPerInput; ++i, ++mutants) run(mutate(random, corpus, input));
  std::printf("%zu corpus inputs, %zu mutants: no finding\n", corpus.size(), mutants);
  return 0;
}
