// Form engine speed: what one typed character costs in a field, on the real
// terminal backend.
//
//   cmake --build build --target forms_bench && build/bench/forms_bench
//
// The terminal backend runs on a pseudo-terminal (TERM xterm-256color) whose
// output side a thread drains; the benchmark types on the keyboard side,
// as a user would, and the field editor reads the keys through the terminal
// decoder, the console and the key reader. Each iteration types a line of
// characters into a 60-character field in overwrite mode and leaves with
// Enter. The counters give, per typed character: the CPU time of the
// program, the wall-clock time from the keys' arrival to the last frame,
// and the bytes sent to the terminal. BM_EchoPeer is the floor to compare
// with: the same keys through the same console, each simply written at the
// cursor, with no editor. BM_TypedCharacterInAField's argument 1 runs it in
// ISO-8859-15, typing accented letters as that set sends them. BM_DrawForm draws the demo's
// selection form whole.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/drained_pty.h"
#include "config/session.h"
#include "console/console.h"
#include "console/console_ui.h"
#include "console/key_codes.h"
#include "forms/field_editor.h"
#include "forms/form_definition.h"
#include "forms/form_loop.h"
#include "forms/forms_ui.h"
#include "locale/number_format.h"
#include "locale/text_utils.h"
#include "platform/os/posix_env.h"
#include "platform/terminal/terminal_backend.h"

namespace {

constexpr int kFieldLength = 60;

using zul::bench::DrainedPty;

class NoHooks : public zul::ModuleHooks {
 public:
  bool FormCompleted(int16_t, int16_t) override { return false; }
  void LookupChosen(int16_t*, int16_t*, int16_t*) override {}
  int16_t LookupStarting(int16_t, std::string*, std::string*) override { return 0; }
  std::string LookupLine(int16_t) override { return ""; }
};

int64_t ThreadCpuNanos() {
  struct timespec t {};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Per-character counters from the totals of a run.
struct Totals {
  int64_t chars = 0;
  int64_t cpu_ns = 0;
  int64_t wall_ns = 0;
  int64_t bytes = 0;
  void Report(benchmark::State& state) const {
    const double n = static_cast<double>(chars > 0 ? chars : 1);
    state.counters["cpu_us_per_char"] = static_cast<double>(cpu_ns) / 1000.0 / n;
    state.counters["wall_us_per_char"] = static_cast<double>(wall_ns) / 1000.0 / n;
    state.counters["bytes_per_char"] = static_cast<double>(bytes) / n;
  }
};

// A line of typed characters, a different letter each time so that every
// character changes what the screen shows, then Enter.
std::string TypedLine(int iteration, bool latin9 = false) {
  // In ISO-8859-15, à to ï.
  const char letter =
      latin9 ? static_cast<char>(0xE0 + iteration % 16) : static_cast<char>('a' + iteration % 26);
  return std::string(kFieldLength, letter) + "\r";
}

// Everything the editor needs, over the terminal on the pseudo-terminal.
struct Bench {
  explicit Bench(int slave, const char* codeset = "UTF-8")
      : dir(MakeDir()), session(Values(dir)), numbers(env), ui_ready(Open(slave, codeset)) {}
  ~Bench() {
    forms.reset();
    ui.reset();
    console.reset();
    terminal.reset();
    std::filesystem::remove_all(dir);
  }
  static std::string MakeDir() {
    char work[] = "/tmp/forms_bench.XXXXXX";
    return ::mkdtemp(work) ? work : "/tmp";
  }
  static zul::SessionValues Values(const std::string& dir) {
    zul::SessionValues v;
    v.work_dir = dir + "/";
    v.screen_colours = {{{15, 0}, {7, 0}, {0, 7}, {0, 7}, {0, 7}}};
    return v;
  }
  bool Open(int slave, const char* codeset) {
    terminal = zul::TerminalBackend::OpenOn(slave, "xterm-256color", &error, codeset);
    if (!terminal) return false;
    console = std::make_unique<zul::Console>(env, *terminal);
    ui = std::make_unique<zul::ConsoleUi>(env, *console, session);
    forms = std::make_unique<zul::FormsUi>(*ui, numbers, texts, nullptr, hooks);
    return true;
  }

  std::string dir;
  std::string error;
  zul::PosixEnv env;
  const zul::Session session;
  zul::NumberFormat numbers;
  zul::TextStack texts;
  NoHooks hooks;
  std::unique_ptr<zul::TerminalBackend> terminal;
  std::unique_ptr<zul::Console> console;
  std::unique_ptr<zul::ConsoleUi> ui;
  std::unique_ptr<zul::FormsUi> forms;
  bool ui_ready;
};

void BM_TypedCharacterInAField(benchmark::State& state) {
  const bool latin9 = state.range(0) == 1;
  DrainedPty pty;
  Bench b(pty.slave(), latin9 ? "ISO-8859-15" : "UTF-8");
  if (!b.ui_ready) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  b.console->SetInsertToggle(false);  // overwrite: each key prints one character
  std::string text(kFieldLength, ' ');
  Totals totals;
  int iteration = 0;
  for (auto _ : state) {
    pty.Type(TypedLine(iteration++, latin9));
    const int64_t bytes = b.terminal->BytesWritten();
    const int64_t cpu = ThreadCpuNanos();
    const auto wall = std::chrono::steady_clock::now();
    int16_t position = 1, key = 0;
    zul::EditField(*b.forms, 10, 10, 0, &text, &position, &key);
    b.console->Flush();
    totals.wall_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now() - wall)
                          .count();
    totals.cpu_ns += ThreadCpuNanos() - cpu;
    totals.bytes += b.terminal->BytesWritten() - bytes;
    totals.chars += kFieldLength;
    if (key != zul::kKeyEnter) state.SkipWithError("the edit did not end with Enter");
  }
  totals.Report(state);
}
BENCHMARK(BM_TypedCharacterInAField)
    ->ArgName("iso8859_15")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

// The floor: the same keys through the same console, written at the cursor.
void BM_EchoPeer(benchmark::State& state) {
  DrainedPty pty;
  Bench b(pty.slave());
  if (!b.ui_ready) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  zul::Console& console = *b.console;
  Totals totals;
  int iteration = 0;
  for (auto _ : state) {
    pty.Type(TypedLine(iteration++));
    const int64_t bytes = b.terminal->BytesWritten();
    const int64_t cpu = ThreadCpuNanos();
    const auto wall = std::chrono::steady_clock::now();
    console.SetCursor(10, 10);
    console.ShowCursor(true);
    for (;;) {
      const int16_t key = zul::KeyCodeOf(console.ReadInput());
      if (key == zul::kKeyEnter) break;
      if (key == 0) {
        console.WaitForInput(50);
        continue;
      }
      console.Write(std::string(1, static_cast<char>(key)));
    }
    console.Flush();
    totals.wall_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now() - wall)
                          .count();
    totals.cpu_ns += ThreadCpuNanos() - cpu;
    totals.bytes += b.terminal->BytesWritten() - bytes;
    totals.chars += kFieldLength;
  }
  totals.Report(state);
}
BENCHMARK(BM_EchoPeer)->Unit(benchmark::kMicrosecond);

