// The terminal backend in a character set other than UTF-8, on a
// pseudo-terminal: the bytes it sends, and what it makes of those typed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>

#include "platform/terminal/terminal_backend.h"
#include "tests/support/pty.h"

namespace zul {
namespace {

class CharsetPtyTest : public testing::PtyFixture {
 protected:
  void SetUp() override {
    PtyFixture::SetUp();
    if (HasFatalFailure()) return;
    SetSize(80, 25);
  }
  // Opens the backend; what it sends on taking the terminal.
  std::string Open(const std::string& term, const std::string& codeset) {
    std::string error;
    backend_ = TerminalBackend::OpenOn(slave_, term, &error, codeset);
    EXPECT_TRUE(backend_) << error;
    return Sent();
  }
};

ScreenFrame Blank() {
  ScreenFrame frame;
  frame.cursor_visible = false;
  return frame;
}

// Writes code page 850 `text` into the frame from (row, column) in `attr`.
void Put(ScreenFrame* frame, int row, int column, const std::string& text, uint8_t attr = 0x07) {
  for (const char c : text) frame->At(row, column++) = ScreenCell{static_cast<uint8_t>(c), attr};
}

// Whether the terminal is in its line-drawing set after all of `sent`.
bool EndsInLineDrawing(const std::string& sent, const std::string& smacs,
                       const std::string& rmacs) {
  const size_t on = sent.rfind(smacs);
  const size_t off = sent.rfind(rmacs);
  return on != std::string::npos && (off == std::string::npos || off < on);
}

constexpr char kBox[] = "\xC9\xCD\xCD\xBB";  // ╔══╗
constexpr char kWords[] =
    "\x80\x85\xFA"
    "a";  // Ç à · a

TEST_F(CharsetPtyTest, AnEightBitSetGetsItsLettersAndTheLineDrawingSetForFrames) {
  Open("xterm-256color", "ISO-8859-15");
  ScreenFrame frame = Blank();
  Put(&frame, 2, 1, std::string(kBox) + kWords + "\xBA");  // ╔══╗Çà·a║
  const int64_t writes = backend_->Writes();
  backend_->Present(frame, true);
  EXPECT_EQ(backend_->Writes(), writes + 1);
  const std::string sent = Sent();
  // Into the set once for the run of lines, out of it for the letters.
  EXPECT_TRUE(Has(sent,
                  "\x1B(0lqqk\x1B(B\xC7\xE0\xB7"
                  "a\x1B(0x"))
      << ::testing::PrintToString(sent);
  EXPECT_FALSE(EndsInLineDrawing(sent, "\x1B(0", "\x1B(B"));
  // Unicode nowhere.
  EXPECT_FALSE(Has(sent, "\xE2\x95")) << ::testing::PrintToString(sent);
  EXPECT_FALSE(Has(sent, "\xC3")) << ::testing::PrintToString(sent);
}

TEST_F(CharsetPtyTest, AsciiShowsLettersWithoutTheirAccents) {
  const std::string entered = Open("screen", "ANSI_X3.4-1968");
  // The terminal is told which set the switch selects.
  EXPECT_TRUE(Has(entered, "\x1B(B\x1B)0")) << ::testing::PrintToString(entered);
  ScreenFrame frame = Blank();
  Put(&frame, 2, 1, std::string(kBox) + kWords + "\x10");  // ╔══╗Çà·a►
  backend_->Present(frame, true);
  const std::string sent = Sent();
  EXPECT_TRUE(Has(sent,
                  "\x0Elqqk\x0F"
                  "Ca.a\x0E+\x0F"))
      << ::testing::PrintToString(sent);
  EXPECT_FALSE(EndsInLineDrawing(sent, "\x0E", "\x0F"));
}

// A change of colours in the middle of a frame's lines: a terminal whose
// sgr0 also leaves the line-drawing set must be switched to it again.
TEST_F(CharsetPtyTest, ColoursChangingBetweenLinesKeepTheLineDrawingSet) {
  const struct {
    const char* term;
    const char* expected;
  } cases[] = {
      {"ansi", "\x1B[11m\xDA\x1B[10m\x1B[0;10m\x1B[1m\x1B[37m\x1B[44m\x1B[11m\xC4"},
      {"xterm-256color", "\x1B(0l\x1B(B\x1B[m\x1B[97m\x1B[44m\x1B(0q"},
  };
  for (const auto& c : cases) {
    Open(c.term, "ISO-8859-1");
    ScreenFrame frame = Blank();
    frame.At(1, 1) = ScreenCell{0xDA, 0x07};  // ┌
    frame.At(1, 2) = ScreenCell{0xC4, 0x1F};  // ─ in other colours
    backend_->Present(frame, true);
    const std::string sent = Sent();
    EXPECT_TRUE(Has(sent, c.expected)) << c.term << " " << ::testing::PrintToString(sent);
    backend_.reset();
    Sent();
  }
}

TEST_F(CharsetPtyTest, TheTerminalIsNeverLeftInTheLineDrawingSet) {
  Open("xterm-256color", "ISO-8859-15");
  ScreenFrame frame = Blank();
  frame.At(25, 80) = ScreenCell{0xBC, 0x07};  // ╝, the frame's last cell
  backend_->Present(frame, true);
  std::string sent = Sent();
  ASSERT_TRUE(Has(sent, "\x1B(0j"));
  EXPECT_FALSE(EndsInLineDrawing(sent, "\x1B(0", "\x1B(B")) << ::testing::PrintToString(sent);
  // The clipboard's text in the set too.
  backend_->SetClipboard(
      "\x80"
      "a");  // Ça
  backend_->WaitForInput(0);
  EXPECT_TRUE(Has(Sent(), "\x1B]52;c;x2E=\a"));
  // The notice of a small terminal, in letters.
  backend_->SetTooSmallNotice("AMPLIEU EL TERMINAL \xB7");  // À
  SetSize(60, 20);
  ::kill(::getpid(), SIGWINCH);
  frame.At(1, 1) = ScreenCell{0xC9, 0x07};
  backend_->Present(frame, false);
  sent = Sent();
  EXPECT_TRUE(Has(sent, "AMPLIEU EL TERMINAL \xC0 60 x 20")) << ::testing::PrintToString(sent);
  EXPECT_FALSE(Has(sent, "\x1B(0"));
  // A child's terminal, and the terminal given back at the end.
  SetSize(80, 25);
  ::kill(::getpid(), SIGWINCH);
  backend_->Present(frame, false);
  ASSERT_TRUE(Has(Sent(), "\x1B(0"));
  backend_->Suspend();
  EXPECT_TRUE(Has(Sent(), "\x1B(B"));
  backend_->Resume();
  backend_->Present(frame, true);
  sent = Sent();
  backend_.reset();
  sent += Sent();
  EXPECT_FALSE(EndsInLineDrawing(sent, "\x1B(0", "\x1B(B"));
}

TEST_F(CharsetPtyTest, TypedCharactersComeInTheTerminalsSet) {
  Open("xterm-256color", "ISO-8859-15");
  InputEvent event;
  Type("\xE7");  // ç
  ASSERT_TRUE(NextEvent(&event));
  EXPECT_EQ(event, InputEvent::Key(0x87));
  Type("\xA4\xE0");  // € (none in code page 850), à
  ASSERT_TRUE(NextEvent(&event));
  EXPECT_EQ(event, InputEvent::Key(0x85));
  Type(
      "\x1B[200~Pla\xE7"
      "a\x1B[201~");
  ASSERT_TRUE(NextEvent(&event));
  EXPECT_EQ(event, InputEvent::Paste("Pla\x87"
                                     "a"));
}

// A set the program does not know: ASCII, which every terminal shows, and
// one line on standard error once the terminal is back.
TEST_F(CharsetPtyTest, AnUnknownSetIsShownInAsciiAndToldOnceTheTerminalIsBack) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(slave_, 2);
    for (int run = 0; run < 2; ++run) {
      std::string error;
      std::unique_ptr<TerminalBackend> backend =
          TerminalBackend::OpenOn(slave_, "xterm-256color", &error, "KOI8-R");
      if (!backend) ::_exit(99);
      ScreenFrame frame = Blank();
      Put(&frame, 1, 1, std::string(kBox) + kWords);
      backend->Present(frame, true);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string sent = Sent();
  EXPECT_TRUE(Has(sent,
                  "\x1B(0lqqk\x1B(B"
                  "Ca.a"))
      << ::testing::PrintToString(sent);
  const std::string said = "the character set \"KOI8-R\" is not one";
  const size_t told = sent.find(said);
  ASSERT_NE(told, std::string::npos) << ::testing::PrintToString(sent);
  EXPECT_LT(sent.find("\x1B[?1049l"), told);                // after the screen was given back
  EXPECT_EQ(sent.find(said, told + 1), std::string::npos);  // once
}

}  // namespace
}  // namespace zul
