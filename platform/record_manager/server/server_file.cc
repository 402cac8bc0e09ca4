// The server storage's open file (server_file.h): each open file on a
// connection of its own, with its statements prepared once, its locks as
// advisory locks of its session, every change inside the caller's
// transaction a savepoint of its own, and its reads waiting for a server
// that went away.
#include "platform/record_manager/server/server_file.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/record_manager/repair_report.h"
#include "platform/record_manager/server/server_catalog.h"
#include "platform/record_manager/server/server_connection.h"
#include "platform/record_manager/status.h"
#include "platform/record_manager/stored_column.h"

namespace zul::rm::server {
namespace {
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

// One open data file, on a connection of its own.
class ServerFile : public StoredFile {
 public:
  ServerFile(std::shared_ptr<Shared> shared, std::string conninfo, std::string name)
      : c_(shared),
        shared_(std::move(shared)),
        conninfo_(std::move(conninfo)),
        name_(std::move(name)) {}
  ~ServerFile() override { Flush(); }

  // Connects and takes the file (Attach). A server that is not there now
  // (none answers, one restarting, failing over, shutting down or at its
  // connection limit, the connection lost while the file is taken) is
  // waited for as a read waits for it (Reconnect), the wait counted from
  // the open's start: nothing is held yet, so nothing can be lost. What
  // no wait mends (a refused login, access rule or encryption, a setting
  // to mend) and every answer
  // about the file itself (missing, held exclusively, refused) answer at
  // once.
  int16_t Open(bool exclusive) {
    exclusive_ = exclusive;
    const int64_t since = Now();
    for (;;) {
      std::string error;
      int16_t status = c_.Connect(conninfo_, &error, WaitEnd(since));
      if (status == kOk) {
        status = Attach();
        if (status != kServerUnavailable) return status;
        c_.Close();
      } else if (c_.Final() || !ServerRetryLater(status)) {
        return status;
      }
      if (!Pause(since)) return WaitOver(status);
    }
  }

  // On a connection just made, two requests: the look-up with the open's
  // lock, then the file's statements prepared with a look-up again. The
  // table may be replaced between the first look-up and the lock: the
  // second, made under the lock, is the one that counts, and a file found
  // changed there is opened again. On a connection made again for an open
  // file, the file must be the very one it opened (its table, definition,
  // format and sequence): the positions the caller holds mean nothing in
  // any other, which answers kNotADataFile.
  int16_t Attach() {
    const bool again = oid_ != 0;
    Connection::Call call(c_);
    for (int attempt = 0;; ++attempt) {
      Catalogued cat;
      bool locked = false;
      Result r;
      int16_t status = c_.Exec(
          LookUpStatement(c_, name_, exclusive_ ? LookUpLock::kExclusive : LookUpLock::kShared),
          &r);
      // No catalog in sight: none made, or in a schema the role may not use.
      if (status == kNotADataFile) {
        status = server::NoCatalog(c_);
        return status == kFileNotFound ? Uncatalogued() : status;
      }
      if (status != kOk || (status = ReadLookUp(r, &cat, &locked)) != kOk) return status;
      if ((status = Judge(cat)) != kOk) {
        return status == kFileNotFound ? Uncatalogued() : status;
      }
      if (again && !SameFile(cat, opened_)) return kNotADataFile;
      if (!locked) return kFileLocked;
      if (!again && (status = Describe(cat)) != kOk) return status;
      Catalogued now;
      status = c_.Exec(Prepared() + LookUpStatement(c_, name_, LookUpLock::kNone), &r);
      if (status != kOk || (status = ReadLookUp(r, &now)) != kOk) return Fail(status);
      // What was altered between the two look-ups counts: the second is
      // made under the lock.
      if (now.found && (status = Judge(now)) != kOk) return status;
      if (now.found && SameFile(now, cat)) {
        oid_ = cat.oid;
        opened_ = std::move(cat);
        return kOk;
      }
      if (again) return kNotADataFile;
      // Replaced meanwhile: what was locked and prepared is of another.
      if (c_.Exec("SELECT pg_advisory_unlock_all(); DEALLOCATE ALL") != kOk || attempt == 3) {
        return kFileLocked;
      }
    }
  }
  // A name the catalog does not know: missing, unless a table of another
  // program's stands at it, which is no data file (as a local file at a
  // data file's name that is none). A missing file is told as such, and
  // never made in the other's place.
  int16_t Uncatalogued() {
    Result r;
    const int16_t status =
        c_.Run("", Params().Text(name_), &r, "SELECT to_regclass(quote_ident($1)) IS NOT NULL");
    if (status != kOk) return status;
    return r.True(0, 0) ? kNotADataFile : kFileNotFound;
  }

