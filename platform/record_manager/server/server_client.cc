/*
 * Loads libpq at run time with dlopen and looks up each function the engine uses into one Client
 * table, built once on first use. The extern "C" definitions below carry libpq's own names, so the
 * programs' calls resolve to them and not to the library; each forwards through Loaded() to the
 * looked-up pointer. When the library or any listed function is missing, Client::error holds the
 * reason and every forwarder returns a fixed failure value instead of calling. LoadServerClient
 * lets a caller learn early whether loading worked, and why not.
 */
#include "platform/record_manager/server/server_client.h"

#include <dlfcn.h>
#include <libpq-fe.h>

#include <string>

namespace zul::rm {
namespace {

// Named in both error messages, together with kPackage, so the message tells the user what to
// install.
constexpr char kLibrary[] = "libpq.so.5";
constexpr char kPackage[] = "libpq5";

// Every function of the library the engine calls, each with its forwarder
// below. The programs do not link the library: a new call without its
// forwarder fails their link, so the list cannot fall behind.
#define ZUL_SERVER_CLIENT_FUNCTIONS(X) \
  X(PQcancel)                          \
  X(PQclear)                           \
  X(PQcmdTuples)                       \
  X(PQconnectPoll)                     \
  X(PQconnectionNeedsPassword)         \
  X(PQconnectStartParams)              \
  X(PQconsumeInput)                    \
  X(PQencryptPasswordConn)             \
  X(PQerrorMessage)                    \
  X(PQescapeIdentifier)                \
  X(PQescapeLiteral)                   \
  X(PQfinish)                          \
  X(PQflush)                           \
  X(PQfreeCancel)                      \
  X(PQfreemem)                         \
  X(PQgetCancel)                       \
  X(PQgetResult)                       \
  X(PQgetisnull)                       \
  X(PQgetlength)                       \
  X(PQgetvalue)                        \
  X(PQisBusy)                          \
  X(PQntuples)                         \
  X(PQport)                            \
  X(PQputCopyData)                     \
  X(PQputCopyEnd)                      \
  X(PQresultErrorField)                \
  X(PQresultErrorMessage)              \
  X(PQresultStatus)                    \
  X(PQsendQuery)                       \
  X(PQsendQueryParams)                 \
  X(PQsendQueryPrepared)               \
  X(PQsetErrorVerbosity)               \
  X(PQsetNoticeReceiver)               \
  X(PQsetSingleRowMode)                \
  X(PQsetnonblocking)                  \
  X(PQsocket)                          \
  X(PQstatus)                          \
  X(PQuser)

// Each pointer is declared as decltype(&::name). That is the forwarder declared in libpq-fe.h and
// defined below, so pointer and forwarder share the header's signature. error is empty only when
// every listed function was found.
struct Client {
// For X(PQclear) this expands to a field PQclear of type decltype(&::PQclear), null until it is
// looked up.
#define ZUL_MEMBER(name) decltype(&::name) name = nullptr;
  ZUL_SERVER_CLIENT_FUNCTIONS(ZUL_MEMBER)
#undef ZUL_MEMBER
  std::string error;  // empty when loaded
};

// The static local is initialized once, on the first call, and C++ makes that step thread-safe.
// Every later call and every forwarder sees the same Client, so a failed load is never retried in
// the same process.
const Client& TheClient() {
  static const Client client = [] {
    Client c;
    // RTLD_NOW resolves the library's own symbols at load time, so a missing dependency fails here
    // rather than at a later call. RTLD_LOCAL keeps its symbols from being used to resolve
    // libraries loaded after it.
    void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      // dlerror may return null, and the library's name then stands in the message.
      const char* why = ::dlerror();
      c.error = std::string("the server's client library cannot be loaded (") +
                (why == nullptr ? kLibrary : why) + "); install the package " + kPackage;
      return c;
    }
// Looks up each name in list order only while error is still empty, so the message names the first
// missing function. Looking up by handle searches that library, so it finds libpq's function and
// not the forwarder of the same name. Pointers left null are never called, because a non-empty
// error makes Loaded() return null.
#define ZUL_RESOLVE(name)                                                  \
  if (c.error.empty()) {                                                   \
    c.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name)); \
    if (c.name == nullptr) {                                               \
      c.error = std::string("the server's client library ") + kLibrary +   \
                " has no " #name "; install a newer package " + kPackage;  \
    }                                                                      \
  }
    // Expands to one guarded lookup for every function in ZUL_SERVER_CLIENT_FUNCTIONS.
    ZUL_SERVER_CLIENT_FUNCTIONS(ZUL_RESOLVE)
#undef ZUL_RESOLVE
    return c;
  }();
  return client;
}

// The loaded library, or null when it could not be loaded.
const Client* Loaded() {
  // Every forwarder passes through here, so after the first call each one costs a single check of
  // the already-built static.
  const Client& client = TheClient();
  return client.error.empty() ? &client : nullptr;
}

}  // namespace

