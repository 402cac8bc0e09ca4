#include "app/main_sequence.h"

#include "app/run_context.h"
#include "config/settings.h"

namespace zul {

int RunMainSequence(Env& env, Console& console, Session* session, std::string* error,
                    std::function<void(int)> end_program) {
  console.ShowCursor(false);
  *session = StartSession(env);

  // Every relative path of the suite resolves against the installation root.
  // A root that cannot be entered leaves the inherited directory.
  if (!session->RootDir().empty()) env.ChangeDirectory(session->RootDir());

  session->SetModuleName(kModuleName);

  // The menu program reads the menu to return to under "NomMenu". A failed
  // write is not the user's concern here: the settings writer leaves the file
  // as it was.
  WriteSetting(env, session->WorkDir() + "Sessio.ini", "Menu", "NomMenu", session->ChainMenu());

  RunContext context(env, console, *session, std::move(end_program));
  (void)error;

  AddressListing& listing = context.listing();
  if (!listing.OpenReportFiles()) return context.ExitCode();
  listing.RunAddressListing();
  listing.CloseReportFiles();
  return 0;
}

}  // namespace zul