  // One file in both look-ups: the same table, definition, format and
  // sequence.
  static bool SameFile(const Catalogued& a, const Catalogued& b) {
    return a.oid == b.oid && a.format == b.format && a.definition == b.definition &&
           a.sequence == b.sequence;
  }

  // The catalog and the table judged (server::Judge): their columns too
  // once the definition is known.
  int16_t Judge(const Catalogued& cat) {
    return server::Judge(c_, name_, cat, layout_known_ ? layout().keys.size() : -1);
  }

  // Takes the file's layout, table and sequence from what the catalog
  // says of it; kNotADataFile when its table is not the one its
  // definition makes.
  int16_t Describe(const Catalogued& cat) {
    if (cat.format != kFormat) return kNotADataFile;
    FileDefinition layout;
    if (ParseFileDefinition(cat.definition, &layout) != kOk) return kIoError;
    // A table that is not the one its definition makes is another's.
    const int16_t judged = server::Judge(c_, name_, cat, static_cast<int64_t>(layout.keys.size()));
    if (judged != kOk) return judged;
    set_layout(std::move(layout));
    layout_known_ = true;
    table_ = c_.Identifier(name_);
    sequence_ = c_.Literal(cat.sequence);
    sequence_name_ = cat.sequence;
    return kOk;
  }

  // Every statement of the file, to be prepared in one request.
  std::string Prepared() const { return FileStatements(layout(), table_, sequence_); }

  int16_t Seek(size_t k, const std::string& bound, bool ascending, int limit,
               std::vector<StoredRow>* rows) override {
    rows->clear();
    Result r;
    const std::string name = (ascending ? "up" : "down") + std::to_string(k);
    const int16_t status = Read(name.c_str(), Params().Bytes(bound).Number(limit), &r);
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
        Read(("each" + std::to_string(k)).c_str(), Params().Bytes(ByteaArray(bounds)), &r);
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
    const int16_t status = Read("at", Params().Number(pos), &r);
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
    const int16_t status = Read("", Params(), &r, ("SELECT count(*) FROM " + table_).c_str());
    if (status != kOk) return status;
    *count = static_cast<uint32_t>(std::min<int64_t>(r.Integer(0, 0), 0xFFFFFFFFll));
    return kOk;
  }

