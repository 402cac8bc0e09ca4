#include "platform/record_manager/server/server_storage.h"

#include <libpq-fe.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/record_manager/server/server_client.h"
#include "platform/record_manager/status.h"

namespace zul::rm {
namespace {

constexpr int kFormat = 1;
constexpr char kCatalog[] =
    "CREATE TABLE IF NOT EXISTS zul_files (name text PRIMARY KEY, format integer NOT NULL, "
    "definition bytea NOT NULL)";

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
  if (s == "42501") return kPermissionDenied;  // the login may not use the file's table
  if (s == "42P01" || s == "42703" || s == "42804" || s == "42883") return kNotADataFile;
  if (s.starts_with("08") || s.starts_with("57P")) return kServerUnavailable;
  return kIoError;
}

// A failed login in the server's words, as libpq gives them with every
// field (PQERRORS_VERBOSE): each of the server's messages carries its
// SQLSTATE after its severity ("FATAL:  28P01: password authentication
// failed ..."), whatever language the server speaks, and ends with a
// LOCATION line of the server's source. True when one of them refuses the
// login itself, rather than saying the server cannot take one now (57P03
// starting up, 53300 every connection taken): an unknown role or no entry
// in pg_hba.conf (28000), a wrong password (28P01), a database the server
// does not have (3D000) or one the role may not connect to (42501).
// *said gets the words as libpq gives them by default: without the codes
// and the LOCATION lines.
bool LoginRefusedIn(std::string_view verbose, std::string* said) {
  constexpr std::string_view kRefusing[] = {"28000", "28P01", "3D000", "42501"};
  constexpr std::string_view kLocation = "LOCATION:  ";
  bool refused = false;
  said->clear();
  while (!verbose.empty()) {
    const size_t end = std::min(verbose.find('\n'), verbose.size());
    std::string line(verbose.substr(0, end));
    verbose.remove_prefix(std::min(end + 1, verbose.size()));
    if (line.starts_with(kLocation)) continue;
    // "SEVERITY:  CODE: " (the severity in the server's language).
    for (size_t at = line.find(":  "); at != std::string::npos; at = line.find(":  ", at + 1)) {
      const std::string_view code = std::string_view(line).substr(at + 3, 7);
      if (code.size() < 7 || code.substr(5) != ": " ||
          !std::all_of(code.begin(), code.begin() + 5,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); })) {
        continue;
      }
      if (std::find(std::begin(kRefusing), std::end(kRefusing), code.substr(0, 5)) !=
          std::end(kRefusing)) {
        refused = true;
      }
      line.erase(at + 3, 7);
      break;
    }
    if (!said->empty()) *said += '\n';
    *said += line;
  }
  while (!said->empty() && (said->back() == '\n' || said->back() == ' ')) said->pop_back();
  return refused;
}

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

using Clock = std::chrono::steady_clock;

// "2 s", "1.5 s": a limit as the messages give it.
std::string LimitText(int millis) {
  std::string text = std::to_string(millis / 1000);
  if (millis % 1000 != 0) text += "." + std::to_string(millis % 1000 / 100);
  return text + " s";
}

// What the connections of one storage share: their limits, where the
// server's notices go, and the words of the last failure (for tools).
struct Shared {
  ServerLimits limits;
  ServerNoticeSink notice;
  std::string error;
  bool login_refused = false;  // what `error` tells is a refused login
  int64_t exchanges = 0;       // requests sent, each waited for
};

// libpq hands every notice and warning of the server here instead of
// writing it to standard error, which is the user's terminal.
void TakeNotice(void* arg, const PGresult* notice) {
  const ServerNoticeSink& sink = static_cast<const Shared*>(arg)->notice;
  if (!sink) return;
  const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY);
  const char* message = PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY);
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
      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, ' ');
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (line.empty()) return;
  // The sink is the program's; nothing of it may unwind through libpq.
  try {
    sink(line);
  } catch (...) {
  }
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

