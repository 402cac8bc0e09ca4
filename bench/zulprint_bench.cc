// The print program on the 100,000-community listing (1,819 pages of 55
// communities, about 10 MB), as the module writes it:
//   - PreviewFirstPage: from opening the work file to the preview's first
//     frame of page 1 presented (on the headless console, so the terminal's
//     own drawing is not in it); against IndexWholeFile, the time a
//     preview that read every page before showing one would wait at least.
//   - WritePdf / WriteText: the whole listing to a file, flushed to disk,
//     with the process's peak resident memory afterwards (which includes the
//     10 MB listing the benchmark keeps in memory to write the work file).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <string>

#include "config/language.h"
#include "console/key_codes.h"
#include "platform/test_env.h"
#include "tests/support/console_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/zulprint/listing_fixture.h"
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
