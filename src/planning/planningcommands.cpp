#include "planningcommands.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QTimer>

#include "analysis/chartstab.h"
#include "backup/backups.h"
#include "budgetreport.h"
#include "budgetsfrm.h"
#include "duefrm.h"
#include "planning/budgets.h"
#include "recurringfrm.h"
#include "reports/reportcommands.h"
#include "store/clock.h"
#include "ui/kit.h"
#include "ui/prompts.h"

namespace qf {

PlanningCommands::PlanningCommands(TfrmMain* window, TdmQVL* dm) : WindowCommands(window, dm)
{
    setObjectName(QStringLiteral("PlanningCommands"));
    connect(window->RecurringRecords1, &QAction::triggered, this, &PlanningCommands::RecurringRecords1Click);
    connect(window->Budgets1, &QAction::triggered, this, &PlanningCommands::Budgets1Click);
    if (auto* charts = window->findChild<ChartsTab*>()) addBudgetChart(charts);
    if (auto* reports = window->findChild<ReportCommands*>())
        reports->addReport({QStringLiteral("RadioButton3"), QStringLiteral("Budget Report"), [this] {
                                const QDate today = clock::today();
                                return budgets::budgetReport(*standings(false), today.month(), today.year());
                            }});
    // What fell due is offered once the window is up, and again when the
    // date changes while the program runs.
    QTimer::singleShot(0, this, &PlanningCommands::offerDue);
    dayWatch_ = new QTimer(this);
    dayWatch_->setInterval(60 * 1000);
    connect(dayWatch_, &QTimer::timeout, this, [this] {
        if (offeredOn_ != clock::today()) offerDue();
    });
    dayWatch_->start();
    budgetLine_ = new QTimer(this);
    budgetLine_->setSingleShot(true);
    budgetLine_->setInterval(0);
    connect(budgetLine_, &QTimer::timeout, this, &PlanningCommands::showBudgetLine);
    // After a move, post or delete, not at each field typed: the line
    // follows the record as stored.
    connect(dm->dsExpenses, &DataSource::recordEvent, this, [this] { budgetLine_->start(); });
}

const QList<budgets::Budget>& PlanningCommands::allBudgets()
{
    // Read again only when the file has changed (a save here or in another copy).
    const QString path = budgets::fileIn(dm()->programFolder());
    const FileToken now = fileToken(path);
    if (!(budgets_.at == now) || budgets_.path != path) budgets_ = {now, path, budgets::load(dm()->programFolder())};
    return budgets_.all;
}

const budgets::Spending& PlanningCommands::monthSpending(const QDate& first)
{
    // From the money the table keeps per day when it has it, never asking
    // for it here (this runs at the start); otherwise in SQL, once for every
    // category and kept while the ledger stays as it was, so that moving
    // from record to record reads nothing.
    const QString path = resolveInFolder(dm()->programFolder(), dm()->ledger(Ledger::Expenses).fileName);
    const FileToken now = fileToken(path);
    if (!(monthSpent_.at == now) || monthSpent_.month != first || monthSpent_.path != path)
        monthSpent_ = {now, first, path, *budgets::spent(dm()->tblExpenses, path, first, first.addMonths(1).addDays(-1), false)};
    return monthSpent_.spending;
}

void PlanningCommands::showBudgetLine()
{
    QLabel* line = window()->lblBudget;
    Table* t = dm()->tblExpenses;
    QString text, tip;
    bool over = false;
    try {
        const QString category = t->active() && !t->isEmpty() ? t->value(QStringLiteral("Catagory")).toString().trimmed() : QString();
        if (!category.isEmpty()) {
            for (const budgets::Budget& b : allBudgets()) {
                if (b.category.compare(category, Qt::CaseInsensitive) != 0) continue;
                const QDate today = clock::today(), first(today.year(), today.month(), 1);
                const double budget = budgets::amountFor(b, today.month());
                const double spent = monthSpending(first).value(category.toLower()).amount;
                const QLocale here;
                text = QStringLiteral("Budget %1 \u00b7 spent %2 \u00b7 left %3")
                           .arg(here.toCurrencyString(budget), here.toCurrencyString(spent), here.toCurrencyString(budget - spent));
                tip = QStringLiteral("%1 in %2").arg(b.category, here.standaloneMonthName(today.month()) + QLatin1Char(' ') + QString::number(today.year()));
                over = spent > budget + 0.004;
            }
        }
    } catch (const std::exception&) {
        text.clear();  // no line rather than a wrong one; the budgets window says what is wrong
    }
    line->setText(text);
    line->setToolTip(tip);
    if (over) kit::paintRed(line);
    else line->setPalette(QPalette());
}

void PlanningCommands::offerDue()
{
    if (!dm() || dm()->accessDenied()) return;
    // Not over another window or a record being typed: the watch asks again.
    if (QApplication::activeModalWidget()) return;
    for (Ledger l : kLedgers) {
        const Table* t = dm()->ledger(l).table;
        if (t->active() && t->state() != Dataset::State::Browse) return;
    }
    offeredOn_ = clock::today();
    QList<recurring::Due> due;
    if (!safely(window(), [&] {
            due = recurring::dueBy(recurring::load(dm()->programFolder()), offeredOn_);
            recurring::markStored(standardLedgers(), due);
        }))
        return;
    QList<recurring::Due> now, ask;
    for (const recurring::Due& d : std::as_const(due)) (d.autoPost && !d.inLedger ? now : ask) << d;
    settle(now, {});
    if (ask.isEmpty()) return;
    TfrmDue w(window(), ask);
    w.exec();
    switch (w.choice()) {
    case TfrmDue::Choice::Post: settle(w.ticked(), {}); break;
    case TfrmDue::Choice::Skip: settle({}, w.ticked()); break;
    case TfrmDue::Choice::Later: break;
    }
}

void PlanningCommands::settle(const QList<recurring::Due>& post, const QList<recurring::Due>& skip)
{
    if (post.isEmpty() && skip.isEmpty()) return;
    const PerLedger<QString> paths = standardLedgers();
    PerLedger<bool> touched{};
    for (const recurring::Due& d : post) touched[d.ledger] = true;
    safely(window(), [&] {
        // The first change of the day backs the ledger up first, as a post
        // does, and the recurring records with it.
        for (Ledger l : kLedgers)
            if (touched[l])
                backups::beforeChange(dm()->programFolder(), paths[l], dm()->ledger(l).checkField,
                                      [this](const QString& why) { prompts().warning(window(), why); });
        backUpKept(kRecurringFile);
        recurring::settle(dm()->programFolder(), paths, post, skip);
    });
    for (Ledger l : kLedgers) {
        Table* t = dm()->ledger(l).table;
        if (touched[l] && t->active() && canonicalTablePath(t->fullPath()) == canonicalTablePath(paths[l]))
            safely(window(), [&] { t->refresh(); });
    }
    window()->UpdateRecNoLbls();
}

PerLedger<QString> PlanningCommands::standardLedgers() const
{
    // Always the standard ledgers, whatever a tab shows (an archive Open
    // Table brought up is no place for this month's rent).
    PerLedger<QString> paths;
    for (Ledger l : kLedgers) paths[l] = resolveInFolder(dm()->programFolder(), dm()->ledger(l).fileName);
    return paths;
}

void PlanningCommands::backUpKept(const KeptFileFacts& k)
{
    const QString folder = dm()->programFolder();
    backups::beforeChange(folder, QDir(folder).filePath(QString::fromLatin1(k.file)), QString::fromLatin1(k.money),
                          [this](const QString& why) { prompts().warning(window(), why); });
}

void PlanningCommands::RecurringRecords1Click()
{
    if (!dm() || dm()->accessDenied()) return;
    TfrmRecurring w(window(), dm()->programFolder(), [this] { backUpKept(kRecurringFile); });
    w.exec();
    offerDue();  // a template whose first date has come is offered at once
}

void PlanningCommands::Budgets1Click()
{
    if (!dm() || dm()->accessDenied()) return;
    TfrmBudgets w(window(), dm()->programFolder(), [this] { backUpKept(kBudgetsFile); });
    w.exec();
    showBudgetLine();
    if (auto* charts = window()->findChild<ChartsTab*>()) charts->refigure();
}

std::optional<budgets::Standings> PlanningCommands::standings(bool ask)
{
    const QDate today = clock::today();
    const QDate first(today.year(), today.month(), 1), last = first.addMonths(1).addDays(-1);
    const QString ledger = resolveInFolder(dm()->programFolder(), dm()->ledger(Ledger::Expenses).fileName);
    const auto month = budgets::spent(dm()->tblExpenses, ledger, first, last, ask);
    const auto year = budgets::spent(dm()->tblExpenses, ledger, QDate(today.year(), 1, 1), last, ask);
    if (!month || !year) return std::nullopt;
    return budgets::standings(allBudgets(), *month, *year, today.month());
}

void PlanningCommands::addBudgetChart(ChartsTab* charts)
{
    charts->addChart(QStringLiteral("Budget vs Spent"), QStringLiteral("Budget vs Spent"), [this]() -> std::optional<Figures> {
        const auto rows = standings(true);
        if (!rows) return std::nullopt;
        const QString month = QLocale().standaloneMonthName(clock::today().month());
        Figures f;
        f.paged = true;
        f.empty = QStringLiteral("No budgets and nothing spent this year. Budgets are set in Tools > Budgets...");
        f.sets = {FigureSet{QStringLiteral("Budget, %1").arg(month), {}, 0, true}, FigureSet{QStringLiteral("Spent, %1").arg(month), {}, 0, false},
                  FigureSet{QStringLiteral("Budget, year to date"), {}, 2, true}, FigureSet{QStringLiteral("Spent, year to date"), {}, 2, false}};
        for (const budgets::Standing& s : *rows) {
            f.groups << s.category;
            f.sets[0].values << s.monthBudget;
            f.sets[1].values << s.monthSpent;
            f.sets[2].values << s.yearBudget;
            f.sets[3].values << s.yearSpent;
        }
        return f;
    });
}

}  // namespace qf
