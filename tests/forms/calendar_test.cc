#include "forms/calendar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "console/key_codes.h"
#include "core/packed_digits.h"
#include "core/text.h"
#include "locale/date_format.h"
#include "tests/forms/forms_fixture.h"

namespace zul {
namespace {

using testing::ConsoleHarness;
using testing::RecordingHooks;

constexpr int16_t kAltF = 0x2100;

// A calendar over the headless console, for a session with the given working
// date (a packed date, or any bytes) and language.
struct CalendarRun {
  explicit CalendarRun(std::string working_date, std::string language = "CAT")
      : h([&](SessionValues& v) {
          v.working_date = working_date;
          v.language_code = language;
        }) {}

  // Scripts `keys`, runs the pop-up and gives what it returns.
  std::string Pick(const std::vector<int16_t>& keys) {
    for (int16_t key : keys) h.input.Key(static_cast<uint16_t>(key));
    return PickDate(f, dates);
  }
  // Scripts `keys`, then looks at the screen (while the calendar is still
  // open) with `look`, then Esc.
  template <typename Look>
  void LookAfter(const std::vector<int16_t>& keys, Look look) {
    for (int16_t key : keys) h.input.Key(static_cast<uint16_t>(key));
    h.input.Then([&] { look(); });
    h.input.Key(kKeyEsc);
    EXPECT_EQ(PickDate(f, dates), "");
  }
  // The 20 inner cells of a screen row.
  std::string Inside(int row) { return h.Cells(row, 60, 20); }

