#include "app/main_sequence.h"

#include "app/run_context.h"
#include "config/language.h"
#include "config/settings.h"
#include "console/too_small_notice.h"
#include "core/text.h"
#include "forms/form_definition.h"
#include "platform/record_manager/status.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace zul {
namespace {

// "<file>, line <n>: <what is wrong>", the file as the host names it.
std::string FormFileError(Env& env, const Session& session, const FormDefinitionError& problem) {
  std::string text = ShowControls(env.HostPath(FormDefinitionPath(session)));
  if (problem.line > 0) text += ", line " + std::to_string(problem.line);
  return text + ": " + problem.message;
}

constexpr char kRoot[] = "the installation root";
constexpr char kRootMade[] = ", the folder zulinst root made (as ~/.qorventa-profile does),";
constexpr char kEnding[] = " ending with /; zulinst prints the lines to set";

// The line that names the variables a start needs and does not have.
std::string MissingVariables(bool root, bool work) {
  constexpr char kWork[] = "this terminal's work folder";
  std::string text;
  if (root && work) {
    text = std::string("ZULROOT and ZULTMP are not set: set ZULROOT to ") + kRoot +
           " and ZULTMP to " + kWork + ", each";
  } else if (root) {
    text = std::string("ZULROOT is not set: set it to ") + kRoot + kRootMade;
  } else {
    text = std::string("ZULTMP is not set: set it to ") + kWork + ",";
  }
  return text + kEnding;
}

// Why ZULROOT names no installation, told before anything is judged or
// read by it; "" when it names a folder that holds one: its settings,
// Nuri.ini, which zulinst root makes. Judged for trust, a folder that is
// no installation would get an advice that harms (chmod on a folder the
// system shares, as /tmp; zulinst root on a folder of the office's, which
// it would take over): it is the variable that is wrong.
std::string RootProblem(Env& env) {
  const std::string root = NormaliseDirectory(env.GetEnv("ZULROOT"));
  if (root.empty()) {
    // Started in the installation's own folder, the program needs no
    // ZULROOT: its paths are that folder's.
    if (env.Exists("Nuri.ini")) return "";
    return MissingVariables(true, env.GetEnv("ZULTMP").empty());
  }
  if (env.Exists(root + "Nuri.ini")) return "";
  // An installation closed to all but its group looks empty to anyone
  // else: told as a folder this user cannot read, never as no installation.
  std::vector<std::string> names;
  FileOwnership owner;
  if (env.IsDirectory(root) && !env.ListDirectory(root, &names) &&
      env.OwnershipOf(root, true, &owner)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", owner.mode & 07777);
    return "ZULROOT " + ShowControls(env.HostPath(root)) + " (owner " +
           ShowControls(owner.user_name) + ", group " + ShowControls(owner.group_name) + ", mode " +
           mode +
           ") cannot be read by this user: the office's users are members of its group; one "
           "just added logs in again (or runs newgrp " +
           ShowControls(owner.group_name) + ")";
  }
  return "ZULROOT " + ShowControls(env.HostPath(root)) +
         " holds no installation (no Nuri.ini): set it to the installation root" + kRootMade +
         kEnding;
}

// Why a run without a terminal cannot use the terminal's output device.
std::string PreviewRefusal(Env& env, const Session& session) {
  return "the output device of this terminal (Sortida in section [Sistema] of " +
         ShowControls(env.HostPath(session.WorkDir() + "NuriTerm.ini")) +
         ") is the preview, which needs a terminal; for a run without one, set it to a "
         "printer (PRN for the default one, or a queue's name) or a file (LLISTAT.TXT, "
         "LLISTAT.PDF), e.g. with zulini set";
}

}  // namespace

int ListingFailedExit(int16_t server_failure) {
  const int server = rm::ServerExitStatus(server_failure);
  return server != 0 ? server : kExitListingFailed;
}

bool IsPreviewDevice(std::string_view device) {
  // As the print program reads the device: blanks around it and a device
  // word's final ":" do not count, nor does case.
  const std::string_view name = Trim(device);
  std::string_view word = name;
  if (name.find_first_of("\\/.") == std::string_view::npos && !word.empty() && word.back() == ':') {
    word.remove_suffix(1);
  }
  return word.empty() || EqualsNoCase(word, "PANTALLA") || EqualsNoCase(word, "SCREEN") ||
         EqualsNoCase(word, "CON");
}

