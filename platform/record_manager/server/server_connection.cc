// One session with the server (server_connection.h): connecting within the
// limit, every exchange on the socket in non-blocking mode with deadlines on
// the Env's clock, the server's notices to the sink, and a cancel that never
// waits for a server that does not answer.
#include "platform/record_manager/server/server_connection.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/record_manager/lock_holder.h"
#include "platform/record_manager/server/server_answer.h"
#include "platform/record_manager/server/server_client.h"
#include "platform/record_manager/server/server_hosts.h"
#include "platform/record_manager/server/server_setting.h"

namespace zul::rm::server {
namespace {

// The statuses whose reason is the server's and is told in its words.
bool Told(int16_t status) { return IsServerRefusal(status) && status != kServerLoginRefused; }

std::string Trimmed(const char* text) {
  std::string s = text == nullptr ? "" : text;
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// A failed result in the server's words: its message alone, without
// severity or code, where the server sent one; libpq's own words where
// libpq made the result (a connection closed under it).
std::string WordsOf(PGconn* conn, const PGresult* result) {
  const char* primary =
      result == nullptr ? nullptr : PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  if (primary != nullptr && *primary != '\0') return Trimmed(primary);
  const char* said = result != nullptr ? PQresultErrorMessage(result) : "";
  return Trimmed(*said != '\0' ? said : PQerrorMessage(conn));
}

// "2 s", "1.5 s": a limit as the messages give it.
std::string LimitText(int millis) {
  std::string text = std::to_string(millis / 1000);
  if (millis % 1000 != 0) text += "." + std::to_string(millis % 1000 / 100);
  return text + " s";
}

// Asks the server to stop the request a connection is abandoning.
//
// A server that is only slow then lets go of the work at once, instead of
// running it to its end for no one (a repair's index rebuild, say). libpq's
// PQcancel connects to the postmaster and then waits until the postmaster
// closes that connection, which a stopped postmaster never does: the
// cancel is sent from a thread of its own that nobody ever waits for, with
// every signal blocked so that the program's own signals stay with its
// main thread. The thread ends when the server answers, or with the
// program. The abandoned connection itself is closed at once by the
// caller: that alone ends the session, its transaction and its locks, as
// soon as the server runs again.
void CancelUnwaited(PGconn* conn) {
  if (PQstatus(conn) != CONNECTION_OK) return;
  PGcancel* cancel = PQgetCancel(conn);
  if (cancel == nullptr) return;
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    std::thread([cancel] {
      char error[256];
      PQcancel(cancel, error, sizeof error);
      PQfreeCancel(cancel);
    }).detach();
  } catch (const std::system_error&) {
    PQfreeCancel(cancel);  // no thread: closing alone will do
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

void Connection::TakeNotice(void* arg, const PGresult* notice) {
  Connection& c = *static_cast<Connection*>(arg);
  const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY);
  const char* message = PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY);
  // An error while no request was under way is the server's reason for
  // ending the session (libpq hands it here): kept as the words of the
  // loss the next request will meet, which are told as that refusal,
  // once, rather than as a notice of their own.
  const char* plain = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (plain != nullptr && message != nullptr &&
      (std::strcmp(plain, "ERROR") == 0 || std::strcmp(plain, "FATAL") == 0 ||
       std::strcmp(plain, "PANIC") == 0)) {
    c.farewell_ = Trimmed(message);
    return;
  }
  const ServerNoticeSink& sink = c.shared_->notice;
  if (!sink) return;
  std::string line;
  if (severity != nullptr && message != nullptr) {
    line = std::string(severity) + ": " + message;
  } else {  // one of libpq's own
    line = PQresultErrorMessage(notice);
  }
  // One line, and nothing a terminal would take as a command (a server's
  // words may carry escape sequences).
  std::replace_if(
      line.begin(), line.end(),
      [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F; }, ' ');
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (line.empty()) return;
  // The sink is the program's; nothing of it may unwind through libpq.
  try {
    sink(line);
  } catch (...) {
  }
}

int16_t Connection::Refused(const std::string& error, int16_t status) {
  shared_->error = error;
  shared_->login_refused = status == kServerLoginRefused;
  shared_->refusal = status;
  return status;
}

// The status of a result, noting the server's words when it is a refusal
// a user is told of. A connection lost with libpq's words only ("server
// closed the connection unexpectedly") is told in the server's own, when
// it said why before it closed.
int16_t Connection::Failed(const PGresult* result) {
  const int16_t status = StatusOf(conn_, result);
  if (Told(status) && conn_ != nullptr) {
    const bool servers =
        result != nullptr && PQresultErrorField(result, PG_DIAG_SQLSTATE) != nullptr;
    Refused(status == kServerUnavailable && !servers && !farewell_.empty() ? farewell_
                                                                           : WordsOf(conn_, result),
            status);
  }
  return status;
}

// Waits until the socket is ready for `events`; false when `deadline`
// passed first. A socket that cannot be waited on is reported by libpq.
bool Connection::Await(short events, int64_t deadline) {
  const int fd = PQsocket(conn_);
  if (fd < 0) return true;
  for (;;) {
    const int64_t left = deadline - Now();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1 << 30)));
    // A poll that waited out all that was left is the deadline passing,
    // whether the clock is the real one or a test's, which moves only
    // when told to.
    if (n == 0) return false;
    if (n > 0 || errno != EINTR) return true;
  }
}

