#include "forms/calendar.h"

#include <string_view>

#include "console/key_codes.h"
#include "core/packed_digits.h"
#include "core/text.h"
#include "locale/text_utils.h"
#include "locale/zero_pad.h"

namespace zul {

namespace {

constexpr int16_t kTop = 1;
constexpr int16_t kLeft = 59;
constexpr int16_t kBottom = 24;
constexpr int16_t kRight = 80;
constexpr int16_t kInnerWidth = kRight - kLeft - 1;  // 20
constexpr int16_t kFirstYear = 1;
constexpr int16_t kLastYear = 9999;

// The keys the calendar answers, for the key table of the field below it.
constexpr std::string_view kCalendarKeys = "4d00,4b00,5000,4800,5100,4900,4700,4f00,2100,1b";

struct Day {
  int16_t year = 0;
  int16_t month = 0;
  int16_t day = 0;
};

std::string PackedDate(int16_t year, int16_t month, int16_t day) {
  return PackDigits(ZeroPad(year * 10000.0 + month * 100 + day, 8));
}

std::string_view DayNames(std::string_view language) {
  if (language == "SPA" || language == "GLG") return " L  M  X  J  V  S  D";
  if (language == "OCI") return "DL DT DC DJ DD DS DG";
  return "DL DT DC DJ DV DS DG";
}

// The value of a two-digit packed byte, -1 when it is not one.
int PackedByte(char byte) {
  const int b = static_cast<unsigned char>(byte);
  return b >= 128 && b <= 227 ? b - 128 : -1;
}

// The working date when it is a whole valid date within the calendar's
// years; otherwise nothing is taken from it.
bool ValidWorkingDate(std::string_view packed, Day* out) {
  if (packed.size() != 4) return false;
  int digits[4];
  for (int i = 0; i < 4; ++i) {
    digits[i] = PackedByte(packed[i]);
    if (digits[i] < 0) return false;
  }
  const Day d{static_cast<int16_t>(digits[0] * 100 + digits[1]), static_cast<int16_t>(digits[2]),
              static_cast<int16_t>(digits[3])};
  if (d.year < kFirstYear || d.month < 1 || d.month > 12) return false;
  if (d.day < 1 || d.day > MonthLength(d.year, d.month)) return false;
  *out = d;
  return true;
}

Day StartingDay(FormsUi& forms) {
  Day d;
  if (ValidWorkingDate(forms.ui().session().WorkingDate(), &d)) return d;
  const CivilTime now = forms.ui().env().LocalTime();
  d = {static_cast<int16_t>(now.year), static_cast<int16_t>(now.month),
       static_cast<int16_t>(now.day)};
  // A clock outside the calendar's years still gives a day to show.
  if (d.year < kFirstYear || d.year > kLastYear || d.month < 1 || d.month > 12) d = {2000, 1, 1};
  if (d.day < 1 || d.day > MonthLength(d.year, d.month)) d.day = 1;
  return d;
}

// A day number as two characters, right-aligned.
std::string DayText(int16_t day) {
  return day < 10 ? " " + std::to_string(day) : std::to_string(day);
}

// The title row of `month` in the quarter that starts with `first_month`.
int16_t TitleRow(int16_t month, int16_t first_month) {
  return static_cast<int16_t>((month - first_month) * 7 + 2);
}

void WriteDay(FormsUi& forms, const Day& d, int16_t first_month) {
  const int16_t first_weekday = DayOfWeek(PackedDate(d.year, d.month, 1));
  const int16_t weekday = DayOfWeek(PackedDate(d.year, d.month, d.day));
  const int16_t row =
      static_cast<int16_t>(TitleRow(d.month, first_month) + 1 + (first_weekday + d.day - 2) / 7);
  const int16_t column = static_cast<int16_t>(3 * weekday - 2);
  forms.ui().WindowLocate(row, column);
  forms.console().Write(DayText(d.day));
  // The cursor stays on the day: on the highlighted one it marks the focus.
  forms.ui().WindowLocate(row, column);
}

int16_t FirstMonthOf(int16_t month) { return static_cast<int16_t>((month - 1) / 3 * 3 + 1); }

// The day `delta` days away (within one month's length), or nothing when it
// falls outside the calendar's years.
bool MoveDays(Day* d, int delta) {
  Day n = *d;
  int day = n.day + delta;
  if (day < 1) {
    if (--n.month < 1) {
      n.month = 12;
      --n.year;
    }
    if (n.year < kFirstYear) return false;
    day += MonthLength(n.year, n.month);
  } else if (day > MonthLength(n.year, n.month)) {
    day -= MonthLength(n.year, n.month);
    if (++n.month > 12) {
      n.month = 1;
      ++n.year;
    }
    if (n.year > kLastYear) return false;
  }
  n.day = static_cast<int16_t>(day);
  *d = n;
  return true;
}

bool MoveQuarter(Day* d, int months) {
  Day n = *d;
  n.month = static_cast<int16_t>(n.month + months);
  if (n.month < 1) {
    n.month = static_cast<int16_t>(n.month + 12);
    --n.year;
  } else if (n.month > 12) {
    n.month = static_cast<int16_t>(n.month - 12);
    ++n.year;
  }
  if (n.year < kFirstYear || n.year > kLastYear) return false;
  if (n.day > MonthLength(n.year, n.month)) n.day = MonthLength(n.year, n.month);
  *d = n;
  return true;
}

}  // namespace

int16_t MonthLength(int16_t year, int16_t month) {
  if (month < 1 || month > 12) return 0;
  int16_t length = static_cast<int16_t>(30 + (1 + (month + 1) % 9) % 2);
  if (month == 2) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    length = static_cast<int16_t>(leap ? 29 : 28);
  }
  return length;
}