  int16_t LockRecord(uint32_t pos) override {
    Result r;
    const int16_t status = Run("lock", LockParams(pos), &r);
    if (status != kOk) return status;
    if (!r.True(0, 0)) return kRecordLocked;
    ++locks_held_;
    return kOk;
  }
  void UnlockRecord(uint32_t pos) override {
    Result r;
    // A lock whose release was not confirmed is still counted: the file
    // then never reconnects, which is the safe side.
    if (Run("unlock", LockParams(pos), &r) == kOk && r.True(0, 0) && locks_held_ > 0) {
      --locks_held_;
    }
  }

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
  // A server that kept quiet beyond a limit, or did not come back within a
  // wait, is not waited for again: the connection is closed without its
  // goodbye (the session and its locks end when the server notices), so
  // that a frozen server holds a program's end to the bound of the one
  // call that met it. The close then answers 91; the refusal told stays
  // the one that ended the work.
  int16_t Flush() override {
    if (!released_ && !lost_) {
      if (shared_->gone) {
        c_.Close();
        lost_ = true;
      } else {
        const std::string error = shared_->error;
        const bool login_refused = shared_->login_refused;
        const int16_t refusal = shared_->refusal;
        if (Fail(c_.Exec("SELECT pg_advisory_unlock_all()")) != kOk && refusal != kOk) {
          shared_->error = error;
          shared_->login_refused = login_refused;
          shared_->refusal = refusal;
        }
      }
    }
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
        Read("", Params(), &r, ("SELECT last_value, is_called FROM " + sequence_name_).c_str());
    if (status != kOk) return status;
    *counter = r.True(0, 1) ? r.Integer(0, 0) : 0;
    return kOk;
  }

