#include "app/run_context.h"

#include "config/settings.h"

namespace zul {

StorageSettings DataStorage(Env& env, const Session& session) {
  StorageSettings settings;
  settings.server = ReadSetting(env, session.RootDir() + "Nuri.ini", "Dades", "Servidor");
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
      engine_(env, WithNotice(DataStorage(env, session_), std::move(server_notice))),
      record_ui_(
          ui_, [this] { print_.PrintClose(); },
          [this](int code) {
            stopped_ = true;
            exit_code_ = code;
            if (end_program_) end_program_(code);
          }),
      records_(env, session_, engine_, record_ui_, files_),
      print_(env, session_),
      listing_(env, session_, ui_, translator_, numbers_, records_, print_),
      hooks_(listing_),
      forms_(ui_, numbers_, texts_, &records_, hooks_),
      end_program_(std::move(end_program)) {
  hooks_.Attach(&forms_);
  records_.SetInsertLogFailureTeller(std::move(log_failure));
  forms_.keys().SetPopups(&popups_);
  listing_.SetSelectionForm([this] { hooks_.RunSelectionForm(); });
}

}  // namespace zul
