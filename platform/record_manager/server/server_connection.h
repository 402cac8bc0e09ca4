// The server storage's connection: one session with the server, in
// non-blocking mode, and what every request to it needs (parameters,
// results, the statuses of its answers).
//
// It promises that no exchange waits beyond its limit (server_limits.h) on
// the clock of the storage's Env: every wait is a poll() of the socket for
// the time the limit leaves, so that nothing the server or the network
// does holds a call beyond it. A call that outlives it abandons the
// connection: the request is cancelled, the connection closed, and every
// later exchange answers kServerUnavailable. The server's notices go to
// the storage's sink, never to the terminal. Nothing here knows a data
// file: the catalog (server_catalog.h), the open file (server_file.h)
// and the builder (server_builder.h) speak through it.
#ifndef ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_CONNECTION_H_
#define ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_CONNECTION_H_

#include <libpq-fe.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os/env.h"
#include "platform/record_manager/server/server_limits.h"
#include "platform/record_manager/status.h"

namespace zul::rm::server {

struct HostAttempt;

class Result {
 public:
  explicit Result(PGresult* r = nullptr) : r_(r) {}
  ~Result() { PQclear(r_); }
  Result(const Result&) = delete;
  Result& operator=(Result&& o) noexcept {
    std::swap(r_, o.r_);
    return *this;
  }
  PGresult* get() const { return r_; }
  int Rows() const { return r_ == nullptr ? 0 : PQntuples(r_); }
  bool Null(int row, int column) const { return PQgetisnull(r_, row, column) != 0; }
  std::string Bytes(int row, int column) const {
    return std::string(PQgetvalue(r_, row, column), PQgetlength(r_, row, column));
  }
  // A binary integer column of 4 or 8 bytes, big-endian.
  int64_t Integer(int row, int column) const {
    const auto* p = reinterpret_cast<const unsigned char*>(PQgetvalue(r_, row, column));
    const int n = PQgetlength(r_, row, column);
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return n == 4 ? static_cast<int32_t>(v) : static_cast<int64_t>(v);
  }
  // A binary boolean column; false when the row is not there.
  bool True(int row, int column) const {
    return row < Rows() && PQgetlength(r_, row, column) == 1 && PQgetvalue(r_, row, column)[0] == 1;
  }

