// The server setting: the text that names the data server (Servidor in
// section [Dades] of Nuri.ini, or zuldb's --server), read as the client
// library's "keyword=value" form but narrowed to what an office needs.
//
// The client library takes many more keywords than these, and several of
// them steer what it reads or where it sends the user's password: an
// address other than the named host's (hostaddr), another password file
// (passfile), a service file's entry (service), certificate and key files
// that may be FIFOs (sslrootcert, sslcert, sslkey, ...), server options.
// Whoever could write the setting could use them to take the user's
// password or hang the program. A setting with any other keyword is
// refused whole, naming the keyword; the user's own environment
// (PGPASSFILE, PGSSLROOTCERT, ...) is the user's and stays in force.
//
// The pairs are handed to the client library one by one, never as a
// connection string, so that no value is read again as a string of its
// own (a dbname holding "postgresql://...?passfile=...").
#ifndef ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_SETTING_H_
#define ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_SETTING_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zul::rm::server {

// One keyword and its value, as written (quotes and escapes taken away).
using ServerParameter = std::pair<std::string, std::string>;

// The keywords a setting may hold, in the order the messages name them.
inline constexpr std::string_view kServerKeywords[] = {"host",
                                                       "port",
                                                       "dbname",
                                                       "user",
                                                       "sslmode",
                                                       "connect_timeout",
                                                       "application_name",
                                                       "target_session_attrs"};

// Reads `text` ("host=db.office.lan port=5432 dbname='nuri base' ...":
// keyword, optional spaces, "=", optional spaces, a value that is either
// a word or single-quoted, with \' and \\ escapes in both). A keyword given
// twice keeps its last value, as the client library does. False, with
// `*error` saying what is at fault (a keyword's name, a value out of its
// range, a quote left open, the URI form), when the setting cannot be
// used; `*parameters` is then empty.
bool ParseServerSetting(std::string_view text, std::vector<ServerParameter>* parameters,
                        std::string* error);

}  // namespace zul::rm::server

#endif  // ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_SETTING_H_
