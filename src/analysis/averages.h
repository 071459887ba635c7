#pragma once
// The averages of an expense category: Σ(amount ÷ N) over the category's
// records, N being the day of year, week number or month of today.

#include <QString>

#include "calendar.h"

namespace qf::averages {

enum class Period { Day, Week, Month, Year };

// The divisor for a period on a given day (1 for the year: no division).
int divisor(Period p, const QDate& today);
// The statement for the period, with N written into it.
QString statement(Period p, const QDate& today);
// The result column: "Sum Of Expr", or "Sum Of EAmount" for the year.
QString resultColumn(Period p);
// "Your average daily spending on " ... for the sentence before the amount.
QString sentence(Period p, const QString& category);

}  // namespace qf::averages
