#pragma once
// Records for tests and benchmarks, posted through the ledger tables as the
// program posts them. An invalid date leaves the new record's own (today).

#include <QDate>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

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

struct Saving {
    QDate date = {};
    QString source = QStringLiteral("Pay");
    double amount = 0;
    QString institution = QStringLiteral("Bank");
    int interestRate = 0;
    QString notes = {};
};
void postSaving(qf::Table* t, const Saving& s);  // (its own name: Expense has the same fields)

// Many records written straight into an expense file in one transaction,
// as a generator or another program would write them: row(i) for i below
// count, none where it gives nothing (a deleted record's gap). The file's
// last key moves past the highest written. Dates may be a QDate or any
// text; amounts a double, or an integer as SQLite keeps whole amounts.
struct RawExpense {
    qint64 key;
    QVariant date = QDate(2026, 1, 1);
    QVariant amount = 0.0;
    QVariant category = QStringLiteral("Fuel");
    QVariant paidTo = QStringLiteral("Bulk");
    QVariant notes = {};
    QVariant type = QStringLiteral("Cash");
};
void writeExpenses(const QString& path, qint64 count, const std::function<std::optional<RawExpense>(qint64 i)>& row);

// The common shorthand: an expense on an ISO date ("" for today).
void addExpense(qf::Table* t, const QString& isoDate, const QString& paidTo, const QString& category,
                double amount, const QString& type = QStringLiteral("Cash"));

}  // namespace seed
