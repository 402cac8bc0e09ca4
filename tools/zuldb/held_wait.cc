#include "tools/zuldb/held_wait.h"

#include <signal.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "tools/zuldb/advice.h"

namespace zul::zuldb {
namespace {

volatile sig_atomic_t stop_requested = 0;

void RequestStop(int) { stop_requested = 1; }

// Ctrl+C and SIGTERM end the pause between two attempts instead of the
// tool; during an attempt, and after the wait, the tool's own handling
// (none: the default) stands, so that the command's work is stopped as it
// always was (all of it or nothing kept).
class StopOnSignal {
 public:
  StopOnSignal() {
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &old_int_);
    ::sigaction(SIGTERM, &action, &old_term_);
  }
  ~StopOnSignal() {
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGTERM, &old_term_, nullptr);
  }
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

// Whether two lists name the same holders: a change is told, the same
// holders seen again are not.
bool SameHolders(const std::vector<rm::Holder>& a, const std::vector<rm::Holder>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].pid != b[i].pid || a[i].user != b[i].user || a[i].program != b[i].program ||
        a[i].terminal_folder != b[i].terminal_folder) {
      return false;
    }
  }
  return true;
}

void Tell(const std::string& message) {
  std::fprintf(stderr, "zuldb: %s\n", Shown(message).c_str());
  std::fflush(stderr);
}

// Sleeps `millis` unless a stop is asked for first.
void Pause(int millis) {
  const StopOnSignal stop;
  for (int slept = 0; slept < millis && !stop_requested; slept += 50) {
    const timespec step{0, 50 * 1000 * 1000};
    ::nanosleep(&step, nullptr);
  }
}

}  // namespace

int16_t WhenFree(RecordManager& manager, const std::string& path, bool wait,
                 const std::function<int16_t()>& attempt, bool* stopped) {
  *stopped = false;
  int16_t status = attempt();
  if (status != rm::kFileLocked || !wait) return status;
  stop_requested = 0;
  const auto start = std::chrono::steady_clock::now();
  std::vector<rm::Holder> told = manager.Holders(path);
  Tell(path + ": " +
       (told.empty() ? std::string("another program has the file open")
                     : "held by " + HoldersNamed(told)) +
       "; waiting until the file is free (Ctrl+C stops the wait)");
  while (status == rm::kFileLocked) {
    Pause(250);
    if (stop_requested) {
      *stopped = true;
      return status;
    }
    status = attempt();
    if (status != rm::kFileLocked) break;
    const std::vector<rm::Holder> now = manager.Holders(path);
    // A holder between its lock and its record is seen as none: only a
    // change to other holders is told.
    if (!now.empty() && !SameHolders(now, told)) {
      Tell(path + ": now held by " + HoldersNamed(now) + "; still waiting");
      told = now;
    }
  }
  const auto waited =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
          .count();
  Tell(path + ": free after waiting " + std::to_string(waited) + " s; going on");
  return status;
}

int RefuseHeld(RecordManager& manager, const std::string& path, bool stopped) {
  if (stopped) return Refuse(path + ": the wait was stopped; nothing was changed");
  return Refuse(HeldMessage(manager, path));
}

}  // namespace zul::zuldb