// A connection of its own, in non-blocking mode: every exchange waits on
// the socket with poll() for the time its limit leaves, so that nothing
// the server or the network does (a stopped server, a cable cut, a server
// that takes the bytes and never answers) holds a call beyond it. A call
// that outlives it abandons the connection: the request is cancelled, the
// connection closed, and every later exchange answers kServerUnavailable.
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
      c_.call_deadline_ = Clock::now() + std::chrono::milliseconds(c_.shared_->limits.call_millis);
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

  int16_t Connect(const std::string& conninfo, std::string* error) {
    if (!LoadServerClient(error)) return Refused(*error);
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &message);
    if (options == nullptr) {
      *error = "the server's connection string is not valid: " +
               std::string(message == nullptr ? "out of memory" : message);
      PQfreemem(message);
      return Refused(*error);
    }
    std::vector<const char*> keys, values;
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
      if (o->val != nullptr) {
        keys.push_back(o->keyword);
        values.push_back(o->val);
      }
    }
    // What the connection string leaves out: the network watched too, so
    // that a dead peer is noticed even between calls.
    const std::pair<const char*, const char*> defaults[] = {
        {"keepalives", "1"},       {"keepalives_idle", "5"},      {"keepalives_interval", "2"},
        {"keepalives_count", "3"}, {"tcp_user_timeout", "10000"}, {"application_name", "zul"},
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
    conn_ = PQconnectStartParams(keys.data(), values.data(), 0);
    PQconninfoFree(options);
    if (conn_ == nullptr) return Refused(*error = "out of memory");
    PQsetNoticeReceiver(conn_, TakeNotice, shared_.get());
    // The server's code for a refused login is in its message only.
    PQsetErrorVerbosity(conn_, PQERRORS_VERBOSE);
    // libpq's own connect_timeout is only kept by its blocking connect: the
    // limit is kept here, and holds also when the server takes the
    // connection in and never answers (a stopped postmaster).
    const int limit = shared_->limits.connect_millis;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limit);
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (PQstatus(conn_) != CONNECTION_BAD && polling != PGRES_POLLING_OK &&
           polling != PGRES_POLLING_FAILED) {
      if (!Await(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline)) {
        *error = "the server did not answer within " + LimitText(limit) + " (connecting)";
        Close();
        return Refused(*error);
      }
      polling = PQconnectPoll(conn_);
    }
    if (PQstatus(conn_) != CONNECTION_OK) {
      const char* said = PQerrorMessage(conn_);
      const bool refused = LoginRefusedIn(said == nullptr ? "" : said, error) ||
                           PQconnectionNeedsPassword(conn_) != 0;
      // Gone, so that nothing later reads libpq's words again unedited.
      Close();
      return Refused(*error, refused ? kServerLoginRefused : kServerUnavailable);
    }
    // Later failures in the words users read.
    PQsetErrorVerbosity(conn_, PQERRORS_DEFAULT);
    if (PQsetnonblocking(conn_, 1) != 0) return Refused(*error = Trimmed(PQerrorMessage(conn_)));
    const std::string settings =
        "SET statement_timeout = " + StatementTimeout() +
        "; SET lock_timeout = " + std::to_string(kServerLockTimeoutMillis) +
        "; SET client_min_messages = warning"
        // Every statement is one index look-up whose
        // plan never depends on its values: planned
        // once, not at every call.
        "; SET plan_cache_mode = force_generic_plan";
    const int16_t status = Exec(settings);
    if (status != kOk) *error = shared_->error;
    return status;
  }

  // The server's own statement timeout: a tenth below the call's limit,
  // so that a server that is only slow answers first, in its own words.
  std::string StatementTimeout() const {
    return std::to_string(std::max(1, shared_->limits.call_millis / 10 * 9));
  }

  PGconn* get() const { return conn_; }
  bool Lost() const { return conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK; }

  int16_t Exec(const std::string& sql, Result* out = nullptr) {
    return Exchange([&] { return PQsendQuery(conn_, sql.c_str()) == 1; }, out, CallDeadline(), 0);
  }
  // A statement of the tools' whole-file work that sends nothing back for
  // as long as it runs (a repair's index rebuild).
  int16_t ExecQuiet(const std::string& sql) {
    return Exchange([&] { return PQsendQuery(conn_, sql.c_str()) == 1; }, nullptr, QuietDeadline(),
                    shared_->limits.quiet_millis);
  }
  // A prepared statement (or an unnamed one when `name` is empty and `sql`
  // given), with binary results.
  int16_t Run(const char* name, const Params& params, Result* out = nullptr,
              const char* sql = nullptr) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (const std::string& v : params.values) {
      values.push_back(v.data());
      lengths.push_back(static_cast<int>(v.size()));
    }
    const int n = static_cast<int>(values.size());
    return Exchange(
        [&] {
          return (sql == nullptr ? PQsendQueryPrepared(conn_, name, n, values.data(),
                                                       lengths.data(), params.binary.data(), 1)
                                 : PQsendQueryParams(conn_, sql, n, nullptr, values.data(),
                                                     lengths.data(), params.binary.data(), 1)) == 1;
        },
        out, CallDeadline(), 0);
  }

  // Every row of `sql` (no parameters, binary results) one at a time, so
  // that a whole file never sits in memory, for as long as the server
  // never keeps quiet beyond its limit; `row` answers false to stop.
  int16_t Stream(const std::string& sql, const std::function<bool(const Result&)>& row) {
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
    Clock::time_point deadline = QuietDeadline();
    for (;;) {
      PGresult* next = nullptr;
      if (!Next(&deadline, quiet, &next)) return kServerUnavailable;
      if (next == nullptr) break;
      Result r(next);
      const ExecStatusType st = PQresultStatus(next);
      if (st == PGRES_SINGLE_TUPLE) {
        if (go_on) go_on = row(r);
      } else if (st != PGRES_TUPLES_OK && status == kOk) {
        status = Failed(next);
      }
    }
    return status;
  }

  // A COPY FROM STDIN under way: its data, then its end and the server's
  // verdict on the rows (a key without duplicates, say), each for as long
  // as the server keeps taking bytes in.
  int16_t PutCopyData(const std::string& data) {
    const int quiet = shared_->limits.quiet_millis;
    return Send([&] { return PQputCopyData(conn_, data.data(), static_cast<int>(data.size())); },
                QuietDeadline(), quiet)
               ? kOk
               : Failed(nullptr);
  }
  int16_t EndCopy() {
    const int quiet = shared_->limits.quiet_millis;
    ++shared_->exchanges;
    if (!Send([&] { return PQputCopyEnd(conn_, nullptr); }, QuietDeadline(), quiet)) {
      return Failed(nullptr);
    }
    int16_t status = kOk;
    Clock::time_point deadline = QuietDeadline();
    for (;;) {
      PGresult* next = nullptr;
      if (!Next(&deadline, quiet, &next)) return kServerUnavailable;
      if (next == nullptr) break;
      Result r(next);
      if (status == kOk) status = Failed(next);
    }
    return status;
  }

  std::string Identifier(const std::string& name) {
    char* quoted = PQescapeIdentifier(conn_, name.data(), name.size());
    std::string out = quoted == nullptr ? "\"\"" : quoted;
    PQfreemem(quoted);
    return out;
  }
  std::string Literal(const std::string& text) {
    char* quoted = PQescapeLiteral(conn_, text.data(), text.size());
    std::string out = quoted == nullptr ? "''" : quoted;
    PQfreemem(quoted);
    return out;
  }

 private:
  static std::string Trimmed(const char* text) {
    std::string s = text == nullptr ? "" : text;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }

  Clock::time_point CallDeadline() const {
    return in_call_ ? call_deadline_
                    : Clock::now() + std::chrono::milliseconds(shared_->limits.call_millis);
  }
  Clock::time_point QuietDeadline() const {
    return Clock::now() + std::chrono::milliseconds(shared_->limits.quiet_millis);
  }

  int16_t Refused(const std::string& error, int16_t status = kServerUnavailable) {
    shared_->error = error;
    shared_->login_refused = status == kServerLoginRefused;
    return status;
  }
  // The status of a result, noting the server's words when the connection
  // is lost with it.
  int16_t Failed(const PGresult* result) {
    const int16_t status = StatusOf(conn_, result);
    if (status == kServerUnavailable && conn_ != nullptr) {
      const char* said = result != nullptr ? PQresultErrorMessage(result) : "";
      Refused(Trimmed(*said != '\0' ? said : PQerrorMessage(conn_)));
    }
    return status;
  }

  // Waits until the socket is ready for `events`; false when `deadline`
  // passed first. A socket that cannot be waited on is reported by libpq.
  bool Await(short events, Clock::time_point deadline) {
    const int fd = PQsocket(conn_);
    if (fd < 0) return true;
    for (;;) {
      const int64_t left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd, events, 0};
      const int n = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1 << 30)));
      if (n > 0 || (n < 0 && errno != EINTR)) return true;
    }
  }

  // Gives up a connection whose server did not answer within `limit`.
  bool Abandon(int limit) {
    Refused("the server did not answer within " + LimitText(limit));
    CancelUnwaited(conn_);
    Close();
    return false;
  }
  void Close() {
    // In non-blocking mode, PQfinish's goodbye never waits either.
    if (conn_ != nullptr) PQfinish(conn_);
    conn_ = nullptr;
  }

  // Queues a request (or copy data) with `queue` and sends it all. With a
  // `quiet` limit, every bit of progress gives the deadline back whole.
  // False when the connection was abandoned or lost.
  template <typename Queue>
  bool Send(const Queue& queue, Clock::time_point deadline, int quiet) {
    if (Lost()) return false;
    const int limit = quiet > 0 ? quiet : shared_->limits.call_millis;
    for (;;) {
      const int queued = queue();
      if (queued < 0 || queued > 1) return false;
      if (queued == 1) break;
      // Copy data that libpq cannot take yet: room is made first.
      if (!Await(POLLIN | POLLOUT, deadline)) return Abandon(limit);
      if (!PQconsumeInput(conn_) || PQflush(conn_) < 0) return false;
      if (quiet > 0) deadline = Clock::now() + std::chrono::milliseconds(quiet);
    }
    for (;;) {
      const int flushed = PQflush(conn_);
      if (flushed == 0) return true;
      if (flushed < 0) return false;
      if (!Await(POLLIN | POLLOUT, deadline)) return Abandon(limit);
      // What the server says meanwhile is read, so that neither side waits
      // for the other.
      if (!PQconsumeInput(conn_)) return false;
      if (quiet > 0) deadline = Clock::now() + std::chrono::milliseconds(quiet);
    }
  }

  // The next result of the request under way (nullptr after the last);
  // false when the connection was abandoned.
  bool Next(Clock::time_point* deadline, int quiet, PGresult** result) {
    const int limit = quiet > 0 ? quiet : shared_->limits.call_millis;
    while (PQisBusy(conn_)) {
      if (!Await(POLLIN, *deadline)) return Abandon(limit);
      if (!PQconsumeInput(conn_)) {
        // Lost: libpq makes its error the result, without waiting.
        if (PQstatus(conn_) == CONNECTION_OK) return Abandon(limit);
        break;
      }
      if (quiet > 0) *deadline = Clock::now() + std::chrono::milliseconds(quiet);
    }
    *result = PQgetResult(conn_);
    return true;
  }

  // One request and its answer: the first error among its results, else
  // the last result, as PQexec gives them.
  template <typename Queue>
  int16_t Exchange(const Queue& queue, Result* out, Clock::time_point deadline, int quiet) {
    ++shared_->exchanges;
    if (!Send([&] { return queue() ? 1 : -1; }, deadline, quiet)) return Failed(nullptr);
    Result kept;
    bool failed = false;
    for (;;) {
      PGresult* next = nullptr;
      if (!Next(&deadline, quiet, &next)) return kServerUnavailable;
      if (next == nullptr) break;
      const ExecStatusType st = PQresultStatus(next);
      const bool error = st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE;
      if (failed) {
        PQclear(next);
      } else {
        kept = Result(next);
        failed = error;
      }
      // A COPY waits for its data: the request goes on without more results.
      if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT || st == PGRES_COPY_BOTH) break;
    }
    const int16_t status = Failed(kept.get());
    if (out != nullptr) *out = std::move(kept);
    return status;
  }

  std::shared_ptr<Shared> shared_;
  PGconn* conn_ = nullptr;
  bool in_call_ = false;
  Clock::time_point call_deadline_;
};

