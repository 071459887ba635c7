#pragma once
// Recurring records: templates of a ledger's record (the rent, a pay slip, a
// subscription) with a rule saying when each comes back, kept in their own
// table file beside the ledgers. What has fallen due is offered, posted in
// one transaction with the templates moving past it, or skipped.

#include <QDate>
#include <QList>
#include <QString>
#include <array>
#include <optional>

#include "store/fields.h"
#include "store/ledgers.h"
#include "store/tablefile.h"

namespace qf::recurring {

enum class Unit { Days, Weeks, Months, Years };

// When a template comes back: every `every` days, weeks, months or years
// from `first`. Monthly ones fall on `day` of the month, the 31st (or any
// day past the month's end) meaning its last day. It stops after `end`, or
// after `count` times, whichever comes first (none: it goes on).
struct Rule {
    int every = 1;
    Unit unit = Unit::Months;
    int day = 1;
    QDate first;
    QDate end = {};
    int count = 0;
};

// The n-th date of the rule (from 0), or none past its end or count.
std::optional<QDate> occurrence(const Rule& r, int n);
// "every month on the 31st", "every 2 weeks", "every year"
QString describe(const Rule& r);

struct Template {
    qint64 id = 0;
    Ledger ledger = Ledger::Expenses;
    QString payee = {};        // who is paid, or who pays
    QString category = {};     // expenses: the category; savings: the institution
    QString type = {};         // expenses: how it is paid
    double amount = 0;    // income: the gross amount
    std::array<double, 6> deductions{};  // income: the six deductions, in the tab's order
    int interestRate = 0;                // savings
    QString notes = {};
    Rule rule;
    int done = 0;         // occurrences posted or skipped so far
    bool autoPost = false;  // posted when due without asking
};

// Income's deductions, summed as the Income tab sums them, and its net.
double deductionsOf(const Template& t);
double netOf(const Template& t);

// The templates' file in a program folder, its layout and its steps.
QString fileIn(const QString& programFolder);
TableDef layout();
tablefile::LayoutSteps steps();

// Every template, in the order they were added; none when the file does
// not exist yet. Throws EngineError when it cannot be read.
QList<Template> load(const QString& programFolder);
// Adds (id 0: given the next id, returned) or changes a template; removes one.
qint64 save(const QString& programFolder, const Template& t);
void remove(const QString& programFolder, qint64 id);

// One occurrence fallen due.
struct Due {
    qint64 templateId = 0;
    int index = 0;  // which occurrence of its template
    QDate date;
    Ledger ledger = Ledger::Expenses;
    QString payee;
    double amount = 0;  // as the ledger's total counts it (income: net)
    bool autoPost = false;
    // A record of the same date, payee and amount is in its ledger already
    // (templates restored from an older backup, or typed by hand): it is
    // offered unticked and never posted without asking.
    bool inLedger = false;
};
// What has fallen due by `today` and is not yet posted or skipped, by date.
QList<Due> dueBy(const QList<Template>& templates, const QDate& today);
// Sets inLedger on each of `due` whose like is already stored in its ledger
// (the files of `ledgerPaths`; a ledger without one is not looked at).
void markStored(const PerLedger<QString>& ledgerPaths, QList<Due>& due);

// Stores `post` in their ledgers (the files of `ledgerPaths`, by ledger) and
// moves their templates past `post` and `skip`, all in one transaction:
// either every record is stored and every template moved on, or nothing
// changes. An occurrence already passed (posted by another copy meanwhile)
// is left alone. Returns how many records were stored.
int settle(const QString& programFolder, const PerLedger<QString>& ledgerPaths, const QList<Due>& post, const QList<Due>& skip);

}  // namespace qf::recurring
