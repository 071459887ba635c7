/*
 * Builds the text of an average: the divisor for the period, the SQL that uses it, the result
 * column to read and the sentence shown before the amount.
 */
#include "averages.h"

namespace qf::averages {

// On 1 February this gives 32 for Day and 2 for Month.
int divisor(Period p, const QDate& today)
{
    const Date d = fromQDate(today);
    switch (p) {
    case Period::Day: return int(CalendarDayOfYear(d));
    case Period::Week: return CalendarWeekNo(d);
    case Period::Month: return int(CalendarMonth(d));
    case Period::Year: return 1;
    }
    return 1;
}

QString statement(Period p, const QDate& today)
{
    if (p == Period::Year)
        return QStringLiteral("SELECT SUM(EAmount) FROM {expense} WHERE(Catagory = :Cat)");
    // The division is made per record inside the sum, and the result column is then named after an
    // expression, which resultColumn() must match.
    return QStringLiteral("SELECT SUM(EAmount/%1) FROM {expense} WHERE(Catagory = :Cat)").arg(divisor(p, today));
}

QString resultColumn(Period p)
{
    return p == Period::Year ? QStringLiteral("Sum Of EAmount") : QStringLiteral("Sum Of Expr");
}

QString sentence(Period p, const QString& category)
{
    // Indexed by the Period value, so the order must follow the enum.
    static const char* const starts[] = {"Your average daily spending on ", "Your average weekly spending on ",
                                         "Your average monthly spending on ", "Your current annual spending on "};
    return QString::fromLatin1(starts[int(p)]) + category + QStringLiteral(" is:");
}

}  // namespace qf::averages