// Drawing a whole form, as the form loop opens one: the window saved, its
// frame, the title, every prompt and value, presented on the terminal. The
// form is the demo installation's selection form. The window is removed
// again outside the timing, so that every iteration draws on the same
// screen.
void BM_DrawForm(benchmark::State& state) {
  DrainedPty pty;
  Bench b(pty.slave());
  if (!b.ui_ready) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  std::vector<zul::FormDefinitionError> errors;
  if (!zul::ReadFormDefinitionFile(b.env, ZUL_SOURCE_DIR "/demo/template/NURI/FORMS/QORVENTA.QFM",
                                   {}, &b.forms->tables(), &errors)) {
    state.SkipWithError("the demo form file cannot be read");
    return;
  }
  zul::ConsoleUi& ui = *b.ui;
  const zul::Form& form = b.forms->tables().GetForm(1);
  b.console->Flush();
  int64_t cpu_ns = 0;
  int64_t bytes = 0;
  int64_t draws = 0;
  for (auto _ : state) {
    const int64_t sent = b.terminal->BytesWritten();
    const int64_t cpu = ThreadCpuNanos();
    ui.SetTextStyle("+n");
    ui.PushWindow(form.window_top, form.window_left, form.window_bottom, form.window_right);
    ui.DrawFrame(2);
    ui.SetTextStyle("-");
    zul::DrawForm(*b.forms, 1);
    b.console->Flush();
    cpu_ns += ThreadCpuNanos() - cpu;
    bytes += b.terminal->BytesWritten() - sent;
    ++draws;
    state.PauseTiming();
    ui.PopWindow();
    b.console->Flush();
    state.ResumeTiming();
  }
  state.counters["cpu_us_per_form"] =
      static_cast<double>(cpu_ns) / 1000.0 / static_cast<double>(draws);
  state.counters["bytes_per_form"] = static_cast<double>(bytes) / static_cast<double>(draws);
}
BENCHMARK(BM_DrawForm)->Unit(benchmark::kMicrosecond);

}  // namespace
