// The terminal's job: the program and the child it lends the terminal to.
//
// A program that starts a child on its terminal (the module starting the
// print program) and the child are one job for the user: the shell's Ctrl+Z
// stops both, `fg` brings both back, and a signal that ends the program ends
// the child first. The child stays in the program's process group, so the
// terminal's own signals (Ctrl+Z, Ctrl+C, a hang-up) reach both. While the
// child runs, the program leaves the terminal to it: its signal handlers
// (terminal_signals.h) only forward signals to the child and wait for it.
//
// PosixEnv::RunProcess records here the child it waits for, so that those
// handlers can reach it. Reading it is async-signal-safe.
#ifndef ZUL_PLATFORM_OS_TERMINAL_JOB_H_
#define ZUL_PLATFORM_OS_TERMINAL_JOB_H_

#include <sys/types.h>

namespace zul {

// The child that has the terminal, 0 when none.
void SetTerminalChild(pid_t pid);
pid_t TerminalChild();

}  // namespace zul

#endif  // ZUL_PLATFORM_OS_TERMINAL_JOB_H_
