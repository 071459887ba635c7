/*
 * Checks and converts dates held as whole days, and works out day and week numbers from them. The
 * values pass through split() or MakeDate(), which throw CalendarError outside the years 1 to
 * 9999.
 */
#include "calendar.h"

namespace qf {

using namespace std::chrono;

static year_month_day split(Date d)
{
    const year_month_day ymd{d};
    if (!ymd.ok() || ymd.year() < year{1} || ymd.year() > year{9999})
        throw CalendarError("Invalid Date/Time");
    return ymd;
}

Date MakeDate(int y, unsigned m, unsigned d)
{
    const year_month_day ymd{year{y}, month{m}, day{d}};
    if (!ymd.ok() || y < 1 || y > 9999)
        throw CalendarError("Invalid Date");
    return sys_days{ymd};
}

int CalendarYear(Date d) { return int(split(d).year()); }
unsigned CalendarMonth(Date d) { return unsigned(split(d).month()); }
Date CalendarYearStart(int y) { return MakeDate(y, 1, 1); }

Date CalendarWeekStart(Date d)
{
    // Called for its range check alone; the result is not needed.
    split(d);
    const unsigned dow = weekday{d}.c_encoding() + 1;  // 1 = Sunday .. 7 = Saturday
    return d - days{dow - 1};
}

unsigned CalendarDayOfYear(Date d)
{
    return unsigned((d - CalendarYearStart(CalendarYear(d))).count()) + 1;
}

int CalendarWeekNo(Date d)
{
    const Date j = CalendarYearStart(CalendarYear(d));
    // In 2024, 1 January is a Monday, so t is 7 January: the 6th is in week 1, the 7th in week 2,
    // and the 15th, whose week starts on the 14th, in week 3.
    const Date t = CalendarWeekStart(j) + days{7};  // the first Sunday after 1 January
    if (d < t) return 1;
    return 2 + int((CalendarWeekStart(d) - t).count() / 7);
}

Date fromQDate(const QDate& d)
{
    if (!d.isValid()) throw CalendarError("Invalid Date");
    return MakeDate(d.year(), unsigned(d.month()), unsigned(d.day()));
}

QDate toQDate(Date d)
{
    const year_month_day ymd = split(d);
    return QDate(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())));
}

}  // namespace qf
