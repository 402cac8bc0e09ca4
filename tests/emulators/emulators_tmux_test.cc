// The bytes the program writes, read by other terminal emulators than the
// tmux it runs in: libvterm, linked here, and xterm.js, a Node program
// (xterm/driver.js). tmux forgives and repairs what a stricter terminal
// would show wrong, so each screen of the walk is read from the same bytes
// by each emulator, and every emulator must show what tmux shows: the same
// text on every row, the same reverse, bold and colours in every cell, and
// the cursor at the same place, shown or hidden alike.
//
// tmux's pipe-pane hands over every byte the program writes to its pane;
// the program waits for the pipe before it starts. A resize reaches the
// other emulators at the same point of the bytes as it reached the pane.
// In ISO-8859-15, luit stands between tmux and the program, as a terminal
// of that code page would, and logs the program's own bytes for libvterm.
// The reference is the console model itself: the program logs every screen
// it asks the terminal to show (ZULSCREENLOG), and each emulator must show
// that screen as its cells, colours and cursor mean it. The notice of a
// terminal too small is no screen of the model: there the emulators must
// show what tmux shows.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <memory>
#include <string>
#include <vector>

#include "core/base64.h"
#include "tests/app/demo_installation.h"
#include "tests/app/shipped_languages.h"
#include "tests/emulators/emulated_screen.h"
#include "tests/emulators/model_screen.h"
#include "tests/emulators/vterm_screen.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace zul::testing {
namespace {

struct Size {
  int columns, rows;
};

// The folder of the xterm.js driver, its package installed by `npm ci` from
// the pinned lock file when this build has no copy yet; "" with the reason
// in `*error` when Node.js or npm is missing or the install fails. The
// emulator is part of what this test checks, so a missing one fails it.
std::string XtermDriver(std::string* error) {
  const std::string folder = ZUL_XTERM_DIR;
  if (Shell("command -v node").empty()) {
    *error = "Node.js (node) is needed to run xterm.js: scripts/deps installs it";
    return "";
  }
  if (FileExists(folder + "/node_modules/@xterm/headless/package.json")) return folder;
  if (Shell("command -v npm").empty()) {
    *error = "npm is needed to install xterm.js from " + folder +
             "/package-lock.json: scripts/deps installs it";
    return "";
  }
  int status = 0;
  const std::string said =
      Shell("cd '" + folder + "' && npm ci --no-audit --no-fund 2>&1", &status);
  if (status != 0) {
    *error = "npm ci could not install xterm.js in " + folder + ": " + said;
    return "";
  }
  return folder;
}

std::string Name(Size size) {
  return std::to_string(size.columns) + " x " + std::to_string(size.rows);
}

// Each walk starts at one size and goes to the other and back on every
// screen: between them they start at every size and cross 24 rows.
const struct {
  Size start, other;
} kWalks[] = {{{80, 24}, {80, 25}}, {{80, 25}, {132, 43}}, {{132, 43}, {80, 24}}};

// What the walk waits for on the screens whose words are the language's.
struct WalkLanguage {
  const char* code;
  const char* copies;   // the copies field's prompt
  const char* confirm;  // the confirmation's
  const char* days;     // the calendar's row of day names
  const char* page;     // the preview's status line: "PÀGINA 1 DE 9"
  const char* saved;    // the preview's message: "9 PÀGINES DESADES A ..."
};

constexpr WalkLanguage kCatalan = {
    "CAT",           "NOMBRE DE C\xC3\x92PIES:",   "CONFIRMEU EL LLISTAT:", "DL DT DC DJ DV DS DG",
    "P\xC3\x80GINA", " P\xC3\x80GINES DESADES A ",
};
constexpr WalkLanguage kSpanish = {
    "SPA",           "N\xC3\x9AMERO DE COPIAS:",      "CONFIRME EL LISTADO:", "L  M  X  J  V  S  D",
    "P\xC3\x81GINA", " P\xC3\x81GINAS GUARDADAS EN ",
};
constexpr WalkLanguage kGalician = {
    "GLG",           "N\xC3\x9AMERO DE COPIAS:",     "CONFIRME A LISTAXE:", "L  M  X  J  V  S  D",
    "P\xC3\x81XINA", " P\xC3\x81XINAS GARDADAS EN ",
};
constexpr WalkLanguage kAranese = {
    "OCI",    "NOMBRE DE C\xC3\x92PIES:",   "CONFIRMATZ ERA LISTA:", "DL DT DC DJ DD DS DG",
    "PAGINA", " PAGINES ENREGISTRADES EN ",
};

class EmulatorsTest : public ::testing::Test {
 protected:
  // Starts the program in tmux at `size`, every byte it writes into a file
  // from its very first one. `latin9`: in the locale ca_ES.ISO-8859-15 of
  // the folder `locpath`, on a terminal of that code page, which luit makes
  // of tmux's UTF-8 one; the bytes are then luit's log of what the program
  // wrote, before luit's conversion, and only libvterm reads them besides
  // tmux (xterm.js reads UTF-8 only). The terminal's type is then "xterm",
  // of 8 colours, as PuTTY names its own by default: the bright colours
  // are drawn bold.
  void Start(Size size, const std::string& environment, bool latin9, const std::string& locpath) {
    std::string said;
    const std::string go = dir_.Path("go");
    // The previous walk's server goes first: the new one takes its socket.
    tmux_.reset();
    Shell("rm -f '" + go + "'");
    fed_ = 0;
    bytes_path_ = dir_.Path("bytes");
    WriteFileBytes(bytes_path_, "");
    log_path_ = dir_.Path("screens");
    Shell("rm -f '" + log_path_ + "'");
    std::string command = "'" ZUL_QORVENTA "'";
    std::string locale;
    if (latin9) {
      locale = "export LANG=ca_ES.ISO-8859-15 LOCPATH='" + locpath + "'\nunset LC_ALL LC_CTYPE\n";
      command = "luit -encoding ISO-8859-15 -ilog '" + bytes_path_ + "' -- " + command;
    }
    tmux_ = StartInTmux(dir_,
                        environment + locale + "export ZULSCREENLOG='" + log_path_ +
                            "'\nwhile [ ! -e '" + go + "' ]; do sleep 0.05; done\n",
                        command, &said, latin9 ? "xterm" : "xterm-256color");
    ASSERT_TRUE(tmux_) << said;
    tmux_->Resize(size.columns, size.rows);
    ASSERT_TRUE(WaitFor([&] {
      return tmux_->Format("#{pane_width}x#{pane_height}") ==
             std::to_string(size.columns) + "x" + std::to_string(size.rows);
    }));
    if (!latin9) Shell(Tmux() + " pipe-pane -O -t 0 \"cat >> '" + bytes_path_ + "'\"");
    size_ = size;
    vterm_ = std::make_unique<VtermScreen>(size.columns, size.rows, !latin9);
    xterm_script_ = "size " + std::to_string(size.columns) + " " + std::to_string(size.rows) + "\n";
    use_xterm_ = !latin9;
    WriteFileBytes(go, "");
  }

