// The calendar pop-up: a quarter of a year as three small month calendars in
// a framed window from row 1, column 59 to row 24, column 80, over whatever
// is on the screen. The user moves a highlighted day (arrows by days and
// weeks, PgUp and PgDn by quarters, Home to January and End to December of
// the same year) and picks it with F, f or Alt+F; Esc leaves without a date;
// Enter does nothing.
//
// Guarantees: the highlighted day always lies within its month (31 January,
// Home or End keep day 31; a quarter's move cuts the day to the new month's
// length, leap years included), and the year stays within 1 to 9999: a move
// that would leave that range does nothing. The pop-up starts on the
// session's WorkingDate; any WorkingDate that is not a whole valid date
// (empty, short, not packed digits, month 0 or 13, day 0 or beyond its
// month) starts it on today's date from the Env's clock instead. Whatever
// it starts on, it draws only inside its window, and on leaving it gives the
// screen, the text style and the key table back as it found them.
#ifndef ZUL_FORMS_CALENDAR_H_
#define ZUL_FORMS_CALENDAR_H_

#include <cstdint>
#include <string>

#include "forms/forms_ui.h"
#include "locale/date_format.h"

namespace zul {

// Days in `month` (1 to 12) of `year`, by the Gregorian rule.
int16_t MonthLength(int16_t year, int16_t month);

// Runs the pop-up. Gives the chosen date as FormatDate numeric text with
// parts "dma" (ten characters, blank-filled), or "" after Esc.
std::string PickDate(FormsUi& forms, DateFormat& dates);

// Draws, in the calendar's open window, the year in the top border, the
// session language's day-name line, and the quarter holding `month` of
// `year`: each month's name centred on its title row and its days below in
// week rows, every other cell blank. Leaves the day style in force. Gives
// the quarter's first month (1, 4, 7 or 10).
int16_t DrawQuarter(FormsUi& forms, DateFormat& dates, int16_t year, int16_t month);

}  // namespace zul

#endif  // ZUL_FORMS_CALENDAR_H_