// Gives up a connection whose server did not answer within `limit`.
bool Connection::Abandon(int limit) {
  Refused("the server did not answer within " + LimitText(limit));
  shared_->gone = true;
  CancelUnwaited(conn_);
  Close();
  return false;
}

void Connection::Close() {
  // In non-blocking mode, PQfinish's goodbye never waits either.
  if (conn_ != nullptr) PQfinish(conn_);
  conn_ = nullptr;
}

// Queues a request (or copy data) with `queue` and sends it all. With a
// `quiet` limit, every bit of progress gives the deadline back whole.
// False when the connection was abandoned or lost.
template <typename Queue>
bool Connection::Send(const Queue& queue, int64_t deadline, int quiet) {
  if (Lost()) return false;
  const int limit = quiet > 0 ? quiet : shared_->limits.call_millis;
  for (;;) {
    const int queued = queue();
    if (queued < 0 || queued > 1) return false;
    if (queued == 1) break;
    // Copy data that libpq cannot take yet: room is made first.
    if (!Await(POLLIN | POLLOUT, deadline)) return Abandon(limit);
    if (!PQconsumeInput(conn_) || PQflush(conn_) < 0) return false;
    if (quiet > 0) deadline = Now() + quiet;
  }
  for (;;) {
    const int flushed = PQflush(conn_);
    if (flushed == 0) return true;
    if (flushed < 0) return false;
    if (!Await(POLLIN | POLLOUT, deadline)) return Abandon(limit);
    // What the server says meanwhile is read, so that neither side waits
    // for the other.
    if (!PQconsumeInput(conn_)) return false;
    if (quiet > 0) deadline = Now() + quiet;
  }
}

// The next result of the request under way (nullptr after the last);
// false when the connection was abandoned.
bool Connection::Next(int64_t* deadline, int quiet, PGresult** result) {
  const int limit = quiet > 0 ? quiet : shared_->limits.call_millis;
  while (PQisBusy(conn_)) {
    if (!Await(POLLIN, *deadline)) return Abandon(limit);
    if (!PQconsumeInput(conn_)) {
      // Lost: libpq makes its error the result, without waiting.
      if (PQstatus(conn_) == CONNECTION_OK) return Abandon(limit);
      break;
    }
    if (quiet > 0) *deadline = Now() + quiet;
  }
  *result = PQgetResult(conn_);
  return true;
}

