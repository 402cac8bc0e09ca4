// zulinst server-office: one office's place on a database server that
// several offices may share, made in one run by the cluster's
// administrator (server_office.cc).
#ifndef ZUL_TOOLS_ZULINST_SERVER_OFFICE_H_
#define ZUL_TOOLS_ZULINST_SERVER_OFFICE_H_

#include <string>
#include <vector>

namespace zul::zulinst {

// The words after "server-office", as the command line gave them. Returns
// the exit status: 0 made, 1 refused or failed (nothing left half made, or
// what stays told), 2 a wrong command line (nothing connected to).
int ServerOffice(const std::vector<std::string>& args);

// The usage lines of server-office, for zulinst --help.
extern const char kServerOfficeSynopsis[];
extern const char kServerOfficeUsage[];

}  // namespace zul::zulinst

#endif  // ZUL_TOOLS_ZULINST_SERVER_OFFICE_H_
