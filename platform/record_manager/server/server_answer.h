// What the data server's answers mean to the record manager: the status
// of a failed result (its SQLSTATE and the connection's state), and the
// status of a failed login from libpq's words with every field. Codes and
// the server's function names are read, never the server's words, which
// its language changes; libpq's own words are read only where it gives
// no code (the encryption's failures), in the C locale's words, the only
// ones it has in the programs (none of them sets a locale).
#ifndef ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_ANSWER_H_
#define ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_ANSWER_H_

#include <libpq-fe.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zul::rm::server {

// The status of `result` on `conn` (kOk for a result that succeeded).
// What cannot be told apart from a lost connection is kServerUnavailable.
int16_t StatusOf(PGconn* conn, const PGresult* result);

// The status of a failed login whose words libpq gave as `verbose`
// (PQERRORS_VERBOSE); *said gets them as it gives them by default, without
// the codes and the LOCATION lines.
int16_t LoginStatusIn(std::string_view verbose, std::string* said);

}  // namespace zul::rm::server

#endif  // ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_ANSWER_H_
