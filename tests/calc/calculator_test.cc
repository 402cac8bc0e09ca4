#include "calc/calculator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "calc/calculator_state.h"
#include "console/key_codes.h"
#include "forms/calendar.h"
#include "locale/date_format.h"
#include "tests/forms/forms_fixture.h"
#include "tests/support/full_disk.h"
#include "tests/support/temp_dir.h"

namespace zul {
namespace {

using testing::ConsoleHarness;
using testing::ReadFileBytes;
using testing::RecordingHooks;
using testing::WriteFileBytes;

// A number right-aligned in the display's 22 positions.
std::string Shown(const std::string& text) { return std::string(22 - text.size(), ' ') + text; }
// A negative number: the sign in the first position.
std::string ShownNegative(const std::string& text) {
  return "-" + std::string(21 - text.size(), ' ') + text;
}
// A tape entry: the number, a blank and the operator.
std::string Entry(const std::string& text, char op) { return Shown(text) + " " + op; }

// The calculator over the headless console, its state file in the
// session's TerminalDir (the harness's directory).
struct CalcRun {
  CalcRun() = default;
  // `edit` adjusts the session values (the terminal's folder).
  template <typename Edit>
  explicit CalcRun(Edit edit) : h(edit) {}

  ConsoleHarness h;
  NumberFormat numbers{h.env};
  TextStack texts;
  RecordingHooks hooks;
  FormsUi f{h.ui, numbers, texts, nullptr, hooks};

