#pragma once
// The two reports as designed: the income report (income by source, total
// gross income, total expenses, surplus or deficit) and the expense report
// (the expense ledger as it presents itself, with a running total per page).

#include "bandreport.h"

namespace qf {
class TdmQVL;
}

namespace qf::reports {

report::Report incomeReport(TdmQVL& dm);   // ppReport1
report::Report expenseReport(TdmQVL& dm);  // ppReport2

}  // namespace qf::reports
