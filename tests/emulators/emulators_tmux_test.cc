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
// The reference is tmux: the console model stays inside the program, and
// three emulators that agree on every cell show what it holds.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdlib>

#include <memory>
#include <string>
#include <vector>

#include "tests/app/demo_installation.h"
#include "tests/emulators/emulated_screen.h"
#include "tests/emulators/vterm_screen.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace zul::testing {
namespace {

struct Size {
  int columns, rows;
};

std::string Base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {kDigits[n >> 18], kDigits[(n >> 12) & 63], kDigits[(n >> 6) & 63], kDigits[n & 63]};
  }
  if (i + 1 == bytes.size()) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kDigits[n >> 18], kDigits[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned n =
        static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += {kDigits[n >> 18], kDigits[(n >> 12) & 63], kDigits[(n >> 6) & 63], '='};
  }
  return out;
}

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

class EmulatorsTest : public ::testing::Test {
 protected:
  // Starts the program in tmux at `size`, every byte it writes into a file
  // from its very first one. `latin9`: in the locale ca_ES.ISO-8859-15 of
  // the folder `locpath`, on a terminal of that code page, which luit makes
  // of tmux's UTF-8 one; the bytes are then luit's log of what the program
  // wrote, before luit's conversion, and only libvterm reads them besides
  // tmux (xterm.js reads UTF-8 only).
  void Start(Size size, const std::string& environment, bool latin9, const std::string& locpath) {
    std::string said;
    const std::string go = dir_.Path("go");
    // The previous walk's server goes first: the new one takes its socket.
    tmux_.reset();
    Shell("rm -f '" + go + "'");
    fed_ = 0;
    bytes_path_ = dir_.Path("bytes");
    WriteFileBytes(bytes_path_, "");
    std::string command = "'" ZUL_QORVENTA "'";
    std::string locale;
    if (latin9) {
      locale = "export LANG=ca_ES.ISO-8859-15 LOCPATH='" + locpath + "'\nunset LC_ALL LC_CTYPE\n";
      command = "luit -encoding ISO-8859-15 -ilog '" + bytes_path_ + "' -- " + command;
    }
    tmux_ = StartInTmux(dir_,
                        environment + locale + "while [ ! -e '" + go + "' ]; do sleep 0.05; done\n",
                        command, &said);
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
  // tmux does.
  void ExpectAlike(const std::string& name, const std::string& text) {
    const std::string screen = name + " at " + Name(size_);
    ASSERT_TRUE(Settle(text)) << screen << ": '" << text << "' did not come\n" << tmux_->Capture();
    Feed();
    const EmulatedScreen tmux = TmuxScreen();
    for (const std::string& difference : Differences(screen, tmux, SnapshotOf(*vterm_))) {
      ADD_FAILURE() << difference;
    }
    if (!use_xterm_) return;
    WriteFileBytes(dir_.Path("xterm.in"), xterm_script_ + "show\n");
    int status = 0;
    const std::string answer =
        Shell("node '" + xterm_ + "/driver.js' < '" + dir_.Path("xterm.in") + "' 2>&1", &status);
    std::string error;
    const EmulatedScreen xterm = FromXtermAnswer(answer, &error);
    ASSERT_TRUE(status == 0 && error.empty()) << screen << ": xterm.js: " << error << answer;
    for (const std::string& difference : Differences(screen, tmux, xterm)) {
      ADD_FAILURE() << difference;
    }
    // tmux does not tell the colours of the blanks at a row's end; the two
    // others must agree on them too.
    for (const std::string& difference : Differences(screen, SnapshotOf(*vterm_), xterm)) {
      ADD_FAILURE() << difference;
    }
  }

  TempDir dir_;
  std::unique_ptr<zul::testing::Tmux> tmux_;
  std::string bytes_path_;
  size_t fed_ = 0;
  Size size_{};
  std::unique_ptr<VtermScreen> vterm_;
  // The xterm.js driver's folder, and its commands so far: xterm.js reads
  // them all again for every screen.
  std::string xterm_;
  std::string xterm_script_;
  bool use_xterm_ = true;

  // The whole walk, started at `start` and resized to `other` in the
  // middle of every screen and back: the copies form, the notice of a
  // terminal too small, the calendar, the calculator, the help, the
  // confirmation, the progress (read while the program is stopped, at the
  // start's size only), the message that asks whether to stop the listing,
  // and the preview's first, middle and last pages, its key list and its
  // prompts.
  void Walk(Size start, Size other, const std::string& environment, bool latin9,
            const std::string& locpath) {
    const std::string copies = "NOMBRE DE C\xC3\x92PIES:";
    const std::string heading = "LLISTAT D'ADRECES D'HORITZONTAL";
    const std::string page = "P\xC3\x80GINA ";
    Start(start, environment, latin9, locpath);
    // Each screen at the start's size, resized to the other and back.
    auto expect = [&](const std::string& name, const std::string& text) {
      ExpectAlike(name, text);
      Resize(other);
      ExpectAlike(name + ", resized", text);
      Resize(start);
      ExpectAlike(name + ", resized back", text);
    };
    expect("the copies form", copies);
    // Too small a terminal: the notice that asks for a larger one.
    Resize({60, 20});
    ExpectAlike("the notice of a terminal too small", "AMPLIEU EL TERMINAL FINS A 80 x 24");
    Resize(start);
    ExpectAlike("the copies form after the notice", copies);
    tmux_->SendKeys("M-c");
    expect("the calendar", "DL DT DC DJ DV DS DG");
    Close("Escape", "DL DT DC");
    tmux_->SendKeys("M-x");
    expect("the calculator", "0  \xE2\x94\x82");
    Close("Escape", "0  \xE2\x94\x82");
    tmux_->SendKeys("F1");
    // Its frame is double in UTF-8, single in the line-drawing set.
    expect("the help", " AJUDA DEL ");
    Close("Escape", "AJUDA DEL ");
    tmux_->SendKeys("9 9 Enter");
    expect("the confirmation", "CONFIRMEU EL LLISTAT:");
    tmux_->SendKeys("Enter");
    ASSERT_TRUE(tmux_->WaitForText("ESCRIVINT LES P")) << tmux_->Capture();
    // Busy, the progress moves on: it is read while the program is stopped.
    const std::string program = ProgramPid();
    ASSERT_FALSE(program.empty()) << "the program's process was not found";
    {
      // Continued however the reading ends: a stopped program would outlive
      // its terminal.
      struct Stopped {
        std::string pid;
        ~Stopped() { Shell("kill -CONT " + pid); }
      } stopped{program};
      Shell("kill -STOP " + program);
      ExpectAlike("the progress", "ESCRIVINT LES P");
    }
    tmux_->SendKeys("Escape");
    expect("the question whether to stop", "ATURO EL LLISTAT?");
    tmux_->SendKeys("N");

    ASSERT_TRUE(tmux_->WaitForText(heading, kLongListingPatience)) << tmux_->Capture();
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
    expect("the preview's key list", "TECLES DE LA VISTA PR\xC3\x88VIA");
    Close("Escape", "TECLES DE LA VISTA");
    tmux_->SendKeys("s");
    expect("the preview's prompt to save", "DESA COM A PDF: ");
    Close("Escape", "DESA COM A PDF: ");
    tmux_->SendKeys("p");
    expect("the preview's prompt to print", "IMPRIMEIX A: ");
    Close("Escape", "IMPRIMEIX A: ");
    tmux_->SendKeys("q");
    ASSERT_TRUE(WaitForLine(dir_.Path("exit"))) << tmux_->Capture();
    EXPECT_EQ(ReadFileBytes(dir_.Path("exit")), "exit=0\n");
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
  for (const auto& walk : kWalks) {
    SCOPED_TRACE("UTF-8, started at " + Name(walk.start));
    Walk(walk.start, walk.other, environment, false, "");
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
  for (const auto& walk : kWalks) {
    SCOPED_TRACE("ISO-8859-15, started at " + Name(walk.start));
    Walk(walk.start, walk.other, environment, true, locpath);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace zul::testing