// Returns true when the library loaded. Otherwise it copies the reason into *error when error is
// non-null. Every call gives the same answer, because loading is tried once.
bool LoadServerClient(std::string* error) {
  const Client& client = TheClient();
  if (client.error.empty()) return true;
  if (error != nullptr) *error = client.error;
  return false;
}

}  // namespace zul::rm

// The library's functions, each forwarded to the loaded library. Without
// it no connection, result or cancel handle exists: each then answers as the
// library answers for a null one (PQconnectStartParams, the first call, fails).
extern "C" {

// Without the library it returns 0, libpq's answer for a cancel request that failed.
int PQcancel(PGcancel* cancel, char* errbuf, int errbufsize) {
  const zul::rm::Client* c = zul::rm::Loaded();
  return c == nullptr ? 0 : c->PQcancel(cancel, errbuf, errbufsize);
}
void PQclear(PGresult* res) {
  if (const zul::rm::Client* c = zul::rm::Loaded()) c->PQclear(res);
}
char* PQcmdTuples(PGresult* res) {
  const zul::rm::Client* c = zul::rm::Loaded();
  // The empty literal is cast to char* only to fit the signature, so callers must not write
  // through it.
  return c == nullptr ? const_cast<char*>("") : c->PQcmdTuples(res);
}
PostgresPollingStatusType PQconnectPoll(PGconn* conn) {
  const zul::rm::Client* c = zul::rm::Loaded();
  // PGRES_POLLING_FAILED ends a caller's connect loop at its first poll.
  return c == nullptr ? PGRES_POLLING_FAILED : c->PQconnectPoll(conn);
}
int PQconnectionNeedsPassword(const PGconn* conn) {
  const zul::rm::Client* c = zul::rm::Loaded();
  return c == nullptr ? 0 : c->PQconnectionNeedsPassword(conn);
}
PGconn* PQconnectStartParams(const char* const* keywords, const char* const* values,
                             int expand_dbname) {
  const zul::rm::Client* c = zul::rm::Loaded();
  // A null connection here is the first failure a caller meets when the library is missing.
  return c == nullptr ? nullptr : c->PQconnectStartParams(keywords, values, expand_dbname);
}
int PQconsumeInput(PGconn* conn) {
  const zul::rm::Client* c = zul::rm::Loaded();
  return c == nullptr ? 0 : c->PQconsumeInput(conn);
}
char* PQencryptPasswordConn(PGconn* conn, const char* passwd, const char* user,
                            const char* algorithm) {
  const zul::rm::Client* c = zul::rm::Loaded();
  return c == nullptr ? nullptr : c->PQencryptPasswordConn(conn, passwd, user, algorithm);
}
char* PQerrorMessage(const PGconn* conn) {
  const zul::rm::Client* c = zul::rm::Loaded();
  // Without the library, the load's reason is the message for every connection, null included, so
  // reporting it after the failed start tells the user what to install. The text stays valid for
  // the whole run, since the static Client never changes.
  return c == nullptr ? const_cast<char*>(zul::rm::TheClient().error.c_str())
                      : c->PQerrorMessage(conn);
}
char* PQescapeIdentifier(PGconn* conn, const char* str, size_t len) {
  const zul::rm::Client* c = zul::rm::Loaded();
  return c == nullptr ? nullptr : c->PQescapeIdentifier(conn, str, len);
}
char* PQescapeLiteral(PGconn* conn, const char* str, size_t len) {
  const zul::rm::Client* c = zul::rm::Loaded();
  return c == nullptr ? nullptr : c->PQescapeLiteral(conn, str, len);
}
void PQfinish(PGconn* conn) {
  if (const zul::rm::Client* c = zul::rm::Loaded()) c->PQfinish(conn);
}
int PQflush(PGconn* conn) {
  const zul::rm::Client* c = zul::rm::Loaded();
  // -1 is libpq's failure answer from PQflush, so a caller does not wait for a flush that cannot
  // happen.
  return c == nullptr ? -1 : c->PQflush(conn);
}
void PQfreeCancel(PGcancel* cancel) {
  if (const zul::rm::Client* c = zul::rm::Loaded()) c->PQfreeCancel(cancel);
}
void PQfreemem(void* ptr) {
  if (const zul::rm::Client* c = zul::rm::Loaded()) c->PQfreemem(ptr);
}
PGcancel* PQgetCancel(PGconn* conn) {
  const zul::rm::Client* c = zul::rm::Loaded();
  return c == nullptr ? nullptr : c->PQgetCancel(conn);
}
PGresult* PQgetResult(PGconn* conn) {
  const zul::rm::Client* c = zul::rm::Loaded();
  return c == nullptr ? nullptr : c->PQgetResult(conn);
}
int PQgetisnull(const PGresult* res, int tup_num, int field_num) {
  const zul::rm::Client* c = zul::rm::Loaded();
  // 1 reads every field as null, matching the empty value and 0 length given below.
  return c == nullptr ? 1 : c->PQgetisnull(res, tup_num, field_num);
}
int PQgetlength(const PGresult* res, int tup_num, int field_num) {
  const zul::rm::Client* c = zul::rm::Loaded();
  return c == nullptr ? 0 : c->PQgetlength(res, tup_num, field_num);
}
char* PQgetvalue(const PGresult* res, int tup_num, int field_num) {
  const zul::rm::Client* c = zul::rm::Loaded();
  return c == nullptr ? const_cast<char*>("") : c->PQgetvalue(res, tup_num, field_num);
}
int PQisBusy(PGconn* conn) {
  const zul::rm::Client* c = zul::rm::Loaded();
  return c == nullptr ? 0 : c->PQisBusy(conn);
}
int PQntuples(const PGresult* res) {
  const zul::rm::Client* c = zul::rm::Loaded();
  return c == nullptr ? 0 : c->PQntuples(res);
}
char* PQport(const PGconn* conn) {
  const zul::rm::Client* c = zul::rm::Loaded();
  return c == nullptr ? nullptr : c->PQport(conn);
}
int PQputCopyData(PGconn* conn, const char* buffer, int nbytes) {
  const zul::rm::Client* c = zul::rm::Loaded();
  // -1 makes a COPY writer such as ServerBuilder::Send see an error, not a full buffer to retry.
  return c == nullptr ? -1 : c->PQputCopyData(conn, buffer, nbytes);
}
int PQputCopyEnd(PGconn* conn, const char* errormsg) {
  const zul::rm::Client* c = zul::rm::Loaded();
  return c == nullptr ? -1 : c->PQputCopyEnd(conn, errormsg);
}
char* PQresultErrorField(const PGresult* res, int fieldcode) {
  const zul::rm::Client* c = zul::rm::Loaded();
  return c == nullptr ? nullptr : c->PQresultErrorField(res, fieldcode);
}
char* PQresultErrorMessage(const PGresult* res) {
  const zul::rm::Client* c = zul::rm::Loaded();
  return c == nullptr ? const_cast<char*>("") : c->PQresultErrorMessage(res);
}
ExecStatusType PQresultStatus(const PGresult* res) {
  const zul::rm::Client* c = zul::rm::Loaded();
  // PGRES_FATAL_ERROR makes any result, null included, read as failed.
  return c == nullptr ? PGRES_FATAL_ERROR : c->PQresultStatus(res);
}
int PQsendQuery(PGconn* conn, const char* query) {
  const zul::rm::Client* c = zul::rm::Loaded();
  return c == nullptr ? 0 : c->PQsendQuery(conn, query);
}
int PQsendQueryParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                      const char* const* paramValues, const int* paramLengths,
                      const int* paramFormats, int resultFormat) {
  const zul::rm::Client* c = zul::rm::Loaded();
  return c == nullptr ? 0
                      : c->PQsendQueryParams(conn, command, nParams, paramTypes, paramValues,
                                             paramLengths, paramFormats, resultFormat);
}
int PQsendQueryPrepared(PGconn* conn, const char* stmtName, int nParams,
                        const char* const* paramValues, const int* paramLengths,
                        const int* paramFormats, int resultFormat) {
  const zul::rm::Client* c = zul::rm::Loaded();
  return c == nullptr ? 0
                      : c->PQsendQueryPrepared(conn, stmtName, nParams, paramValues, paramLengths,
                                               paramFormats, resultFormat);
}
PGVerbosity PQsetErrorVerbosity(PGconn* conn, PGVerbosity verbosity) {
  const zul::rm::Client* c = zul::rm::Loaded();
  return c == nullptr ? PQERRORS_DEFAULT : c->PQsetErrorVerbosity(conn, verbosity);
}
PQnoticeReceiver PQsetNoticeReceiver(PGconn* conn, PQnoticeReceiver proc, void* arg) {
  const zul::rm::Client* c = zul::rm::Loaded();
  return c == nullptr ? nullptr : c->PQsetNoticeReceiver(conn, proc, arg);
}
int PQsetSingleRowMode(PGconn* conn) {
  const zul::rm::Client* c = zul::rm::Loaded();
  return c == nullptr ? 0 : c->PQsetSingleRowMode(conn);
}
int PQsetnonblocking(PGconn* conn, int arg) {
  const zul::rm::Client* c = zul::rm::Loaded();
  // -1 is libpq's failure answer for setting the blocking mode.
  return c == nullptr ? -1 : c->PQsetnonblocking(conn, arg);
}
int PQsocket(const PGconn* conn) {
  const zul::rm::Client* c = zul::rm::Loaded();
  return c == nullptr ? -1 : c->PQsocket(conn);
}
ConnStatusType PQstatus(const PGconn* conn) {
  const zul::rm::Client* c = zul::rm::Loaded();
  // CONNECTION_BAD makes every connection read as lost.
  return c == nullptr ? CONNECTION_BAD : c->PQstatus(conn);
}
char* PQuser(const PGconn* conn) {
  const zul::rm::Client* c = zul::rm::Loaded();
  return c == nullptr ? nullptr : c->PQuser(conn);
}

}  // extern "C"
