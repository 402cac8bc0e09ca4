// zulkeys: shows what the system receives from the terminal, so that users
// can check theirs.
//
// Every key and mouse event is shown as the system's code: four hexadecimal
// digits for a key with its Alt, Ctrl and Shift forms ("4b00" Left, "7300"
// Ctrl+Left, "2d00" Alt+X), a negative number for a mouse click at a column
// and row ("-1205" is column 12, row 5), with the bytes the terminal sent
// for it ("ESC [ 1 1 ~"). Bytes that make no key are shown too, as "not a
// key", so that a key the system does not know can be reported with what
// the terminal sends. A frame and a line of accented letters show whether
// the terminal draws code page 850. Esc pressed twice ends it.
//
//   zulkeys [--log FILE]   with --log, every event's code is also appended
//                          to FILE, one per line
//
// The window stack needs a work directory: zulkeys makes a private one in
// TMPDIR (or /tmp) and removes it however it ends, by Esc, by a signal that
// ends it, or when the terminal is lost.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "config/session.h"
#include "console/console.h"
#include "console/console_ui.h"
#include "console/key_codes.h"
#include "console/message_window.h"
#include "core/command_line.h"
#include "core/text.h"
#include "core/version.h"
#include "platform/os/posix_env.h"
#include "platform/terminal/terminal_backend.h"

namespace {

constexpr char kUsage[] =
    "usage: zulkeys [--log FILE]\n"
    "\n"
    "Shows each key and mouse event as the code the system receives, draws a\n"
    "frame and accented letters, and ends when Esc is pressed twice. With\n"
    "--log every code is also appended to FILE, one per line. zulkeys --version\n"
    "prints the version.\n";

// Accented letters, box drawing and the arrows, in code page 850.
constexpr char kLetters[] =
    "\x85\xA0\x8A\x82\x8D\xA1\x8B\x95\xA2\x97\xA3\x81\x87\xA4 "  // àáèéìíïòóùúüçñ
    "\xB7\xB5\xD4\x90\xDE\xD6\xE3\xE0\xEB\xE9\x80\xA5 "          // ÀÁÈÉÌÍÒÓÙÚÇÑ
    "\xB0\xB1\xB2\xDB \x11 \x10 \xF8 \xAB";                      // ░▒▓█ ◄ ► ° ½

constexpr int16_t kLogTop = 8;  // screen rows of the event log
constexpr int16_t kLogBottom = 20;

// The private work directory and its window stack file. A signal handler can
// reach only process-wide data, so the paths are kept here, written before
// the handlers are installed.
struct WorkFiles {
  char dir[4096] = {};
  char stack_file[4096] = {};
};
WorkFiles g_work;

// Async-signal-safe: unlink() and rmdir() only.
void RemoveWorkFiles() {
  if (g_work.dir[0] == '\0') return;
  ::unlink(g_work.stack_file);
  ::rmdir(g_work.dir);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Runs after the terminal backend has given the terminal back (it chains to
// the handler it found), then lets the signal end the program.
void OnEndingSignal(int sig) {
  RemoveWorkFiles();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Makes the work directory under TMPDIR; false with errno set on failure.
bool MakeWorkFiles() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  if (pattern.back() != '/') pattern += '/';
  pattern += "zulkeys.XXXXXX";
  const std::string file_name = "/WinPush.tmp";
  if (pattern.size() + file_name.size() >= sizeof g_work.stack_file) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(g_work.dir, pattern.c_str(), pattern.size() + 1);
  if (::mkdtemp(g_work.dir) == nullptr) {
    g_work.dir[0] = '\0';
    return false;
  }
  const std::string stack_file = g_work.dir + file_name;
  std::memcpy(g_work.stack_file, stack_file.c_str(), stack_file.size() + 1);
  // Also where the signal was ignored (nohup): without its terminal zulkeys
  // has nothing to do, and a lost terminal ends it through SIGHUP.
  for (const int sig : kEndingSignals) {
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
  }
  return true;
}

// Bytes as a user reads them: ESC, control characters as ^X, printable
// ASCII as it is, anything else in hexadecimal, one space between.
std::string Readable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (!out.empty()) out += ' ';
    if (b == 0x1B) {
      out += "ESC";
    } else if (b < 0x20) {
      out += '^';
      out += static_cast<char>(b + 0x40);
    } else if (b < 0x7F) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02X", b);
      out += hex;
    }
  }
  return out;
}

