// What the server's answers mean (server_answer.h): the status of a
// failed result, and of a failed login from libpq's words with every field.
#include "platform/record_manager/server/server_answer.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/record_manager/status.h"

namespace zul::rm::server {
namespace {

// Words of libpq's own (no server sent them, so they carry no code) that
// say the connection's encryption failed: the server has none where the
// setting asks for it, its certificate could not be verified, or the two
// sides agreed on no protocol. A connection cut during the handshake
// ("SSL error: unexpected eof", "SSL SYSCALL error") is a lost one. libpq
// speaks the language of the program's locale for messages, which the
// programs never set (no setlocale): these are its C-locale words, the
// only ones it has there.
bool TlsFailureWords(std::string_view line) {
  constexpr std::string_view kWords[] = {"SSL was required", "certificate", "SSL error: "};
  return line.find("eof") == std::string_view::npos &&
         std::any_of(std::begin(kWords), std::end(kWords),
                     [line](std::string_view w) { return line.find(w) != std::string_view::npos; });
}

}  // namespace

// Statuses from a server's answer. What cannot be told apart from a lost
// connection is one.
int16_t StatusOf(PGconn* conn, const PGresult* result) {
  const ExecStatusType st = result == nullptr ? PGRES_FATAL_ERROR : PQresultStatus(result);
  if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_SINGLE_TUPLE ||
      st == PGRES_COPY_IN) {
    return kOk;
  }
  if (PQstatus(conn) != CONNECTION_OK) return kServerUnavailable;
  const char* state = result == nullptr ? nullptr : PQresultErrorField(result, PG_DIAG_SQLSTATE);
  if (state == nullptr) return kServerUnavailable;
  const std::string_view s(state);
  if (s == "23505") return kDuplicateKey;
  if (s == "55P03" || s == "40P01" || s == "40001" || s == "57014") return kFileLocked;
  if (s == "2200H") return kFileFull;
  if (s == "53100") return kDiskFull;
  if (s == "42501") {
    // Row security is off on every connection: a policy that would apply
    // to a table refuses the statement, which the server's row-security
    // check reports under this code (its name, unlike its words, is the
    // same in every language of the server's). The table carries what no
    // data file's table has.
    const char* check = PQresultErrorField(result, PG_DIAG_SOURCE_FUNCTION);
    if (check != nullptr && std::string_view(check) == "check_enable_rls") {
      return kServerTableAltered;
    }
    // The role may not use the file's table, its sequence or their schema.
    return kServerPrivilege;
  }
  // A standby, or transactions read-only by the database's or role's
  // setting: the file is sound, a change goes to the primary.
  if (s == "25006") return kServerReadOnly;
  if (s == "53300") return kServerBusy;
  if (s == "57P03") return kServerNotReady;
  if (s == "42P01" || s == "42703" || s == "42804" || s == "42883") return kNotADataFile;
  if (s.starts_with("08") || s.starts_with("57P")) return kServerUnavailable;
  // Damage the server finds in what it keeps (a page, an index, a read of
  // its disk): the check's and the repair's. The same codes raised by a
  // function of a user's (a trigger's, a policy's), which the server
  // reports with that function as the error's context, are no damage.
  const bool raised = PQresultErrorField(result, PG_DIAG_CONTEXT) != nullptr;
  if (!raised && (s == "XX001" || s == "XX002" || s == "58030")) return kIoError;
  // Any other error is the server's refusal for a reason of its own (an
  // error raised, a constraint the storage never makes): told in its
  // words, never as damage.
  return kServerRefused;
}

// A failed login in the server's words, as libpq gives them with every
// field (PQERRORS_VERBOSE): each of the server's messages carries its
// SQLSTATE after its severity ("FATAL:  28P01: password authentication
// failed ..."), whatever language the server speaks, and ends with a
// LOCATION line naming the server's function that refused, which no
// language changes either. The login itself refused (kServerLoginRefused):
// a wrong or missing password (28P01), an unknown role (28000 from the
// session's set-up), a database the server does not have (3D000) or one
// the role may not connect to (42501). kServerNoAccessRule when the
// access rules refused it (28000 from the client's authentication: no
// pg_hba.conf line, or one that rejects). kServerNotReady when the server
// is starting up, shutting down or recovering (57P03); kServerBusy when
// every connection is taken, the role's or the database's (53300).
// kServerTlsRefused when libpq's own words (no code) say the encryption
// failed. Otherwise kServerUnavailable (no server answered). Several
// messages (one for each host or attempt): the one that asks the most of
// a person first. *said gets the words as libpq gives them by default:
// without the codes and the LOCATION lines.
int16_t LoginStatusIn(std::string_view verbose, std::string* said) {
  constexpr std::string_view kLocation = "LOCATION:  ";
  constexpr std::string_view kLogin[] = {"28P01", "3D000", "42501"};
  bool login = false, access = false, tls = false, not_ready = false, busy = false;
  std::string last_code;  // of the message the next LOCATION line ends
  said->clear();
  while (!verbose.empty()) {
    const size_t end = std::min(verbose.find('\n'), verbose.size());
    std::string line(verbose.substr(0, end));
    verbose.remove_prefix(std::min(end + 1, verbose.size()));
    if (line.starts_with(kLocation)) {
      // "LOCATION:  ClientAuthentication, auth.c:534": who refused a 28000.
      if (last_code == "28000") {
        const std::string_view where = std::string_view(line).substr(kLocation.size());
        (where.starts_with("ClientAuthentication,") ? access : login) = true;
      }
      last_code.clear();
      continue;
    }
    bool coded = false;
    // "SEVERITY:  CODE: " (the severity in the server's language).
    for (size_t at = line.find(":  "); at != std::string::npos; at = line.find(":  ", at + 1)) {
      const std::string_view code = std::string_view(line).substr(at + 3, 7);
      if (code.size() < 7 || code.substr(5) != ": " ||
          !std::all_of(code.begin(), code.begin() + 5,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); })) {
        continue;
      }
      last_code = code.substr(0, 5);
      if (std::find(std::begin(kLogin), std::end(kLogin), last_code) != std::end(kLogin)) {
        login = true;
      }
      not_ready = not_ready || last_code == "57P03";
      busy = busy || last_code == "53300";
      coded = true;
      line.erase(at + 3, 7);
      break;
    }
    if (!coded && last_code.empty() && TlsFailureWords(line)) tls = true;
    if (!said->empty()) *said += '\n';
    *said += line;
  }
  while (!said->empty() && (said->back() == '\n' || said->back() == ' ')) said->pop_back();
  return login       ? kServerLoginRefused
         : access    ? kServerNoAccessRule
         : tls       ? kServerTlsRefused
         : not_ready ? kServerNotReady
         : busy      ? kServerBusy
                     : kServerUnavailable;
}

}  // namespace zul::rm::server
