// The hosts of a server setting, one attempt each (server_hosts.h).
#include "platform/record_manager/server/server_hosts.h"

#include <algorithm>
#include <string_view>

namespace zul::rm::server {
namespace {

// A list's elements between commas, empty ones kept (an empty host is the
// client library's default, its local socket).
std::vector<std::string> Split(std::string_view list) {
  std::vector<std::string> parts;
  for (;;) {
    const size_t comma = list.find(',');
    // Takes all the rest once no comma is left, so "a,,b" gives "a", "", "b" and an empty list
    // gives one empty element.
    parts.emplace_back(list.substr(0, comma));
    if (comma == std::string_view::npos) return parts;
    list.remove_prefix(comma + 1);
  }
}

// The first parameter with that key, or nullptr when none has it.
const std::string* ValueOf(const std::vector<ServerParameter>& parameters, std::string_view key) {
  const auto it = std::find_if(parameters.begin(), parameters.end(),
                               [key](const ServerParameter& p) { return p.first == key; });
  return it == parameters.end() ? nullptr : &it->second;
}

}  // namespace

std::vector<HostAttempt> HostAttempts(const std::vector<ServerParameter>& parameters) {
  const std::string* host = ValueOf(parameters, "host");
  const std::string* port = ValueOf(parameters, "port");
  const std::vector<std::string> hosts =
      host == nullptr ? std::vector<std::string>{} : Split(*host);
  const std::vector<std::string> ports =
      port == nullptr ? std::vector<std::string>{} : Split(*port);
  // Fewer than two hosts, or several ports that don't pair one to one with the hosts, leave a
  // single attempt with the parameters unchanged and no name. Hosts "a,b" with port "1,2,3" is one
  // such case.
  if (hosts.size() < 2 || (ports.size() > 1 && ports.size() != hosts.size())) {
    return {HostAttempt{parameters, ""}};
  }
  std::vector<HostAttempt> attempts;
  for (size_t i = 0; i < hosts.size(); ++i) {
    HostAttempt attempt{parameters, "host " + (hosts[i].empty() ? "(local)" : hosts[i])};
    // Only parameters that are present are rewritten. A single port goes with every host, and the
    // name tells the port only when a port parameter exists.
    for (ServerParameter& p : attempt.parameters) {
      if (p.first == "host") p.second = hosts[i];
      if (p.first == "port") {
        p.second = ports.size() == 1 ? ports[0] : ports[i];
        attempt.name += " port " + p.second;
      }
    }
    attempts.push_back(std::move(attempt));
  }
  return attempts;
}

}  // namespace zul::rm::server
