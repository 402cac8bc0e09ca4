#include "platform/terminal/terminal_signals.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/os/terminal_job.h"

namespace zul::terminal_signals {
namespace {

// How long a stop waits for the child to stop, and an ending signal for the
// child to end (and then to die of SIGKILL).
constexpr int kChildStopMillis = 2000;
constexpr int kChildEndMillis = 3000;
constexpr int kChildPollMillis = 10;

// The restoration a signal handler performs, and what it needs to take the
// terminal again after a stop. Signal handlers can reach only process-wide
// data, so this is the one mutable global of the backend; it holds a copy of
// everything needed, written before it is armed.
struct RestoreState {
  int fd = -1;
  struct termios saved {};
  struct termios raw {};
  char sequence[512] = {};
  size_t length = 0;
  char enter[512] = {};
  size_t enter_length = 0;
  // The backend has the terminal (and a signal must give it back).
  volatile sig_atomic_t armed = 0;
  // It was given back for a stop and is taken again on continuing.
  volatile sig_atomic_t stopped = 0;
  // A signal is ending the process: nothing takes the terminal again.
  volatile sig_atomic_t ending = 0;
};
RestoreState g_restore;
volatile sig_atomic_t g_resized = 0;
// The terminal was taken again after a stop: the screen must be drawn whole.
volatile sig_atomic_t g_continued = 0;
// A child process has the terminal (terminal_job.h).
volatile sig_atomic_t g_child_running = 0;
bool g_atexit_registered = false;

// The signals whose default action ends the process, but SIGKILL (beyond
// reach), SIGXFSZ (ignored) and the real-time signals (numbered at run
// time).
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,    SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
    SIGXCPU,   SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
    SIGSYS,
};

// What each signal did before Install, to go back to it; `taken` when Install
// changed it.
struct Previous {
  bool taken = false;
  struct sigaction action {};
};
Previous g_previous[NSIG];

template <typename F>
void ForEachEndingSignal(F f) {
  for (const int sig : kEndingSignals) f(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
}

bool Ignored(const struct sigaction& action) {
  return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN;
}

// Async-signal-safe: write() only.
void WriteAll(int fd, const char* bytes, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(fd, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

// Async-signal-safe: write() and tcsetattr() only.
void RestoreTerminal() {
  if (!g_restore.armed) return;
  g_restore.armed = 0;
  WriteAll(g_restore.fd, g_restore.sequence, g_restore.length);
  ::tcsetattr(g_restore.fd, TCSADRAIN, &g_restore.saved);
}

// Takes the terminal again after a stop (given back by OnStop, or left as it
// was by a SIGSTOP, which cannot be caught, while the shell may have reset
// it). Not from the background: there the shell has the terminal, and the
// process takes it when it is continued in the foreground. Async-signal-safe.
void RetakeTerminal() {
  if (g_restore.ending || (!g_restore.armed && !g_restore.stopped)) return;
  const pid_t foreground = ::tcgetpgrp(g_restore.fd);  // -1: not our controlling terminal
  if (foreground >= 0 && foreground != ::getpgrp()) return;
  g_restore.stopped = 0;
  ::tcsetattr(g_restore.fd, TCSADRAIN, &g_restore.raw);
  WriteAll(g_restore.fd, g_restore.enter, g_restore.enter_length);
  g_restore.armed = 1;
  g_continued = 1;
}

// Waits up to `milliseconds` for the child to reach one of `states`
// (WSTOPPED, WEXITED), leaving its status for the wait of PosixEnv; true when
// it did, or when it is not there to wait for. Async-signal-safe: waitid and
// nanosleep are plain system calls.
bool AwaitChild(pid_t child, int states, int milliseconds) {
  for (int waited = 0;; waited += kChildPollMillis) {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    if (::waitid(P_PID, static_cast<id_t>(child), &info, states | WNOHANG | WNOWAIT) != 0) {
      if (errno != EINTR) return true;
    } else if (info.si_pid == child) {
      return true;
    }
    if (waited >= milliseconds) return false;
    struct timespec pause = {0, kChildPollMillis * 1000000L};
    ::nanosleep(&pause, nullptr);
  }
}

// The child gets `sig` (and a SIGCONT, in case it is stopped), and is killed
// when it has not ended in time. True when it ended by itself.
bool EndChild(pid_t child, int sig) {
  ::kill(child, sig);
  ::kill(child, SIGCONT);
  if (AwaitChild(child, WEXITED, kChildEndMillis)) return true;
  ::kill(child, SIGKILL);
  AwaitChild(child, WEXITED, kChildEndMillis);
  return false;
}

// Stops the process as SIGTSTP's default action would, and returns once it
// is continued.
void StopAsDefault(int sig) {
  struct sigaction ours {};
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(sig, &stop, &ours);
  // Raised while the signal is still blocked, so that a second stop that came
  // meanwhile (the terminal's and a forwarded one) is the same pending
  // signal: the process stops once, and is not stopped again on continuing.
  ::raise(sig);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  // Here after SIGCONT (whose handler has run), or at once when the system
  // discarded the stop because no shell could continue the program (an
  // orphaned process group).
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  ::sigaction(sig, &ours, nullptr);
}

void OnStop(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  const pid_t child = g_child_running ? TerminalChild() : 0;
  if (child > 0) {
    // The child has the terminal and gives it back itself. A stop from the
    // terminal (Ctrl+Z) reached it already; another is passed on. The
    // program stops after the child, so that the shell, which sees only the
    // program, takes the terminal once the child has let go of it.
    if (info == nullptr || info->si_code != SI_KERNEL) ::kill(child, sig);
    AwaitChild(child, WSTOPPED | WEXITED, kChildStopMillis);
  } else if (g_restore.armed) {
    RestoreTerminal();
    g_restore.stopped = 1;
  }
  StopAsDefault(sig);
  if (child == 0 && g_restore.stopped) RetakeTerminal();
  errno = saved_errno;
}

void OnContinue(int) {
  const int saved_errno = errno;
  const pid_t child = g_child_running ? TerminalChild() : 0;
  if (child > 0) {
    // The shell continues the whole process group; a continue sent to the
    // program alone must reach the child too.
    if (AwaitChild(child, WSTOPPED, 0)) ::kill(child, SIGCONT);
  } else {
    RetakeTerminal();
  }
  errno = saved_errno;
}

void OnEnding(int sig) {
  if ((sig == SIGINT || sig == SIGQUIT) && g_child_running) return;
  const int saved_errno = errno;
  g_restore.ending = 1;
  const pid_t child = g_child_running ? TerminalChild() : 0;
  if (child > 0) {
    // The child goes first, giving the terminal back itself; the program
    // gives it back when the child could not.
    if (!EndChild(child, sig == SIGHUP ? SIGHUP : SIGTERM) && g_restore.fd >= 0) {
      g_restore.armed = 1;
    }
    ::tcsetattr(g_restore.fd, TCSADRAIN, &g_restore.saved);
  }
  RestoreTerminal();
  // Give the signal its previous disposition and deliver it again: it is
  // blocked while this handler runs and arrives when it returns.
  ::sigaction(sig, &g_previous[sig].action, nullptr);
  ::raise(sig);
  errno = saved_errno;
}

void OnResize(int) { g_resized = 1; }

void OnExit() { RestoreTerminal(); }

// What the handlers hold off while they run: each other, and SIGTTOU, so
// that a tcsetattr() from outside the foreground goes through instead of
// stopping the process half-way.
sigset_t HandlerMask() {
  sigset_t mask;
  sigemptyset(&mask);
  ForEachEndingSignal([&](int sig) { sigaddset(&mask, sig); });
  sigaddset(&mask, SIGTTOU);
  return mask;
}

void Replace(int sig, const struct sigaction& action) {
  ::sigaction(sig, &action, &g_previous[sig].action);
  g_previous[sig].taken = true;
}

}  // namespace

void Install() {
  const sigset_t mask = HandlerMask();

  struct sigaction ending {};
  ending.sa_handler = OnEnding;
  ending.sa_mask = mask;
  // Not taken again while a signal ends the process.
  sigaddset(&ending.sa_mask, SIGCONT);
  sigaddset(&ending.sa_mask, SIGTSTP);
  ForEachEndingSignal([&](int sig) {
    struct sigaction current {};
    ::sigaction(sig, nullptr, &current);
    if (!Ignored(current)) Replace(sig, ending);
  });

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  Replace(SIGXFSZ, ignore);

  struct sigaction winch {};
  winch.sa_handler = OnResize;
  sigemptyset(&winch.sa_mask);
  Replace(SIGWINCH, winch);

  // A stop keeps its usual meaning but gives the terminal back first; one
  // that was ignored when the program started (its parent wants none) stays
  // ignored. SIGCONT is not held off: its handler takes the terminal again
  // from within the stop.
  struct sigaction current {};
  ::sigaction(SIGTSTP, nullptr, &current);
  if (!Ignored(current)) {
    struct sigaction stop {};
    stop.sa_sigaction = OnStop;
    stop.sa_flags = SA_SIGINFO;
    stop.sa_mask = mask;
    Replace(SIGTSTP, stop);
  }
  struct sigaction cont {};
  cont.sa_handler = OnContinue;
  cont.sa_mask = mask;
  Replace(SIGCONT, cont);

  if (!g_atexit_registered) {
    std::atexit(OnExit);
    g_atexit_registered = true;
  }
}

void Remove() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!g_previous[sig].taken) continue;
    ::sigaction(sig, &g_previous[sig].action, nullptr);
    g_previous[sig].taken = false;
  }
}

