#pragma once
// Calendar routines for the averages: dates are whole days. Weeks run from
// Sunday to Saturday; week 1 is 1 January through the first Saturday.

#include <QDate>
#include <chrono>
#include <stdexcept>

namespace qf {

using Date = std::chrono::sys_days;

// "Invalid Date" when year, month and day form no date; "Invalid Date/Time"
// when a date value lies outside the calendar (years 1 to 9999).
class CalendarError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Date MakeDate(int year, unsigned month, unsigned day);
int CalendarYear(Date d);
unsigned CalendarMonth(Date d);
Date CalendarYearStart(int year);
Date CalendarWeekStart(Date d);     // the Sunday on or before d
unsigned CalendarDayOfYear(Date d);  // 1 to 366
int CalendarWeekNo(Date d);          // 1 to 54

Date fromQDate(const QDate& d);
QDate toQDate(Date d);

}  // namespace qf
