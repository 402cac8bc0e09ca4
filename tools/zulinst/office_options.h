// The command line of zulinst server-office, checked, and the office's
// lines it prints: the clients of its pg_hba.conf line and the hosts and
// ports of its Servidor, as the first run chose them and as the database
// keeps them for the runs with --again (office_options.cc).
//
// It promises that every name, address and host it hands on is one that a
// statement, pg_hba.conf or Servidor can hold as it is, and that lines read
// back from the server are checked as the command line's are: what does
// not pass is not known, never guessed.
#ifndef ZUL_TOOLS_ZULINST_OFFICE_OPTIONS_H_
#define ZUL_TOOLS_ZULINST_OFFICE_OPTIONS_H_

#include <string>
#include <vector>

#include "platform/record_manager/server/server_setting.h"

namespace zul::zulinst {

struct OfficeOptions {
  std::string name;
  std::string server;
  std::vector<rm::server::ServerParameter> parameters;  // --server, parsed
  std::string clients;                                  // --clients as given; "" when not given
  std::string host;                                     // --host as given; "" when not given
  int connections = 40;
  bool connections_given = false;
  bool again = false;  // an office made before, mended
};

// The command line after "server-office"; 0 when it can be used, else the
// exit status after telling why.
int ParseOffice(const std::vector<std::string>& args, OfficeOptions* o);

// The office's role that owns its database and schema and that no one
// logs in as: NAME_owner.
std::string OwnerRole(const std::string& name);

// The lines an office's machines need, or what of them is known: an empty
// clients, or no hosts, is not known.
struct OfficeLines {
  std::string clients;             // pg_hba.conf's address field
  std::vector<std::string> hosts;  // Servidor's hosts, in order
  std::vector<std::string> ports;  // one per host
};

// A first run's lines: --clients, else samenet; --host, else the hosts of
// --server when each is a name or an address (not a socket's folder), else
// this machine's name; the ports of --server, else `connected` (the port
// the administrator reached), one per host.
OfficeLines FirstLines(const OfficeOptions& o, const std::string& connected);

// What --again was given over what the database kept: --clients, and
// --host with its ports as a first run takes them.
OfficeLines GivenOver(const OfficeLines& kept, const OfficeOptions& o,
                      const std::string& connected);

// The text the database keeps the lines in (its comment), and back: false
// when `text` is no such text or any of its values would not pass the
// command line (then *out is left empty).
std::string KeptText(const std::string& name, const OfficeLines& lines);
bool ReadKept(const std::string& name, const std::string& text, OfficeLines* out);

// A password-file field: ":" and "\" escaped.
std::string PassFileField(const std::string& text);

}  // namespace zul::zulinst

#endif  // ZUL_TOOLS_ZULINST_OFFICE_OPTIONS_H_