std::string KeyColumn(size_t k) { return "k" + std::to_string(k); }

// A one-dimensional bytea[] in the server's binary form: its dimensions,
// then each element's length and bytes, every number big-endian.
std::string ByteaArray(const std::vector<std::string>& elements) {
  std::string out;
  auto put = [&out](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
  };
  constexpr uint32_t kByteaOid = 17;
  put(1);  // dimensions
  put(0);  // no nulls
  put(kByteaOid);
  put(static_cast<uint32_t>(elements.size()));
  put(1);  // the first index
  for (const std::string& e : elements) {
    put(static_cast<uint32_t>(e.size()));
    out += e;
  }
  return out;
}

// The advisory-lock pair of a file's table and one of its positions (0:
// the open), each as a signed 32-bit number.
std::string LockArgs(uint32_t oid, uint32_t pos) {
  return std::to_string(static_cast<int32_t>(oid)) + ", " +
         std::to_string(static_cast<int32_t>(pos));
}

// What the catalog says of one file, and whether its table is as made.
struct Catalogued {
  bool found = false;
  int64_t format = 0;
  std::string definition;
  uint32_t oid = 0;  // 0: no table
  std::string sequence;
  int64_t columns = 0;
  int64_t bytea_columns = 0;
};

int16_t LookUp(Connection& c, const std::string& name, Catalogued* out) {
  Result r;
  const int16_t status = c.Run(
      "", Params().Text(name), &r,
      "SELECT f.format, f.definition, c.oid, "
      "  CASE WHEN c.oid IS NOT NULL THEN pg_get_serial_sequence(quote_ident(f.name), 'pos') END, "
      "  (SELECT count(*) FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attnum > 0 "
      "     AND NOT a.attisdropped), "
      "  (SELECT count(*) FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attnum > 0 "
      "     AND NOT a.attisdropped AND a.atttypid = 'bytea'::regtype) "
      "FROM zul_files f LEFT JOIN pg_class c ON c.oid = to_regclass(quote_ident(f.name)) "
      "WHERE f.name = $1");
  // No catalog at all: a database the suite never used holds no file.
  if (status == kNotADataFile) return kFileNotFound;
  if (status != kOk) return status;
  *out = Catalogued{};
  if (r.Rows() == 0) return kOk;
  out->found = true;
  out->format = r.Integer(0, 0);
  out->definition = r.Bytes(0, 1);
  if (!r.Null(0, 2)) out->oid = static_cast<uint32_t>(r.Integer(0, 2));
  if (!r.Null(0, 3)) out->sequence = r.Bytes(0, 3);
  if (!r.Null(0, 4)) out->columns = r.Integer(0, 4);
  if (!r.Null(0, 5)) out->bytea_columns = r.Integer(0, 5);
  return kOk;
}

