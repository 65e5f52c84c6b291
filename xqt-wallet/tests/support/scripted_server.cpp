/*
 * Plays fixed scripts to a client over loopback TCP, on one thread that serves one connection at a
 * time. The constructor opens the listener and a stop pipe, then starts serve(), which gives each
 * accepted connection the script of the same index; the free functions at the top only build
 * steps. Waits for input and timed gaps also poll the stop pipe, so finish() can end them. That
 * thread fills the request list and the connection count without a lock, so both are to be read
 * only once finish() has joined it.
 */
#include "scripted_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "loopback.hpp"

namespace xqt::testing {
namespace {

// Loops because send() may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed
// connection into an error return; otherwise SIGPIPE could end the whole test process.
void write_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;  // the client went away; the script carries on regardless
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

ServerStep receive() { return {ServerStep::Action::Receive, {}, {}}; }
ServerStep send(std::string bytes) { return {ServerStep::Action::Send, std::move(bytes), {}}; }
ServerStep trickle(std::string bytes, std::chrono::milliseconds gap) {
  return {ServerStep::Action::Trickle, std::move(bytes), gap};
}
ServerStep pause(std::chrono::milliseconds gap) { return {ServerStep::Action::Pause, {}, gap}; }
ServerStep hold() { return {ServerStep::Action::Hold, {}, {}}; }
ServerStep hang_up() { return {ServerStep::Action::Close, {}, {}}; }
ServerStep reset() { return {ServerStep::Action::Reset, {}, {}}; }

ScriptedServer::ScriptedServer(std::vector<Script> scripts, bool ipv6)
    : scripts_(std::move(scripts)), ipv6_(ipv6) {
  listener_ = loopback_listener(ipv6, port_);
  if (::pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Started last, since serve() uses the listener and the stop pipe straight away.
  thread_ = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() { finish(); }

std::string ScriptedServer::url(std::string_view path) const {
  return std::string(ipv6_ ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string(port_) +
         std::string(path);
}

void ScriptedServer::finish() {
  if (thread_.joinable()) {
    char signal = 0;
    // Nobody reads this byte, so the pipe stays readable: after a step is interrupted, the next
    // wait in serve() fails too and the thread returns.
    [[maybe_unused]] auto n = ::write(stop_[1], &signal, 1);
    thread_.join();
  }
  for (int* fd : {&listener_, &stop_[0], &stop_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

bool ScriptedServer::wait_readable(int fd, int timeout_ms) {
  for (;;) {
    pollfd entries[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    int ready = ::poll(entries, 2, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    // Stopping wins even when fd has data as well; a timeout gives ready == 0 and so false.
    return ready > 0 && entries[1].revents == 0;
  }
}

bool ScriptedServer::sleep(std::chrono::milliseconds gap) {
  // The deadline is fixed once, so a wait restarted after a signal does not grow. Rounding up
  // keeps a remainder of 0.4 ms from becoming a zero timeout and ending the gap early.
  const auto end = std::chrono::steady_clock::now() + gap;
  for (;;) {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd entry{stop_[0], POLLIN, 0};
    int ready = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready < 0 && errno == EINTR) continue;
    return ready == 0;
  }
}

void ScriptedServer::serve() {
  for (;;) {
    if (!wait_readable(listener_, -1)) return;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Connections past the last script are counted too: with two scripts, the third gets index 2,
    // runs nothing and is closed.
    std::size_t index = accepted_++;
    if (index < scripts_.size()) run_script(fd, index);
    ::close(fd);
  }
}

void ScriptedServer::run_script(int fd, std::size_t index) {
  for (const ServerStep& step : scripts_[index]) {
    switch (step.action) {
      case ServerStep::Action::Receive: {
        Request request{index, {}};
        char byte;
        // Reading single bytes stops exactly after the empty line, so a request body or a
        // following request stays in the socket for later steps.
        while (request.bytes.find("\r\n\r\n") == std::string::npos) {
          if (!wait_readable(fd, -1) || ::recv(fd, &byte, 1, 0) != 1) {
            requests_.push_back(std::move(request));
            return;
          }
          request.bytes += byte;
        }
        requests_.push_back(std::move(request));
        break;
      }
      case ServerStep::Action::Send:
        write_bytes(fd, step.bytes);
        break;
      case ServerStep::Action::Trickle:
        for (char byte : step.bytes) {
          write_bytes(fd, std::string_view(&byte, 1));
          if (!sleep(step.gap)) return;
        }
        break;
      case ServerStep::Action::Pause:
        if (!sleep(step.gap)) return;
        break;
      case ServerStep::Action::Hold: {
        char sink[512];
        while (wait_readable(fd, -1) && ::recv(fd, sink, sizeof sink, 0) > 0) {
        }
        return;
      }
      case ServerStep::Action::Close:
        return;
      case ServerStep::Action::Reset: {
        // Lingering with a zero timeout makes the close() in serve() send RST instead of an
        // orderly FIN.
        linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        return;
      }
    }
  }
}

std::uint16_t closed_loopback_port() {
  std::uint16_t port = 0;
  int fd = loopback_listener(false, port);
  ::close(fd);
  return port;
}

}  // namespace xqt::testing
