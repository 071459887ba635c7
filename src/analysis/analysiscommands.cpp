/*
 * Connects the main window's chart controls and expense averages button to slots, and supplies the
 * two month-by-month charts. The constructor builds the ChartsTab, which keeps the sums and does
 * the drawing; the chart slots just forward to it. Each monthly chart is registered as a callback,
 * so nothing is read at start-up: the tab calls it when the chart is chosen and again when a
 * ledger changes. The callbacks go through yearsOf(), which joins a ledger with its archive, and
 * return nothing while a ledger is still being read.
 */
#include "analysiscommands.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QToolButton>

#include "chartstab.h"
#include "expavgfrm.h"
#include "monthly.h"
#include "store/clock.h"
#include "store/ledgers.h"
#include "ui/prompts.h"

namespace qf {

namespace {
// January comes first, so position m here names the same month as position m in values().
QStringList monthNames()
{
    QStringList out;
    for (int m = 1; m <= 12; ++m) out << QLocale().standaloneMonthName(m, QLocale::ShortFormat);
    return out;
}

QList<double> values(const monthly::Year& y) { return QList<double>(y.months.begin(), y.months.end()); }

struct LedgerYear {
    monthly::Year year, before;
};
// One ledger's money column month by month, this year and the year before:
// the year before from its archive (when the year was closed out) and from
// what the ledger itself still holds of it. Nothing while the ledger's
// money per day is read.
std::optional<LedgerYear> yearsOf(TdmQVL* dm, Ledger l, int year)
{
    const LedgerFacts& f = facts(l);
    Table* t = dm->ledger(l).table;
    const QString date = QString::fromLatin1(f.dateField), money = QString::fromLatin1(f.checkField);
    // Either year can come back empty while the ledger is read. Both are needed, so the caller
    // then gets nothing and the tab shows its waiting note until it asks again.
    const auto now = monthly::ofTable(*t, date, money, year);
    const auto before = monthly::ofTable(*t, date, money, year - 1);
    if (!now || !before) return std::nullopt;
    // For the year 2024 and a ledger whose letter is X this gives 2023/X2023.dat under the program
    // folder.
    const QString archive = QDir(dm->programFolder())
                                .filePath(QStringLiteral("%1/%2%1.dat").arg(QString::number(year - 1), QString::fromLatin1(f.letter)));
    LedgerYear out{*now, *before};
    // An archive opened in the ledger's place is not counted twice.
    if (QFileInfo(archive) != QFileInfo(t->fullPath())) out.before = monthly::plus(out.before, monthly::ofFile(archive, date, money, year - 1));
    return out;
}

void addMonthCharts(ChartsTab* charts, TdmQVL* dm)
{
    // The year is read inside the callback, not captured, so a program left running over New Year
    // moves on to the new year at the next working out.
    charts->addChart(QStringLiteral("Expenses by Month"), QStringLiteral("Expenses by Month"), [dm]() -> std::optional<Figures> {
        const int year = clock::today().year();
        const auto e = yearsOf(dm, Ledger::Expenses, year);
        if (!e) return std::nullopt;
        Figures f;
        f.groups = monthNames();
        // The year before goes in first, so its paler bars stand to the left of this year's. With
        // no records for it the set is left out, rather than drawn as twelve zeros.
        if (e->before.any) f.sets << FigureSet{QStringLiteral("Expenses %1").arg(year - 1), values(e->before), 1, true};
        f.sets << FigureSet{QStringLiteral("Expenses %1").arg(year), values(e->year), 1, false};
        return f;
    });
    charts->addChart(QStringLiteral("Income and Expenses by Month"), QStringLiteral("Income and Expenses by Month"),
                     [dm]() -> std::optional<Figures> {
                         const int year = clock::today().year();
                         const auto i = yearsOf(dm, Ledger::Income, year);
                         const auto e = yearsOf(dm, Ledger::Expenses, year);
                         // The difference needs both ledgers, so one that is still being read
                         // holds back the whole chart.
                         if (!i || !e) return std::nullopt;
                         // Income of 3,000 against expenses of 3,400 gives -400, a bar below zero.
                         // A year counts as present when either ledger has something in it.
                         auto difference = [](const monthly::Year& in, const monthly::Year& out) {
                             monthly::Year d;
                             for (size_t m = 0; m < 12; ++m) d.months[m] = in.months[m] - out.months[m];
                             d.any = in.any || out.any;
                             return d;
                         };
                         // One answer for the three figures: the chart has either six sets or
                         // three, so the pairs stay aligned even if just one ledger has records
                         // for the year before.
                         const bool before = i->before.any || e->before.any;
                         Figures f;
                         f.groups = monthNames();
                         // Adds one figure as a pair of sets with the same hue, the older year
                         // first and faded.
                         auto figure = [&](const QString& name, const monthly::Year& now, const monthly::Year& then, int hue) {
                             if (before) f.sets << FigureSet{QStringLiteral("%1 %2").arg(name).arg(year - 1), values(then), hue, true};
                             f.sets << FigureSet{QStringLiteral("%1 %2").arg(name).arg(year), values(now), hue, false};
                         };
                         figure(QStringLiteral("Gross income"), i->year, i->before, 0);
                         figure(QStringLiteral("Expenses"), e->year, e->before, 1);
                         figure(QStringLiteral("Difference"), difference(i->year, e->year), difference(i->before, e->before), 2);
                         return f;
                     });
}
}  // namespace

// bind() comes before the monthly charts and the connections, so the tab has its series and
// ledgers before a chart can be chosen.
AnalysisCommands::AnalysisCommands(TfrmMain* window, TdmQVL* dm) : WindowCommands(window, dm)
{
    setObjectName(QStringLiteral("AnalysisCommands"));
    charts_ = new ChartsTab(window->tsCharts);
    charts_->bind(dm);
    addMonthCharts(charts_, dm);
    // activated fires on the user's choice and not on changes made by code, so addChart() can
    // reset the box's index without drawing a chart. Choosing the same entry again also fires it.
    connect(charts_->cbSeries, QOverload<int>::of(&QComboBox::activated), this, &AnalysisCommands::cbSeriesClick);
    connect(charts_->sbMovFor1, &QToolButton::clicked, this, &AnalysisCommands::sbMovFor1Click);
    connect(charts_->sbMovBk1, &QToolButton::clicked, this, &AnalysisCommands::sbMovBk1Click);
    connect(charts_->sbClearSeries, &QToolButton::clicked, this, &AnalysisCommands::sbClearSeriesClick);
    connect(charts_->sbPrintChart, &QToolButton::clicked, this, &AnalysisCommands::sbPrintChartClick);
    connect(window->sbExpAvg, &QToolButton::clicked, this, &AnalysisCommands::sbExpAvgClick);
}

void AnalysisCommands::sbExpAvgClick()
{
    if (dm()->tblExpenses->isEmpty()) {  // as the ledger presents itself: a filter or range counts
        prompts().message(window(), QStringLiteral("Expenses table is empty"));
        return;
    }
    // The dialog is modal and lives on the stack: exec() returns when it is closed, and it is
    // destroyed here.
    TfrmExpAvg w(window(), dm());
    w.exec();
}

void AnalysisCommands::cbSeriesClick() { safely(window(), [this] { charts_->choose(charts_->cbSeries->currentIndex()); }); }
void AnalysisCommands::sbMovFor1Click() { safely(window(), [this] { charts_->nextPage(); }); }
void AnalysisCommands::sbMovBk1Click() { safely(window(), [this] { charts_->priorPage(); }); }
void AnalysisCommands::sbClearSeriesClick() { charts_->clear(); }
// print() throws when there is no default printer or printing cannot start, so the call goes
// through safely().
void AnalysisCommands::sbPrintChartClick() { safely(window(), [this] { charts_->print(); }); }

}  // namespace qf
