// The hosts of a server setting, one connection attempt each.
//
// A setting may name several hosts ("host=a,b port=5432,5433"), the
// primary and its standbys, or two addresses of one cluster. The client
// library, given them all at once, stops at the first host whose
// connection opened and then failed (a forwarder in front of a dead
// server that takes the connection in and closes it, a server shutting
// down): the next host is never tried. The connection (server_connection.h)
// tries them itself, one at a time, in the setting's order, each with the
// setting's other keywords as they are (target_session_attrs included,
// which the client library then judges for that host alone).
//
// It promises one attempt per host, in order, whose parameters differ from
// the setting's only in its host and port: the host the list names at
// that place, the port at the same place of the port list, or the one
// port every host shares. A setting that names one host, or whose ports
// cannot be matched to its hosts, is one attempt of the whole setting, so
// that the client library judges it and says what is wrong.
#ifndef ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_HOSTS_H_
#define ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_HOSTS_H_

#include <string>
#include <vector>

#include "platform/record_manager/server/server_setting.h"

namespace zul::rm::server {

struct HostAttempt {
  std::vector<ServerParameter> parameters;
  // "host db1 port 5433" for a message, empty when the setting is one
  // attempt.
  std::string name;
};

std::vector<HostAttempt> HostAttempts(const std::vector<ServerParameter>& parameters);

}  // namespace zul::rm::server

#endif  // ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_HOSTS_H_
