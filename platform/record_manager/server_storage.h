// The server storage: data files kept in a PostgreSQL database that the
// workstations of an office share.
//
// A data file is a table named after the file (rm::ServerFileName), made
// of `pos` (its 32-bit physical positions, from the table's own sequence,
// never given twice), `data` (the record's bytes) and `k0`, `k1`, ... (each
// key's stored column, bytea, with a unique index; bytea compares byte by
// byte, as key order wants). The table `zul_files` of the same schema
// keeps each file's definition and format beside it. A file is made, or
// replaced, in one transaction: it is there whole or not at all.
//
//  - Every open file has a connection of its own, so that its locks are its
//    own: record locks and the open mode are session advisory locks on the
//    pair (the table's oid, the record's position; 0 for the open), taken
//    without waiting, that die with the connection when the program ends,
//    is killed, or its machine goes down.
//  - Every Insert, Update and Delete is committed on the server when the
//    call returns (the server's own durability: its write-ahead log,
//    flushed at commit). Inside the caller's transaction each change is
//    its own savepoint, so a refused change undoes only itself.
//  - No call waits without bound for the network: connecting gives up
//    after 5 s, a statement after 10 s, a lock on the server after 1 s
//    (answered kFileLocked), and TCP keepalives and a send timeout notice a
//    server or a network that stopped answering within about 10 s. A lost
//    connection answers kServerUnavailable at that call and every later one
//    of the open file: its locks are gone, so it is never silently replaced.
//  - Passwords are libpq's business: the user's password file (~/.pgpass
//    or PGPASSFILE), never the suite's settings.
#ifndef ZUL_PLATFORM_RECORD_MANAGER_SERVER_STORAGE_H_
#define ZUL_PLATFORM_RECORD_MANAGER_SERVER_STORAGE_H_

#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/record_manager/storage.h"

namespace zul::rm {

inline constexpr int kConnectTimeoutSeconds = 5;
inline constexpr int kStatementTimeoutMillis = 10000;
inline constexpr int kServerLockTimeoutMillis = 1000;

class ServerStorage : public Storage {
 public:
  // The English text of the server's last refusal (a login refused, a
  // connection lost), for tools; empty when there was none.
  virtual std::string LastError() const = 0;
};

// `conninfo` is a libpq connection string; the options it leaves out get
// the timeouts above.
std::unique_ptr<ServerStorage> MakeServerStorage(Env& env, const std::string& conninfo);

}  // namespace zul::rm

#endif  // ZUL_PLATFORM_RECORD_MANAGER_SERVER_STORAGE_H_
