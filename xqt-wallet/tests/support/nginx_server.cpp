/*
 * Runs nginx as a child process for one test. The constructor lays out a directory, writes a
 * configuration for a port that was just free, forks, and polls the port until nginx accepts
 * connections, with up to five attempts. pid_ is set once that has succeeded, and it decides both
 * what available() reports and whether the destructor has a process to stop.
 */
#include "nginx_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "scripted_server.hpp"
#include "test_files.hpp"

namespace xqt::testing {
namespace {

std::string find_nginx() {
  for (const char* path : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return {};
}

bool accepts(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

NginxServer::NginxServer(std::string_view server_block,
                         const std::map<std::string, std::string>& files) {
  const std::string nginx = find_nginx();
  // pid_ stays -1 here, so available() is false and the destructor does nothing.
  if (nginx.empty()) return;
  ::mkdir((dir_ / "html").c_str(), 0700);
  ::mkdir((dir_ / "logs").c_str(), 0700);
  ::mkdir((dir_ / "tmp").c_str(), 0700);
  for (const auto& [name, content] : files) put_file(dir_ / ("html/" + name), content);

  // The port is found free, then given to nginx; another process may take it in between, so a
  // start that fails is tried again on another port.
  for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
    port_ = closed_loopback_port();
    std::ostringstream config;
    // In the foreground and without a master, the forked child is the server itself, so its pid is
    // the one to wait for and to signal.
    config << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
           << (::geteuid() == 0 ? "user root root;\n" : "")  // keep files readable to the worker
           << "pid " << dir_ / "nginx.pid" << ";\n"
           << "error_log " << dir_ / "logs/error.log" << ";\n"
           << "events { worker_connections 64; }\n"
           << "http {\n"
           << "  types { application/json json; text/plain txt; text/html html; }\n"
           << "  log_format reuse '$connection $connection_requests $request_uri $status';\n"
           << "  access_log " << dir_ / "logs/access.log" << " reuse;\n";
    // A path left out here would fall back to the one compiled into nginx.
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
      config << "  " << temp << "_temp_path " << dir_ / ("tmp/" + std::string(temp)) << ";\n";
    }
    // The minimum length of 1 lets even a two-byte body such as "{}" be compressed; nginx's
    // default would leave it plain.
    config << "  keepalive_timeout 30s;\n"
           << "  gzip on;\n  gzip_types application/json;\n  gzip_min_length 1;\n"
           << "  server {\n    listen 127.0.0.1:" << port_ << ";\n"
           << "    root " << dir_ / "html" << ";\n    " << server_block << "\n  }\n}\n";
    put_file(dir_ / "nginx.conf", config.str());

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      const std::string error_log = dir_ / "logs/error.log";
      const std::string conf = dir_ / "nginx.conf";
      ::execl(nginx.c_str(), nginx.c_str(), "-e", error_log.c_str(), "-p", dir_.path().c_str(),
              "-c", conf.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Each attempt has 10 s of its own, checked every 10 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) break;  // it exited: try another port
      if (accepts(port_)) {
        pid_ = pid;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // waitpid gives 0 only for a child that still runs, one that never accepted in time. A child
    // reaped in the loop above gives -1, so its old pid is not signalled. Either way nothing is
    // left running if the constructor throws, when the destructor would not run.
    if (pid_ < 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  if (pid_ < 0) {
    throw std::runtime_error("nginx did not start: " + content_of(dir_ / "logs/error.log"));
  }
}

NginxServer::~NginxServer() {
  // The test matters: kill with a pid of -1 would signal every process the user may signal. The
  // wait lets nginx finish before dir_ is destroyed.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string NginxServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::string NginxServer::access_log() const { return content_of(dir_ / "logs/access.log"); }

}  // namespace xqt::testing