  std::string StatePath() { return h.dir.Path("ZULCALC.TMP"); }
  void Type(const std::string& keys) {
    for (char c : keys) h.input.Key(static_cast<unsigned char>(c));
  }
  void Press(int16_t key) { h.input.Key(static_cast<uint16_t>(key)); }
  // Runs the pop-up on what was scripted.
  std::string Run() {
    const std::string result = RunCalculator(f);
    EXPECT_TRUE(h.input.ScriptDone());
    return result;
  }
  // Looks at the screen with `look` when the script reaches this point.
  template <typename Look>
  void Then(Look look) {
    h.input.Then(look);
  }
  // The display's 22 characters, for a window at `left`.
  std::string Display(int left = 1) { return h.Cells(24, left + 1, 22); }
  // The tape's entries from the top down, as shown.
  std::vector<std::string> Tape(int left = 1) {
    std::vector<std::string> out;
    int row = 22;
    while (row >= 1 && h.Cells(row, left, 1) == "│") --row;
    for (int r = row + 1; r <= 22; ++r) out.push_back(h.Cells(r, left + 1, 24));
    return out;
  }
  // A screen full of marks in colours of their own.
  void FillScreen() {
    h.console.SetColours(2, 1);
    for (int16_t row = 1; row <= 25; ++row) {
      h.console.SetCursor(row, 1);
      h.console.Write(std::string(80, static_cast<char>('a' + row)));
    }
  }
};

TEST(CalculatorTest, ResultsFromTheInitialState) {
  struct Case {
    std::string keys;
    std::string display;
    std::vector<std::string> tape;
    char last;  // F to finish, Esc to leave open to the end
    std::string result;
  };
  const Case cases[] = {
      {"12+3.5=",
       Shown("15'5"),
       {Entry("12", '+'), Entry("3'5", '='), Entry("15'5", ' ')},
       'F',
       "1550"},
      {"200+10%=",
       Shown("220"),
       {Entry("200", '+'), Entry("10", '%'), Entry("20", '='), Entry("220", ' ')},
       'F',
       "22000"},
      {"1/3=",
       Shown("0'333333333333333"),
       {Entry("1", '/'), Entry("3", '='), Entry("0'333333333333333", ' ')},
       'F',
       "33.3333333333333"},
      {"5R", Shown("5'00"), {Entry("5'00", 'R')}, '\x1b', ""},
      {"12+3C=", Shown("12"), {Entry("12", '+')}, 'F', "1200"},
      {"0.7-0.5=",
       Shown("0'2"),
       {Entry("0'7", '-'), Entry("0'5", '='), Entry("0'2", ' ')},
       'F',
       "20"},
      {".0005=", Shown("0'0005"), {Entry("0'0005", '='), Entry("0'0005", ' ')}, 'F', ".05"},
      {"5T=",
       ShownNegative("5"),
       {ShownNegative("5") + " =", ShownNegative("5") + "  "},
       'F',
       "500"},
      // A negative result keeps its 15 significant digits, not 15 decimals
      // of binary noise.
      {"0-2.26=",
       ShownNegative("2'26"),
       {Entry("0", '-'), Entry("2'26", '='), ShownNegative("2'26") + "  "},
       'F',
       "226"},
      // "R" rounds the number as shown, half to even.
      {"1.015R", Shown("1'02"), {Entry("1'02", 'R')}, 'F', "102"},
      {"2.675TR", ShownNegative("2'68"), {ShownNegative("2'68") + " R"}, 'F', "268"},
      // Digits lengthen a number whatever its sign.
      {"5T3", ShownNegative("53"), {}, 'F', "5300"},
      // Backspace takes back the last digit typed, and only that one.
      {"1.150\b", Shown("1'15"), {}, 'F', "115"},
      {"1.15\b\b", Shown("1'"), {}, 'F', "100"},
      {"123\b+", Shown("12"), {Entry("12", '+')}, 'F', "1200"},
      // No more than 15 decimals are typed.
      {".12345678901234567", Shown("0'123456789012345"), {}, 'F', "12.3456789012345"},
      {"2*3*4=",
       Shown("24"),
       {Entry("2", '*'), Entry("3", '*'), Entry("4", '='), Entry("24", ' ')},
       'F',
       "2400"},
      {"7\r", Shown("7"), {Entry("7", '='), Entry("7", ' ')}, 'f', "700"},
      {"=7", Shown("7"), {}, 'F', "700"},  // "=" does nothing while no number is typed
      {"80+20%", Shown("16"), {Entry("80", '+'), Entry("20", '%')}, 'F', "1600"},
  };
  for (const Case& c : cases) {
    CalcRun run;
    run.Type(c.keys);
    run.Then([&] {
      EXPECT_EQ(run.Display(), c.display) << c.keys;
      EXPECT_EQ(run.Tape(), c.tape) << c.keys;
    });
    run.Type(std::string(1, c.last));
    EXPECT_EQ(run.Run(), c.result) << c.keys;
  }
}

TEST(CalculatorTest, ClearingRules) {
  {
    // "C" while typing drops the number: the total shows and the sum goes on.
    CalcRun run;
    run.Type("12+3C");
    run.Then([&] { EXPECT_EQ(run.Display(), Shown("12")); });
    run.Type("4=F");
    EXPECT_EQ(run.Run(), "1600");
  }
  {
    // "C" after an operator clears the total; the waiting operator stays.
    CalcRun run;
    run.Type("12+C");
    run.Then([&] {
      EXPECT_EQ(run.Display(), Shown("0"));
      EXPECT_EQ(run.Tape(), std::vector<std::string>{Entry("12", '+')});
    });
    run.Type("5=F");
    EXPECT_EQ(run.Run(), "500");
  }
  {
    // A second "C" tears off the tape and gives back what it covered.
    CalcRun run;
    run.FillScreen();
    run.Type("1+2+3+CC");
    run.Then([&] {
      EXPECT_EQ(run.Tape(), std::vector<std::string>{});
      EXPECT_EQ(run.h.Cells(23, 1, 26), "┌────────────────────────┐");
      EXPECT_EQ(run.h.Cells(22, 1, 26), std::string(26, 'a' + 22));
      EXPECT_EQ(run.h.Cells(19, 1, 26), std::string(26, 'a' + 19));
    });
    run.Type("\x1b");
    run.Run();
  }
  {
    // Opened cleared with a tape, the first "C" tears it off.
    CalcRun run;
    CalculatorState state;
    state.top = 21;
    state.tape[20] = {4, false, 0, '+'};
    state.tape[21] = {4, false, 0, ' '};
    WriteFileBytes(run.StatePath(), CalculatorStateText(state));
    run.Then([&] { EXPECT_EQ(run.Tape().size(), 2u); });
    run.Type("C");
    run.Then([&] { EXPECT_EQ(run.Tape().size(), 0u); });
    run.Type("\x1b");
    run.Run();
    EXPECT_EQ(LoadCalculatorState(run.h.env, run.StatePath()).top, kTapeEmptyTop);
  }
}

TEST(CalculatorTest, TapeShowsItsLastTwentyOneEntries) {
  CalcRun run;
  for (int i = 1; i <= 30; ++i) run.Type(std::to_string(i) + "+");
  run.Then([&] {
    const std::vector<std::string> tape = run.Tape();
    ASSERT_EQ(tape.size(), 21u);
    EXPECT_EQ(tape.front(), Entry("10", '+'));
    EXPECT_EQ(tape.back(), Entry("30", '+'));
    EXPECT_EQ(run.h.Cells(1, 1, 26), "┌────────────────────────┐");
    EXPECT_EQ(run.Display(), Shown("465"));
  });
  run.Type("F");
  EXPECT_EQ(run.Run(), "46500");
}

TEST(CalculatorTest, WindowMovesWrapRoundTheScreenAndAreKept) {
  CalcRun run;
  run.FillScreen();
  const ScreenFrame before = run.h.console.Model();
  run.Type("7+");
  run.Press(kKeyLeft);  // from column 1 to columns 55..80
  run.Then([&] {
    EXPECT_EQ(run.h.Cells(25, 55, 26), "└────────────────────────┘");
    EXPECT_EQ(run.Display(55), Shown("7"));
    EXPECT_EQ(run.h.Cells(25, 1, 26), std::string(26, 'a' + 25));  // given back
  });
  run.Press(kKeyCtrlLeft);
  run.Then([&] { EXPECT_EQ(run.h.Cells(25, 54, 26), "└────────────────────────┘"); });
  run.Press(kKeyEsc);
  run.Run();
  EXPECT_TRUE(run.h.console.Model().cells == before.cells);

  // The next opening is where this one was left; Right from its right edge
  // at 80 wraps to column 1.
  run.Press(kKeyRight);
  run.Then([&] { EXPECT_EQ(run.Display(55), Shown("7")); });
  run.Press(kKeyCtrlRight);
  run.Then([&] { EXPECT_EQ(run.Display(1), Shown("7")); });
  run.Press(kKeyRight);
  run.Then([&] { EXPECT_EQ(run.h.Cells(25, 2, 26), "└────────────────────────┘"); });
  run.Type("F");
  run.Run();
  EXPECT_TRUE(run.h.console.Model().cells == before.cells);
  EXPECT_EQ(LoadCalculatorState(run.h.env, run.StatePath()).left, 2);
}

TEST(CalculatorTest, StateIsKeptBetweenOpenings) {
  CalcRun run;
  run.Type("12+\x1b");
  EXPECT_EQ(run.Run(), "");
  // The file as written: the state, then the 22 entries, the unused ones
  // with operator code 0.
  std::string expected = "1,22,12,12\r\n0,0,0,0\r\n\"\x1b\",\"+\"\r\n";
  for (int i = 1; i <= 21; ++i) expected += std::string("0,0,0,\"\0\"\r\n", 11);
  expected += "12,0,0,\"+\"\r\n";
  EXPECT_EQ(ReadFileBytes(run.StatePath()), expected);

  run.Then([&] {
    EXPECT_EQ(run.Tape(), std::vector<std::string>{Entry("12", '+')});
    EXPECT_EQ(run.Display(), Shown("12"));
  });
  run.Type("3=F");
  EXPECT_EQ(run.Run(), "1500");
  EXPECT_EQ(LoadCalculatorState(run.h.env, run.StatePath()).tape[21],
            (TapeEntry{15, false, 0, ' '}));
}

TEST(CalculatorTest, DivisionByZeroAndOverflowShowErrorUntilCleared) {
  for (const std::string keys : {"1/0=", "5/0+", "0/0=", "9999999999*******"}) {
    CalcRun run;
    run.Type(keys + "5+=T%R.\b");  // nothing goes on from the error
    run.Then([&] {
      EXPECT_EQ(run.Display(), Shown("ERROR")) << keys;
      EXPECT_EQ(run.Tape().back(), Shown("ERROR") + "  ") << keys;
    });
    run.Type("F");
    EXPECT_EQ(run.Run(), "") << keys;  // no result to type
    const std::string saved = ReadFileBytes(run.StatePath());
    EXPECT_EQ(saved.find("nan"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("inf"), std::string::npos) << saved;
    const CalculatorState kept = LoadCalculatorState(run.h.env, run.StatePath());
    EXPECT_EQ(kept.value, 0);
    EXPECT_EQ(kept.total, 0);
    EXPECT_TRUE(kept.cleared);
    EXPECT_EQ(kept.tape[21].op, kTapeErrorMark);

    // The error is still shown on the tape; the next sum starts clean.
    run.Then([&] { EXPECT_EQ(run.Tape().back(), Shown("ERROR") + "  "); });
    run.Type("2+3=F");
    EXPECT_EQ(run.Run(), "500");
  }
  {
    // "C" starts clean in the same opening too.
    CalcRun run;
    run.Type("1/0=C");
    run.Then([&] { EXPECT_EQ(run.Display(), Shown("0")); });
    run.Type("7+1=F");
    EXPECT_EQ(run.Run(), "800");
  }
}

TEST(CalculatorTest, DamagedStateFilesOpenSaneAndAreSavedSound) {
  struct Case {
    std::string name;
    std::string text;
    int16_t left;
    int16_t top;
    double value;
  };
  std::string junk(5000, '\0');
  std::mt19937 random(7);
  for (char& c : junk) c = static_cast<char>(random());
  std::string long_tape = "3,2,1,1\r\n0,0,0,0\r\n\"\",\"\"\r\n";
  for (int i = 0; i < 40; ++i) long_tape += std::to_string(i) + ",0,0,\"+\"\r\n";
  const Case cases[] = {
      {"empty", "", 1, 23, 0},
      {"truncated in a text", "3,21,12,12\r\n0,0,0,0\r\n\"+", 3, 21, 12},
      {"not numbers", "abc,x1,NaN,1e999\r\n", 1, 23, 0},
      {"infinities", "2,22,inf,-1e999\r\n", 2, 22, 0},
      {"left 0", "0,22,5", 1, 22, 5},
      {"left 80", "80,22,5", 1, 22, 5},
      {"top -5", "55,-5,5", 55, 23, 5},
      {"top 500", "55,500,5", 55, 23, 5},
      {"decimals 99", "1,23,0.5,0\r\n0,-1,-1,99", 1, 23, 0.5},
      {"flags not -1 or 0", "1,23,7,0\r\n5,5,5,3", 1, 23, 7},
      {"more than 22 entries", long_tape, 3, 2, 1},
      {"binary junk", junk, 1, 23, 0},
      {"numbers in quotes", "\"12\",\"23\",\"4\"", 12, 23, 4},
  };
  for (const Case& c : cases) {
    CalcRun run;
    WriteFileBytes(run.StatePath(), c.text);
    const CalculatorState read = ParseCalculatorState(c.text);
    EXPECT_EQ(read.left, c.left) << c.name;
    EXPECT_EQ(read.top, c.top) << c.name;
    EXPECT_EQ(read.value, c.value) << c.name;
    EXPECT_GE(read.decimals, 0);
    EXPECT_LE(read.decimals, kCalcMaxDecimals);

    run.Then(
        [&] { EXPECT_EQ(run.h.Cells(25, c.left, 26), "└────────────────────────┘") << c.name; });
    run.Press(kKeyEsc);
    EXPECT_EQ(run.Run(), "") << c.name;
    // What was saved reads back as it was written.
    const std::string saved = ReadFileBytes(run.StatePath());
    EXPECT_EQ(CalculatorStateText(ParseCalculatorState(saved)), saved) << c.name;
    EXPECT_EQ(ParseCalculatorState(saved).left, c.left) << c.name;
  }
}

TEST(CalculatorTest, HugeStateFileIsReadOnlyAsFarAsItsFields) {
  CalcRun run;
  {
    std::unique_ptr<File> file = run.h.env.Open(run.StatePath(), OpenMode::kWrite);
    ASSERT_TRUE(file->Write("4,22,9,9\r\n"));
    ASSERT_TRUE(file->Truncate(100 * 1024 * 1024));  // 100 MB, the rest zero bytes
  }
  run.Type("F");
  EXPECT_EQ(run.Run(), "900");
  EXPECT_LT(run.h.env.FileSize(run.StatePath()), 4096);
}

// A tape that cannot be kept is told, with its file and the failed call's
// reason, before the result goes to the field; the old file stays whole
// (unless only its folder could not be flushed after the rename) and no
// temporary file is left. A full disk is a tmpfs made the terminal's folder.
TEST(CalculatorTest, SavingThatFailsIsToldAndLeavesTheOldFileWhole) {
  const struct {
    std::optional<EnvOp> op;  // none: the full disk
    const char* reason;
    bool replaced;
  } cases[] = {
      {EnvOp::kOpenForWriting, "injected failure", false},
      {EnvOp::kRename, "injected failure", false},
      {EnvOp::kSyncFolder, "injected failure", true},
      {std::nullopt, "No space left on device", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    CalcRun run([&](SessionValues& v) {
      if (!c.op) v.terminal_dir = v.work_dir + "full/";
    });
    std::unique_ptr<testing::FullDisk> disk;
    const std::string folder = c.op ? run.h.dir.path() : run.h.dir.Path("full");
    const std::string state = folder + "/ZULCALC.TMP";
    if (!c.op) {
      std::string why;
      disk = testing::FullDisk::Make(run.h.dir, &why);
      if (disk == nullptr) {
        std::printf("full disk case skipped: %s\n", why.c_str());
        continue;
      }
      disk->Free();
    }
    run.Type("12+F");
    run.Run();
    const std::string old_file = ReadFileBytes(state);
    if (c.op) run.h.env.FailOperation(*c.op);
    if (disk) disk->Fill();
    run.Type("3=F");
    // The screen once the message shows; a key then takes it away.
    std::string screen;
    std::function<void()> look = [&] {
      const std::string now = run.h.Screen();
      if (now.find("CINTA") == std::string::npos) return run.Then(look);
      screen = now;
      run.Type(" ");
    };
    run.Then(look);
    EXPECT_EQ(run.Run(), "1500");  // the result still arrives
    if (c.op) run.h.env.StopFailing(*c.op);
    EXPECT_NE(screen.find("NO S'HA POGUT DESAR LA CINTA DE LA CALCULADORA A"), std::string::npos)
        << screen;
    EXPECT_NE(screen.find(c.reason), std::string::npos) << screen;
    EXPECT_EQ(ReadFileBytes(state) == old_file, !c.replaced);
    std::vector<std::string> names;
    ASSERT_TRUE(run.h.env.ListDirectory(folder, &names));
    std::erase(names, ".filler");
    EXPECT_EQ(names, std::vector<std::string>{"ZULCALC.TMP"});
  }
}

// Where the session names no terminal folder, the terminal type stands in
// for it and names no folder: no tape is kept there, and nothing is said.
TEST(CalculatorTest, ATerminalFolderThatIsNoFolderKeepsNoTapeInSilence) {
  CalcRun run([](SessionValues& v) { v.terminal_dir = "xterm-256color\\"; });
  run.Type("12+F");
  EXPECT_EQ(run.Run(), "1200");
  EXPECT_FALSE(run.h.input.Overrun()) << "a message waited for a key";
  EXPECT_EQ(run.h.input.Beeps(), 0);
  EXPECT_FALSE(run.h.env.Exists("xterm-256color\\ZULCALC.TMP"));
}

// For a screen reader the hidden cursor waits on the focus: the display's
// last digit, or the tape's newest line just after the tape moved.
TEST(CalculatorTest, TheCursorWaitsOnTheDisplaysLastDigitOrTheTapesNewestLine) {
  CalcRun run;
  struct Look {
    const char* after;
    bool on_tape;
  };
  const Look looks[] = {{"12", false}, {"12+", true}, {"12+3", false}, {"12+3=", true}};
  std::string typed;
  for (const Look& look : looks) {
    run.Type(std::string(look.after).substr(typed.size()));
    typed = look.after;
    run.Then([&run, look] {
      const ScreenFrame& shown = run.h.input.LastFrame();
      EXPECT_FALSE(shown.cursor_visible) << look.after;
      if (look.on_tape) {
        EXPECT_EQ(shown.cursor_row, 22) << look.after;
        EXPECT_EQ(shown.cursor_column, 2) << look.after;
        return;
      }
      const std::string display = run.Display();
      const size_t last = display.find_last_not_of(' ');
      ASSERT_NE(last, std::string::npos) << look.after;
      EXPECT_EQ(shown.cursor_row, 24) << look.after;
      EXPECT_EQ(shown.cursor_column, static_cast<int>(last) + 2) << look.after;
      EXPECT_EQ(display.substr(last, 1), std::string(1, look.after[std::strlen(look.after) - 1]))
          << look.after;
    });
  }
  run.Type("\x1b");
  run.Run();
}

TEST(CalculatorTest, LeavesStylesKeyTableAndCursorAsItFoundThem) {
  CalcRun run;
  run.FillScreen();
  run.h.console.SetCursor(5, 6);
  run.h.console.ShowCursor(true);
  run.h.ui.SetTextStyle("r");
  run.f.key_table().SetKeyTable("+ea", "d,1b");  // as a field saves its caller's table
  const ScreenFrame before = run.h.console.Model();
  run.Then([&] { EXPECT_FALSE(run.h.console.CursorVisible()); });
  run.Type("1+2=\x1b");
  run.Run();
  EXPECT_TRUE(run.h.console.Model().cells == before.cells);
  EXPECT_EQ(run.h.console.CursorRow(), 5);
  EXPECT_EQ(run.h.console.CursorColumn(), 6);
  EXPECT_TRUE(run.h.console.CursorVisible());
  EXPECT_EQ(run.h.ui.styles().CurrentStyle(), 2);
  EXPECT_EQ(run.h.ui.styles().SavedStyles(), "");
  EXPECT_EQ(run.f.key_table().Accepted(), (std::vector<int16_t>{0x0D, 0x1B}));
  EXPECT_TRUE(run.f.key_table().SlotInUse());
  EXPECT_EQ(run.h.ui.windows().Depth(), 0);
  EXPECT_FALSE(run.h.env.Exists(run.h.ui.windows().Path()));
}

// The pop-ups as the program hands them to the key reader.
class BothPopups : public HotKeyPopups {
 public:
  BothPopups(FormsUi& forms, DateFormat& dates) : forms_(forms), dates_(dates) {}
  std::string RunCalculator() override { return zul::RunCalculator(forms_); }
  std::string PickDate() override { return zul::PickDate(forms_, dates_); }

 private:
  FormsUi& forms_;
  DateFormat& dates_;
};

TEST(CalculatorTest, HotKeysOpenEachOtherAsTheGuardsAllow) {
  CalcRun run;
  DateFormat dates(run.h.env, run.h.session);
  BothPopups popups(run.f, dates);
  run.f.keys().SetPopups(&popups);
  run.FillScreen();
  const ScreenFrame before = run.h.console.Model();

  run.Press(kKeyAltC);  // the calendar
  run.Press(kKeyRight);
  run.Press(kKeyAltX);  // the calculator over it
  run.Then([&] {
    EXPECT_EQ(run.h.ui.windows().Depth(), 2);
    EXPECT_EQ(run.Display(), Shown("0"));
  });
  run.Press(kKeyAltX);  // inside the calculator only a key, which it ignores
  run.Type("2");
  run.Then([&] {
    EXPECT_EQ(run.h.ui.windows().Depth(), 2);
    EXPECT_EQ(run.Display(), Shown("2"));
  });
  run.Type("F");  // "200" reaches the calendar as keys it ignores
  run.Type("F");  // the calendar's date reaches the field
  std::string typed;
  const int16_t first = run.f.keys().WaitKey();
  while (!run.f.keys().PendingInput().empty()) typed += static_cast<char>(run.f.keys().WaitKey());
  EXPECT_EQ(first, kKeyAltC);
  EXPECT_EQ(typed, "6/1/2026  ");
  EXPECT_TRUE(run.h.console.Model().cells == before.cells);
  EXPECT_EQ(run.h.ui.windows().Depth(), 0);
  EXPECT_FALSE(run.f.keys().CalculatorOpen());
  EXPECT_FALSE(run.f.keys().DateOpen());
}

}  // namespace
}  // namespace zul
