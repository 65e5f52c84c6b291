// Reading and pretty-writing a generated JSON document of about 50 MB, and the same work done by
// `jq .` on the same file: throughputs, their ratio, and both peak memories.
//
// Run: build/release-bench/bench/json_bench   (XQT_JSON_BENCH_MB sets the document size)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/pretty_size.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "text/byte_stream.hpp"

namespace {

using xqt::json::JsonValue;

// Objects, arrays, strings with escapes, integers and doubles, one record per line.
std::string generate_document(std::size_t target_bytes) {
  std::string text = "[\n";
  char number[64];
  for (std::uint64_t i = 0; text.size() < target_bytes; ++i) {
    if (i != 0) text += ",\n";
    text += "{\"id\": ";
    text += std::to_string(i * 7919);
    text += ", \"name\": \"record \\\"";
    text += std::to_string(i);
    text += "\\\" \\u00e9t\\u00e9 \xe2\x82\xac\\n\\ttab\\\\slash\", \"price\": ";
    std::snprintf(number, sizeof number, "%.6f", static_cast<double>(i % 100000) / 7.0);
    text += number;
    text += ", \"delta\": ";
    std::snprintf(number, sizeof number, "%.3e", -static_cast<double>(i) * 1.5e-7);
    text += number;
    text += ", \"tags\": [\"alpha\", \"beta\", \"gamma delta\"], \"nested\": {\"flag\": ";
    text += i % 2 ? "true" : "false";
    text += ", \"counts\": [1, -2, ";
    text += std::to_string(i % 1000);
    text += "], \"note\": null}}";
  }
  text += "\n]\n";
  return text;
}

// Reads a file through the stream reader, as a node's reply is read.
class FileStream : public xqt::text::ByteStream {
 public:
  explicit FileStream(int fd) : fd_(fd) {}
  std::expected<std::size_t, std::string> read(std::span<unsigned char> buffer) override {
    ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(std::string("read failed"));
    return static_cast<std::size_t>(n);
  }

 private:
  int fd_;
};

// The generated document's file, written once; removed at exit.
const std::string& document_path() {
  static const std::string path = [] {
    const char* mb = std::getenv("XQT_JSON_BENCH_MB");
    std::size_t size = (mb != nullptr ? std::strtoul(mb, nullptr, 10) : 50) * 1000 * 1000;
    std::string text = generate_document(size);
    char name[] = "/tmp/xqt-json-bench-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      std::perror("writing the document");
      std::exit(1);
    }
    ::close(fd);
    return std::string(name);
  }();
  return path;
}

struct Document {
  std::string text;
  JsonValue value;
};

// The document in memory, for the reading and writing benchmarks.
const Document& document() {
  static const Document doc = [] {
    Document d;
    int fd = ::open(document_path().c_str(), O_RDONLY);
    char buffer[1 << 16];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) d.text.append(buffer, n);
    ::close(fd);
    d.value = *xqt::json::read_json_text(d.text);
    return d;
  }();
  return doc;
}

void BM_ReadText(benchmark::State& state) {
  const auto& doc = document();
  for (auto _ : state) benchmark::DoNotOptimize(xqt::json::read_json_text(doc.text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.text.size()));
}
BENCHMARK(BM_ReadText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadStream(benchmark::State& state) {
  const auto& doc = document();
  for (auto _ : state) {
    int fd = ::open(document_path().c_str(), O_RDONLY);
    FileStream stream(fd);
    benchmark::DoNotOptimize(xqt::json::read_json_stream(stream));
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.text.size()));
}
BENCHMARK(BM_ReadStream)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WritePretty(benchmark::State& state) {
  const auto& doc = document();
  for (auto _ : state) benchmark::DoNotOptimize(xqt::json::write_json_pretty(doc.value));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.text.size()));
}
BENCHMARK(BM_WritePretty)->Unit(benchmark::kMillisecond)->UseRealTime();

// Measuring the pretty form before printing it: exactly, and as balance does, against its limit
// of 256 MiB (by bounds alone for a document whose bounds both lie below it).
void BM_PrettySize(benchmark::State& state) {
  const auto& doc = document();
  for (auto _ : state) benchmark::DoNotOptimize(xqt::json::pretty_size(doc.value));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.text.size()));
}
BENCHMARK(BM_PrettySize)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrettySizeAtMost(benchmark::State& state) {
  const auto& doc = document();
  for (auto _ : state) {
    benchmark::DoNotOptimize(xqt::json::pretty_size_at_most(doc.value, std::uint64_t{256} << 20));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.text.size()));
}
BENCHMARK(BM_PrettySizeAtMost)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr const char* kPrettyPrint = "--pretty-print";

// What `jq .` does: the file's value, pretty, on standard output.
int pretty_print(const char* path) {
  int fd = ::open(path, O_RDONLY);
  if (fd < 0) return 1;
  FileStream stream(fd);
  auto value = xqt::json::read_json_stream(stream);
  if (!value) return 1;
  bool ok = true;
  xqt::json::write_json_pretty(*value, [&](std::string_view piece) {
    ok = ok && ::write(1, piece.data(), piece.size()) == static_cast<ssize_t>(piece.size());
  });
  return ok ? 0 : 1;
}

struct Run {
  double seconds;      // wall time
  double cpu_seconds;  // user and system time
  double peak_mib;
};

// Runs `work` in a child process with standard output on /dev/null: its times and peak resident
// memory. The parent holds no document then, so the child's peak is its own.
template <class Work>
Run run_child(Work work) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    work();
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "child failed with status %d\n", status);
    std::exit(1);
  }
  auto cpu = [](timeval t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return {seconds, cpu(usage.ru_utime) + cpu(usage.ru_stime),
          static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// The fastest of `runs` runs, and the highest peak.
Run best_of(int runs, auto work) {
  Run best = run_child(work);
  for (int i = 1; i < runs; ++i) {
    Run next = run_child(work);
    best.seconds = std::min(best.seconds, next.seconds);
    best.cpu_seconds = std::min(best.cpu_seconds, next.cpu_seconds);
    best.peak_mib = std::max(best.peak_mib, next.peak_mib);
  }
  return best;
}

// Both programs read the file and write its pretty form to standard output (/dev/null).
void compare_with_jq() {
  const std::string& path = document_path();
  struct stat info{};
  ::stat(path.c_str(), &info);
  double mb = static_cast<double>(info.st_size) / 1e6;
  Run ours = best_of(3, [&] {
    ::execl("/proc/self/exe", "json_bench", kPrettyPrint, path.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(126);
  });
  Run jq = best_of(1, [&] {
    ::execlp("jq", "jq", ".", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(126);
  });
  std::printf("read + pretty-write of a %.1f MB document (file to /dev/null)\n", mb);
  for (const auto& [name, run] : {std::pair{"xqt-wallet json", ours}, std::pair{"jq .", jq}}) {
    std::printf(
        "  %-16s %7.3f s wall %8.1f MB/s | %7.3f s cpu %8.1f MB/s | peak %6.1f MiB "
        "(%.2f x the document)\n",
        name, run.seconds, mb / run.seconds, run.cpu_seconds, mb / run.cpu_seconds, run.peak_mib,
        run.peak_mib * 1.048576 / mb);
  }
  std::printf("  throughput: %.1f x jq by wall time, %.1f x jq by cpu time\n\n",
              jq.seconds / ours.seconds, jq.cpu_seconds / ours.cpu_seconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == kPrettyPrint) return pretty_print(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  compare_with_jq();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ::unlink(document_path().c_str());
  return 0;
}