template <typename Each>
bool Connection::ReadResults(int64_t deadline, int quiet, const Each& each) {
  for (;;) {
    PGresult* next = nullptr;
    if (!Next(&deadline, quiet, &next)) return false;
    if (next == nullptr || !each(next)) return true;
  }
}

// One request and its answer: the first error among its results, else
// the last result, as PQexec gives them.
template <typename Queue>
int16_t Connection::Exchange(const Queue& queue, Result* out, int64_t deadline, int quiet) {
  ++shared_->exchanges;
  if (!Send([&] { return queue() ? 1 : -1; }, deadline, quiet)) return Failed(nullptr);
  Result kept;
  bool failed = false;
  const bool read = ReadResults(deadline, quiet, [&](PGresult* next) {
    const ExecStatusType st = PQresultStatus(next);
    const bool error = st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE;
    if (failed) {
      PQclear(next);
    } else {
      kept = Result(next);
      failed = error;
    }
    // A COPY waits for its data: the request goes on without more results.
    return st != PGRES_COPY_IN && st != PGRES_COPY_OUT && st != PGRES_COPY_BOTH;
  });
  if (!read) return kServerUnavailable;
  const int16_t status = Failed(kept.get());
  if (out != nullptr) *out = std::move(kept);
  return status;
}

int16_t Connection::Connect(const std::string& conninfo, std::string* error, int64_t begin_by) {
  Close();
  final_ = false;
  if (!LoadServerClient(error)) {
    final_ = true;
    return Refused(*error, kServerSettingUnusable);
  }
  std::vector<ServerParameter> parameters;
  if (!ParseServerSetting(conninfo, &parameters, error)) {
    // A setting to mend, told where the server's notices go, once: the
    // listing's message box has only the status's room.
    if (!shared_->setting_told && shared_->notice) {
      shared_->setting_told = true;
      shared_->notice(*error);
    }
    final_ = true;
    return Refused(*error, kServerSettingUnusable);
  }
  // Every host in the setting's order, each with a limit of its own: one
  // whose connection opened and then failed (closed at once, a server
  // shutting down, a standby where a primary is asked for) leaves the
  // next its chance. A refused login, access rule or encryption ends the
  // walk: the next host would refuse the same. Within a wait no host is begun once the wait
  // is over, so that a walk ends at most one connect limit after it.
  const std::vector<HostAttempt> attempts = HostAttempts(parameters);
  std::string words;
  int16_t status = kServerUnavailable;
  for (size_t i = 0; i < attempts.size(); ++i) {
    if (i > 0 && begin_by != 0 && Now() >= begin_by) break;
    std::string said;
    const int16_t one = ConnectTo(attempts[i], &said);
    if (one == kOk) {
      shared_->gone = false;
      return SetUpSession(error);
    }
    if (!words.empty()) words += '\n';
    words += said;
    // A server that answered says more than one that did not.
    if (status == kServerUnavailable || final_) status = one;
    if (final_) break;
  }
  *error = words;
  return Refused(*error, status);
}

