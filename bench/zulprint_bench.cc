// The print program on the 100,000-community listing (1,819 pages of 55
// communities, about 10 MB), as the module writes it:
//   - PreviewFirstPage: from opening the work file to the preview's first
//     frame of page 1 presented (on the headless console, so the terminal's
//     own drawing is not in it); against IndexWholeFile, the time a
//     preview that read every page before showing one would wait at least.
//   - PreviewFromStart: the real program ("zulprint", as the module starts
//     it: no arguments, ZULROOT and ZULTMP set) spawned on a pseudo-terminal
//     of 80 x 25 (TERM=xterm-256color, a UTF-8 locale), from just before
//     the process starts to the arrival of the bytes of page 1's status line
//     ("PÀGINA 1"); the program is then ended. What the user waits for,
//     process start, library loading and the terminal's set-up included.
//   - WritePdf / WriteText: the whole listing to a file, flushed to disk,
//     with the process's peak resident memory afterwards (which includes the
//     10 MB listing the benchmark keeps in memory to write the work file).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "config/language.h"
#include "console/key_codes.h"
#include "platform/os/test_env.h"
#include "tests/support/console_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/zulprint/listing_fixture.h"
#include "tools/zulprint/pdf_output.h"
#include "tools/zulprint/preview.h"
#include "tools/zulprint/print_run.h"
#include "tools/zulprint/text_output.h"

namespace zul::print {
namespace {

constexpr int64_t kCommunities = 100000;

// The work file, written once for all the benchmarks.
const std::string& WorkFile() {
  static testing::TempDir dir;
  static const std::string path = [] {
    const std::string p = dir.Path("zulprint.tmp");
    testing::WriteFileBytes(p, testing::AddressListing("", kCommunities));
    return p;
  }();
  return path;
}

double PeakRssMegabytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_PreviewFirstPage(benchmark::State& state) {
  const std::string path = WorkFile();
  for (auto _ : state) {
    testing::ConsoleHarness h;
    Translator translator(h.env, h.session);
    PrintContext context(h.env, h.session, translator);
    context.ui = &h.ui;
    PrintDocument document;
    std::string error;
    int frames_at_page1 = 0;
    h.input.Then([&] { frames_at_page1 = h.input.Frames(); });
    h.input.Key(kKeyEsc);
    const auto start = std::chrono::steady_clock::now();
    document.Open(h.env, path, &error);
    // The preview presents page 1, then finds Esc waiting and leaves.
    RunPreview(context, document);
    const auto end = std::chrono::steady_clock::now();
    if (frames_at_page1 == 0) state.SkipWithError("page 1 was not presented");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    state.counters["pages_read"] = static_cast<double>(document.KnownPages());
  }
}
BENCHMARK(BM_PreviewFirstPage)->UseManualTime()->Unit(benchmark::kMillisecond);

// An installation whose terminal work folder holds the listing: ROOT/ with
// LOCALE/ZULPRINT.LNG, ROOT/T3/zulprint.tmp.
const std::string& Installation() {
  static testing::TempDir dir;
  static const std::string root = [] {
    std::filesystem::create_directories(dir.Path("T3"));
    std::filesystem::create_directories(dir.Path("LOCALE"));
    std::filesystem::copy_file(ZUL_SOURCE_DIR "/demo/template/NURI/LOCALE/ZULPRINT.LNG",
                               dir.Path("LOCALE/ZULPRINT.LNG"));
    std::filesystem::copy_file(WorkFile(), dir.Path("T3/zulprint.tmp"));
    return dir.path();
  }();
  return root;
}

// Starts the program on a new pseudo-terminal; its pid, the terminal's
// other side in `*master`.
pid_t SpawnOnPty(const std::string& root, int* master) {
  *master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ::grantpt(*master);
  ::unlockpt(*master);
  const std::string slave_name = ::ptsname(*master);
  const std::string zulroot = "ZULROOT=" + root + "/", zultmp = "ZULTMP=" + root + "/T3";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int slave = ::open(slave_name.c_str(), O_RDWR);
    ::ioctl(slave, TIOCSCTTY, 0);
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(slave, TIOCSWINSZ, &size);
    for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
    if (slave > 2) ::close(slave);
    char* const argv[] = {const_cast<char*>(ZUL_ZULPRINT), nullptr};
    char* const envp[] = {const_cast<char*>("TERM=xterm-256color"),
                          const_cast<char*>("LANG=C.UTF-8"), const_cast<char*>(zulroot.c_str()),
                          const_cast<char*>(zultmp.c_str()), nullptr};
    ::execve(ZUL_ZULPRINT, argv, envp);
    ::_exit(127);
  }
  return pid;
}

void BM_PreviewFromStart(benchmark::State& state) {
  const std::string& root = Installation();
  // Page 1's status line as a UTF-8 terminal receives it.
  const std::string status = "P\xC3\x80GINA 1";
  for (auto _ : state) {
    int master = -1;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = SpawnOnPty(root, &master);
    std::string seen;
    bool shown = false;
    char buffer[65536];
    // Ten seconds at most: a program that never shows page 1 fails the run.
    while (!shown && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      seen.append(buffer, static_cast<size_t>(n));
      shown = seen.find(status) != std::string::npos;
    }
    const auto end = std::chrono::steady_clock::now();
    ::kill(pid, SIGTERM);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    ::close(master);
    if (!shown) {
      state.SkipWithError("page 1's status line never arrived");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}
BENCHMARK(BM_PreviewFromStart)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_IndexWholeFile(benchmark::State& state) {
  const std::string path = WorkFile();
  for (auto _ : state) {
    testing::TempDir dir;
    TestEnv env(dir.path());
    PrintDocument document;
    std::string error;
    document.Open(env, path, &error);
    document.IndexUntil(INT64_MAX - 1);
    state.counters["pages"] = static_cast<double>(document.KnownPages());
  }
}
BENCHMARK(BM_IndexWholeFile)->Unit(benchmark::kMillisecond);

void BM_WritePdf(benchmark::State& state) {
  const std::string path = WorkFile();
  for (auto _ : state) {
    testing::TempDir dir;
    TestEnv env(dir.path());
    PrintDocument document;
    std::string error;
    document.Open(env, path, &error);
    int64_t pages = 0;
    if (!WritePdfFile(env, document, "listing.pdf", PdfOptions{}, &pages, &error)) {
      state.SkipWithError(error.c_str());
    }
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["file_MB"] = static_cast<double>(env.FileSize("listing.pdf")) / (1 << 20);
  }
  state.counters["peak_rss_MB"] = PeakRssMegabytes();
}
BENCHMARK(BM_WritePdf)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_WriteText(benchmark::State& state) {
  const std::string path = WorkFile();
  for (auto _ : state) {
    testing::TempDir dir;
    TestEnv env(dir.path());
    PrintDocument document;
    std::string error;
    document.Open(env, path, &error);
    int64_t pages = 0;
    if (!WriteTextFile(env, document, "listing.txt", &pages, &error)) {
      state.SkipWithError(error.c_str());
    }
    state.counters["pages"] = static_cast<double>(pages);
  }
  state.counters["peak_rss_MB"] = PeakRssMegabytes();
}
BENCHMARK(BM_WriteText)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zul::print
