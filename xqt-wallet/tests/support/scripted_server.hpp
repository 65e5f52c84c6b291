// A scripted HTTP server for tests: listens on a loopback address (port chosen by the system),
// takes connections one after another, and on each runs the next script: receive a request
// (recorded byte for byte), send exact bytes, trickle them, pause, hold the connection open,
// close it or reset it. Connections beyond the scripts are accepted and closed at once.
//
//   ScriptedServer server({{receive(), send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}")}});
//   ... client talks to server.url("/balance/x") ...
//   server.finish();                    // stops and joins; afterwards requests() is complete
//   EXPECT_EQ(server.requests()[0].bytes, "GET /balance/x HTTP/1.1\r\n...");
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace xqt::testing {

struct ServerStep {
  enum class Action { Receive, Send, Trickle, Pause, Hold, Close, Reset };
  Action action;
  std::string bytes;
  std::chrono::milliseconds gap{0};
};

// Reads one request head, up to and including the empty line, and records it. If the peer
// closes first, what arrived is recorded and the script ends.
ServerStep receive();
// Writes `bytes` at once.
ServerStep send(std::string bytes);
// Writes `bytes` one byte at a time with `gap` between bytes.
ServerStep trickle(std::string bytes, std::chrono::milliseconds gap);
// Waits, sending nothing.
ServerStep pause(std::chrono::milliseconds gap);
// Keeps the connection open until the peer closes it or the server finishes.
ServerStep hold();
// Closes the connection normally (the default after the last step).
ServerStep hang_up();
// Closes the connection with a reset (RST).
ServerStep reset();

using Script = std::vector<ServerStep>;

class ScriptedServer {
 public:
  struct Request {
    std::size_t connection;  // index of the script that received it
    std::string bytes;
  };

  // Starts listening on 127.0.0.1 (or ::1 when `ipv6`) and serving the scripts in a thread.
  explicit ScriptedServer(std::vector<Script> scripts, bool ipv6 = false);
  ~ScriptedServer();  // finish()
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" (or "http://[::1]:<port>") followed by `path`.
  std::string url(std::string_view path = "/") const;

  // Stops serving (interrupting any step that waits) and joins the thread. Idempotent.
  void finish();
  // The requests received, in order. Call after finish().
  const std::vector<Request>& requests() const { return requests_; }
  // The number of connections accepted. Call after finish().
  std::size_t connections() const { return accepted_; }

 private:
  void serve();
  void run_script(int fd, std::size_t index);
  bool wait_readable(int fd, int timeout_ms);  // false when stopping or timed out
  bool sleep(std::chrono::milliseconds gap);   // false when stopping

  std::vector<Script> scripts_;
  bool ipv6_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::vector<Request> requests_;
  std::size_t accepted_ = 0;
  std::thread thread_;
};

// A loopback port where nothing listens (bound once, then released), for refused connections.
std::uint16_t closed_loopback_port();

}  // namespace xqt::testing
