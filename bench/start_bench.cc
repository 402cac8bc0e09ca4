// start_bench: the program's start to its first form, as a user meets it.
//
// Each repetition starts qorventa as a process on a pseudo-terminal of 80 x 25
// (a Spanish session on an installation of 10,000 communities and 100,000
// owners) and, in turn, screen_peer, a program that only starts and draws a
// screen; the time runs from before the fork to the moment the selection
// form's text ("COPIAS") has come out of the terminal. The two sides are
// interleaved, and the medians of the repetitions are reported: ours_ms,
// peer_ms and their ratio (goal: within 3 times).
//
// The argument is what a flush to the disk costs, in milliseconds: both
// sides run with slow_flush preloaded, which adds that much to every fsync
// and fdatasync and counts them; flushes_ours is the number qorventa made
// before its first form. 0 is this machine's disk as it is; -1 a disk whose
// flushes cost nothing (they are skipped), which leaves the program's own
// work.
//
// ZUL_START_BENCH_PROGRAM, when set, names another build of qorventa to
// start in its place (to compare two builds on the same terminal and data).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/large_installation.h"
#include "bench/temporary_folder.h"
#include "platform/os/posix_env.h"

namespace zul {
namespace {

constexpr int kCommunities = 10000;
constexpr int kOwners = 100000;
constexpr int kRepetitions = 15;
constexpr char kFormText[] = "COPIAS";

// The installation, made once and removed at exit.
struct Site {
  std::string base;
  std::string root;  // ends in "/"
  std::string work;  // ends in "/"
};

const Site& TheSite() {
  static Site site = [] {
    const std::string base = bench::MakeTemporaryFolder("start_bench");
    if (base.empty()) std::abort();
    PosixEnv env;
    LargeSite made;
    std::string error;
    if (!MakeLargeSite(env, ZUL_SOURCE_DIR, base, kCommunities, kOwners, &made, &error)) {
      std::fprintf(stderr, "start_bench: %s\n", error.c_str());
      std::abort();
    }
    return Site{base, made.root, made.work};
  }();
  static struct Cleanup {
    ~Cleanup() { std::filesystem::remove_all(site.base); }
  } cleanup;
  return site;
}

// One start of `program` on a fresh terminal, up to the form's text on it:
// the milliseconds it took, or a negative number when the text never came.
double TimeToForm(const std::string& program, const std::vector<std::string>& env_lines) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) std::abort();
  const std::string slave_name = ::ptsname(master);
  std::vector<char*> envp;
  for (const std::string& line : env_lines) envp.push_back(const_cast<char*>(line.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    const int slave = ::open(slave_name.c_str(), O_RDWR);
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(slave, TIOCSWINSZ, &size);
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    ::close(master);
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
  }
  std::string seen;
  double ms = -1;
  char buffer[65536];
  const auto give_up = start + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up) {
    struct pollfd p = {master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<size_t>(n));
    if (seen.find(kFormText) != std::string::npos) {
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
               .count();
      break;
    }
  }
  // Ended from outside, as a closed terminal would end it.
  ::kill(child, SIGHUP);
  ::close(master);
  int status;
  for (int i = 0; i < 200 && ::waitpid(child, &status, WNOHANG) == 0; ++i) ::usleep(10000);
  if (::waitpid(child, &status, WNOHANG) == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  return ms;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_StartToFirstForm(benchmark::State& state) {
  const Site& site = TheSite();
  const std::string delay = std::to_string(state.range(0));
  const std::string counts = site.base + "/flushes";
  const std::vector<std::string> env_lines = {
      "PATH=/usr/bin:/bin",
      "LANG=C.UTF-8",
      "TERM=xterm",
      "ZULROOT=" + site.root,
      "ZULEXE=" + site.root + "BIN/",
      "ZULTMP=" + site.work,
      std::string("LD_PRELOAD=") + ZUL_SLOW_FLUSH,
      "ZUL_FLUSH_DELAY_MS=" + delay,
      "ZUL_FLUSH_COUNT_FILE=" + counts,
  };
  const char* other = std::getenv("ZUL_START_BENCH_PROGRAM");
  const std::string program = other != nullptr && *other != '\0' ? other : ZUL_QORVENTA;
  // A first start writes the session file: the ones measured are a
  // terminal's later starts.
  TimeToForm(program, env_lines);
  std::vector<double> ours, peer, flushes;
  for (auto _ : state) {
    for (int i = 0; i < kRepetitions; ++i) {
      ::unlink(counts.c_str());
      const double mine = TimeToForm(program, env_lines);
      std::error_code ignored;
      const auto flushed = std::filesystem::file_size(counts, ignored);
      const double theirs = TimeToForm(ZUL_SCREEN_PEER, env_lines);
      if (mine < 0 || theirs < 0) {
        state.SkipWithError("a program did not show its form");
        return;
      }
      ours.push_back(mine);
      peer.push_back(theirs);
      flushes.push_back(flushed == static_cast<std::uintmax_t>(-1) ? 0 : double(flushed));
    }
    state.SetIterationTime(Median(ours) / 1000);
  }
  state.counters["ours_ms"] = Median(ours);
  state.counters["peer_ms"] = Median(peer);
  state.counters["ratio"] = Median(ours) / Median(peer);
  state.counters["flushes_ours"] = Median(flushes);
}

BENCHMARK(BM_StartToFirstForm)
    ->Arg(-1)
    ->Arg(0)
    ->Arg(5)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zul
