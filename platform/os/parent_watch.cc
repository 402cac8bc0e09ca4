#include "platform/os/parent_watch.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace zul {

void EndWithParent() {
  const pid_t parent = ::getppid();
  struct sigaction hangup {};
  ::sigaction(SIGHUP, nullptr, &hangup);
  const int sig = hangup.sa_handler == SIG_IGN ? SIGTERM : SIGHUP;
  ::prctl(PR_SET_PDEATHSIG, sig);
  // The parent may have ended before the request: the process was then
  // given to init (or to a subreaper), and no signal will come.
  if (parent == 1 || ::getppid() != parent) ::raise(sig);
}

}  // namespace zul