class ServerFile : public StoredFile {
 public:
  ServerFile(std::shared_ptr<Shared> shared, std::string conninfo, std::string name)
      : c_(std::move(shared)), conninfo_(std::move(conninfo)), name_(std::move(name)) {}
  ~ServerFile() override { Flush(); }

  int16_t Open(bool exclusive, std::string* error) {
    int16_t status = c_.Connect(conninfo_, error);
    if (status != kOk) return status;
    Connection::Call call(c_);
    // The table may be replaced between the look-up and the lock: the
    // look-up after the lock is the one that counts.
    Catalogued cat;
    for (int attempt = 0;; ++attempt) {
      status = LookUp(c_, name_, &cat);
      if (status != kOk) return status;
      if (!cat.found) return kFileNotFound;
      if (cat.oid == 0 || cat.sequence.empty()) return kNotADataFile;
      if (oid_ == cat.oid) break;
      if (oid_ != 0) c_.Exec("SELECT pg_advisory_unlock_all()");
      if (attempt == 3) return kFileLocked;
      Result r;
      const std::string lock =
          std::string("SELECT ") +
          (exclusive ? "pg_try_advisory_lock(" : "pg_try_advisory_lock_shared(") +
          LockArgs(cat.oid, 0) + ")";
      status = c_.Run("", Params(), &r, lock.c_str());
      if (status != kOk) return status;
      if (!r.True(0, 0)) return kFileLocked;
      oid_ = cat.oid;
    }
    if (cat.format != kFormat) return kNotADataFile;
    FileDefinition layout;
    if (ParseFileDefinition(cat.definition, &layout) != kOk) return kIoError;
    const size_t keys = layout.keys.size();
    // A table that is not the one its definition makes is another's.
    if (cat.columns != static_cast<int64_t>(2 + keys) ||
        cat.bytea_columns != static_cast<int64_t>(1 + keys)) {
      return kNotADataFile;
    }
    set_layout(std::move(layout));
    table_ = c_.Identifier(name_);
    sequence_ = c_.Literal(cat.sequence);
    sequence_name_ = cat.sequence;

    // Every statement of the file, prepared in one exchange.
    std::string prepare;
    std::string parameter_types = "bytea";
    std::string computed;
    std::string sets;
    std::string columns;
    for (size_t k = 0; k < keys; ++k) {
      const std::string c = KeyColumn(k);
      for (const bool up : {true, false}) {
        prepare += "PREPARE " + std::string(up ? "up" : "down") + std::to_string(k) +
                   " (bytea, integer) AS SELECT pos, data, " + c + " FROM " + table_ + " WHERE " +
                   c + (up ? " >= $1" : " < $1") + " ORDER BY " + c + (up ? "" : " DESC") +
                   " LIMIT $2;";
      }
      // "up" of one row from each bound of an array, in the array's order.
      prepare += "PREPARE each" + std::to_string(k) +
                 " (bytea[]) AS SELECT b.i, t.pos, t.data, t." + c +
                 " FROM unnest($1) WITH ORDINALITY AS b (v, i) CROSS JOIN LATERAL (SELECT pos, "
                 "data, " +
                 c + " FROM " + table_ + " WHERE " + c + " >= b.v ORDER BY " + c +
                 " LIMIT 1) t ORDER BY b.i;";
      parameter_types += ", bytea";
      columns += ", " + c;
      computed += ", $" + std::to_string(k + 2);
      if (this->layout().keys[k].Duplicates()) {
        computed += " || decode(lpad(to_hex(n.p), 8, '0'), 'hex')";
      }
      sets += ", " + c + " = $" + std::to_string(k + 3);
    }
    prepare += "PREPARE ins (" + parameter_types + ") AS INSERT INTO " + table_ + " (pos, data" +
               columns + ") SELECT n.p, $1" + computed + " FROM (SELECT nextval(" + sequence_ +
               "::regclass) AS p) n RETURNING pos;";
    prepare += "PREPARE upd (bigint, " + parameter_types + ") AS UPDATE " + table_ +
               " SET data = $2" + sets + " WHERE pos = $1;";
    prepare += "PREPARE del (bigint) AS DELETE FROM " + table_ + " WHERE pos = $1;";
    prepare += "PREPARE at (bigint) AS SELECT data FROM " + table_ + " WHERE pos = $1;";
    prepare += "PREPARE lock (integer, integer) AS SELECT pg_try_advisory_lock($1, $2);";
    prepare += "PREPARE unlock (integer, integer) AS SELECT pg_advisory_unlock($1, $2);";
    return Fail(c_.Exec(prepare));
  }

