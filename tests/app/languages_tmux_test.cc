// Every screen a user reaches speaks the session's language, on a real
// terminal with the real programs: the demo installation (a Catalan office)
// with its terminal in each of the four languages, walked through the
// screen's title, the copies form, the calculator and the calendar, the
// help, the confirmation, the print program's preview with its status
// line, key list and prompts, the nothing-to-print message, the progress
// window with its stop question, and the message of a data file another
// program holds. No screen of a Spanish, Galician or Aranese session shows
// a word only the Catalan texts use (tests/support/catalan_words.h); the
// Catalan walk shows that every screen walked has such words to find.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/demo_installation.h"
#include "tests/app/shipped_languages.h"
#include "tests/support/catalan_words.h"
#include "tests/support/record_child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace zul {
namespace {

using testing::CatalanWords;
using testing::Shell;
using testing::StartInTmux;
using testing::TempDir;
using testing::Tmux;
using testing::WaitFor;
using testing::WaitForLine;

using testing::HelpHeading;
using testing::kLanguages;
using testing::Language;

// One walk of the program in one language.
class Walk {
 public:
  Walk(const Language& language, TempDir& dir) : language_(language), dir_(dir) {}

  bool Install(std::string* said) {
    environment_ = testing::MakeDemoInstallation(
        dir_, said, language_.code == std::string("CAT") ? "" : language_.code);
    return !environment_.empty();
  }

  bool Start() {
    tmux_.reset();  // the old server first: the new one takes its socket
    std::string said;
    tmux_ = StartInTmux(dir_, environment_, "'" ZUL_QORVENTA "'", &said);
    return tmux_ != nullptr;
  }
  bool Ended() { return WaitForLine(dir_.Path("exit")); }

  // Sends `keys` (tmux's names; "" for none), waits for `marker` on a
  // screen that changed and, unless `moving`, for the screen to settle;
  // then checks that screen as the one named `name`. A screen that is not
  // `wordy` has no word of the list in Catalan either.
  void Step(const std::string& name, const std::string& keys, const std::string& marker,
            bool moving = false, bool wordy = true) {
    SCOPED_TRACE(std::string(language_.code) + ": " + name);
    const std::string before = tmux_->Capture();
    if (!keys.empty()) tmux_->SendKeys(keys);
    std::string screen;
    ASSERT_TRUE(WaitFor([&] {
      screen = tmux_->Capture();
      return (keys.empty() || screen != before) && screen.find(marker) != std::string::npos;
    })) << screen;
    if (!moving) {
      for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::string again = tmux_->Capture();
        if (again == screen) break;
        screen = again;
      }
    }
    Check(name, screen, wordy);
  }

  Tmux& tmux() { return *tmux_; }

 private:
  void Check(const std::string& name, const std::string& screen, bool wordy) {
    const std::set<std::string> found = CatalanWords(screen);
    std::string words;
    for (const std::string& w : found) words += " " + w;
    if (language_.code == std::string("CAT")) {
      if (!wordy) return;
      EXPECT_FALSE(found.empty()) << "the Catalan " << name
                                  << " shows no word of the list: it finds nothing\n"
                                  << screen;
    } else {
      EXPECT_TRUE(found.empty()) << language_.code << " " << name << " shows Catalan:" << words
                                 << "\n"
                                 << screen;
    }
  }

  const Language& language_;
  TempDir& dir_;
  std::string environment_;
  std::unique_ptr<Tmux> tmux_;
};

class LanguagesTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Shell("command -v tmux").empty()) << "tmux is not installed";
  }
};

// The form and its pop-ups, the help, the confirmation and the preview.
TEST_F(LanguagesTmuxTest, TheFormTheHelpAndThePreviewSpeakTheSessionsLanguage) {
  for (const Language& language : kLanguages) {
    TempDir dir;
    Walk walk(language, dir);
    std::string said;
    ASSERT_TRUE(walk.Install(&said)) << said;
    ASSERT_TRUE(walk.Start());
    walk.Step("title and copies form", "", language.title);
    walk.Step("calculator", "M-x", "└────────────────────────┘");
    walk.Step("form after the calculator", "Escape", language.title);
    walk.Step("calendar", "M-c", " 2026 ");
    walk.Step("form after the calendar", "Escape", language.title);
    // The menu's help on the first run, in the session's language.
    walk.Step("help", "F1", HelpHeading("BORELANE", language.code));
    walk.Step("end of the help", "End", "zulkeys");
    walk.Step("form after the help", "Escape", language.title);
    walk.Step("confirmation", "1 Enter", "◄");
    walk.Step("preview", language.yes, "F1 ");
    walk.Step("preview's key list", "h", "CTRL+F");
    walk.Step("preview after the key list", "Escape", "F1 ");
    walk.Step("print prompt", "p", "PRN");
    walk.Step("preview after the print prompt", "Escape", "F1 ");
    walk.Step("PDF prompt", "s", ": ");
    walk.Step("preview after the PDF prompt", "Escape", "F1 ");
    walk.tmux().SendKeys("q");
    ASSERT_TRUE(walk.Ended()) << walk.tmux().Capture();

    // Cancelled: the print program has nothing to print.
    ASSERT_TRUE(walk.Start());
    walk.Step("copies form again", "", language.title);
    // "NO HI HA RES PER IMPRIMIR": words data can hold too.
    walk.Step("nothing to print", "Escape", "┘", false, false);
    walk.tmux().SendKeys("Enter");
    ASSERT_TRUE(walk.Ended()) << walk.tmux().Capture();
  }
}

// A community file another program holds; a long listing's progress
// window and the question that stops it.
TEST_F(LanguagesTmuxTest, TheListingsMessagesAndProgressSpeakTheSessionsLanguage) {
  for (const Language& language : kLanguages) {
    TempDir dir;
    Walk walk(language, dir);
    std::string said;
    ASSERT_TRUE(walk.Install(&said)) << said;
    {
      // record_child holds the file as an import does, until its input ends.
      testing::RecordChild holder(ZUL_RECORD_CHILD,
                                  {"hold", dir.Path("demo/NURI/DADES/FinquesH.dat")});
      EXPECT_EQ(holder.answer(), "held");
      ASSERT_TRUE(walk.Start());
      walk.Step("held file", "", "FinquesH");
      walk.tmux().SendKeys("Escape");
      EXPECT_TRUE(walk.Ended()) << walk.tmux().Capture();
    }

    std::string imported;
    ASSERT_TRUE(testing::ImportMoreCommunities(dir, 6001, 9000, 10000, &imported)) << imported;
    ASSERT_TRUE(walk.Start());
    walk.Step("copies form", "", language.title);
    walk.Step("confirmation of 99 copies", "9 9 Enter", "◄");
    walk.Step("progress window", "Enter", "%", true);
    walk.Step("stop question", "Escape", "(S/N)");
    walk.tmux().SendKeys("S");
    ASSERT_TRUE(walk.Ended()) << walk.tmux().Capture();
  }
}

}  // namespace
}  // namespace zul
