#pragma once
// Records for tests and benchmarks, posted through the ledger tables as the
// program posts them. An invalid date leaves the new record's own (today).

#include <QDate>
#include <QString>

namespace qf {
class Table;
}

namespace seed {

struct Expense {
    QDate date = {};
    QString paidTo = QStringLiteral("Shop");
    QString category = QStringLiteral("Food");
    double amount = 0;
    QString type = QStringLiteral("Cash");
    QString notes = {};
};
void post(qf::Table* t, const Expense& e);

struct Income {
    QDate date = {};
    QString source = {};
    double gross = 0;
    double fedTax = 0;
};
void post(qf::Table* t, const Income& i);

// The common shorthand: an expense on an ISO date ("" for today).
void addExpense(qf::Table* t, const QString& isoDate, const QString& paidTo, const QString& category,
                double amount, const QString& type = QStringLiteral("Cash"));

}  // namespace seed