  int16_t Seek(size_t k, const std::string& bound, bool ascending, int limit,
               std::vector<StoredRow>* rows) override {
    rows->clear();
    Result r;
    const std::string name = (ascending ? "up" : "down") + std::to_string(k);
    const int16_t status = Run(name.c_str(), Params().Bytes(bound).Number(limit), &r);
    if (status != kOk) return status;
    for (int i = 0; i < r.Rows(); ++i) {
      const int64_t pos = r.Integer(i, 0);
      if (pos <= 0 || pos > 0xFFFFFFFFll) return kIoError;  // no position of ours
      rows->push_back({static_cast<uint32_t>(pos), r.Bytes(i, 1), r.Bytes(i, 2)});
    }
    return kOk;
  }

  int16_t SeekEach(size_t k, const std::vector<std::string>& bounds,
                   std::vector<std::vector<StoredRow>>* rows) override {
    rows->assign(bounds.size(), {});
    if (bounds.empty()) return kOk;
    Result r;
    const int16_t status =
        Run(("each" + std::to_string(k)).c_str(), Params().Bytes(ByteaArray(bounds)), &r);
    if (status != kOk) return status;
    for (int i = 0; i < r.Rows(); ++i) {
      const int64_t at = r.Integer(i, 0);
      const int64_t pos = r.Integer(i, 1);
      if (at < 1 || at > static_cast<int64_t>(bounds.size())) return kIoError;
      if (pos <= 0 || pos > 0xFFFFFFFFll) return kIoError;  // no position of ours
      (*rows)[static_cast<size_t>(at - 1)].push_back(
          {static_cast<uint32_t>(pos), r.Bytes(i, 2), r.Bytes(i, 3)});
    }
    return kOk;
  }

  bool BatchesPay() const override { return true; }

  int16_t ReadAt(uint32_t pos, std::string* record) override {
    if (pos == 0) return kInvalidPosition;
    Result r;
    const int16_t status = Run("at", Params().Number(pos), &r);
    if (status != kOk) return status;
    if (r.Rows() == 0) return kInvalidPosition;
    *record = r.Bytes(0, 0);
    return kOk;
  }

  int16_t Insert(std::string_view record, uint32_t* pos) override {
    Params p;
    p.Bytes(record);
    // The duplicates keys' columns get the position on the server, which
    // gives it; the others are whole here.
    for (size_t k = 0; k < layout().keys.size(); ++k) {
      p.Bytes(CollateKey(layout(), k, KeyValueOf(layout(), k, record)));
    }
    Result r;
    const int16_t status = Run("ins", p, &r);
    if (status != kOk) return status;
    *pos = static_cast<uint32_t>(r.Integer(0, 0));
    return kOk;
  }

  int16_t Update(uint32_t pos, std::string_view record) override {
    Params p;
    p.Number(pos).Bytes(record);
    for (size_t k = 0; k < layout().keys.size(); ++k) {
      p.Bytes(StoredColumn(layout(), k, record, pos));
    }
    return RunChange("upd", p);
  }

  int16_t Delete(uint32_t pos) override { return RunChange("del", Params().Number(pos)); }

