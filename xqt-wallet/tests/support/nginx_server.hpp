// A real nginx (from the system's package) started by a test on 127.0.0.1 with a private
// configuration: a temporary directory holds the configuration, the document root, logs, the pid
// file and nginx's temporary paths; nothing outside it is touched. Stopped when the object goes.
//
//   NginxServer nginx("location = /moved { return 302 /data.json; }", {{"data.json", "{}"}});
//   if (!nginx.available()) GTEST_SKIP() << "nginx is not installed";
//   ... GET nginx.url("/moved") ...
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "temp_dir.hpp"

namespace xqt::testing {

class NginxServer {
 public:
  // `server_block` goes inside the server block (after listen and root); `files` are written
  // into the document root (name -> content). Gzip is on for application/json, keep-alive on,
  // and the access log records "$connection $connection_requests $request_uri $status".
  NginxServer(std::string_view server_block, const std::map<std::string, std::string>& files);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // False when nginx is not installed (the test should skip); a start failure is an exception.
  bool available() const { return pid_ > 0; }
  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path) const;
  // The access log's lines so far.
  std::string access_log() const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace xqt::testing