 private:
  PGresult* r_;
};

// A statement's parameters: text (numbers) or binary (bytes).
struct Params {
  std::vector<std::string> values;
  std::vector<int> binary;
  Params& Text(std::string v) {
    values.push_back(std::move(v));
    binary.push_back(0);
    return *this;
  }
  Params& Bytes(std::string_view v) {
    values.emplace_back(v);
    binary.push_back(1);
    return *this;
  }
  Params& Number(int64_t v) { return Text(std::to_string(v)); }
};

// What the connections of one storage share: the Env whose clock their
// limits are kept on, the limits, where the server's notices go, and the
// words of the last refusal (for the programs to tell once the terminal
// is back, and for tools).
struct Shared {
  Env* env = nullptr;
  ServerLimits limits;
  ServerNoticeSink notice;
  ServerWait wait;  // the program's, between attempts to reconnect
  std::string error;
  bool login_refused = false;  // what `error` tells is a refused login
  int16_t refusal = kOk;       // the status `error` tells
  // The role the server knows the program's login by, once one succeeded:
  // what a privilege the server refuses is told against.
  std::string role;
  bool setting_told = false;  // a refused server setting was told to `notice`
  // The server kept quiet beyond a limit, or did not come back within a
  // whole wait, since a connection was last made: a closing file's
  // goodbye is then not waited for (its session ends with its socket).
  bool gone = false;
  int64_t exchanges = 0;  // requests sent, each waited for
};

// A connection of its own, in non-blocking mode (see above).
class Connection {
 public:
  explicit Connection(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  ~Connection() { Close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // One limit for every exchange of one call, however many it makes (a
  // change inside the caller's transaction is three). Nested, the outer
  // one counts.
  class Call {
   public:
    explicit Call(Connection& c) : c_(c), outer_(c.in_call_) {
      if (outer_) return;
      c_.in_call_ = true;
      c_.call_deadline_ = c_.Now() + c_.shared_->limits.call_millis;
    }
    ~Call() {
      if (!outer_) c_.in_call_ = false;
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    Connection& c_;
    const bool outer_;
  };

  // Connects and logs in: each host of the setting in its order
  // (server_hosts.h), each within the connect limit, until one takes the
  // session; a host is begun only before `begin_by` on the Env's clock
  // (the end of a wait; 0: every host), the first always.
  // kServerLoginRefused when a server refused the login itself,
  // kServerNoAccessRule when its access rules did, kServerTlsRefused when
  // the encryption failed (the walk ends at each of these), kServerBusy
  // when one is full, kServerNotReady when one is starting, stopping or
  // recovering, else kServerUnavailable, with *error in the words of each
  // host tried.
  // The session's set-up (its statement and lock timeouts) goes with the
  // first statement: in front of it in the same request for Exec, in a
  // request of its own before it otherwise. A connection held before is
  // closed first, as after a lost one.
  int16_t Connect(const std::string& conninfo, std::string* error, int64_t begin_by = 0);
  // The last Connect failed for a reason no wait mends: a refused login,
  // no access rule, the encryption refused, a setting to mend, no client
  // library.
  bool Final() const { return final_; }

  // The server's own statement timeout: a tenth below the call's limit,
  // so that a server that is only slow answers first, in its own words.
  std::string StatementTimeout() const;

  // Ends the session, and with it every lock it holds.
  void Close();

  PGconn* get() const { return conn_; }
  bool Lost() const { return conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK; }

  int16_t Exec(const std::string& sql, Result* out = nullptr);
  // A statement of the tools' whole-file work that sends nothing back for
  // as long as it runs (a repair's index rebuild).
  int16_t ExecQuiet(const std::string& sql);
  // A prepared statement (or an unnamed one when `name` is empty and `sql`
  // given), with binary results.
  int16_t Run(const char* name, const Params& params, Result* out = nullptr,
              const char* sql = nullptr);
  // Every row of `sql` (no parameters, binary results) one at a time, so
  // that a whole file never sits in memory, for as long as the server
  // never keeps quiet beyond its limit; `row` answers false to stop.
  int16_t Stream(const std::string& sql, const std::function<bool(const Result&)>& row);
  // A COPY FROM STDIN under way: its data, then its end and the server's
  // verdict on the rows (a key without duplicates, say), each for as long
  // as the server keeps taking bytes in.
  int16_t PutCopyData(const std::string& data);
  int16_t EndCopy();

  std::string Identifier(const std::string& name);
  std::string Literal(const std::string& text);

  // Notes `error` as the server's last refusal, answered `status`; returns
  // `status`.
  int16_t Refused(const std::string& error, int16_t status = kServerUnavailable);

 private:
  // The Env's clock, which every deadline is kept on.
  int64_t Now() const { return shared_->env->MonotonicMillis(); }
  int64_t CallDeadline() const {
    return in_call_ ? call_deadline_ : Now() + shared_->limits.call_millis;
  }
  int64_t QuietDeadline() const { return Now() + shared_->limits.quiet_millis; }

  // The status of a result, noting the server's words when it is a
  // refusal a user is told of (Told).
  int16_t Failed(const PGresult* result);
  // Waits until the socket is ready for `events`; false when `deadline`
  // passed first. A socket that cannot be waited on is reported by libpq.
  bool Await(short events, int64_t deadline);
  // Gives up a connection whose server did not answer within `limit`.
  bool Abandon(int limit);
  // Queues a request (or copy data) with `queue` and sends it all. With a
  // `quiet` limit, every bit of progress gives the deadline back whole.
  // False when the connection was abandoned or lost.
  template <typename Queue>
  bool Send(const Queue& queue, int64_t deadline, int quiet);
  // The next result of the request under way (nullptr after the last);
  // false when the connection was abandoned.
  bool Next(int64_t* deadline, int quiet, PGresult** result);
  // Hands each result of the request under way to `each`, which owns it,
  // until the last one or until `each` answers false (the request then
  // goes on without more results, as a COPY does); false when the
  // connection was abandoned.
  template <typename Each>
  bool ReadResults(int64_t deadline, int quiet, const Each& each);
  // One request and its answer: the first error among its results, else
  // the last result, as PQexec gives them.
  template <typename Queue>
  int16_t Exchange(const Queue& queue, Result* out, int64_t deadline, int quiet);

  int16_t ConnectTo(const HostAttempt& attempt, std::string* said);
  int16_t SetUpSession(std::string* error);
  // Sends the session's set-up when it was not sent yet.
  int16_t SetUp();

  // libpq hands every notice and warning of the server here (`arg` is the
  // connection) instead of writing it to standard error, the user's
  // terminal.
  static void TakeNotice(void* arg, const PGresult* notice);

  std::shared_ptr<Shared> shared_;
  PGconn* conn_ = nullptr;
  std::string set_up_;  // the session's set-up, until it is sent
  // An error the server sent while no request was under way: its reason
  // for ending the session (a shutdown, a terminated backend), which the
  // next request finds only as a closed connection.
  std::string farewell_;
  bool in_call_ = false;
  int64_t call_deadline_ = 0;  // on the Env's clock
  bool final_ = false;         // see Final()
};

}  // namespace zul::rm::server

#endif  // ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_CONNECTION_H_
