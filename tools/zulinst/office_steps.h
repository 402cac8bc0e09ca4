// The steps of zulinst server-office inside an office's database, and the
// administrator's sessions they run in (office_steps.cc): the server's
// connections counted against the offices' limits before anything is
// made, its schema public and its guard (office_guard.h) made so, and,
// when an office is mended, the settings its role could have planted reset
// and told.
//
// Each step tells on standard output what it did, and on standard error
// what the server refused, with the server's words; every line is shown
// with its controls escaped, for the server's words and an office's
// settings are not the administrator's own text.
#ifndef ZUL_TOOLS_ZULINST_OFFICE_STEPS_H_
#define ZUL_TOOLS_ZULINST_OFFICE_STEPS_H_

#include <memory>
#include <string>

#include "platform/record_manager/server/server_connection.h"
#include "tools/zulinst/office_options.h"

namespace zul::zulinst {

// A line of what was done, on standard output.
void Told(const std::string& line);
// A refusal or failure, on standard error; false, for the caller's return.
bool Tell(const std::string& message);

// One session of the administrator's, every statement told when refused.
class AdminSession {
 public:
  explicit AdminSession(std::shared_ptr<rm::server::Shared> shared)
      : shared_(std::move(shared)), c_(shared_) {}

  // `which` names the session in a refusal ("--server").
  bool Connect(const std::string& conninfo, const std::string& which);
  // `step` says what the statement does, for a refusal.
  bool Exec(const std::string& sql, const std::string& step, rm::server::Result* out = nullptr);
  rm::server::Connection& connection() { return c_; }
  std::string Literal(const std::string& text) { return c_.Literal(text); }

 private:
  std::shared_ptr<rm::server::Shared> shared_;
  rm::server::Connection c_;
};

// What the office's database and role are made of, for the steps.
struct Office {
  std::string name;        // its role's and its database's
  std::string owner;       // the role that owns its database and schema
  bool superuser = false;  // the administrator is one
  bool made_now = false;   // the database was made by this run
};

// The hosting arithmetic, before anything is made: the connections the
// server lets roles that are no superuser hold (max_connections less
// superuser_reserved_connections and, where the server has it,
// reserved_connections) against the limits of the offices zulinst made on
// it (a login role NAME whose database NAME is NAME_owner's or keeps
// zulinst's lines), the office's own limit after the run counted once.
// Told on standard output when it fits. False, told with every office's
// limit and what is left, when the run would set or raise a limit past
// what the other offices leave; a server that is overcommitted already by
// limits the run does not raise is told on standard error and the run goes
// on, and so is an office without a limit.
bool CheckConnections(AdminSession& admin, const OfficeOptions& o);

// In a session of its own in the office's database (`conninfo` reaches
// it): its schema public made the owner's, the office's role may use it
// and make tables in it, every other role nothing; then the guard made or
// made again by a superuser. An administrator who is no superuser cannot
// make it: the guard that stands is kept and told, a missing one told on
// standard error as not made, with who can make it (the office works
// without it). False when a step was refused.
bool ShutOfficeDatabase(const std::shared_ptr<rm::server::Shared>& shared,
                        const std::string& conninfo, const Office& office);

// The settings that hold in the office's database for its sessions:
// the database's own (every session's), the role's there, and the role's
// own everywhere (ALTER DATABASE / ALTER ROLE ... SET); all reset, in one
// transaction, and each scope's told with the settings found. Nothing
// said when there were none. False when a step was refused.
bool ResetSettings(AdminSession& admin, const Office& office);

}  // namespace zul::zulinst

#endif  // ZUL_TOOLS_ZULINST_OFFICE_STEPS_H_
