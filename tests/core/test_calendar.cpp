/*
 * Checks the calendar arithmetic and the averages that rest on it. Week numbers are compared with
 * a worked table and then with a plain count of Sundays, day by day; impossible dates must give
 * errors with fixed texts. The averages turn a day into a divisor and write it into an SQL
 * statement, which the last test runs against a real ledger.
 */
#include <gtest/gtest.h>

#include "analysis/averages.h"
#include "analysis/calendar.h"
#include "fixture.h"

using namespace qf;
using namespace std::chrono;

TEST(Calendar, WeekNumbersOfTheWorkedTable)
{
    // 2000 begins on a Saturday, so 2 January is already week 2, and the leap day leaves room for
    // a 53rd Sunday on 31 December: week 54.
    const struct { int year; int jan1, jan2, jan7, jan8, dec31; } rows[] = {
        {2000, 1, 2, 2, 2, 54}, {2004, 1, 1, 2, 2, 53}, {2006, 1, 1, 1, 2, 53},
        {2007, 1, 1, 2, 2, 53}, {2011, 1, 2, 2, 2, 53}, {2028, 1, 2, 2, 2, 54},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(CalendarWeekNo(MakeDate(r.year, 1, 1)), r.jan1) << r.year;
        EXPECT_EQ(CalendarWeekNo(MakeDate(r.year, 1, 2)), r.jan2) << r.year;
        EXPECT_EQ(CalendarWeekNo(MakeDate(r.year, 1, 7)), r.jan7) << r.year;
        EXPECT_EQ(CalendarWeekNo(MakeDate(r.year, 1, 8)), r.jan8) << r.year;
        EXPECT_EQ(CalendarWeekNo(MakeDate(r.year, 12, 31)), r.dec31) << r.year;
    }
}

// Every day from 1900 to 2100: the week number is 1 + the Sundays after
// 1 January up to and including the day; the day of year counts from 1.
TEST(Calendar, WeekNumberAndDayOfYearAgreeWithTheirSecondDefinition)
{
    for (int y = 1900; y <= 2100; ++y) {
        const Date jan1 = CalendarYearStart(y);
        int sundays = 0;
        unsigned n = 1;
        for (Date d = jan1; CalendarYear(d) == y; d += days{1}, ++n) {
            // A year that begins on a Sunday still starts in week 1: in 2006, 7 January is week 1
            // and 8 January week 2.
            if (d != jan1 && weekday{d} == Sunday) ++sundays;
            ASSERT_EQ(CalendarWeekNo(d), 1 + sundays) << y << "/" << n;
            ASSERT_EQ(CalendarDayOfYear(d), n);
            ASSERT_EQ(weekday{CalendarWeekStart(d)}, Sunday);
            ASSERT_LE((d - CalendarWeekStart(d)).count(), 6);
        }
        const bool leap = year{y}.is_leap();
        // The loop leaves n one past the last day, hence n - 1. The range holds both century
        // cases: 1900 and 2100 have 365 days, 2000 has 366.
        EXPECT_EQ(n - 1, leap ? 366u : 365u);
    }
}

TEST(Calendar, ImpossibleDatesAreErrors)
{
    try {
        MakeDate(2026, 2, 29);
        FAIL();
    } catch (const CalendarError& e) {
        EXPECT_STREQ(e.what(), "Invalid Date");
    }
    // Built from chrono directly, where year 10000 is valid, so the error must come from
    // CalendarYear itself.
    try {
        CalendarYear(sys_days{year{10000} / 1 / 1});
        FAIL();
    } catch (const CalendarError& e) {
        EXPECT_STREQ(e.what(), "Invalid Date/Time");
    }
    EXPECT_EQ(CalendarMonth(MakeDate(2024, 2, 29)), 2u);
}

TEST(Averages, DivisorsOnTheEdgesOfTheYear)
{
    using averages::Period;
    const struct { QDate day; int d, w, m; } cases[] = {
        {QDate(2026, 1, 1), 1, 1, 1},
        {QDate(2026, 12, 31), 365, 53, 12},
        {QDate(2024, 12, 31), 366, 53, 12},
        {QDate(2028, 12, 31), 366, 54, 12},  // a leap year beginning on a Saturday
        {QDate(2023, 1, 7), 7, 1, 1},        // 2023 begins on a Sunday: Saturday 7th is week 1
        {QDate(2023, 1, 8), 8, 2, 1},        // and Sunday 8th week 2
    };
    for (const auto& c : cases) {
        EXPECT_EQ(averages::divisor(Period::Day, c.day), c.d) << c.day.toString().toStdString();
        EXPECT_EQ(averages::divisor(Period::Week, c.day), c.w) << c.day.toString().toStdString();
        EXPECT_EQ(averages::divisor(Period::Month, c.day), c.m) << c.day.toString().toStdString();
    }
    // 8 January 2023 is in week 2, so the divisor stands in the text as 2, while the category
    // stays a parameter.
    EXPECT_EQ(averages::statement(Period::Week, QDate(2023, 1, 8)),
              "SELECT SUM(EAmount/2) FROM {expense} WHERE(Catagory = :Cat)");
}

TEST_F(DataModuleTest, AveragesSumEachAmountOverTheDivisor)
{
    auto& d = start();
    addExpense(d.tblExpenses, "2025-06-01", "A", "Food", 365.0);  // last year's records count too
    addExpense(d.tblExpenses, "2026-02-01", "B", "Food", 730.0);
    addExpense(d.tblExpenses, "2026-02-01", "B", "food", 1.0);   // another category
    auto run = [&](averages::Period p, const QDate& today, const QString& cat) {
        Query q(nullptr, "q");
        q.setDatabase(d.DB1);
        q.setSQL(averages::statement(p, today));
        q.setParam("Cat", cat);
        q.open();
        return q.value(averages::resultColumn(p));
    };
    using averages::Period;
    // 365 + 730 = 1095, over day 365 gives 3; counting "food" as well would make it 1096.
    EXPECT_DOUBLE_EQ(run(Period::Day, QDate(2026, 12, 31), "Food").toDouble(), 3.0);
    EXPECT_DOUBLE_EQ(run(Period::Day, QDate(2026, 1, 1), "Food").toDouble(), 1095.0);
    EXPECT_DOUBLE_EQ(run(Period::Month, QDate(2026, 12, 31), "Food").toDouble(), 1095.0 / 12);
    EXPECT_DOUBLE_EQ(run(Period::Year, QDate(2026, 12, 31), "Food").toDouble(), 1095.0);
    // SUM over no rows is NULL in SQL, not 0.
    EXPECT_EQ(run(Period::Week, QDate(2026, 5, 5), "Nothing"), QVariant());
}