// One host's attempt (or the whole setting's, when it names one host):
// kOk with the connection made, else its status with *said in its words.
int16_t Connection::ConnectTo(const HostAttempt& attempt, std::string* said) {
  std::vector<const char*> keys, values;
  for (const ServerParameter& p : attempt.parameters) {
    keys.push_back(p.first.c_str());
    values.push_back(p.second.c_str());
  }
  // What the setting leaves out: the network watched too, so
  // that a dead peer is noticed even between calls.
  // The connection's name tells every user of the database who holds a
  // file (lock_holder.h): the program and its process, no path.
  const std::string name = ConnectionName();
  const std::pair<const char*, const char*> defaults[] = {
      {"keepalives", "1"},       {"keepalives_idle", "5"},      {"keepalives_interval", "2"},
      {"keepalives_count", "3"}, {"tcp_user_timeout", "10000"}, {"application_name", name.c_str()},
  };
  for (const auto& option : defaults) {
    const char* key = option.first;
    if (std::none_of(keys.begin(), keys.end(),
                     [key](const char* k) { return std::strcmp(k, key) == 0; })) {
      keys.push_back(key);
      values.push_back(option.second);
    }
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  // expand_dbname 0: a dbname is a database's name, never read as a
  // connection string of its own.
  conn_ = PQconnectStartParams(keys.data(), values.data(), 0);
  if (conn_ == nullptr) {
    *said = "out of memory";
    return kServerUnavailable;
  }
  farewell_.clear();
  PQsetNoticeReceiver(conn_, TakeNotice, this);
  // The server's code for a refused login is in its message only.
  PQsetErrorVerbosity(conn_, PQERRORS_VERBOSE);
  // libpq's own connect_timeout is only kept by its blocking connect: the
  // limit is kept here, and holds also when the server takes the
  // connection in and never answers (a stopped postmaster).
  const int limit = shared_->limits.connect_millis;
  const int64_t deadline = Now() + limit;
  PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
  while (PQstatus(conn_) != CONNECTION_BAD && polling != PGRES_POLLING_OK &&
         polling != PGRES_POLLING_FAILED) {
    if (!Await(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline)) {
      *said = (attempt.name.empty() ? "" : attempt.name + ": ") +
              "the server did not answer within " + LimitText(limit) + " (connecting)";
      shared_->gone = true;
      Close();
      return kServerUnavailable;
    }
    polling = PQconnectPoll(conn_);
  }
  if (PQstatus(conn_) != CONNECTION_OK) {
    const char* verbose = PQerrorMessage(conn_);
    int16_t status = LoginStatusIn(verbose == nullptr ? "" : verbose, said);
    if (PQconnectionNeedsPassword(conn_) != 0) status = kServerLoginRefused;
    // What the next host or a wait would meet again: the login, the access
    // rules, the encryption the setting asks for.
    final_ = status == kServerLoginRefused || status == kServerNoAccessRule ||
             status == kServerTlsRefused;
    // Gone, so that nothing later reads libpq's words again unedited.
    Close();
    return status;
  }
  return kOk;
}

// The connection made: its role noted, non-blocking from now on, and the
// session's set-up waiting for the first statement.
int16_t Connection::SetUpSession(std::string* error) {
  shared_->role = Trimmed(PQuser(conn_));
  // Later failures in the words users read.
  PQsetErrorVerbosity(conn_, PQERRORS_DEFAULT);
  if (PQsetnonblocking(conn_, 1) != 0) return Refused(*error = Trimmed(PQerrorMessage(conn_)));
  // Sent with the first statement: across a slow link a round trip of
  // its own would be one more for every file opened.
  set_up_ = "SET statement_timeout = " + StatementTimeout() +
            "; SET lock_timeout = " + std::to_string(kServerLockTimeoutMillis) +
            "; SET client_min_messages = warning"
            // A policy put on a table after it was judged at open makes
            // its reads fail, never hides records from them.
            "; SET row_security = off"
            // Every statement is one index look-up whose plan never depends
            // on its values: planned once, not at every call.
            "; SET plan_cache_mode = force_generic_plan";
  return kOk;
}

int16_t Connection::SetUp() { return set_up_.empty() ? kOk : Exec(""); }

std::string Connection::StatementTimeout() const {
  return std::to_string(std::max(1, shared_->limits.call_millis / 10 * 9));
}

int16_t Connection::Exec(const std::string& sql, Result* out) {
  // A set-up not sent yet goes in front, in the same request. A failed
  // statement undoes it too: it is then sent again with the next.
  std::string set_up;
  set_up.swap(set_up_);
  const std::string text = set_up.empty() ? sql : sql.empty() ? set_up : set_up + "; " + sql;
  const int16_t status =
      Exchange([&] { return PQsendQuery(conn_, text.c_str()) == 1; }, out, CallDeadline(), 0);
  if (status != kOk) set_up_ = std::move(set_up);
  return status;
}
// A statement of the tools' whole-file work that sends nothing back for
// as long as it runs (a repair's index rebuild).
int16_t Connection::ExecQuiet(const std::string& sql) {
  if (const int16_t status = SetUp(); status != kOk) return status;
  return Exchange([&] { return PQsendQuery(conn_, sql.c_str()) == 1; }, nullptr, QuietDeadline(),
                  shared_->limits.quiet_millis);
}
// A prepared statement (or an unnamed one when `name` is empty and `sql`
// given), with binary results.
int16_t Connection::Run(const char* name, const Params& params, Result* out, const char* sql) {
  if (const int16_t status = SetUp(); status != kOk) return status;
  std::vector<const char*> values;
  std::vector<int> lengths;
  for (const std::string& v : params.values) {
    values.push_back(v.data());
    lengths.push_back(static_cast<int>(v.size()));
  }
  const int n = static_cast<int>(values.size());
  return Exchange(
      [&] {
        return (sql == nullptr ? PQsendQueryPrepared(conn_, name, n, values.data(), lengths.data(),
                                                     params.binary.data(), 1)
                               : PQsendQueryParams(conn_, sql, n, nullptr, values.data(),
                                                   lengths.data(), params.binary.data(), 1)) == 1;
      },
      out, CallDeadline(), 0);
}

// Every row of `sql` (no parameters, binary results) one at a time, so
// that a whole file never sits in memory, for as long as the server
// never keeps quiet beyond its limit; `row` answers false to stop.
int16_t Connection::Stream(const std::string& sql, const std::function<bool(const Result&)>& row) {
  if (const int16_t status = SetUp(); status != kOk) return status;
  const int quiet = shared_->limits.quiet_millis;
  ++shared_->exchanges;
  if (!Send(
          [&] {
            return PQsendQueryParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr,
                                     1) == 1 &&
                   PQsetSingleRowMode(conn_) == 1;
          },
          QuietDeadline(), quiet)) {
    return Failed(nullptr);
  }
  int16_t status = kOk;
  bool go_on = true;
  const bool read = ReadResults(QuietDeadline(), quiet, [&](PGresult* next) {
    Result r(next);
    const ExecStatusType st = PQresultStatus(next);
    if (st == PGRES_SINGLE_TUPLE) {
      if (go_on) go_on = row(r);
    } else if (st != PGRES_TUPLES_OK && status == kOk) {
      status = Failed(next);
    }
    return true;
  });
  return read ? status : kServerUnavailable;
}

