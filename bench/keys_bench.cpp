// Address text both ways, and the cost of making a wallet's phrase and address.
#include <benchmark/benchmark.h>

#include "keys/seed_phrase.hpp"
#include "xqt/address.hpp"

namespace {

// Derived once, before the timed loops, so the derivation's cost stays out of both Bech32
// benchmarks.
const xqt::Address kAddress = xqt::keys::address_from_phrase(
    "legal winner thank year wave sausage worth useful legal winner thank yellow");

void BM_ToBech32(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(xqt::to_bech32(kAddress));
}
BENCHMARK(BM_ToBech32);

void BM_FromBech32(benchmark::State& state) {
  // Written outside the loop, so that only the parsing is timed.
  const std::string text = xqt::to_string(kAddress);
  for (auto _ : state) benchmark::DoNotOptimize(xqt::from_bech32(text));
}
BENCHMARK(BM_FromBech32);

void BM_NewSeedPhraseAndAddress(benchmark::State& state) {
  for (auto _ : state) {
    // Making a new phrase on each pass keeps both steps inside the timing; the result is their
    // sum.
    const auto phrase = xqt::keys::new_seed_phrase();
    benchmark::DoNotOptimize(xqt::keys::address_from_phrase(phrase->view()));
  }
}
BENCHMARK(BM_NewSeedPhraseAndAddress);

}  // namespace
