// The server storage itself (server_storage.h): each file opened on a
// connection of its own (server_file.h), each new one made by a builder
// (server_builder.h), and what the programs ask of the server as a whole.
#include "platform/record_manager/server/server_storage.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/record_manager/server/server_builder.h"
#include "platform/record_manager/server/server_connection.h"
#include "platform/record_manager/server/server_file.h"
#include "platform/record_manager/status.h"

namespace zul::rm {
namespace {

using server::Connection;
using server::Result;
using server::ServerBuilder;
using server::Shared;

class PgStorage : public ServerStorage {
 public:
  PgStorage(std::string conninfo, std::shared_ptr<Shared> shared)
      : conninfo_(std::move(conninfo)), shared_(std::move(shared)) {}

  int16_t Open(const std::string& name, bool exclusive,
               std::unique_ptr<StoredFile>* file) override {
    return server::OpenServerFile(shared_, conninfo_, name, exclusive, file);
  }

  int16_t Build(const std::string& name, const FileDefinition& layout, bool replace,
                std::unique_ptr<FileBuilder>* builder) override {
    auto made = std::make_unique<ServerBuilder>(shared_, conninfo_, name);
    std::string error;
    const int16_t status = made->Start(layout, replace, &error);
    if (status == kOk) *builder = std::move(made);
    return status;
  }

  // The sessions that hold the file's open lock (pg_locks, which every
  // user may read), each with its login and what its connection's name
  // tells (ConnectionName): its program and process.
  std::vector<Holder> Holders(const std::string& name) override {
    std::vector<Holder> holders;
    Connection c(shared_);
    std::string error;
    if (c.Connect(conninfo_, &error) != kOk) return holders;
    Connection::Call call(c);
    Result r;
    const std::string sql =
        "SELECT a.usename::text, a.application_name, (l.mode = 'ExclusiveLock')::text "
        "FROM zul_files f JOIN pg_class c ON c.oid = to_regclass(quote_ident(f.name)) "
        "JOIN pg_locks l ON l.locktype = 'advisory' AND l.granted AND l.classid = c.oid "
        "AND l.objid = 0 AND l.objsubid = 2 AND l.database = "
        "(SELECT oid FROM pg_database WHERE datname = current_database()) "
        "JOIN pg_stat_activity a ON a.pid = l.pid WHERE f.name = " +
        c.Literal(name) + " ORDER BY l.pid";
    if (c.Exec(sql, &r) != kOk) return holders;
    for (int row = 0; row < r.Rows(); ++row) {
      Holder h;
      if (!HolderOfConnectionName(r.Bytes(row, 1), &h)) h = Holder{};
      h.user = r.Bytes(row, 0);
      h.exclusive = r.Bytes(row, 2) == "true";
      holders.push_back(std::move(h));
    }
    return holders;
  }

  void SetWait(ServerWait wait) override { shared_->wait = std::move(wait); }
  std::string LastError() const override { return shared_->error; }
  bool LoginRefused() const override { return shared_->login_refused; }
  int16_t LastRefusalStatus() const override { return shared_->refusal; }
  std::string Role() const override { return shared_->role; }
  int64_t Exchanges() const override { return shared_->exchanges; }

 private:
  const std::string conninfo_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace

// Every deadline is kept on `env`'s clock: the real one in a program, one
// a test moves at will.
std::unique_ptr<ServerStorage> MakeServerStorage(Env& env, const std::string& conninfo,
                                                 const ServerLimits& limits,
                                                 ServerNoticeSink notice) {
  auto shared = std::make_shared<server::Shared>();
  shared->env = &env;
  shared->limits = limits;
  shared->notice = std::move(notice);
  return std::make_unique<PgStorage>(conninfo, std::move(shared));
}

}  // namespace zul::rm