  int16_t CountRecords(uint32_t* count) override {
    Result r;
    const int16_t status = Run("", Params(), &r, ("SELECT count(*) FROM " + table_).c_str());
    if (status != kOk) return status;
    *count = static_cast<uint32_t>(std::min<int64_t>(r.Integer(0, 0), 0xFFFFFFFFll));
    return kOk;
  }

  int16_t LockRecord(uint32_t pos) override {
    Result r;
    const int16_t status = Run("lock", LockParams(pos), &r);
    if (status != kOk) return status;
    return r.True(0, 0) ? kOk : kRecordLocked;
  }
  void UnlockRecord(uint32_t pos) override { Run("unlock", LockParams(pos)); }

  int16_t BeginTransaction() override {
    if (in_transaction_) return kTransactionActive;
    const int16_t status = Fail(c_.Exec("BEGIN"));
    in_transaction_ = status == kOk;
    return status;
  }
  int16_t CommitTransaction() override {
    if (!in_transaction_) return kNoTransaction;
    in_transaction_ = false;
    return Fail(c_.Exec("COMMIT"));
  }
  int16_t AbortTransaction() override {
    if (!in_transaction_) return kNoTransaction;
    in_transaction_ = false;
    return Fail(c_.Exec("ROLLBACK")) == kServerUnavailable ? kServerUnavailable : kOk;
  }

  int16_t Broken() const override { return lost_ ? kServerUnavailable : kOk; }
  // The server lets go of a closed connection's locks when it notices the
  // close; given back here, they are free when Close returns. A file whose
  // connection is lost answers so at its close too.
  int16_t Flush() override {
    if (!released_ && !lost_) Fail(c_.Exec("SELECT pg_advisory_unlock_all()"));
    released_ = true;
    return Broken();
  }

  int16_t ForEachRow(const RowVisitor& visit) override {
    std::string columns;
    for (size_t k = 0; k < layout().keys.size(); ++k) columns += ", " + KeyColumn(k);
    const std::string sql = "SELECT pos, data" + columns + " FROM " + table_ + " ORDER BY pos";
    // A whole file's rows (a check, a copy) may take longer than a call
    // may: they are waited for as long as they keep coming.
    if (Fail(c_.Exec("SET statement_timeout = 0")) != kOk) return kServerUnavailable;
    struct Restore {
      Connection& c;
      ~Restore() { c.Exec("SET statement_timeout = " + c.StatementTimeout()); }
    } restore{c_};
    int16_t status = kOk;
    std::vector<std::string> keys(layout().keys.size());
    const int16_t streamed = c_.Stream(sql, [&](const Result& r) {
      const int64_t pos = r.Integer(0, 0);
      if (pos <= 0 || pos > 0xFFFFFFFFll) {
        status = kIoError;
        return false;
      }
      for (size_t k = 0; k < keys.size(); ++k) keys[k] = r.Bytes(0, static_cast<int>(k + 2));
      return visit(static_cast<uint32_t>(pos), r.Bytes(0, 1), keys);
    });
    if (streamed != kOk) return Fail(streamed);
    return Fail(status);
  }

  int16_t PositionCounter(int64_t* counter) override {
    Result r;
    const int16_t status =
        Run("", Params(), &r, ("SELECT last_value, is_called FROM " + sequence_name_).c_str());
    if (status != kOk) return status;
    *counter = r.True(0, 1) ? r.Integer(0, 0) : 0;
    return kOk;
  }

  void CheckStorage(const std::function<void(const std::string&)>& fault) override {
    // The server keeps its pages sound; what an administrator can break is
    // the table's indexes.
    for (size_t k = 0; k <= layout().keys.size(); ++k) {
      if (lost_) {
        fault("storage: the check itself failed (" + std::string(StatusText(kServerUnavailable)) +
              ")");
        return;
      }
      if (k == layout().keys.size()) break;
      if (!HasIndex(k) && !lost_) {
        fault("storage: key " + std::to_string(k) + " has no valid unique index");
      }
    }
  }

  int16_t Repair(std::string* report) override {
    if (c_.Exec("BEGIN") != kOk) return Fail(kServerUnavailable);
    int16_t status = kOk;
    int64_t records = 0;
    std::vector<std::pair<uint32_t, std::string>> changed;
    const int16_t read = ForEachRow(
        [&](uint32_t pos, std::string_view record, const std::vector<std::string>& columns) {
          ++records;
          if (record.size() != layout().record_length) {
            *report += "record at position " + std::to_string(pos) +
                       ": damaged itself, the indexes cannot be rebuilt from it\n";
            status = kIoError;
            return false;
          }
          for (size_t k = 0; k < columns.size(); ++k) {
            if (columns[k] != StoredColumn(layout(), k, record, pos)) {
              changed.emplace_back(pos, std::string(record));
              break;
            }
          }
          return true;
        });
    if (status == kOk) status = read;
    // The walk above gave the call's timeout back; rebuilding a large
    // file's indexes may take longer, as long as the server's quiet limit.
    if (status == kOk) status = c_.Exec("SET LOCAL statement_timeout = 0");
    for (const auto& [pos, record] : changed) {
      if (status != kOk) break;
      status = Update(pos, record);
      if (status == kDuplicateKey) {
        *report += "record at position " + std::to_string(pos) +
                   ": another record has the same value of a key without duplicates\n";
      }
    }
    // Every key's index made again; a missing one made anew.
    if (status == kOk) status = c_.ExecQuiet("REINDEX TABLE " + table_);
    for (size_t k = 0; status == kOk && k < layout().keys.size(); ++k) {
      if (!HasIndex(k))
        status = c_.ExecQuiet("CREATE UNIQUE INDEX ON " + table_ + " (" + KeyColumn(k) + ")");
    }
    if (status == kOk) status = c_.Exec("COMMIT");
    if (status != kOk) {
      c_.Exec("ROLLBACK");
      return Fail(status);
    }
    *report += std::to_string(records) + (records == 1 ? " record" : " records") +
               ", every index rebuilt\n";
    return kOk;
  }