std::string MouseKind(uint8_t kind) {
  switch (kind) {
    case 1:
      return "move";
    case 2:
      return "double click";
    case 4:
      return "press";
    case 8:
      return "release";
    default:
      return "?";
  }
}

// Reads the command line into `*log_path`; the exit status when the
// program ends here (help, version, a wrong command line).
std::optional<int> ReadCommandLine(int argc, char** argv, std::string* log_path) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("zulkeys %s\n", zul::kVersion);
      return 0;
    }
    if (arg == "--log" && i + 1 < argc) {
      *log_path = argv[++i];
    } else if (arg == "--log") {
      return zul::CommandLineError("zulkeys", "option '--log' needs a file name");
    } else {
      return zul::CommandLineError("zulkeys", zul::UnknownArgument(arg));
    }
  }
  return std::nullopt;
}

// The log at `log_path`, opened to append a line at a time; null, told on
// standard error, when it cannot be opened.
FILE* OpenLog(const std::string& log_path) {
  // Never through a link at the log's name: one planted in a folder all
  // may write would have the codes appended to any file of the user's.
  // Nor does a FIFO that nothing reads hold the program at the open: it
  // is refused at once. A device or a read FIFO the user names is taken.
  const int fd = ::open(log_path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* log = fd < 0 ? nullptr : ::fdopen(fd, "a");
  if (!log) {
    const std::string reason = errno == ELOOP   ? std::string(zul::kSymbolicLinkError)
                               : errno == ENXIO ? std::string(zul::kNoReaderError)
                                                : std::strerror(errno);
    if (fd >= 0) ::close(fd);
    std::fprintf(stderr, "zulkeys: cannot open %s: %s\n", zul::ShowControls(log_path).c_str(),
                 reason.c_str());
    return nullptr;
  }
  std::setvbuf(log, nullptr, _IOLBF, 0);
  return log;
}

// The screen before the first event: the title, and in a frame the
// accented letters and box drawing in code page 850, the mouse's buttons,
// and the rule above the rows of the event log.
void DrawScreen(zul::Console& console, zul::ConsoleUi& ui) {
  console.ShowCursor(false);
  console.SetColours(7, 0);
  console.Clear();
  console.SetColours(15, 0);
  console.Write(" zulkeys: each key and mouse event as the system's code. Esc twice ends.");
  ui.SetTextStyle("n");
  ui.PushWindow(3, 1, 22, 80);
  ui.DrawFrame(2);
  ui.SetTextStyle("h");
  ui.WindowLocate(1, 2);
  console.Write(kLetters);
  ui.WindowLocate(2, 2);
  console.Write("\xDA\xC4\xC2\xC4\xBF \xC9\xCD\xCB\xCD\xBB \xB3 \xBA  mouse buttons: " +
                std::to_string(console.MouseButtons()));
  ui.WindowLocate(3, 2);
  console.Write(std::string(76, '\xC4'));
  ui.SetTextStyle("n");
}

// The system's code for one event, mouse or key, into `*code`, and what it
// is into `*text`; `*escapes` counts the Esc keys pressed in a row.
void DescribeEvent(const std::string& input, zul::Console& console, std::string* code,
                   std::string* text, int* escapes) {
  if (input.size() == 4) {
    const uint8_t kind = static_cast<uint8_t>(input[2]);
    const int16_t row = console.MouseRow(), column = console.MouseColumn();
    *code = kind == zul::kMousePress ? zul::KeyCodeText(zul::MouseClickCode(row, column))
                                     : MouseKind(kind);
    *text = "mouse " + MouseKind(kind) + ", buttons " +
            std::to_string(static_cast<uint8_t>(input[3])) + ", row " + std::to_string(row) +
            ", column " + std::to_string(column);
    *escapes = 0;
  } else {
    const int16_t plain = zul::KeyCodeOf(input);
    const int16_t key = zul::KeyCodeWithModifiers(plain, console.Modifiers());
    *code = zul::KeyCodeText(key);
    *text = "key, console " + zul::KeyCodeText(plain) + ", modifiers " +
            std::to_string(console.Modifiers());
    if (plain > 32 && plain < 256)
      *text += ", character " + std::string(1, static_cast<char>(plain));
    *escapes = key == zul::kKeyEsc ? *escapes + 1 : 0;
  }
}

// Shows every event the terminal sends, and bytes that make none, on the
// rows of the event log (scrolling them), and appends each event's code to
// `log` when there is one, until Esc is pressed twice. Returns the error
// number of the first failed write of the log, 0 when none failed.
int ShowEvents(zul::Console& console, zul::TerminalBackend& terminal, FILE* log) {
  int escapes = 0;
  int log_failed = 0;  // the error number of the first failed write of the log
  int16_t line = kLogTop;
  auto show = [&](const std::string& text) {
    if (line > kLogBottom) {
      zul::ScrollRegion(console, kLogTop - 1, 1, kLogBottom - 1, 78, 1);
      line = kLogBottom;
    }
    console.SetCursor(line, 3);
    console.Write(zul::FitText(text, 76));
    ++line;
  };
  for (;;) {
    const std::string input = console.ReadInput();
    const std::string undecoded = terminal.TakeUndecodedBytes();
    if (!undecoded.empty()) show(zul::FitText("", 13) + "not a key: " + Readable(undecoded));
    if (input.empty()) {
      console.WaitForInput(200);
      continue;
    }
    std::string code, text;
    DescribeEvent(input, console, &code, &text, &escapes);
    if (log != nullptr && !log_failed) {
      // A code that cannot be logged is told at once, on the screen, and
      // again when zulkeys ends: the log is then incomplete.
      errno = 0;
      if (std::fprintf(log, "%s\n", code.c_str()) < 0 || std::fflush(log) != 0) {
        log_failed = errno != 0 ? errno : EIO;
        show(std::string("the log cannot be written: ") + std::strerror(log_failed) +
             "; it is incomplete");
      }
    }
    show(zul::FitText(code, 13) + zul::FitText(Readable(terminal.LastEventBytes()), 19) + " " +
         text);
    if (escapes >= 2) break;
  }
  return log_failed;
}

// Closes the log, if any; the exit status: 2, told on standard error, when
// a code could not be written to it (`log_failed`, or at the close).
int CloseLog(FILE* log, const std::string& log_path, int log_failed) {
  if (log != nullptr) {
    errno = 0;
    if (std::fclose(log) != 0 && !log_failed) log_failed = errno != 0 ? errno : EIO;
  }
  if (log_failed) {
    std::fprintf(stderr, "zulkeys: %s: cannot be written: %s; the log is incomplete\n",
                 zul::ShowControls(log_path).c_str(), std::strerror(log_failed));
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string log_path;
  if (const std::optional<int> status = ReadCommandLine(argc, argv, &log_path)) return *status;
  FILE* log = nullptr;
  if (!log_path.empty()) {
    log = OpenLog(log_path);
    if (log == nullptr) return 2;
  }

  // The work directory's handlers go first, so that the terminal backend's
  // run before them and chain to them.
  if (!MakeWorkFiles()) {
    std::fprintf(stderr, "zulkeys: cannot make a work directory: %s\n", std::strerror(errno));
    return 2;
  }
  std::string error;
  std::unique_ptr<zul::TerminalBackend> terminal = zul::TerminalBackend::Open(&error);
  if (!terminal) {
    RemoveWorkFiles();
    std::fprintf(stderr, "zulkeys: %s\n", error.c_str());
    return 2;
  }
  terminal->SetTooSmallNotice("Enlarge the terminal to 80 x 24; it is now");
  terminal->KeepEventBytes(true);
  zul::PosixEnv env;
  zul::SessionValues values;
  values.work_dir = std::string(g_work.dir) + "/";
  values.screen_colours = {{{15, 1}, {7, 1}, {0, 7}, {0, 7}, {0, 7}}};
  const zul::Session session(values);
  zul::Console console(env, *terminal);
  zul::ConsoleUi ui(env, console, session);

  DrawScreen(console, ui);
  console.SetMouseReporting(true);
  const int log_failed = ShowEvents(console, *terminal, log);
  ui.PopWindow();
  console.Flush();
  terminal.reset();
  RemoveWorkFiles();
  return CloseLog(log, log_path, log_failed);
}
