// The program's entry: the order in which the shared layers are brought up,
// the module's name, the one session value the module writes back, and the
// report run between opening and closing its data files.
#ifndef ZUL_APP_MAIN_SEQUENCE_H_
#define ZUL_APP_MAIN_SEQUENCE_H_

#include <functional>
#include <string>

#include "config/session.h"
#include "console/console.h"
#include "platform/os/env.h"

namespace zul {

inline constexpr char kModuleName[] = "QORVENTA";

// Exit codes: a complete run and the record layer's orderly stop end with
// 0; a form-definition file that cannot be used with kExitBadFormFile; an
// environment that names no installation (ZULROOT, ZULTMP not set) with
// kExitNoInstallation.
inline constexpr int kExitBadFormFile = 2;
inline constexpr int kExitNoInstallation = 2;

// Runs the module from start to end on `console` and returns the process
// exit code. `session` receives the session the run established. When the
// program cannot run, `*error` (when given) receives one line, in UTF-8,
// naming the variable to set, or the file, the line and what is wrong;
// nothing has been shown on the console then. `end_program` ends the
// process for the record layer's orderly stop; when it is empty or returns,
// the sequence returns the code.
// `server_notice` takes the data server's notices, one line each;
// `log_failure` the run's first failure to write the insert log, one line.
int RunMainSequence(Env& env, Console& console, Session* session, std::string* error = nullptr,
                    std::function<void(int)> end_program = nullptr,
                    std::function<void(const std::string&)> server_notice = nullptr,
                    std::function<void(const std::string&)> log_failure = nullptr);

}  // namespace zul

#endif  // ZUL_APP_MAIN_SEQUENCE_H_