int16_t DrawQuarter(FormsUi& forms, DateFormat& dates, int16_t year, int16_t month) {
  ConsoleUi& ui = forms.ui();
  Console& console = forms.console();
  ui.SetTextStyle("n");
  ui.WindowLocate(0, (kInnerWidth - 6) / 2 + 1);
  console.Write(" " + ZeroPad(year, 4) + " ");
  ui.WindowLocate(1, 1);
  console.Write(DayNames(ui.session().LanguageCode()));

  const int16_t first_month = FirstMonthOf(month);
  for (int16_t m = first_month; m < first_month + 3; ++m) {
    const int16_t title = TitleRow(m, first_month);
    ui.SetTextStyle("n");
    ui.WindowLocate(title, 1);
    console.WriteBlanks(kInnerWidth);
    const std::string name = FitText(
        FoldText(dates.FormatDate(PackedDate(year, m, 1), kDateStyleWords, "m")), kInnerWidth);
    const std::string_view shown = TrimRight(name);
    ui.WindowLocate(title, static_cast<int16_t>((kInnerWidth - shown.size()) / 2 + 1));
    console.Write(shown);

    ui.SetTextStyle("h");
    // The 42 cells of six weeks: blanks before the 1st and after the last day.
    const int16_t length = MonthLength(year, m);
    const int lead = DayOfWeek(PackedDate(year, m, 1)) - 1;
    for (int cell = 0; cell < 42; ++cell) {
      if (cell >= lead && cell < lead + length) continue;
      ui.WindowLocate(static_cast<int16_t>(title + 1 + cell / 7),
                      static_cast<int16_t>(3 * (cell % 7 + 1) - 2));
      console.WriteBlanks(2);
    }
    for (int16_t d = 1; d <= length; ++d) WriteDay(forms, {year, m, d}, first_month);
  }
  return first_month;
}

std::string PickDate(FormsUi& forms, DateFormat& dates) {
  ConsoleUi& ui = forms.ui();
  Console& console = forms.console();
  // The field below has usually saved its own table in the key table's one
  // slot; the calendar keeps the table it found aside instead, so that the
  // field gets back its own keys and not the ones from before its save.
  const KeyTable field_keys = forms.key_table();
  forms.key_table().SetKeyTable("ea", kCalendarKeys);
  ui.SetTextStyle("+n");
  const bool cursor_was_visible = console.CursorVisible();
  console.ShowCursor(false);
  ui.PushWindow(kTop, kLeft, kBottom, kRight);
  ui.DrawFrame(1);

  Day d = StartingDay(forms);
  int16_t first_month = DrawQuarter(forms, dates, d.year, d.month);
  std::string result;
  for (;;) {
    ui.SetTextStyle("+u");
    WriteDay(forms, d, first_month);
    const int16_t key = forms.keys().WaitKey();
    ui.SetTextStyle("-");
    WriteDay(forms, d, first_month);

    const Day before = d;
    switch (key) {
      case kKeyRight:
        MoveDays(&d, 1);
        break;
      case kKeyLeft:
        MoveDays(&d, -1);
        break;
      case kKeyDown:
        MoveDays(&d, 7);
        break;
      case kKeyUp:
        MoveDays(&d, -7);
        break;
      case kKeyPgDn:
        if (MoveQuarter(&d, 3)) first_month = DrawQuarter(forms, dates, d.year, d.month);
        continue;
      case kKeyPgUp:
        if (MoveQuarter(&d, -3)) first_month = DrawQuarter(forms, dates, d.year, d.month);
        continue;
      case kKeyHome:
        d.month = 1;
        break;
      case kKeyEnd:
        d.month = 12;
        break;
      case 'F':
      case 'f':
      case kKeyAltF:
        result = dates.FormatDate(PackedDate(d.year, d.month, d.day), kDateStyleNumeric, "dma");
        break;
      case kKeyEsc:
        break;
      default:
        continue;
    }
    if (key == 'F' || key == 'f' || key == kKeyAltF || key == kKeyEsc) break;
    if (before.year != d.year || FirstMonthOf(d.month) != first_month) {
      first_month = DrawQuarter(forms, dates, d.year, d.month);
    }
  }

  ui.PopWindow();
  console.ShowCursor(cursor_was_visible);
  ui.SetTextStyle("-");
  forms.key_table() = field_keys;
  return result;
}

}  // namespace zul
