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

// Money spent per category (keyed in lower case, as categories match
// without regard to letter case) from the expense ledger, over [from, to].
QHash<QString, double> spent(const QString& expenseLedger, const QDate& from, const QDate& to);

}  // namespace qf::budgets