namespace {

// The session, from a work folder and an installation judged fit to run
// in: the exit code when the program cannot run, with `*error` saying why.
std::optional<int> StartJudgedSession(Env& env, Console& console, Session* session,
                                      std::string* error, const BatchRun* batch) {
  console.ShowCursor(false);
  // A run without a terminal has no terminal folder to fall back on: the
  // one it works in, and whose device it prints to, is named.
  if (batch != nullptr && env.GetEnv("ZULTMP").empty()) {
    if (error != nullptr) *error = MissingVariables(env.GetEnv("ZULROOT").empty(), true);
    return kExitNoInstallation;
  }
  if (const std::string problem = RootProblem(env); !problem.empty()) {
    if (error != nullptr) *error = problem;
    return kExitNoInstallation;
  }
  // The work folder ZULTMP names is held and judged before its settings
  // files are read: what the session takes from them (the output device
  // among them) then comes from the folder judged, whatever another
  // program later puts at its name.
  if (const std::string problem = HoldWorkDir(env, NormaliseDirectory(env.GetEnv("ZULTMP")),
                                              NormaliseDirectory(env.GetEnv("ZULROOT")));
      !problem.empty()) {
    if (error != nullptr) *error = problem;
    return kExitNoInstallation;
  }
  *session = StartSession(env);
  console.SetScreenReader(session->ScreenReader());

  // Every relative path of the suite resolves against the installation root.
  // A root that cannot be entered leaves the inherited directory.
  if (!session->RootDir().empty()) env.ChangeDirectory(session->RootDir());

  session->SetModuleName(kModuleName);

  // Without ZULTMP the work folder is the terminal's; a terminal type
  // (TERM=xterm-256color) names no folder, and every work file would fail
  // later under that name. Told before anything is shown.
  if (env.GetEnv("ZULTMP").empty() && !session->WorkDir().empty() &&
      !env.IsDirectory(session->WorkDir())) {
    if (error != nullptr) *error = MissingVariables(false, true);
    return kExitNoInstallation;
  }

  // A work folder another user can write, or put another folder in the
  // place of, is refused before anything is written in it; the folder is
  // held as it is found here (a ZULTMP relative to the inherited directory
  // now names one in the root), and every work file goes into it.
  if (const std::string problem = HoldWorkDir(env, session->WorkDir(), session->RootDir());
      !problem.empty()) {
    if (error != nullptr) *error = problem;
    return kExitNoInstallation;
  }

  // What steers the program (its settings, forms, language, help, data
  // dictionary and print program) is the installation's administrator's:
  // one a member of the group could change is refused before it is used.
  if (const std::string problem = SteeringProblem(
          env, *session, {FormDefinitionPath(*session), LanguageFilePath(*session)});
      !problem.empty()) {
    if (error != nullptr) *error = problem;
    return kExitNoInstallation;
  }

  // Nothing is opened nor written for a listing that could not be shown.
  if (batch != nullptr && IsPreviewDevice(session->OutputDevice())) {
    if (error != nullptr) *error = PreviewRefusal(env, *session);
    return kExitNoInstallation;
  }

  return std::nullopt;
}

}  // namespace

int RunMainSequence(Env& env, Console& console, Session* session, std::string* error,
                    std::function<void(int)> end_program,
                    std::function<void(const std::string&)> server_notice,
                    std::function<void(const std::string&)> log_failure, const BatchRun* batch) {
  if (const std::optional<int> code = StartJudgedSession(env, console, session, error, batch)) {
    return *code;
  }

  // The menu program reads the menu to return to under "NomMenu". A failed
  // write is not the user's concern here: the settings writer leaves the file
  // as it was.
  WriteSetting(env, session->WorkDir() + "Sessio.ini", "Menu", "NomMenu", session->ChainMenu());

  // The record layer ends every orderly stop with 0; the program tells the
  // stop the user chose (giving up a held file) from one that left the
  // listing unmade.
  std::optional<int> stop_code;
  RunContext* running = nullptr;
  auto stop = [&stop_code, &running, end_program = std::move(end_program)](int code) {
    const bool chosen = running != nullptr && running->record_ui().GaveUp();
    stop_code =
        code != 0 ? code
        : chosen  ? 0
                  : ListingFailedExit(running == nullptr ? 0 : running->records().ServerFailure());
    if (end_program) end_program(*stop_code);
  };
  RunContext context(env, console, *session, std::move(stop), std::move(server_notice),
                     std::move(log_failure));
  running = &context;
  // A terminal too small for the screen tells so in the session's language.
  console.SetTooSmallNotice(TooSmallNotice(context.translator()));

  // The forms are the module's own: without them it cannot run, and it
  // stops before showing anything, telling where the file is wrong.
  FormTables& tables = context.forms().tables();
  FormDefinitionError problem;
  if (!LoadFormDefinition(env, context.session(), context.translator(), &tables, &problem)) {
    if (error != nullptr) *error = FormFileError(env, context.session(), problem);
    return kExitBadFormFile;
  }
  if (!HasListingForms(tables)) {
    problem = {0,
               "the module needs form 1 with the number of copies in its field 1 and form 2 "
               "with the confirmation in its field 1"};
    if (error != nullptr) *error = FormFileError(env, context.session(), problem);
    return kExitBadFormFile;
  }
  // One copy unless the user says otherwise.
  FormField& copies = tables.Field(kSelectionForm, 1);
  copies.value = FitText("1", static_cast<size_t>(std::max<int16_t>(copies.length, 0)));

  AddressListing& listing = context.listing();
  if (batch != nullptr) {
    context.record_ui().SetUnattended(batch->tell);
    listing.SetUnattended(batch->tell);
    listing.SetCopies(batch->copies);
  }
  if (!listing.OpenReportFiles()) return stop_code.value_or(kExitListingFailed);
  if (batch != nullptr) {
    listing.ProduceListing();
  } else {
    listing.RunAddressListing();
  }
  listing.CloseReportFiles();
  return listing.Result() == ListingResult::kFailed
             ? ListingFailedExit(context.records().ServerFailure())
             : 0;
}

}  // namespace zul
