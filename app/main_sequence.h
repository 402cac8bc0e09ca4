// The program's entry: the order in which the shared layers are brought up,
// the module's name, the one session value the module writes back, and the
// report run between opening and closing its data files.
#ifndef ZUL_APP_MAIN_SEQUENCE_H_
#define ZUL_APP_MAIN_SEQUENCE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "config/session.h"
#include "console/console.h"
#include "platform/os/env.h"

namespace zul {

inline constexpr char kModuleName[] = "QORVENTA";

// Exit codes: a listing handed to the print program, which printed it,
// ends with 0, and so does a run the user ended on purpose (the form left
// with Esc, the listing stopped from its progress window, the wait for a
// held file given up) and one with no community to list; a form-definition
// file that cannot be used with kExitBadFormFile; an environment that names
// no installation (ZULROOT, ZULTMP not set, or ZULROOT a folder without
// the installation's Nuri.ini), or a run without a terminal
// whose output device is the preview, with kExitNoInstallation; a listing
// that was not made with kExitListingFailed: a data file that cannot be
// opened (the record layer's orderly stop), a call of the record layer that
// failed, a print work file not written whole, a print program that could
// not start or ended with a failure. A script tells these apart. A
// listing that failed on a refusal of the data server's ends with that
// refusal's own status instead (ListingFailedExit).
inline constexpr int kExitBadFormFile = 2;
inline constexpr int kExitNoInstallation = 2;
inline constexpr int kExitListingFailed = 3;

// The exit status of a listing that was not made, `server_failure` the
// last refusal of the data server's a call of the run answered (0 when
// none): that refusal's own status (rm::ServerExitStatus: 10 to 19 worth
// trying again later, 20 to 29 a setting or the server's administrator to
// change), else kExitListingFailed.
int ListingFailedExit(int16_t server_failure);

// The copies a run without a terminal may ask for: as many as the form
// takes.
inline constexpr int kMaxBatchCopies = 99;

// A listing made without anyone at a terminal (qorventa --batch): `copies`
// copies, without the forms; every message that would wait for a key goes
// to `tell` as one line in UTF-8, and nothing waits for the user.
struct BatchRun {
  int16_t copies = 1;
  std::function<void(const std::string&)> tell;
};

// True when the print program shows the pages on the terminal for the
// output device `device` (the terminal's Sortida setting): it has no
// terminal in a run without one.
bool IsPreviewDevice(std::string_view device);

// Runs the module from start to end on `console` and returns the process
// exit code. `session` receives the session the run established. When the
// program cannot run, `*error` (when given) receives one line, in UTF-8,
// naming the variable to set, or the file, the line and what is wrong;
// nothing has been shown on the console then. `end_program` ends the
// process for the record layer's orderly stop; when it is empty or returns,
// the sequence returns the code.
// `server_notice` takes the data server's notices, one line each;
// `log_failure` the run's first failure to write the insert log, one line.
// With `batch`, the listing is made as it asks, and a preview device is
// refused with `*error` before anything is opened.
int RunMainSequence(Env& env, Console& console, Session* session, std::string* error = nullptr,
                    std::function<void(int)> end_program = nullptr,
                    std::function<void(const std::string&)> server_notice = nullptr,
                    std::function<void(const std::string&)> log_failure = nullptr,
                    const BatchRun* batch = nullptr);

}  // namespace zul

#endif  // ZUL_APP_MAIN_SEQUENCE_H_
