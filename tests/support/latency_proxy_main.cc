// latency_proxy DELAY_MS TARGET_HOST TARGET_PORT
//
// Forwards connections on a free port of 127.0.0.1 to TARGET_HOST (a
// numeric IPv4 address) at TARGET_PORT, each chunk held DELAY_MS
// milliseconds in its direction (tests/support/latency_proxy.h). Prints the
// port on a line and serves until SIGINT or SIGTERM. For trying the
// programs by hand as if their server were far away:
//
//   eval "$(scripts/pg-cluster start /tmp/zulpg)"
//   build/tests/latency_proxy 10 127.0.0.1 PORT_OF_ZUL_TEST_PG
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/latency_proxy.h"

int main(int argc, char** argv) {
  char* end = nullptr;
  const long delay_ms = argc == 4 ? std::strtol(argv[1], &end, 10) : -1;
  const long port = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 0;
  if (argc != 4 || *end != '\0' || delay_ms < 0 || delay_ms > 60000 || port <= 0 || port > 65535) {
    std::fprintf(stderr, "usage: latency_proxy DELAY_MS TARGET_HOST TARGET_PORT\n");
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // Blocked before the proxy's thread starts, so that it inherits the mask
  // and the signal reaches sigwait below.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  zul::testing::LatencyProxy proxy(argv[2], static_cast<int>(port),
                                   std::chrono::milliseconds(delay_ms));
  std::string error;
  if (!proxy.Start(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("%d\n", proxy.port());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
