#pragma once
// The Budget report: per category, the budget, what was spent and what is
// left, for this month and for the year to date, with totals.

#include "planning/budgets.h"
#include "reports/bandreport.h"

namespace qf::budgets {

// `rows` as standings() gives them; `month` and `year` name the month.
report::Report budgetReport(const Standings& rows, int month, int year);

}  // namespace qf::budgets