 private:
  // Inside the caller's transaction each statement is a savepoint of its
  // own, so that a refused change does not spoil the transaction.
  int16_t Run(const char* name, const Params& params, Result* out = nullptr,
              const char* sql = nullptr) {
    if (lost_) return kServerUnavailable;
    Connection::Call call(c_);
    if (!in_transaction_) return Fail(c_.Run(name, params, out, sql));
    if (c_.Exec("SAVEPOINT zul") != kOk) return Fail(kServerUnavailable);
    const int16_t status = c_.Run(name, params, out, sql);
    c_.Exec(status == kOk ? "RELEASE SAVEPOINT zul" : "ROLLBACK TO SAVEPOINT zul");
    return Fail(status);
  }
  // Notes a lost connection: it answers at every later call.
  int16_t Fail(int16_t status) {
    if (status == kServerUnavailable || c_.Lost()) {
      lost_ = true;
      return kServerUnavailable;
    }
    return status;
  }
  // An update or delete of one position: kNoCurrentRecord when none is there.
  int16_t RunChange(const char* name, const Params& params) {
    Result r;
    const int16_t status = Run(name, params, &r);
    if (status != kOk) return status;
    return std::strcmp(PQcmdTuples(r.get()), "0") == 0 ? kNoCurrentRecord : kOk;
  }
  bool HasIndex(size_t k) {
    Result r;
    const std::string sql =
        "SELECT count(*) FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid "
        "AND a.attnum = i.indkey[0] WHERE i.indrelid = " +
        std::to_string(oid_) +
        "::oid AND i.indnatts = 1 AND i.indisunique AND i.indisvalid AND a.attname = '" +
        KeyColumn(k) + "'";
    return Run("", Params(), &r, sql.c_str()) == kOk && r.Integer(0, 0) > 0;
  }
  Params LockParams(uint32_t pos) const {
    return Params().Number(static_cast<int32_t>(oid_)).Number(static_cast<int32_t>(pos));
  }

  Connection c_;
  const std::string conninfo_;
  const std::string name_;
  uint32_t oid_ = 0;
  std::string table_;          // quoted
  std::string sequence_;       // as a literal
  std::string sequence_name_;  // qualified and quoted as the server gives it
  bool in_transaction_ = false;
  bool lost_ = false;
  bool released_ = false;  // the locks given back at the close
};

// A new file made in one transaction, committed at Commit.
class ServerBuilder : public FileBuilder {
 public:
  ServerBuilder(std::shared_ptr<Shared> shared, std::string conninfo, std::string name)
      : c_(std::move(shared)), conninfo_(std::move(conninfo)), name_(std::move(name)) {}
  // Without Commit the transaction is rolled back with the connection.

  int16_t Start(const FileDefinition& layout, bool replace, std::string* error) {
    layout_ = layout;
    int16_t status = c_.Connect(conninfo_, error);
    if (status != kOk) return status;
    Connection::Call call(c_);
    // The catalog, made once per schema; another program making it at the
    // same instant is as good.
    Result exists;
    status = c_.Run("", Params(), &exists, "SELECT to_regclass('zul_files') IS NOT NULL");
    if (status != kOk) return status;
    if (!exists.True(0, 0) && c_.Exec(kCatalog) != kOk && (status = c_.Exec(kCatalog)) != kOk) {
      return status;
    }
    // Making a large file takes as long as its rows take to arrive.
    if ((status = c_.Exec("SET statement_timeout = 0")) != kOk) return status;
    if ((status = c_.Exec("BEGIN")) != kOk) return status;
    Catalogued cat;
    if ((status = LookUp(c_, name_, &cat)) != kOk) return status;
    table_ = c_.Identifier(name_);
    if (cat.found) {
      if (!replace) return kFileExists;
      // Replacing needs the file closed everywhere: the transaction's lock
      // conflicts with every open's, and lasts until the new file stands.
      if (cat.oid != 0) {
        Result r;
        const std::string lock = "SELECT pg_try_advisory_xact_lock(" + LockArgs(cat.oid, 0) + ")";
        status = c_.Run("", Params(), &r, lock.c_str());
        if (status != kOk) return status;
        if (!r.True(0, 0)) return kFileLocked;
        if ((status = c_.Exec("DROP TABLE " + table_)) != kOk) return status;
      }
      Result r;
      status = c_.Run("", Params().Text(name_), &r, "DELETE FROM zul_files WHERE name = $1");
      if (status != kOk) return status;
    } else {
      // A table of that name that the catalog does not know is another
      // program's: it is never replaced.
      Result r;
      status =
          c_.Run("", Params().Text(name_), &r, "SELECT to_regclass(quote_ident($1)) IS NOT NULL");
      if (status != kOk) return status;
      if (r.True(0, 0)) return kNotADataFile;
    }
    std::string create = "CREATE TABLE " + table_ +
                         " (pos bigint GENERATED BY DEFAULT AS IDENTITY (MINVALUE 1 MAXVALUE "
                         "4294967295) PRIMARY KEY, data bytea NOT NULL";
    std::string columns;
    for (size_t k = 0; k < layout.keys.size(); ++k) {
      create += ", " + KeyColumn(k) + " bytea NOT NULL";
      columns += ", " + KeyColumn(k);
    }
    create += ");";
    for (size_t k = 0; k < layout.keys.size(); ++k) {
      create += "CREATE UNIQUE INDEX ON " + table_ + " (" + KeyColumn(k) + ");";
    }
    if ((status = c_.Exec(create)) != kOk) return status;
    Result r;
    status = c_.Run("", Params().Text(name_).Number(kFormat).Bytes(EncodeFileDefinition(layout)),
                    &r, "INSERT INTO zul_files VALUES ($1, $2, $3)");
    if (status == kDuplicateKey) return kFileExists;  // another made it meanwhile
    if (status != kOk) return status;
    copy_ = "COPY " + table_ + " (pos, data" + columns + ") FROM STDIN (FORMAT binary)";
    return kOk;
  }

