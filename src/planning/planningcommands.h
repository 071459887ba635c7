#pragma once
// Planning's side of the main window: Tools > Recurring Records, and the
// recurring records that fall due, offered at the start and when the date
// changes while the program runs; Tools > Budgets, the Expenses tab's budget
// line and the Budget vs Spent chart.

#include <QDate>

#include "app/commands.h"
#include "store/database.h"
#include "planning/budgets.h"
#include "planning/recurring.h"

class QTimer;

namespace qf {

class ChartsTab;

class PlanningCommands : public WindowCommands {
    Q_OBJECT
public:
    PlanningCommands(TfrmMain* window, TdmQVL* dm);

    // Posts what is due and set to post without asking, and offers the rest.
    void offerDue();
    // The Expenses tab's line: the current record's category this month,
    // its budget, what was spent and what is left (red when over).
    void showBudgetLine();
    // How each category stands this month and this year (standard expense
    // ledger). `ask`: the money the ledger keeps per day is asked for, and
    // nothing is given while it is read.
    std::optional<budgets::Standings> standings(bool ask);

public slots:
    void RecurringRecords1Click();
    void Budgets1Click();

private:
    // Stores `post` and passes `skip` (after the day's backup of each ledger
    // concerned), then the tabs show the ledgers as they are.
    void settle(const QList<recurring::Due>& post, const QList<recurring::Due>& skip);

    // The day's backup of a file kept with the ledgers, before its first change of the day.
    void backUpKept(const KeptFileFacts& k);
    void addBudgetChart(ChartsTab* charts);
    PerLedger<QString> standardLedgers() const;

    // Every budget, read once per state of budgets.dat (none while it does not exist).
    const QList<budgets::Budget>& allBudgets();
    struct Budgets {
        FileToken at;
        QString path;
        QList<budgets::Budget> all;
    } budgets_;
    // This month's spending per category, for the budget line.
    const budgets::Spending& monthSpending(const QDate& first);
    struct MonthSpent {
        FileToken at;  // the ledger's state it was read in (an invalid one never matches)
        QDate month;
        QString path;
        budgets::Spending spending;
    } monthSpent_;

    QTimer* dayWatch_;
    QTimer* budgetLine_;  // gathers a burst of record moves into one look
    QDate offeredOn_;
};

}  // namespace qf
