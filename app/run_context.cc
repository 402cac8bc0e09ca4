#include "app/run_context.h"

#include <algorithm>
#include <string>

#include "config/settings.h"
#include "core/cp850.h"
#include "core/text.h"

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
            TellRefusedLogin();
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

void RunContext::TellRefusedLogin() {
  // The message box names the file and says the login was refused; the
  // server's own words and the remedy need more room than it has, and go
  // where the server's notices go: to standard error, once the terminal is
  // back.
  if (!server_notice_ || !engine_.ServerRefusedLogin()) return;
  const std::string said = engine_.ServerError();
  for (size_t at = 0; at < said.size();) {
    const size_t end = std::min(said.find('\n', at), said.size());
    // Nothing of the server's a terminal would take as a command (a role
    // or database name may carry an escape sequence, C0 or C1).
    const std::string line = ShowControls(said.substr(at, end - at));
    at = end + 1;
    if (!line.empty()) server_notice_(line);
  }
  server_notice_("the server refused the login that Servidor in section [Dades] of " +
                 Cp850ToUtf8(session_.RootDir() + "Nuri.ini") +
                 " names; each user needs that role's password in ~/.pgpass (mode 600; or the "
                 "file PGPASSFILE names), on a line HOST:PORT:DATABASE:ROLE:PASSWORD for that "
                 "server, database and role");
}

}  // namespace zul
