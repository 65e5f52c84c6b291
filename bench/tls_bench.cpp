// The cost of the TLS client: setting up the built-in roots, and an https GET on loopback through
// the client against curl doing the same GET, each in a fresh process, timed in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/x509.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "data/root_certificates.hpp"
#include "node/tls/anchors.hpp"
#include "temp_dir.hpp"
#include "test_certificates.hpp"
#include "tls_server.hpp"

extern char** environ;

namespace {

using xqt::testing::CertificateProfile;
using xqt::testing::TestCertificate;

std::span<const std::byte> builtin_bytes() {
  return std::as_bytes(std::span(xqt::data::root_certificates, xqt::data::root_certificates_size));
}

// What the first https URL costs the program for its roots (OpenSSL's own start-up excluded):
// reading the bundle's index and making the store and client context.
void BM_BuiltinRootsSetUp(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(xqt::tls::TrustAnchors::from_der(builtin_bytes()));
}
BENCHMARK(BM_BuiltinRootsSetUp)->Unit(benchmark::kMillisecond);

// The alternative not taken: parsing every root certificate up front.
void BM_ParseEveryRoot(benchmark::State& state) {
  auto bytes = builtin_bytes();
  for (auto _ : state) {
    X509_STORE* store = X509_STORE_new();
    auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    auto* end = p + bytes.size();
    while (p < end) {
      X509* certificate = d2i_X509(nullptr, &p, end - p);
      if (certificate == nullptr) break;
      X509_STORE_add_cert(store, certificate);
      X509_free(certificate);
    }
    X509_STORE_free(store);
  }
}
BENCHMARK(BM_ParseEveryRoot)->Unit(benchmark::kMillisecond);

// Runs a program to its end with standard output into `out` (a descriptor) and returns the
// seconds it took, or a negative number when it failed.
double run(const std::vector<std::string>& arguments, int out) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  int status = 0;
  bool ok = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
            ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  posix_spawn_file_actions_destroy(&actions);
  return ok ? spent.count() : -1;
}

// The first use of the built-in roots in a fresh process, OpenSSL's start-up included.
void BM_BuiltinRootsColdInFreshProcess(benchmark::State& state) {
  double total_us = 0;
  for (auto _ : state) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return state.SkipWithError("pipe failed");
    double spent = run({XQT_TLS_GET, "roots"}, pipe_fds[1]);
    ::close(pipe_fds[1]);
    char text[32] = {};
    ssize_t got = ::read(pipe_fds[0], text, sizeof text - 1);
    ::close(pipe_fds[0]);
    if (spent < 0 || got <= 0) return state.SkipWithError("tls_get roots failed");
    double us = std::atof(text);
    total_us += us;
    state.SetIterationTime(us / 1e6);
  }
  state.counters["first_use_ms"] =
      benchmark::Counter(total_us / 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BuiltinRootsColdInFreshProcess)->UseManualTime()->Unit(benchmark::kMillisecond);

// One https GET on loopback in a fresh process: tls_get (built-in roots set up, the test CA
// loaded, TLS 1.3 handshake, GET, response) against curl --cacert, in turn, from the same server.
// Reports the time of tls_get and the ratio of the totals; the goal is a ratio within 1.3.
void BM_HttpsGetAgainstCurl(benchmark::State& state) {
  xqt::testing::TempDir dir;
  auto ca = TestCertificate::self_signed(CertificateProfile::ca("xqt bench CA"));
  ca.write_pem(dir / "ca.pem");
  xqt::testing::TlsServerOptions options;
  options.response =
      "HTTP/1.1 200 OK\r\nContent-Length: 15\r\nConnection: close\r\n\r\n{\"balance\": 5}\n";
  xqt::testing::TlsTestServer server(ca.issue(CertificateProfile::server({}, {"127.0.0.1"})),
                                     options);
  const std::string port = std::to_string(server.port());
  const std::string url = "https://127.0.0.1:" + port + "/";
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  double ours = 0, curl = 0;
  for (auto _ : state) {
    double a = run({XQT_TLS_GET, "get", dir / "ca.pem", port}, null);
    double b =
        run({"curl", "-sS", "--fail", "--cacert", dir / "ca.pem", "-o", "/dev/null", url}, null);
    if (a < 0 || b < 0) {
      ::close(null);
      return state.SkipWithError(a < 0 ? "tls_get failed" : "curl failed (is curl installed?)");
    }
    ours += a;
    curl += b;
    state.SetIterationTime(a);
  }
  ::close(null);
  state.counters["curl_ms"] = benchmark::Counter(curl * 1000, benchmark::Counter::kAvgIterations);
  state.counters["ratio_to_curl"] = ours / curl;
}
BENCHMARK(BM_HttpsGetAgainstCurl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