  // A locale of code page ISO-8859-15 in the test's folder; its LOCPATH,
  // or "" with the reason in `*error`.
  std::string MakeLatin9Locale(std::string* error) {
    int status = 0;
    if (Shell("command -v localedef").empty()) {
      *error = "localedef is needed to make an ISO-8859-15 locale (Debian: libc-bin, locales)";
      return "";
    }
    if (Shell("command -v luit").empty()) {
      *error = "luit is needed to make an ISO-8859-15 terminal of tmux (Debian: x11-utils)";
      return "";
    }
    const std::string folder = dir_.Path("locale");
    *error = Shell("mkdir -p '" + folder + "' && localedef -i ca_ES -f ISO-8859-15 '" + folder +
                       "/ca_ES.ISO-8859-15' 2>&1",
                   &status);
    // localedef warns with status 1 and still writes the locale.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return "";
    return folder;
  }

  // The program's process id: a descendant of the pane's shell (luit may
  // stand between them); "" when it is not found.
  std::string ProgramPid() {
    std::string pid = tmux_->Format("#{pane_pid}");
    for (int depth = 0; depth < 4 && !pid.empty(); ++depth) {
      std::string child = Shell("cat /proc/" + pid + "/task/" + pid + "/children 2>/dev/null");
      child = child.substr(0, child.find(' '));
      if (child.empty()) return "";
      std::string name = Shell("cat /proc/" + child + "/comm 2>/dev/null");
      if (name.rfind("qorventa", 0) == 0) return child;
      pid = child;
    }
    return "";
  }

