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
//  - No call waits without bound for the server (ServerLimits): the limits
//    are kept here, on the client, on the clock of the Env the storage is
//    given, with the connection in non-blocking mode and the socket
//    polled, so that they hold whatever the server or the network does, a
//    server that was stopped or a cable cut included. The
//    server's own statement timeout is a tenth shorter, so that a server
//    that is merely slow answers first, in its own words; a lock on the
//    server is waited for 1 s (answered kFileLocked).
//  - A read whose connection is lost (the server ended the session,
//    restarted or failed over, the network cut, or the call outlived its
//    limit) is answered as if nothing happened once a new connection holds
//    the file again, provided nothing was lost with the old one: the file
//    is open shared, holds no record lock, is in no transaction of the
//    caller's and is not being closed. The new connection (whichever host
//    of the connection string takes it, each tried in turn from the first,
//    server_hosts.h, target_session_attrs judged for each) takes the
//    open's lock again and checks under it
//    that the file is the very one opened (its table, definition, format
//    and sequence): the caller's positions and bounds then mean what they
//    meant, and a walk goes on from where it was. It is tried again every
//    kServerRetryPauseMillis for up to ServerLimits::reconnect_millis
//    (0: never), the program's wait hook (SetWait) asked between attempts;
//    a refused login ends the wait at once. Opening a file waits the same
//    way for a server that is away (counted from the open's start): nothing
//    is held yet. A wait that runs out answers as its last attempt did,
//    and LastRefusalStatus says the same.
//  - One bound for a server that stops answering altogether: a read ends
//    within the call's limit, the wait, and one connect limit (the last
//    attempt, begun before the wait ended); once a wait ran out or a call
//    was left unanswered, the other files' closes do not wait for that
//    server again (their sessions end with their sockets) and answer
//    kServerUnavailable.
//  - A change is never sent twice: an Insert, Update or Delete, or a
//    transaction's end, whose connection is lost may or may not have been
//    committed, and answers kServerUnavailable. So does any call of a file
//    holding a record lock, in a transaction or open exclusively whose
//    connection is lost (its locks and its transaction were lost with the
//    connection), and any read whose wait ran out, was given up or found
//    the file changed. From then on every call of that open file answers
//    kServerUnavailable: it is never silently replaced.
//  - A refusal of the server's answers what it refused, never a lost server
//    or damage: a login (kServerLoginRefused), a login the access rules
//    have no line for (kServerNoAccessRule), the connection's encryption
//    (kServerTlsRefused), a connection for now (kServerBusy, a full
//    server; kServerNotReady, one starting, stopping or recovering), a
//    setting that cannot be used (kServerSettingUnusable), any change
//    (kServerReadOnly), the role's right to the file, its catalog or
//    their schema (kServerPrivilege, a schema the search path passes over
//    included), a table of the file's, or the
//    catalog, altered so that the server would answer otherwise than the
//    records are (kServerTableAltered, judged at every open and reopen in
//    the look-up the open makes anyway), any other error the server raises
//    (kServerRefused), with the server's words and the role for the
//    programs to tell (LastError, Role).
//  - The server's notices and warnings go to the sink given, one line each,
//    never to the terminal; an error it sends while no request is under
//    way (its reason for ending the session) is the words of the loss the
//    next call meets instead.
//  - Passwords are libpq's business: the user's password file (~/.pgpass
//    or PGPASSFILE), never the suite's settings.
//
// Its parts: the session with the server (server_connection.h) and the
// hosts it tries (server_hosts.h), the catalog of files (server_catalog.h),
// the making of a file (server_builder.h) and the open file
// (server_file.h).
#ifndef ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_STORAGE_H_
#define ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_STORAGE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/env.h"
#include "platform/record_manager/server/server_limits.h"
#include "platform/record_manager/storage.h"

namespace zul::rm {

class ServerStorage : public Storage {
 public:
  // The program's hook for the wait of a read whose connection was lost
  // (server_limits.h); without one the wait is silent within its limit.
  virtual void SetWait(ServerWait wait) = 0;
  // The text of the server's last refusal (a login refused, a connection
  // lost, no connection taken now, no writes accepted, a privilege
  // refused), in its words without its codes; empty when there was none.
  virtual std::string LastError() const = 0;
  // Whether that refusal was the server's answer to the login itself
  // (kServerLoginRefused).
  virtual bool LoginRefused() const = 0;
  // The status that refusal answered; kOk when there was none.
  virtual int16_t LastRefusalStatus() const = 0;
  // The role the server knows the login by, once one succeeded; empty
  // before.
  virtual std::string Role() const = 0;
  // The requests sent so far by every connection of the storage, each one
  // round trip to the server: what tests and benchmarks count.
  virtual int64_t Exchanges() const = 0;
};

// `conninfo` is a libpq connection string; the TCP options it leaves out
// get the suite's (keepalives, a send timeout). Without a sink the
// server's notices are dropped.
std::unique_ptr<ServerStorage> MakeServerStorage(Env& env, const std::string& conninfo,
                                                 const ServerLimits& limits = {},
                                                 ServerNoticeSink notice = nullptr);

}  // namespace zul::rm

#endif  // ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_STORAGE_H_
