#include "confine/policy.hpp"

namespace xqt::confine {

Policy policy_of(Paths paths, const std::string& wallet_dir, bool tcp_connect) {
  Policy policy{.grants = {}, .tcp_connect = tcp_connect};
  switch (paths) {
    case Paths::kNone:
      break;
    case Paths::kMakeInWalletDirectory:
      // Make files (the new one under its name) and remove them (its temporary file, or the new
      // one taken back), but open none, old or new.
      policy.grants.push_back({wallet_dir, kMayMake | kMayRemove});
      break;
    case Paths::kNameResolution:
      // What the C library's resolver reads for the hosts file and DNS: the name service switch,
      // the hosts file, the resolver's and getaddrinfo's settings (resolv.conf often a link, to
      // systemd-resolved's stub file or resolvconf's: the grant follows it). No library: no
      // module is loaded.
      for (const char* file : {"/etc/nsswitch.conf", "/etc/hosts", "/etc/resolv.conf",
                               "/etc/host.conf", "/etc/gai.conf"}) {
        policy.grants.push_back({file, kMayRead});
      }
      break;
  }
  return policy;
}

}  // namespace xqt::confine
