#include "platform/os/terminal_job.h"

#include <atomic>

namespace zul {
namespace {

// Read by signal handlers: it must be a plain load, never a lock.
std::atomic<pid_t> g_terminal_child{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

}  // namespace

void SetTerminalChild(pid_t pid) { g_terminal_child.store(pid); }

pid_t TerminalChild() { return g_terminal_child.load(); }

}  // namespace zul
