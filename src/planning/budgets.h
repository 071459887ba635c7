#pragma once
// Budgets: a monthly amount per expense category, with a different amount
// for given months where the household says so, kept in their own table
// file beside the ledgers; and what was spent against them.

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <array>
#include <optional>

#include "store/fields.h"
#include "store/tablefile.h"

namespace qf {
class Table;
}

namespace qf::budgets {

struct Budget {
    QString category;
    double monthly = 0;
    std::array<std::optional<double>, 12> months{};  // a month's own amount, January first
};

// The budget of a month (1 to 12): its own amount, or the monthly one.
double amountFor(const Budget& b, int month);
double yearTotal(const Budget& b);

QString fileIn(const QString& programFolder);
TableDef layout();
tablefile::LayoutSteps steps();

// Every budget, by category; none when the file does not exist yet.
QList<Budget> load(const QString& programFolder);
// Replaces every budget with these, in one transaction (the file is made
// when it is missing). A category is one budget, whatever its letter case.
void save(const QString& programFolder, const QList<Budget>& all);

// Money spent in a category, under the category's text as first met.
struct Spent {
    QString category;
    double amount = 0;
};
// Per category, keyed in lower case (categories match without regard to
// letter case).
using Spending = QHash<QString, Spent>;

// Money spent per category from the expense ledger over [from, to], in SQL.
Spending spent(const QString& expenseLedger, const QDate& from, const QDate& to);
// The same from the ledger's open table when it holds that file: from the
// money it keeps per day when held. Otherwise `ask` begins reading it and
// gives nothing while that runs (the table's daySumsRead follows); without
// `ask`, or where it cannot be kept, the sums come from SQL.
std::optional<Spending> spent(Table* open, const QString& expenseLedger, const QDate& from, const QDate& to, bool ask);

// How a category stands: this month's budget and spending, and the year's
// up to the end of this month.
struct Standing {
    QString category;
    double monthBudget = 0, monthSpent = 0;
    double yearBudget = 0, yearSpent = 0;
};
// Every category with a budget, or with spending this year, largest first
// (the larger of the year's budget and spent); `month` is 1 to 12.
using Standings = QList<Standing>;
Standings standings(const QList<Budget>& all, const Spending& thisMonth, const Spending& thisYear, int month);

}  // namespace qf::budgets
