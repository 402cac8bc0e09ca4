#include "app/run_context.h"

#include <algorithm>
#include <string>

#include "config/settings.h"
#include "core/cp850.h"
#include "core/text.h"
#include "platform/record_manager/server/server_grant.h"
#include "platform/record_manager/status.h"

namespace zul {

StorageSettings DataStorage(Env& env, const Session& session) {
  StorageSettings settings;
  settings.server = ReadSetting(env, session.RootDir() + "Nuri.ini", "Dades", "Servidor");
  // A value that is not one keeps the default (told by RunContext).
  rm::ParseServerWait(ReadSetting(env, session.RootDir() + "Nuri.ini", "Dades", "EsperaServidor"),
                      &settings.server_limits.reconnect_millis);
  // Without a root the run's paths resolve against the working directory.
  settings.root = session.RootDir().empty() ? env.CurrentDirectory() : session.RootDir();
  settings.work = session.WorkDir();
  return settings;
}

namespace {

StorageSettings WithNotice(StorageSettings settings,
                           std::function<void(const std::string&)> notice) {
  settings.notice = std::move(notice);
  return settings;
}

}  // namespace

RunContext::RunContext(Env& env, Console& console, Session session,
                       std::function<void(int)> end_program,
                       std::function<void(const std::string&)> server_notice,
                       std::function<void(const std::string&)> log_failure)
    : env_(env),
      session_(std::move(session)),
      ui_(env, console, session_),
      translator_(env, session_),
      numbers_(env),
      engine_(env, WithNotice(DataStorage(env, session_), server_notice)),
      record_ui_(
          ui_, [this] { print_.PrintClose(); },
          [this](int code) {
            stopped_ = true;
            exit_code_ = code;
            TellServerRefusal(true);
            if (end_program_) end_program_(code);
          }),
      records_(env, session_, engine_, record_ui_, files_),
      print_(env, session_),
      listing_(env, session_, ui_, translator_, numbers_, records_, print_),
      hooks_(listing_),
      forms_(ui_, numbers_, texts_, &records_, hooks_),
      end_program_(std::move(end_program)),
      server_notice_(std::move(server_notice)) {
  hooks_.Attach(&forms_);
  records_.SetInsertLogFailureTeller(std::move(log_failure));
  forms_.keys().SetPopups(&popups_);
  listing_.SetSelectionForm([this] { hooks_.RunSelectionForm(); });
  // A wait for the server that the setting cannot give is told where the
  // server's words go, once the terminal is back (their controls shown,
  // never obeyed); the default holds.
  const std::string wait =
      ReadSetting(env, session_.RootDir() + "Nuri.ini", "Dades", "EsperaServidor");
  int millis = 0;
  if (server_notice_ && !rm::ParseServerWait(wait, &millis)) {
    server_notice_("EsperaServidor in section [Dades] of " +
                   Cp850ToUtf8(session_.RootDir() + "Nuri.ini") + " is \"" + Cp850ToUtf8(wait) +
                   "\", not a number of seconds from 0 to " +
                   std::to_string(rm::kMaxServerWaitSeconds) + ": the data server is waited for " +
                   std::to_string(StorageSettings{}.server_limits.reconnect_millis / 1000) + " s");
  }
}

namespace {

// What the user or the server's administrator does about a refusal of the
// server's, whose words are `said`: the server that Servidor in
// section [Dades] of `settings` names, and the role it knows the login by.
std::string ServerRemedy(int16_t status, const std::string& settings, const std::string& said,
                         const std::string& role) {
  const std::string server =
      "the data server that Servidor in section [Dades] of " + settings + " names";
  switch (status) {
    case rm::kServerLoginRefused:
      return "the server refused the login that Servidor in section [Dades] of " + settings +
             " names (told above): for a wrong or missing password, each user needs that "
             "role's password in ~/.pgpass (mode 600; or the file PGPASSFILE names), on a line "
             "HOST:PORT:DATABASE:ROLE:PASSWORD for that server, database and role; for a role "
             "or database the server does not know, or may not connect to, mend the setting or "
             "ask the server's administrator";
    case rm::kServerNoAccessRule:
      return "the access rules (pg_hba.conf) of " + server +
             " have no line that lets this login in from this machine (told above), and no "
             "password changes that: the server's administrator adds a line for the database, "
             "the role and this machine's address, and reloads the server; where the line is "
             "hostssl, the setting may not say sslmode=disable";
    case rm::kServerTlsRefused:
      return "the encrypted connection (TLS) to " + server +
             " failed (told above): where the server has no TLS, its administrator turns it "
             "on (or the setting's sslmode asks for none); where its certificate cannot be "
             "verified, each user keeps the authority that signed it in "
             "~/.postgresql/root.crt (or the file PGSSLROOTCERT names), and the setting names "
             "the host as the certificate does";
    case rm::kServerSettingUnusable:
      return "Servidor in section [Dades] of " + settings +
             " names no data server that can be used (told above): mend the setting, or "
             "install the server's client library where it is missing; nothing of the server "
             "was asked";
    case rm::kServerUnavailable:
      return server +
             " cannot be reached, or the connection to it was lost: run the program again once "
             "the server runs and this machine reaches it";
    case rm::kServerNotReady:
      return server +
             " is starting up, shutting down or recovering, and takes no connection until it is "
             "ready: run the program again in a moment; if it goes on, the server's "
             "administrator finds why it does not start (its log)";
    case rm::kServerBusy:
      return server +
             " takes no more connections now (a program needs one for each data file it has "
             "open): run the program again later; if it goes on, the server's administrator "
             "raises its max_connections, or the CONNECTION LIMIT of the role or the database";
    case rm::kServerReadOnly:
      return server +
             " accepts no writes (a standby, or a read-only database): name the primary server "
             "there (with several hosts, add target_session_attrs=read-write)";
    case rm::kServerPrivilege: {
      const std::string grant = rm::ServerGrant(said, role, "");
      return "the server's role \"" + role +
             "\" has no right to read or change that: a server administrator grants it" +
             (grant.empty() ? "" : " (" + grant + ")");
    }
    case rm::kServerTableAltered:
      return "the file's table (or the catalog zul_files) on " + server +
             " carries what the programs never give it (told above): the programs do not read "
             "it until the server's administrator takes that away; the records are not damaged";
    case rm::kServerRefused:
      return server +
             " refused the request for a reason of its own (told above: a trigger, policy, rule "
             "or constraint added on the server): its administrator takes it away; the records "
             "are not damaged";
    default:
      return "";
  }
}

}  // namespace

RunContext::~RunContext() { TellServerRefusal(records_.ServerFailure() != 0); }

void RunContext::TellServerRefusal(bool failed) {
  // The message box names the file and the status; the server's own words
  // and the remedy need more room than it has, and go where the server's
  // notices go: to standard error, once the terminal is back.
  if (refusal_told_ || !server_notice_) return;
  const int16_t status = engine_.ServerRefusal();
  const std::string said = engine_.ServerError();
  if (status == rm::kOk || said.empty()) return;
  refusal_told_ = true;
  for (size_t at = 0; at < said.size();) {
    const size_t end = std::min(said.find('\n', at), said.size());
    // The client library indents the lines that go on its first: each is
    // a line of its own here, without the indent.
    while (at < end && (said[at] == '\t' || said[at] == ' ')) ++at;
    // Nothing of the server's a terminal would take as a command (a role
    // or database name may carry an escape sequence, C0 or C1).
    const std::string line = ShowControls(said.substr(at, end - at));
    at = end + 1;
    if (!line.empty()) server_notice_(line);
  }
  // A refusal the storage rode out (a connection lost, then made again)
  // needs nothing done: its words are told as a notice.
  if (!failed) return;
  const std::string remedy = ServerRemedy(status, Cp850ToUtf8(session_.RootDir() + "Nuri.ini"),
                                          said, engine_.ServerRole());
  if (!remedy.empty()) server_notice_(ShowControls(remedy));
}

}  // namespace zul