// A COPY FROM STDIN under way: its data, then its end and the server's
// verdict on the rows (a key without duplicates, say), each for as long
// as the server keeps taking bytes in.
int16_t Connection::PutCopyData(const std::string& data) {
  const int quiet = shared_->limits.quiet_millis;
  return Send([&] { return PQputCopyData(conn_, data.data(), static_cast<int>(data.size())); },
              QuietDeadline(), quiet)
             ? kOk
             : Failed(nullptr);
}
int16_t Connection::EndCopy() {
  const int quiet = shared_->limits.quiet_millis;
  ++shared_->exchanges;
  if (!Send([&] { return PQputCopyEnd(conn_, nullptr); }, QuietDeadline(), quiet)) {
    return Failed(nullptr);
  }
  int16_t status = kOk;
  const bool read = ReadResults(QuietDeadline(), quiet, [&](PGresult* next) {
    Result r(next);
    if (status == kOk) status = Failed(next);
    return true;
  });
  return read ? status : kServerUnavailable;
}

std::string Connection::Identifier(const std::string& name) {
  char* quoted = PQescapeIdentifier(conn_, name.data(), name.size());
  std::string out = quoted == nullptr ? "\"\"" : quoted;
  PQfreemem(quoted);
  return out;
}
std::string Connection::Literal(const std::string& text) {
  char* quoted = PQescapeLiteral(conn_, text.data(), text.size());
  std::string out = quoted == nullptr ? "''" : quoted;
  PQfreemem(quoted);
  return out;
}

}  // namespace zul::rm::server
