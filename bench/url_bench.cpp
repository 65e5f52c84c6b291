// URL parsing: a typical balance URL, and inputs of up to megabytes in the shapes that could
// make a parser slower than linear (segments to pop, many "@", long hosts, long ports,
// non-ASCII text to encode or to run through IDNA). Each size series reports its fitted
// complexity; a plain copy-and-scan of the same bytes runs beside it as the yardstick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <string>

#include "node/url/url.hpp"

namespace {

using xqt::url::Url;

std::string repeat(std::string_view piece, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + piece.size());
  while (out.size() < bytes) out += piece;
  return out;
}

// Every character of the CJK block in turn: a label of many distinct code points.
std::string distinct_code_points(std::size_t bytes) {
  std::string out;
  for (char32_t cp = 0x4E00; out.size() < bytes; ++cp) {
    if (cp > 0x9FFF) cp = 0x4E00;
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

const std::function<std::string(std::size_t)> kShapes[] = {
    [](std::size_t n) { return "http://h/" + repeat("seg/", n); },
    [](std::size_t n) { return "http://h/" + repeat("a/../", n); },
    [](std::size_t n) { return "http://h/" + repeat("%2e%2E/", n); },
    [](std::size_t n) { return "http://h/?" + repeat("\xC3\xA9", n) + "#" + repeat("<>", n); },
    [](std::size_t n) { return "http://" + repeat("u:p@", n) + "h/"; },
    [](std::size_t n) { return "http://" + repeat("a", n) + "/"; },
    [](std::size_t n) { return "http://" + repeat("label.", n) + "com/"; },
    [](std::size_t n) { return "http://" + repeat("1.", n) + "/"; },
    [](std::size_t n) { return "http://h:" + repeat("0", n) + "/"; },
    [](std::size_t n) { return "http://[" + repeat("1:", n) + "]/"; },
    [](std::size_t n) { return "sc:" + repeat(" ", n) + "x?"; },
    [](std::size_t n) { return "file:///" + repeat("C|/", n); },
    [](std::size_t n) { return "http://" + repeat("\xC3\xA9", n) + "/"; },
    [](std::size_t n) { return "http://" + distinct_code_points(n) + "/"; },
    [](std::size_t n) { return "http://" + repeat(distinct_code_points(60) + ".", n) + "/"; },
};
const char* const kShapeNames[] = {
    "segments",
    "dot_dot_segments",
    "encoded_dot_segments",
    "non_ascii_query_fragment",
    "at_signs",
    "long_host",
    "many_labels",
    "ipv4_dots",
    "port_digits",
    "ipv6_pieces",
    "opaque_spaces",
    "drive_letters",
    "non_ascii_host",
    "distinct_code_point_host",
    "many_non_ascii_labels",
};

void BM_ParseBalanceUrl(benchmark::State& state) {
  const std::string text =
      "http://127.0.0.1:5001/balance/xqt1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5z5tpwxqergd3c8g7rusq";
  for (auto _ : state) benchmark::DoNotOptimize(Url::parse(text));
}
BENCHMARK(BM_ParseBalanceUrl);

void BM_ParseLarge(benchmark::State& state) {
  const std::string text = kShapes[state.range(0)](static_cast<std::size_t>(state.range(1)));
  state.SetLabel(kShapeNames[state.range(0)]);
  for (auto _ : state) benchmark::DoNotOptimize(Url::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(static_cast<std::int64_t>(text.size()));
}

// The yardstick: copy the bytes and look at each of them once.
void BM_CopyAndScan(benchmark::State& state) {
  const std::string text = repeat("seg/", static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string copy = text;
    benchmark::DoNotOptimize(std::count(copy.begin(), copy.end(), '/'));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CopyAndScan)->Arg(1 << 20)->Arg(1 << 23);

void register_large() {
  for (int shape = 0; shape < static_cast<int>(std::size(kShapes)); ++shape) {
    auto* bench = benchmark::RegisterBenchmark(
        (std::string("BM_ParseLarge/") + kShapeNames[shape]).c_str(), BM_ParseLarge);
    for (std::int64_t size = 1 << 16; size <= (1 << 23); size <<= 1) bench->Args({shape, size});
    bench->Complexity()->Unit(benchmark::kMillisecond);
  }
}

const int kRegistered = (register_large(), 0);

}  // namespace