  std::string Tmux() const {
    return "env -u TMUX LC_ALL=C.UTF-8 tmux -u -S '" + dir_.Path("tmux.sock") + "'";
  }

  // Waits until the pane shows `text` and neither the pane nor the bytes
  // have changed for five polls in a row (a quarter of a second or more).
  bool Settle(const std::string& text) {
    if (!text.empty() && !tmux_->WaitForText(text)) return false;
    std::string last;
    int same = 0;
    return WaitFor([&] {
      const std::string now = tmux_->Capture() + "\n" + tmux_->Format("#{cursor_x},#{cursor_y}") +
                              "\n" + std::to_string(ReadFileBytes(bytes_path_).size());
      same = now == last ? same + 1 : 0;
      last = now;
      return same >= 5;
    });
  }

  // The bytes the program wrote since the last call.
  std::string NewBytes() {
    const std::string all = ReadFileBytes(bytes_path_);
    std::string fresh = all.substr(std::min(fed_, all.size()));
    fed_ = all.size();
    return fresh;
  }

  // Hands the bytes the program wrote since the last call to the emulators.
  void Feed() {
    const std::string bytes = NewBytes();
    vterm_->Feed(bytes);
    if (!bytes.empty()) xterm_script_ += "feed " + Base64(bytes) + "\n";
  }

  // Sends `key`, which closes the pop-up whose own text is `own`, and waits
  // until it has gone.
  void Close(const std::string& key, const std::string& own) {
    tmux_->SendKeys(key);
    ASSERT_TRUE(tmux_->WaitForTextGone(own)) << tmux_->Capture();
  }

  void Resize(Size size) {
    Feed();
    vterm_->Resize(size.columns, size.rows);
    xterm_script_ +=
        "size " + std::to_string(size.columns) + " " + std::to_string(size.rows) + "\n";
    size_ = size;
    tmux_->Resize(size.columns, size.rows);
  }

  EmulatedScreen TmuxScreen() {
    const std::string flags = tmux_->Format("#{cursor_x},#{cursor_y},#{cursor_flag}");
    EmulatedCursor cursor;
    int visible = 0;
    std::sscanf(flags.c_str(), "%d,%d,%d", &cursor.column, &cursor.row, &visible);
    cursor.visible = visible != 0;
    return FromTmuxCapture(Shell(Tmux() + " capture-pane -p -e -t 0"), size_.columns, size_.rows,
                           cursor);
  }

  // Every emulator shows the screen named `name`, once it shows `text`, as
  // the program logged it. `busy`: the program was stopped while it drew on,
  // possibly between logging a screen and sending it, so the screen before
  // the last one logged may be the one shown.
  void ExpectAlike(const std::string& name, const std::string& text, bool busy = false) {
    std::vector<std::string> differences;
    Compare(name, text, busy, &differences);
    for (const std::string& difference : differences) ADD_FAILURE() << difference;
  }