  // The rows go in through COPY in its binary form: one stream, not one
  // exchange a record, so a large file moves in seconds.
  int16_t Add(uint32_t pos, std::string_view record) override {
    if (pos <= last_pos_ || record.size() != layout_.record_length) return kIoError;
    last_pos_ = pos;
    if (!copying_) {
      Result r;
      const int16_t status = c_.Exec(copy_, &r);
      if (status != kOk) return status;
      if (PQresultStatus(r.get()) != PGRES_COPY_IN) return kIoError;
      copying_ = true;
      buffer_.assign("PGCOPY\n\xFF\r\n\0", 11);
      AppendBig(0, 4);  // flags
      AppendBig(0, 4);  // header extension
    }
    AppendBig(2 + layout_.keys.size(), 2);
    AppendBig(8, 4);
    AppendBig(pos, 8);
    AppendField(record);
    for (size_t k = 0; k < layout_.keys.size(); ++k) {
      AppendField(StoredColumn(layout_, k, record, pos));
    }
    return buffer_.size() >= (1 << 20) ? Send() : kOk;
  }

  int16_t Commit(int64_t counter) override {
    counter = std::max<int64_t>(counter, last_pos_);
    int16_t status = kOk;
    if (copying_) {
      AppendBig(0xFFFF, 2);  // the end of the rows
      status = Send();
      copying_ = false;
      // The rows are checked (a key without duplicates, say) as the copy ends.
      if (status == kOk) status = c_.EndCopy();
      if (status != kOk) return status;
    }
    Connection::Call call(c_);
    if (counter > 0) {
      status = c_.Run("", Params().Text(name_).Number(counter), nullptr,
                      "SELECT setval(pg_get_serial_sequence(quote_ident($1), 'pos'), $2, true)");
    }
    if (status == kOk) status = c_.Exec("COMMIT");
    if (status == kDuplicateKey) return kFileExists;
    return status;
  }

 private:
  Connection c_;
  const std::string conninfo_;
  const std::string name_;
  FileDefinition layout_;
  void AppendBig(uint64_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
      buffer_ += static_cast<char>((value >> shift) & 0xFF);
    }
  }
  void AppendField(std::string_view bytes) {
    AppendBig(bytes.size(), 4);
    buffer_.append(bytes);
  }
  int16_t Send() {
    const int16_t status = c_.PutCopyData(buffer_);
    buffer_.clear();
    return status;
  }

  std::string table_;
  std::string copy_;
  bool copying_ = false;
  std::string buffer_;  // COPY data not sent yet
  uint32_t last_pos_ = 0;
};

class PgStorage : public ServerStorage {
 public:
  PgStorage(std::string conninfo, std::shared_ptr<Shared> shared)
      : conninfo_(std::move(conninfo)), shared_(std::move(shared)) {}

  int16_t Open(const std::string& name, bool exclusive,
               std::unique_ptr<StoredFile>* file) override {
    auto opened = std::make_unique<ServerFile>(shared_, conninfo_, name);
    std::string error;
    const int16_t status = opened->Open(exclusive, &error);
    if (status == kOk) *file = std::move(opened);
    return status;
  }

  int16_t Build(const std::string& name, const FileDefinition& layout, bool replace,
                std::unique_ptr<FileBuilder>* builder) override {
    auto made = std::make_unique<ServerBuilder>(shared_, conninfo_, name);
    std::string error;
    const int16_t status = made->Start(layout, replace, &error);
    if (status == kOk) *builder = std::move(made);
    return status;
  }

  std::string LastError() const override { return shared_->error; }
  bool LoginRefused() const override { return shared_->login_refused; }
  int64_t Exchanges() const override { return shared_->exchanges; }

 private:
  const std::string conninfo_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace

std::unique_ptr<ServerStorage> MakeServerStorage(Env& /*env*/, const std::string& conninfo,
                                                 const ServerLimits& limits,
                                                 ServerNoticeSink notice) {
  return std::make_unique<PgStorage>(
      conninfo, std::make_shared<Shared>(Shared{limits, std::move(notice), "", false, 0}));
}

}  // namespace zul::rm
