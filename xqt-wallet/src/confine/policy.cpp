#include "confine/policy.hpp"

namespace xqt::confine {

Policy reading_wallets(const std::string& wallet_dir, const std::string& wallet_file) {
  return {.grants = {{wallet_dir, kReadFiles | kListDirs}, {wallet_file, kReadFiles}},
          .tcp_connect = false};
}

Policy listing_wallets(const std::string& wallet_dir) {
  return {.grants = {{wallet_dir, kListDirs}}, .tcp_connect = false};
}

Policy making_wallets(const std::string& wallet_dir) {
  // Listing covers opening the directory to sync it.
  return {.grants = {{wallet_dir, kListDirs | kMakeFiles | kWriteFiles | kRemoveFiles}},
          .tcp_connect = false};
}

Policy talking_to_nodes() {
  // The name service switch, /etc/hosts, resolv.conf and gai.conf live in /etc; the resolver's
  // modules and the libraries in /usr and /lib*; nscd's and systemd-resolved's sockets in /run.
  Policy policy{.grants = {}, .tcp_connect = true};
  for (const char* tree : {"/etc", "/usr", "/lib", "/lib64", "/lib32", "/libx32", "/run"}) {
    policy.grants.push_back({tree, kReadFiles | kListDirs});
  }
  return policy;
}

}  // namespace xqt::confine
