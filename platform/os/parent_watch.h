// A program that a module starts lives no longer than the module.
//
// A module waits for the program it starts (the print program) and gives
// it the terminal meanwhile. Should the module die without ending it (killed
// with SIGKILL), the program would stay on, orphaned, holding the terminal
// in its own modes under the shell's prompt. EndWithParent asks the system
// to send this process SIGHUP (SIGTERM when SIGHUP is ignored, as under
// nohup) as soon as its parent ends: a signal whose handler gives the
// terminal back before the process ends of it (terminal_signals.h), and
// whose default action ends it when it has not taken the terminal.
#ifndef ZUL_PLATFORM_OS_PARENT_WATCH_H_
#define ZUL_PLATFORM_OS_PARENT_WATCH_H_

namespace zul {

// Call first thing. When the parent has ended already (before the request
// was made), the signal is raised at once.
void EndWithParent();

}  // namespace zul

#endif  // ZUL_PLATFORM_OS_PARENT_WATCH_H_