  // What ExpectAlike finds, each difference in `*differences`.
  void Compare(const std::string& name, const std::string& text, bool busy,
               std::vector<std::string>* differences) {
    differences->clear();
    const std::string screen = name + " at " + Name(size_);
    ASSERT_TRUE(Settle(text)) << screen << ": '" << text << "' did not come\n" << tmux_->Capture();
    Feed();
    std::vector<EmulatedScreen> shown = {TmuxScreen(), SnapshotOf(*vterm_)};
    if (use_xterm_) {
      WriteFileBytes(dir_.Path("xterm.in"), xterm_script_ + "show\n");
      int status = 0;
      const std::string answer =
          Shell("node '" + xterm_ + "/driver.js' < '" + dir_.Path("xterm.in") + "' 2>&1", &status);
      std::string error;
      shown.push_back(FromXtermAnswer(answer, &error));
      ASSERT_TRUE(status == 0 && error.empty()) << screen << ": xterm.js: " << error << answer;
    }
    const std::vector<LoggedScreen> logged = ReadScreenLog(ReadFileBytes(log_path_));
    ASSERT_FALSE(logged.empty()) << screen << ": the program logged no screen in " << log_path_;
    if (IsNotice(logged.back())) {
      // tmux does not tell the colours of the blanks at a row's end; the
      // two others must agree on them too.
      for (size_t i = 1; i < shown.size(); ++i) {
        for (std::string& difference : Differences(screen, shown[i - 1], shown[i])) {
          differences->push_back(std::move(difference));
        }
      }
      return;
    }
    std::vector<std::string> found;
    for (size_t back = 1; back <= (busy ? 2u : 1u) && back <= logged.size(); ++back) {
      EmulatedScreen model;
      std::string error;
      ASSERT_TRUE(ExpectedScreen(logged[logged.size() - back], &model, &error))
          << screen << ": " << error;
      std::vector<std::string> these;
      for (const EmulatedScreen& emulator : shown) {
        for (std::string& difference : Differences(screen, model, emulator)) {
          these.push_back(std::move(difference));
        }
      }
      const bool alike = these.empty();
      if (back == 1) found = std::move(these);
      if (alike) {
        found.clear();
        break;
      }
    }
    *differences = std::move(found);
    // Set up for a screen reader, the program shows the cursor everywhere.
    const std::string& head = logged.back().record;
    if (lector_ && head.find(" shown\n") > head.find('\n')) {
      differences->push_back(
          screen + ": the cursor is hidden with Lector=1: " + head.substr(0, head.find('\n')));
    }
  }

  TempDir dir_;
  std::unique_ptr<zul::testing::Tmux> tmux_;
  std::string bytes_path_;
  // The screens the program logged.
  std::string log_path_;
  size_t fed_ = 0;
  Size size_{};
  std::unique_ptr<VtermScreen> vterm_;
  // The xterm.js driver's folder, and its commands so far: xterm.js reads
  // them all again for every screen.
  std::string xterm_;
  std::string xterm_script_;
  bool use_xterm_ = true;
  // The walk's terminal is set up for a screen reader (Lector=1).
  bool lector_ = false;

  // The program's own process, stopped for as long as this lives: busy, it
  // draws on, and what it has drawn is read while it waits.
  struct Stopped {
    explicit Stopped(std::string program) : pid(std::move(program)) { Shell("kill -STOP " + pid); }
    ~Stopped() { Shell("kill -CONT " + pid); }
    std::string pid;
  };

