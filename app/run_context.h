// RunContext: everything one run of the module keeps for its whole life,
// in one object instead of process-wide globals: the session, the console
// layer, the translator, the number format, the text stack, the record
// manager with the table of open data files and the record layer, the
// print work file, the listing, and the forms' run state with the module's
// hooks. The main sequence builds one once the
// session is known; a test builds a fresh one over TestEnv and the
// headless console.
//
// The record layer's orderly stop (a data file that cannot be opened) ends
// the program through `end_program`; when that returns (in tests), the
// context remembers the stop so that the sequence unwinds without going on.
#ifndef ZUL_APP_RUN_CONTEXT_H_
#define ZUL_APP_RUN_CONTEXT_H_

#include <functional>

#include "app/address_listing.h"
#include "app/console_record_ui.h"
#include "app/hot_key_popups_impl.h"
#include "app/listing_hooks.h"
#include "app/print_work_file.h"
#include "config/language.h"
#include "config/session.h"
#include "console/console_ui.h"
#include "db/open_file_table.h"
#include "db/record_access.h"
#include "forms/forms_ui.h"
#include "locale/number_format.h"
#include "locale/text_utils.h"
#include "platform/os/env.h"
#include "platform/record_manager/record_manager.h"

namespace zul {

// Where the run's data files are kept: on the server that "Nuri.ini"
// names in section "Dades", key "Servidor" (a PostgreSQL connection
// string), those under the installation root but for the terminal's work
// folder; everything locally when it names none.
StorageSettings DataStorage(Env& env, const Session& session);

class RunContext {
 public:
  // `server_notice` takes the data server's notices (StorageSettings),
  // and, once the run stops or ends, the server's reason for its last
  // refusal (a login refused, a connection lost, none taken now, no
  // writes accepted, a privilege refused) with what to do about it when a
  // call of the run failed on it; `log_failure` the first failure to
  // write the insert log (RecordAccess::SetInsertLogFailureTeller).
  RunContext(Env& env, Console& console, Session session,
             std::function<void(int)> end_program = nullptr,
             std::function<void(const std::string&)> server_notice = nullptr,
             std::function<void(const std::string&)> log_failure = nullptr);
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;
  // Tells the server's last refusal, when the run's stop has not.
  ~RunContext();

  Env& env() { return env_; }
  const Session& session() const { return session_; }
  ConsoleUi& ui() { return ui_; }
  Translator& translator() { return translator_; }
  NumberFormat& numbers() { return numbers_; }
  TextStack& texts() { return texts_; }
  RecordAccess& records() { return records_; }
  RecordManager& engine() { return engine_; }
  PrintWorkFile& print() { return print_; }
  AddressListing& listing() { return listing_; }
  FormsUi& forms() { return forms_; }
  ConsoleRecordUi& record_ui() { return record_ui_; }

  // True once the record layer stopped the program in order.
  bool Stopped() const { return stopped_; }
  int ExitCode() const { return exit_code_; }

 private:
  Env& env_;
  const Session session_;
  ConsoleUi ui_;
  Translator translator_;
  NumberFormat numbers_;
  TextStack texts_;
  RecordManager engine_;
  OpenFileTable files_;
  ConsoleRecordUi record_ui_;
  RecordAccess records_;
  PrintWorkFile print_;
  AddressListing listing_;
  ListingHooks hooks_;
  FormsUi forms_;
  // The calculator and the calendar, opened by the key reader's hot keys.
  HotKeyPopupsImpl popups_{forms_};
  std::function<void(int)> end_program_;
  std::function<void(const std::string&)> server_notice_;
  bool stopped_ = false;
  int exit_code_ = 0;
  bool refusal_told_ = false;

  // Hands the server's reason for its last refusal to `server_notice_`,
  // once a run, and what to do when a call failed on it (`failed`).
  void TellServerRefusal(bool failed);
};

}  // namespace zul

#endif  // ZUL_APP_RUN_CONTEXT_H_