  void CheckStorage(const std::function<void(const std::string&)>& fault) override {
    // The server keeps its pages sound; what an administrator can break is
    // the table's indexes.
    for (size_t k = 0; k < layout().keys.size() && !lost_; ++k) {
      // A look-up that lost the connection tells nothing of the index.
      if (!HasIndex(k) && !lost_) {
        fault("storage: key " + std::to_string(k) + " has no valid unique index");
      }
    }
    if (lost_) {
      fault("storage: the check itself failed (" + std::string(StatusText(kServerUnavailable)) +
            ")");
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
            ReportDamagedRecord(report, pos);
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
        ReportDuplicateKey(report, pos);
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
    ReportRebuilt(report, records);
    return kOk;
  }

 private:
  // A statement that only reads. Its connection lost (the server ended the
  // session, restarted or failed over, the network cut, the call outlived
  // its limit), it is sent again on a new one once that holds the file
  // again (Reconnect), when nothing was lost with the old one: the file
  // is not open exclusively, holds no record lock, no caller's transaction
  // is open and the file is not being closed. A read sent twice answers
  // what it would have answered once. A file lost before this call stays
  // lost.
  int16_t Read(const char* name, const Params& params, Result* out, const char* sql = nullptr) {
    if (lost_) return kServerUnavailable;
    int16_t status = Run(name, params, out, sql);
    if (status != kServerUnavailable || !MayReconnect()) return status;
    const int64_t since = Now();
    for (;;) {
      status = Reconnect(since);
      if (status != kOk) return status;
      status = Run(name, params, out, sql);
      if (status != kServerUnavailable) return status;
      // Lost again at once: a failed attempt like any other.
      if (!Pause(since)) return GiveUp(WaitOver(kServerUnavailable));
    }
  }
  bool MayReconnect() const {
    return shared_->limits.reconnect_millis > 0 && !exclusive_ && locks_held_ == 0 &&
           !in_transaction_ && !released_;
  }
  // Connects again, takes the open's lock and prepares the statements
  // (Attach), trying every kServerRetryPauseMillis until the reconnect
  // limit has passed since `since`. Whatever only says that no server
  // takes the file now (none answers, one starting up, shutting down or in
  // recovery, one at its connection limit, a standby where a primary is
  // asked for, the file held exclusively for a moment) is tried again; a
  // refusal that waiting does not change (a login, the access rules, the
  // encryption: ServerRetryLater) ends the wait at once, answered as such,
  // and a file found changed ends it with kServerUnavailable. The program's wait hook
  // is asked between attempts, and may give up. The file stays lost
  // unless the answer is kOk.
  int16_t Reconnect(int64_t since) {
    for (;;) {
      std::string error;
      int16_t status = c_.Connect(conninfo_, &error, WaitEnd(since));
      if (status == kOk) {
        status = Attach();
        if (status == kOk) {
          lost_ = false;
          return kOk;
        }
        // A table altered meanwhile is answered as such, its words kept.
        if (status == kServerTableAltered || status == kServerRefused) return GiveUp(status);
        // Any other answer: the file is gone or is not the one opened, and
        // the new connection lets go of whatever it took.
        if (status != kServerUnavailable && status != kFileLocked) return GiveUp();
        // Held exclusively for a moment, or lost again: no server took the
        // file back.
        status = kServerUnavailable;
      } else if (c_.Final() || !ServerRetryLater(status)) {
        return GiveUp(status);  // a refusal that waiting does not change
      }
      if (!Pause(since)) return GiveUp(WaitOver(status));
    }
  }
  // The end of a wait begun at `since`, on the Env's clock: no host is
  // begun after it; 0 when there is no wait (every host is tried once).
  int64_t WaitEnd(int64_t since) const {
    const int limit = shared_->limits.reconnect_millis;
    return limit > 0 ? since + limit : 0;
  }
  // A wait that ran out (or was given up) after an attempt that answered
  // `last`: answered as that attempt was, its words those of the refusal
  // noted, so that the status and its explanation agree. Every open
  // file's goodbye is then not waited for.
  int16_t WaitOver(int16_t last) {
    if (shared_->limits.reconnect_millis > 0) shared_->gone = true;
    if (shared_->refusal != last) {
      c_.Refused(shared_->error.empty() ? "no server took the file back" : shared_->error, last);
    }
    return last;
  }
  // After a failed attempt: false once the wait begun at `since` reached
  // its limit, or the program's hook gave it up; else the pause before the
  // next attempt, on the Env's clock.
  bool Pause(int64_t since) {
    const int limit = shared_->limits.reconnect_millis;
    const int64_t waited = Now() - since;
    if (waited >= limit) return false;
    if (shared_->wait && !shared_->wait(waited)) return false;
    shared_->env->SleepMillis(std::min<int64_t>(kServerRetryPauseMillis, limit - waited));
    return true;
  }
  int16_t GiveUp(int16_t status = kServerUnavailable) {
    c_.Close();
    lost_ = true;
    return status;
  }
  int64_t Now() const { return shared_->env->MonotonicMillis(); }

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
    // A policy put on the table since it was opened (row security is off
    // on every connection, so it refuses the statement): the table judged
    // again names all that was put on it.
    if (status == kServerTableAltered && layout_known_) Rejudge();
    return status;
  }
  void Rejudge() {
    Result r;
    Catalogued now;
    if (c_.Exec(LookUpStatement(c_, name_, LookUpLock::kNone), &r) == kOk &&
        ReadLookUp(r, &now) == kOk) {
      Judge(now);
    }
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
    return Read("", Params(), &r, sql.c_str()) == kOk && r.Integer(0, 0) > 0;
  }
  Params LockParams(uint32_t pos) const {
    return Params().Number(static_cast<int32_t>(oid_)).Number(static_cast<int32_t>(pos));
  }

  Connection c_;
  const std::shared_ptr<Shared> shared_;
  const std::string conninfo_;
  const std::string name_;
  bool exclusive_ = false;
  uint32_t oid_ = 0;
  Catalogued opened_;          // what the catalog said of the file when it was opened
  std::string table_;          // quoted
  std::string sequence_;       // as a literal
  std::string sequence_name_;  // qualified and quoted as the server gives it
  bool layout_known_ = false;  // Describe took the definition
  bool in_transaction_ = false;
  int locks_held_ = 0;  // record locks taken and not yet given back
  bool lost_ = false;
  bool released_ = false;  // the locks given back at the close
};

}  // namespace

int16_t OpenServerFile(std::shared_ptr<Shared> shared, const std::string& conninfo,
                       const std::string& name, bool exclusive, std::unique_ptr<StoredFile>* file) {
  auto opened = std::make_unique<ServerFile>(std::move(shared), conninfo, name);
  const int16_t status = opened->Open(exclusive);
  if (status == kOk) *file = std::move(opened);
  return status;
}

}  // namespace zul::rm::server