  ConsoleHarness h;
  NumberFormat numbers{h.env};
  TextStack texts;
  RecordingHooks hooks;
  FormsUi f{h.ui, numbers, texts, nullptr, hooks};
  DateFormat dates{h.env, h.session};
};

std::string Packed(const char* yyyymmdd) { return PackDigits(yyyymmdd); }

TEST(CalendarTest, MovesKeepTheDayInsideItsMonth) {
  struct Case {
    const char* start;
    std::vector<int16_t> keys;
    std::string chosen;
  };
  const Case cases[] = {
      {"20240131", {kKeyRight}, "1/2/2024  "},
      {"20240329", {kKeyDown}, "5/4/2024  "},
      {"20240103", {kKeyUp}, "27/12/2023"},
      {"20240301", {kKeyLeft}, "29/2/2024 "},
      {"20230301", {kKeyLeft}, "28/2/2023 "},
      {"21000301", {kKeyLeft}, "28/2/2100 "},  // not a leap year
      {"20000301", {kKeyLeft}, "29/2/2000 "},  // a leap year
      {"20231231", {kKeyPgDn}, "31/3/2024 "},
      {"20240531", {kKeyPgUp}, "29/2/2024 "},
      {"20250531", {kKeyPgUp}, "28/2/2025 "},
      {"20231130", {kKeyPgDn}, "29/2/2024 "},
      {"20241130", {kKeyPgDn}, "28/2/2025 "},
      {"20240115", {kKeyPgUp}, "15/10/2023"},
      {"20240831", {kKeyHome}, "31/1/2024 "},
      {"20240430", {kKeyEnd}, "30/12/2024"},
      {"20241231", {kKeyRight, kKeyRight}, "2/1/2025  "},
      // Enter does not choose; other keys do nothing.
      {"20240110", {kKeyEnter, 'x', kKeyF1, kKeyRight}, "11/1/2024 "},
      // The calendar's years end at 1 and 9999: a move beyond does nothing.
      {"00010101", {kKeyLeft, kKeyUp, kKeyPgUp}, "1/1/0001  "},
      {"00010107", {kKeyUp}, "7/1/0001  "},
      {"99991231", {kKeyRight, kKeyDown, kKeyPgDn}, "31/12/9999"},
      {"99991130", {kKeyPgDn}, "30/11/9999"},
      {"99991231", {kKeyHome, kKeyLeft}, "30/1/9999 "},
  };
  for (const Case& c : cases) {
    for (int16_t choose : {int16_t{'F'}, int16_t{'f'}, kAltF}) {
      CalendarRun run(Packed(c.start));
      std::vector<int16_t> keys = c.keys;
      keys.push_back(choose);
      EXPECT_EQ(run.Pick(keys), c.chosen) << c.start << " chosen with " << KeyCodeText(choose);
      EXPECT_TRUE(run.h.input.ScriptDone()) << c.start;
    }
  }
}

TEST(CalendarTest, QuarterIsRedrawnWhenTheDayLeavesIt) {
  struct Case {
    const char* start;
    std::vector<int16_t> keys;
    std::string year;
    std::string first_month;  // the name on the quarter's first title row
  };
  const Case cases[] = {
      {"20240131", {kKeyRight}, "2024", "GENER"}, {"20240329", {kKeyDown}, "2024", "ABRIL"},
      {"20240103", {kKeyUp}, "2023", "OCTUBRE"},  {"20231231", {kKeyPgDn}, "2024", "GENER"},
      {"20240815", {kKeyHome}, "2024", "GENER"},  {"20240815", {kKeyEnd}, "2024", "OCTUBRE"},
  };
  for (const Case& c : cases) {
    CalendarRun run(Packed(c.start));
    run.LookAfter(c.keys, [&] {
      EXPECT_EQ(run.h.Cells(1, 67, 6), " " + c.year + " ") << c.start;
      EXPECT_EQ(std::string(Trim(run.Inside(3))), c.first_month) << c.start;
    });
  }
}

TEST(CalendarTest, QuarterLayoutInTheWindow) {
  CalendarRun run(Packed("20240214"));
  run.LookAfter({}, [&] {
    const std::vector<std::string> expected = {
        "┌─────── 2024 ───────┐",         // row 1
        "│DL DT DC DJ DV DS DG│",         //
        "│       GENER        │",         // row 3
        "│ 1  2  3  4  5  6  7│",         //
        "│ 8  9 10 11 12 13 14│",         //
        "│15 16 17 18 19 20 21│",         //
        "│22 23 24 25 26 27 28│",         //
        "│29 30 31            │",         //
        "│                    │",         // row 9: a sixth week January does not need
        "│       FEBRER       │",         // row 10
        "│          1  2  3  4│",         //
        "│ 5  6  7  8  9 10 11│",         //
        "│12 13 14 15 16 17 18│",         //
        "│19 20 21 22 23 24 25│",         //
        "│26 27 28 29         │",         //
        "│                    │",         //
        "│        MAR\xC3\x87        │",  // row 17: MARÇ
        "│             1  2  3│",         //
        "│ 4  5  6  7  8  9 10│",         //
        "│11 12 13 14 15 16 17│",         //
        "│18 19 20 21 22 23 24│",         //
        "│25 26 27 28 29 30 31│",         //
        "│                    │",         //
        "└────────────────────┘",         // row 24
    };
    for (int row = 1; row <= 24; ++row) {
      EXPECT_EQ(run.h.Cells(row, 59, 22), expected[row - 1]) << "row " << row;
    }
    // Days in the highlight style, the chosen one underlined, names normal.
    EXPECT_EQ(run.h.Attr(13, 66), 0x70);  // the 14th
    EXPECT_EQ(run.h.Attr(13, 63), 0x0F);  // the 13th
    EXPECT_EQ(run.h.Attr(10, 67), 0x07);  // FEBRER
  });
}

TEST(CalendarTest, DayAndMonthNamesFollowTheLanguage) {
  struct Case {
    const char* language;
    const char* day_names;
    const char* third_month;  // March, upper-cased
  };
  const Case cases[] = {
      {"CAT", "DL DT DC DJ DV DS DG", "MAR\xC3\x87"},
      {"SPA", " L  M  X  J  V  S  D", "MARZO"},
      {"GLG", " L  M  X  J  V  S  D", "MAR\xC3\x87O"},
      {"OCI", "DL DT DC DJ DD DS DG", "MAR\xC3\x87"},
      {"   ", "DL DT DC DJ DV DS DG", "MAR\xC3\x87"},
  };
  for (const Case& c : cases) {
    CalendarRun run(Packed("20240101"), c.language);
    run.LookAfter({}, [&] {
      EXPECT_EQ(run.Inside(2), c.day_names) << c.language;
      EXPECT_EQ(std::string(Trim(run.Inside(17))), c.third_month) << c.language;
    });
  }
}

TEST(CalendarTest, WorkingDateThatIsNoDateStartsOnToday) {
  // TestEnv's clock reads 5 January 2026.
  const std::string cases[] = {
      "",
      Packed("202401"),      // short
      Packed("2024013100"),  // long
      Packed("20240001"),    // month 0
      Packed("20241301"),    // month 13
      Packed("20240100"),    // day 0
      Packed("20240230"),    // beyond February
      Packed("00000101"),    // year 0
      std::string("\xFF\xFF\xFF\xFF"),
      std::string("\x00\x00\x00\x00", 4),
      std::string("2024"),  // not packed
  };
  for (const std::string& date : cases) {
    CalendarRun run(date);
    EXPECT_EQ(run.Pick({'F'}), "5/1/2026  ") << ::testing::PrintToString(date);
  }
}

TEST(CalendarTest, AnyWorkingDateDrawsOnlyInsideTheWindowAndLeavesTheScreenAsItWas) {
  std::mt19937 random(20240214);
  for (int round = 0; round < 200; ++round) {
    std::string date(random() % 7, '\0');
    for (char& c : date) c = static_cast<char>(random() % 256);
    CalendarRun run(date);
    // A screen full of marks, in a style of its own, with the cursor shown.
    run.h.console.SetColours(3, 1);
    for (int row = 1; row <= 25; ++row) {
      run.h.console.SetCursor(static_cast<int16_t>(row), 1);
      run.h.console.Write(std::string(80, static_cast<char>('A' + row % 26)));
    }
    run.h.console.SetCursor(7, 9);
    run.h.console.ShowCursor(true);
    run.f.key_table().SetKeyTable("+ea", "d");  // as a field saves its caller's table
    const ScreenFrame before = run.h.console.Model();
    const std::vector<int16_t> keys = {kKeyPgDn, kKeyDown, kKeyRight, kKeyEnd, kKeyUp, kKeyPgUp};
    run.LookAfter(keys, [&] {
      for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
          if (row <= 24 && column >= 59) continue;
          ASSERT_EQ(run.h.console.CellChar(row, column), before.At(row, column).ch)
              << ::testing::PrintToString(date) << " row " << row << " column " << column;
        }
      }
    });
    // Every character and colour as it was, and the cursor.
    EXPECT_TRUE(run.h.console.Model().cells == before.cells) << ::testing::PrintToString(date);
    EXPECT_EQ(run.h.console.CursorRow(), 7);
    EXPECT_EQ(run.h.console.CursorColumn(), 9);
    EXPECT_TRUE(run.h.console.CursorVisible());
    EXPECT_EQ(run.h.ui.styles().SavedStyles(), "");
    EXPECT_TRUE(run.f.key_table().SlotInUse());
    EXPECT_EQ(run.f.key_table().Accepted(), std::vector<int16_t>{0x0D});
    EXPECT_EQ(run.h.ui.windows().Depth(), 0);
  }
}

}  // namespace
}  // namespace zul