void Arm(const TerminalModes& modes) {
  g_restore.armed = 0;
  g_restore.fd = modes.fd;
  g_restore.saved = modes.saved;
  g_restore.raw = modes.raw;
  const size_t n = std::min(modes.leave.size(), sizeof g_restore.sequence);
  std::memcpy(g_restore.sequence, modes.leave.data(), n);
  g_restore.length = n;
  const size_t m = std::min(modes.enter.size(), sizeof g_restore.enter);
  std::memcpy(g_restore.enter, modes.enter.data(), m);
  g_restore.enter_length = m;
  g_restore.stopped = 0;
  g_restore.ending = 0;
  g_restore.armed = 1;
}

void GiveBack() {
  RestoreTerminal();
  g_restore.stopped = 0;
}

bool GivenBackForStop() { return g_restore.stopped != 0; }

void LendToChild(bool lent) { g_child_running = lent ? 1 : 0; }

bool Pending() { return g_resized || g_continued; }

ScreenEvents Take() {
  ScreenEvents events;
  events.resized = g_resized != 0;
  g_resized = 0;
  events.continued = g_continued != 0;
  g_continued = 0;
  return events;
}

void EndAsHangUp() {
  // Through the handler of SIGHUP (ours gives back what it can), and by
  // SIGHUP's default action when it was ignored.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGHUP);
  RestoreTerminal();
  struct sigaction hang_up {};
  hang_up.sa_handler = SIG_DFL;
  sigemptyset(&hang_up.sa_mask);
  ::sigaction(SIGHUP, &hang_up, nullptr);
  ::raise(SIGHUP);
  ::_exit(128 + SIGHUP);
}

}  // namespace zul::terminal_signals