  // The progress, as the busy program `program` shows it when stopped; it
  // is left stopped for the caller. A frame longer than the terminal takes
  // at once goes in parts, and a stop between two parts leaves half a frame
  // on the terminal, so the program is let go on and stopped again until a
  // whole frame shows, five times at most.
  std::unique_ptr<Stopped> ExpectProgress(const std::string& name, const std::string& program) {
    std::vector<std::string> differences;
    for (int attempt = 0; attempt < 5; ++attempt) {
      auto stopped = std::make_unique<Stopped>(program);
      // Stopped right after clearing the terminal for a new size, it shows
      // nothing of the progress yet.
      if (Settle("") && tmux_->Capture().find('%') != std::string::npos) {
        Compare(name, "%", true, &differences);
        if (HasFatalFailure() || differences.empty()) return stopped;
      } else {
        differences = {name + " at " + Name(size_) + ": not on the terminal\n" + tmux_->Capture()};
      }
      stopped.reset();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (const std::string& difference : differences) ADD_FAILURE() << difference;
    return std::make_unique<Stopped>(program);
  }

  // Whether the program has logged a screen for a terminal of `size` since
  // the log held `before` records.
  bool LoggedAtSize(size_t before, Size size) {
    const std::string head =
        "screen " + std::to_string(size.columns) + "x" + std::to_string(size.rows) + " ";
    return WaitFor([&] {
      const std::vector<LoggedScreen> logged = ReadScreenLog(ReadFileBytes(log_path_));
      return logged.size() > before && logged.back().record.rfind(head, 0) == 0;
    });
  }

  // The whole walk in `language`, started at `start` and resized to `other`
  // in the middle of every screen and back: the copies form, the notice of
  // a terminal too small, the calendar, the calculator, the help, the
  // message that refuses a number of copies, the confirmation, the progress
  // (read while the program is stopped, at both sizes), the message that
  // asks whether to stop the listing, and the preview's first, middle and
  // last pages, its key list, its prompts and the message that tells where
  // its pages were saved.
  void Walk(const WalkLanguage& language, Size start, Size other, const std::string& environment,
            bool latin9, const std::string& locpath, bool lector) {
    const std::string page = std::string(language.page) + " ";
    // The help opens on the menu's topic or the listing's: their headings
    // begin alike.
    const std::string menu_help = HelpHeading("BORELANE", language.code);
    const std::string listing_help = HelpHeading("HORITZ", language.code);
    size_t alike = 0;
    while (alike < menu_help.size() && menu_help[alike] == listing_help[alike]) ++alike;
    const std::string help = menu_help.substr(0, alike);
    ASSERT_GE(help.size(), 6u) << menu_help << " / " << listing_help;

    lector_ = lector;
    Start(start, environment + TerminalOf(language.code, lector), latin9, locpath);
    // Each screen at the start's size, resized to the other and back.
    auto expect = [&](const std::string& name, const std::string& text) {
      ExpectAlike(name, text);
      Resize(other);
      ExpectAlike(name + ", resized", text);
      Resize(start);
      ExpectAlike(name + ", resized back", text);
    };
    expect("the copies form", language.copies);
    // Too small a terminal: the notice that asks for a larger one.
    Resize({60, 20});
    ExpectAlike("the notice of a terminal too small", "80 x 24");
    Resize(start);
    ExpectAlike("the copies form after the notice", language.copies);
    tmux_->SendKeys("M-c");
    expect("the calendar", language.days);
    Close("Escape", language.days);
    tmux_->SendKeys("M-x");
    expect("the calculator", "0  \xE2\x94\x82");
    Close("Escape", "0  \xE2\x94\x82");
    tmux_->SendKeys("F1");
    expect("the help", help);
    Close("Escape", help);
    // An error: no number of copies is 0.
    tmux_->SendKeys("C-y 0 Enter");
    expect("the message that refuses a number", "1 A 99");
    Close("Enter", "1 A 99");
    tmux_->SendKeys("C-y 9 9 Enter");
    expect("the confirmation", language.confirm);
    tmux_->SendKeys("Enter");
    ASSERT_TRUE(tmux_->WaitForText("%")) << tmux_->Capture();
    // Busy, the progress moves on: it is read while the program is
    // stopped, and resized while it is stopped, so that the resize reaches
    // every emulator at the same point of the bytes.
    const std::string program = ProgramPid();
    ASSERT_FALSE(program.empty()) << "the program's process was not found";
    for (const Size size : {other, start}) {
      size_t before = 0;
      {
        const std::unique_ptr<Stopped> stopped = ExpectProgress("the progress", program);
        if (HasFatalFailure()) return;
        before = ReadScreenLog(ReadFileBytes(log_path_)).size();
        Resize(size);
      }
      ASSERT_TRUE(LoggedAtSize(before, size)) << "the progress was not drawn at " << Name(size);
      ExpectProgress("the progress, resized", program);
      if (HasFatalFailure()) return;
    }
    tmux_->SendKeys("Escape");
    expect("the question whether to stop", "(S/N)");
    tmux_->SendKeys("N");

    ASSERT_TRUE(tmux_->WaitForText(page + "1 DE ", kLongListingPatience)) << tmux_->Capture();
    expect("the preview's first page", page + "1 DE ");
    // The page count, from the status line's "PÀGINA 1 DE N".
    const std::string screen = tmux_->Capture();
    const size_t of = screen.find(page + "1 DE ");
    ASSERT_NE(of, std::string::npos) << screen;
    const int pages = std::atoi(screen.c_str() + of + page.size() + 5);
    ASSERT_GT(pages, 2) << screen;
    tmux_->SendKeys(std::to_string(pages / 2) + " g");
    expect("the preview's middle page", page + std::to_string(pages / 2) + " DE ");
    tmux_->SendKeys("G");
    expect("the preview's last page", page + std::to_string(pages) + " DE ");
    tmux_->SendKeys("h");
    expect("the preview's key list", "CTRL+F");
    Close("Escape", "CTRL+F");
    tmux_->SendKeys("s");
    expect("the preview's prompt to save", "PDF: ");
    // Information: where the pages went.
    tmux_->SendKeys("Enter");
    expect("the message that tells where the pages went", language.saved);
    Close("Enter", language.saved);
    tmux_->SendKeys("p");
    expect("the preview's prompt to print", "PRN");
    Close("Escape", "PRN");
    tmux_->SendKeys("q");
    ASSERT_TRUE(WaitForLine(dir_.Path("exit"))) << tmux_->Capture();
    EXPECT_EQ(ReadFileBytes(dir_.Path("exit")), "exit=0\n");
  }

  // The shell line that puts the program on a terminal folder of its own in
  // `language`, made the first time; with `lector`, set up for a screen
  // reader: the cursor shown on every screen.
  std::string TerminalOf(const std::string& language, bool lector) {
    const std::string folder = dir_.Path("demo/T_" + language);
    if (!FileExists(folder + "/NuriTerm.ini")) {
      int status = 0;
      std::string said = Shell("export ZULROOT='" + dir_.Path("demo/NURI") +
                                   "/'; '" ZUL_BINARY_DIR "/tools/zulinst' terminal '" + folder +
                                   "' --language " + language + " 2>&1",
                               &status);
      EXPECT_EQ(status, 0) << said;
      if (lector) {
        said = Shell("'" ZUL_BINARY_DIR "/tools/zulini' set '" + folder +
                         "/NuriTerm.ini' Pantalla Lector 1 2>&1",
                     &status);
        EXPECT_EQ(status, 0) << said;
      }
    }
    return "export ZULTMP='" + folder + "/'\n";
  }
};

// 3,000 more communities: with 99 copies the listing is busy long enough
// to be stopped, and the preview has pages enough for a middle one.
TEST_F(EmulatorsTest, EveryScreenIsAlikeInEveryEmulatorInUtf8) {
  std::string said;
  const std::string environment = MakeDemoInstallation(dir_, &said);
  ASSERT_FALSE(environment.empty()) << said;
  ASSERT_TRUE(ImportMoreCommunities(dir_, 6001, 9000, 20000, &said)) << said;
  xterm_ = XtermDriver(&said);
  ASSERT_FALSE(xterm_.empty()) << said;
  // Each walk in another language; the last with the cursor shown, as a
  // screen reader's user has it.
  const WalkLanguage* languages[] = {&kCatalan, &kSpanish, &kGalician};
  for (size_t i = 0; i < std::size(kWalks); ++i) {
    SCOPED_TRACE(std::string("UTF-8, ") + languages[i]->code + ", started at " +
                 Name(kWalks[i].start));
    Walk(*languages[i], kWalks[i].start, kWalks[i].other, environment, false, "", i == 2);
    if (HasFatalFailure()) return;
  }
}

TEST_F(EmulatorsTest, EveryScreenIsAlikeInTmuxAndLibvtermInIso885915) {
  std::string said;
  const std::string environment = MakeDemoInstallation(dir_, &said);
  ASSERT_FALSE(environment.empty()) << said;
  ASSERT_TRUE(ImportMoreCommunities(dir_, 6001, 9000, 20000, &said)) << said;
  const std::string locpath = MakeLatin9Locale(&said);
  ASSERT_FALSE(locpath.empty()) << said;
  const WalkLanguage* languages[] = {&kAranese, &kCatalan, &kSpanish};
  for (size_t i = 0; i < std::size(kWalks); ++i) {
    SCOPED_TRACE(std::string("ISO-8859-15, ") + languages[i]->code + ", started at " +
                 Name(kWalks[i].start));
    Walk(*languages[i], kWalks[i].start, kWalks[i].other, environment, true, locpath, i == 2);
    if (HasFatalFailure()) return;
  }
}

// A listing of one page, its preview started on a terminal of 132 x 43 and
// then resized down to 80 x 25 and 80 x 24: a preview of 80 x 25 drawn over
// a frame of another size is where a forgiving terminal can hide a fault.
// Then a listing left at its copies form, and the print program's message
// that it has nothing to print.
TEST_F(EmulatorsTest, AOnePageListingAndNothingToPrintAreAlikeInEveryEmulator) {
  std::string said;
  const std::string environment = MakeDemoInstallation(dir_, &said);
  ASSERT_FALSE(environment.empty()) << said;
  WriteFileBytes(dir_.Path("two.csv"),
                 "Codi,Adreca,Poblacio,CodiPostal,NIF,PisPresident\n"
                 "0006,\"C. de Ponent, 143\",Olot,17843,H01147019,3A\n"
                 "0010,\"C. de Sant Joan, 8\",Banyoles,17806,H83333510,2A\n");
  int status = 0;
  said =
      Shell(std::string("cd '") + ZUL_SOURCE_DIR + "' && '" + ZUL_BINARY_DIR +
                "/tools/zuldb' import --replace demo/data/FinquesH.ini '" +
                dir_.Path("demo/NURI/DADES/FinquesH.dat") + "' '" + dir_.Path("two.csv") + "' 2>&1",
            &status);
  ASSERT_EQ(status, 0) << said;
  xterm_ = XtermDriver(&said);
  ASSERT_FALSE(xterm_.empty()) << said;

  const std::string page = "P\xC3\x80GINA 1 DE 1 ";
  Start({132, 43}, environment, false, "");
  ExpectAlike("the copies form", kCatalan.copies);
  tmux_->SendKeys("Enter");
  ExpectAlike("the confirmation", kCatalan.confirm);
  tmux_->SendKeys("s");
  ExpectAlike("the one page's preview", page);
  for (const Size size : {Size{80, 25}, Size{80, 24}, Size{132, 43}}) {
    Resize(size);
    ExpectAlike("the one page's preview, resized", page);
  }
  tmux_->SendKeys("q");
  ASSERT_TRUE(WaitForLine(dir_.Path("exit"))) << tmux_->Capture();

  Start({80, 24}, environment, false, "");
  ExpectAlike("the copies form", kCatalan.copies);
  tmux_->SendKeys("Escape");
  ExpectAlike("the message that there is nothing to print", "NO HI HA RES PER IMPRIMIR");
  Resize({80, 25});
  ExpectAlike("the message that there is nothing to print, resized", "NO HI HA RES PER IMPRIMIR");
  tmux_->SendKeys("Enter");
  ASSERT_TRUE(WaitForLine(dir_.Path("exit"))) << tmux_->Capture();
  EXPECT_EQ(ReadFileBytes(dir_.Path("exit")), "exit=0\n");
}

}  // namespace
}  // namespace zul::testing
