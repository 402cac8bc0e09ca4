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
#include <gtest/gtest.h>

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

class EmulatorsTest : public ::testing::Test {
 protected:
  // Starts the program in tmux at `size`, its bytes piped to a file from
  // its very first one.
  void Start(Size size, const std::string& environment) {
    std::string said;
    const std::string go = dir_.Path("go");
    // The previous walk's server goes first: the new one takes its socket.
    tmux_.reset();
    Shell("rm -f '" + go + "'");
    fed_ = 0;
    tmux_ = StartInTmux(dir_, environment + "while [ ! -e '" + go + "' ]; do sleep 0.05; done\n",
                        "'" ZUL_QORVENTA "'", &said);
    ASSERT_TRUE(tmux_) << said;
    tmux_->Resize(size.columns, size.rows);
    ASSERT_TRUE(WaitFor([&] {
      return tmux_->Format("#{pane_width}x#{pane_height}") ==
             std::to_string(size.columns) + "x" + std::to_string(size.rows);
    }));
    bytes_path_ = dir_.Path("bytes");
    WriteFileBytes(bytes_path_, "");
    Shell(Tmux() + " pipe-pane -O -t 0 \"cat >> '" + bytes_path_ + "'\"");
    size_ = size;
    vterm_ = std::make_unique<VtermScreen>(size.columns, size.rows, true);
    xterm_script_ = "size " + std::to_string(size.columns) + " " + std::to_string(size.rows) + "\n";
    WriteFileBytes(go, "");
  }

  std::string Tmux() const {
    return "env -u TMUX LC_ALL=C.UTF-8 tmux -u -S '" + dir_.Path("tmux.sock") + "'";
  }

  // Waits until the pane shows `text` and neither the pane nor the bytes
  // change any more.
  bool Settle(const std::string& text) {
    if (!text.empty() && !tmux_->WaitForText(text)) return false;
    std::string last;
    int same = 0;
    return WaitFor([&] {
      const std::string now = tmux_->Capture() + "\n" + tmux_->Format("#{cursor_x},#{cursor_y}") +
                              "\n" + std::to_string(ReadFileBytes(bytes_path_).size());
      same = now == last ? same + 1 : 0;
      last = now;
      return same >= 3;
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
    if (xterm_.empty()) return;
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
};

// The whole walk, started at each size and resized to another in the middle
// of every screen and back: the copies form, the calendar, the calculator,
// the help, the confirmation, the message that asks whether to stop the
// listing, and the preview's first, middle and last pages, its key list
// and its prompts.
TEST_F(EmulatorsTest, EveryScreenOfTheWalkIsAlikeInEveryEmulator) {
  std::string said;
  const std::string environment = MakeDemoInstallation(dir_, &said);
  ASSERT_FALSE(environment.empty()) << said;
  // 3,000 more communities: with 99 copies the listing is busy long enough
  // to be stopped, and the preview has pages enough for a middle one.
  ASSERT_TRUE(ImportMoreCommunities(dir_, 6001, 9000, 20000, &said)) << said;
  xterm_ = XtermDriver(&said);
  ASSERT_FALSE(xterm_.empty()) << said;
  const std::string copies = "NOMBRE DE C\xC3\x92PIES:";
  const std::string heading = "LLISTAT D'ADRECES D'HORITZONTAL";
  const std::string page = "P\xC3\x80GINA ";

  const struct {
    Size start, other;
  } walks[] = {{{80, 24}, {80, 25}}, {{80, 25}, {132, 43}}, {{132, 43}, {80, 24}}};
  for (const auto& walk : walks) {
    SCOPED_TRACE("started at " + Name(walk.start));
    Start(walk.start, environment);
    // Each screen at the start's size, resized to the other and back.
    auto expect = [&](const std::string& name, const std::string& text) {
      ExpectAlike(name, text);
      Resize(walk.other);
      ExpectAlike(name + ", resized", text);
      Resize(walk.start);
      ExpectAlike(name + ", resized back", text);
    };
    expect("the copies form", copies);
    tmux_->SendKeys("M-c");
    expect("the calendar", "DL DT DC DJ DV DS DG");
    Close("Escape", "DL DT DC");
    tmux_->SendKeys("M-x");
    expect("the calculator", "0  \xE2\x94\x82");
    Close("Escape", "\xE2\x94\x94\xE2\x94\x80");
    tmux_->SendKeys("F1");
    expect("the help", "\xE2\x95\x91 AJUDA DEL ");
    Close("Escape", "AJUDA DEL ");
    tmux_->SendKeys("9 9 Enter");
    expect("the confirmation", "CONFIRMEU EL LLISTAT:");
    tmux_->SendKeys("Enter");
    ASSERT_TRUE(tmux_->WaitForText("ESCRIVINT LES P")) << tmux_->Capture();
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
}

}  // namespace
}  // namespace zul::testing
