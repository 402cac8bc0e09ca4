// Waiting for the programs that hold a data file to let go (--wait).
//
// A command that needs a file to itself (import, repair, copy) tries it;
// while other programs have it open, --wait tells who (once, and again at
// each change of holders) on standard error and tries again every few
// tenths of a second until the file is free, then goes on and says how
// long it waited. Ctrl+C (or a SIGTERM) during the wait ends it: no
// attempt had the file then, so nothing was written.
#ifndef ZUL_TOOLS_ZULDB_HELD_WAIT_H_
#define ZUL_TOOLS_ZULDB_HELD_WAIT_H_

#include <cstdint>
#include <functional>
#include <string>

#include "platform/record_manager/record_manager.h"

namespace zul::zuldb {

// Runs `attempt` (which answers a status of the record manager) until it
// answers anything but kFileLocked, telling who holds `path` meanwhile;
// without `wait`, once. *stopped is set when the user stopped the wait:
// the status is then kFileLocked and nothing was done.
int16_t WhenFree(RecordManager& manager, const std::string& path, bool wait,
                 const std::function<int16_t()>& attempt, bool* stopped);

// The refusal of a command whose file stayed held: who holds it, or that
// the wait was stopped and nothing changed. Returns 1.
int RefuseHeld(RecordManager& manager, const std::string& path, bool stopped);

}  // namespace zul::zuldb

#endif  // ZUL_TOOLS_ZULDB_HELD_WAIT_H_
