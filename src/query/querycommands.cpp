/*
 * Connects each ledger tab's tool buttons to the windows they open, and carries out what those
 * windows ask for. A click opens a modal window, which finds this object through of() and calls
 * back while it is still open. The data work is done by querytools; the methods here then point
 * the tab's controls and total at the matching source and update its labels. Query mode, kept per
 * ledger in the data module, ties the paths together: a filter or range leaves it through resetTab
 * before touching the table.
 */
#include "querycommands.h"

#include <QLabel>
#include <algorithm>
#include <stdexcept>
#include <QToolButton>
#include <cxxabi.h>
#include <typeinfo>

#include "filterfrm.h"
#include "querytools.h"
#include "rangefrm.h"
#include "searchfrm.h"
#include "ui/dates.h"
#include "ui/dbgrid.h"
#include "ui/prompts.h"

namespace qf {

namespace {
// A tool window lives for one showing: made by its button, freed when it
// closes, also when an error escapes.
template <class Window> void showModal(TfrmMain* owner)
{
    Window w(owner);
    // Blocks until the window closes, so a filter chosen in it has already been applied when this
    // returns.
    w.exec();
}

// Gives the bare class name of the exception's dynamic type. For std::runtime_error the last colon
// is at index 4, so the text from 5 on is "runtime_error"; with no colon the index is -1 and the
// whole name is kept.
QString className(const std::exception& e)
{
    int status = 0;
    char* d = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    QString n = status == 0 && d ? QString::fromLatin1(d) : QString::fromLatin1(typeid(e).name());
    // The demangler allocates its result with malloc and leaves it to the caller. QString has
    // copied the text by now, and free accepts the null of a failed call.
    std::free(d);
    return n.mid(n.lastIndexOf(QLatin1Char(':')) + 1);
}
}  // namespace

QueryCommands::QueryCommands(TfrmMain* window, TdmQVL* dm) : WindowCommands(window, dm)
{
    setObjectName(QStringLiteral("QueryCommands"));
    struct Handlers {
        Ledger ledger;
        void (QueryCommands::*query)();
        void (QueryCommands::*fire)();
        void (QueryCommands::*reset)();
        void (QueryCommands::*filter)();
        void (QueryCommands::*range)();
    };
    // Rows are matched by their ledger field, so their order does not matter.
    const Handlers handlers[] = {
        {Ledger::Income, &QueryCommands::sbIncQueryClick, &QueryCommands::sbIFireQueryClick, &QueryCommands::sbIncResetClick,
         &QueryCommands::sbFilterIncClick, &QueryCommands::sbIncRangeClick},
        {Ledger::Expenses, &QueryCommands::sbExpQueryClick, &QueryCommands::sbEFireQueryClick, &QueryCommands::sbExpResetClick,
         &QueryCommands::sbExpFilterClick, &QueryCommands::sbExpRangeClick},
        {Ledger::Savings, &QueryCommands::sbSQueryClick, &QueryCommands::sbSFireQueryClick, &QueryCommands::sbSResetClick,
         &QueryCommands::sbSFilterClick, &QueryCommands::sbSRangeClick},
    };
    // A ledger in kLedgers without a row stops construction here, before any button is connected,
    // instead of leaving a tab with dead buttons.
    for (Ledger l : kLedgers)
        if (std::none_of(std::begin(handlers), std::end(handlers), [l](const Handlers& h) { return h.ledger == l; }))
            throw std::logic_error(std::string("The query tools have no handlers for the ledger ") + facts(l).title
                                   + ": add its row in QueryCommands' constructor.");
    for (const Handlers& h : handlers) {
        const LedgerTab& t = window->tab(h.ledger);
        connect(t.query, &QToolButton::clicked, this, h.query);
        connect(t.fireQuery, &QToolButton::clicked, this, h.fire);
        connect(t.resetButton, &QToolButton::clicked, this, h.reset);
        connect(t.filterButton, &QToolButton::clicked, this, h.filter);
        connect(t.rangeButton, &QToolButton::clicked, this, h.range);
    }
    // A range's label follows the date form when the user switches it.
    connect(&DateFormat::instance(), &DateFormat::changed, this, [this] {
        for (Ledger l : kLedgers) {
            QLabel* label = this->window()->tab(l).range;
            // The dates are those applyRange stored on the label. A tab that has had no range yet
            // gives invalid dates and is skipped.
            const QDate b = label->property("rangeBegin").toDate(), e = label->property("rangeEnd").toDate();
            if (b.isValid() && e.isValid()) label->setText(querytools::rangeLabel(b, e, DateFormat::instance().pattern()));
        }
    });
}

// Finds the object by its type among the window's direct children, so it must be parented to the
// window itself; otherwise the result is null.
QueryCommands* QueryCommands::of(TfrmMain* window) { return window->findChild<QueryCommands*>(QString(), Qt::FindDirectChildrenOnly); }

// A query shows a copy of the ledger: a record being typed is settled first
// (saved or dropped as the user says), never lost without the question.
void QueryCommands::sbExpQueryClick()
{
    if (window()->settleEdits()) showModal<TfrmSearch>(window());
}
void QueryCommands::sbIncQueryClick()
{
    if (window()->settleEdits()) showModal<TfrmISearch>(window());
}
void QueryCommands::sbSQueryClick()
{
    if (window()->settleEdits()) showModal<TfrmSSearch>(window());
}
// Filters and ranges work on the ledger table itself, not on a copy, and open without the
// settleEdits step of the query buttons.
void QueryCommands::sbExpFilterClick() { showModal<TfrmExpFilter>(window()); }
void QueryCommands::sbFilterIncClick() { showModal<TfrmIncFilter>(window()); }
void QueryCommands::sbSFilterClick() { showModal<TfrmSavFilter>(window()); }
void QueryCommands::sbExpRangeClick() { showModal<TfrmExpRange>(window()); }
void QueryCommands::sbIncRangeClick() { showModal<TfrmIncRange>(window()); }
void QueryCommands::sbSRangeClick() { showModal<TfrmSavRange>(window()); }

void QueryCommands::showQueryResult(Ledger l)
{
    window()->bindLedgerControls(l, querytools::parts(*dm(), l).findSource);
    dm()->setQueryMode(l, true);
    // The click runs fireQuery before it returns, through the connection made in the constructor.
    // Qt ignores click() on a disabled button, so the button must be enabled by now.
    window()->tab(l).fireQuery->click();
}

// Query mode's totals: the tab's figure reads the results table's total.
void QueryCommands::fireQuery(Ledger l)
{
    safely(window(), [this, l] {
        const querytools::LedgerParts p = querytools::parts(*dm(), l);
        // Closes and reopens the totals query, so the sum is taken from the results just saved.
        // The figure is pointed at it only afterwards.
        querytools::fireTotals(*dm(), l);
        window()->showTotals(l, p.resultsTotalSource);
        // The total's column is named after the field it sums: a totalField of Amount would be
        // read as "Sum Of Amount".
        window()->tab(l).total->link()->setFieldName(QStringLiteral("Sum Of ") + p.totalField);
        // Stays off until resetTab turns it on again.
        window()->showRecordFigures(l, false);
    });
}

void QueryCommands::sbEFireQueryClick() { fireQuery(Ledger::Expenses); }
void QueryCommands::sbIFireQueryClick() { fireQuery(Ledger::Income); }
void QueryCommands::sbSFireQueryClick() { fireQuery(Ledger::Savings); }

// Reset: the tab goes back from a query, filter or range to its whole ledger.
void QueryCommands::resetTab(Ledger l)
{
    TfrmMain* w = window();
    const LedgerTab& t = w->tab(l);
    // Drops both the range and the filter, whichever of them was in force, so one Reset undoes
    // them together.
    querytools::resetTable(*dm(), l);
    t.filtered->hide();
    t.range->hide();
    // Puts back the caption that applyFilter replaced with the filter value. Tabs without such a
    // caption hold null here.
    if (t.totalCaption) t.totalCaption->setText(t.totalCaptionText);
    w->showLedgerTotals(l);
    w->bindLedgerControls(l, dm()->ledger(l).source);
    dm()->setQueryMode(l, false);
    w->UpdateRecNoLbls();
    // Closes the results total only after showLedgerTotals has moved the figure to the ledger's
    // own total; the other way round the figure would be reading a closed query.
    querytools::releaseResultsTotal(*dm(), l);
    w->showRecordFigures(l, true);
}

void QueryCommands::sbExpResetClick() { safely(window(), [this] { resetTab(Ledger::Expenses); }); }
void QueryCommands::sbSResetClick() { safely(window(), [this] { resetTab(Ledger::Savings); }); }

void QueryCommands::sbIncResetClick()
{
    try {
        resetTab(Ledger::Income);
    } catch (const std::exception& e) {
        // Income reports the class as well as the text, for example "Exception runtime_error: disk
        // full". Both values go into one arg call, so a "%2" inside the first is not taken for a
        // placeholder.
        prompts().message(window(), QStringLiteral("Exception %1: %2").arg(className(e), QString::fromUtf8(e.what())));
    }
}

// Errors are left to the caller; the filter window wraps this call in safely. For the value Food
// the caption becomes "Food:" and the label "Filtered by: Food".
void QueryCommands::applyFilter(Ledger l, const QString& value)
{
    // A filter on a tab that shows a query result first returns it to its
    // ledger, so that the grid and the total never disagree.
    if (dm()->queryMode(l)) resetTab(l);
    const LedgerTab& t = window()->tab(l);
    querytools::filterTable(*dm(), l, value);
    t.range->hide();  // the filter ends any range; its label goes with it
    if (t.totalCaption) t.totalCaption->setText(value + QLatin1Char(':'));
    querytools::openFilterTotal(*dm(), l, value);
    t.filtered->setText(querytools::filterLabel(value));
    t.filtered->setToolTip(t.filtered->text());
    t.filtered->show();
    // Comes last, so the figure changes source only once the filter's total has opened.
    window()->showTotals(l, querytools::parts(*dm(), l).filterTotalSource);
}

void QueryCommands::applyRange(Ledger l, const QDate& b, const QDate& e)
{
    // Leaving query mode this way also drops an older filter. Outside query mode a filter stays in
    // force, and its label is left showing beside the range.
    if (dm()->queryMode(l)) resetTab(l);
    const LedgerTab& t = window()->tab(l);
    querytools::rangeTable(*dm(), l, b, e);
    t.range->setText(querytools::rangeLabel(b, e, DateFormat::instance().pattern()));
    // The property names must match those read in the constructor's date form handler.
    t.range->setProperty("rangeBegin", b);  // for showing it again in another date form
    t.range->setProperty("rangeEnd", e);
    t.range->show();
    // Sums only the filtered records when a filter is on: with Food filtered, the total covers
    // Food within b to e. Income and savings use one query for both filter and range totals, so
    // this replaces the filter's total there, while expenses have a separate one.
    querytools::openRangeTotal(*dm(), l, b, e);
    window()->showTotals(l, querytools::parts(*dm(), l).rangeTotalSource);
}

}  // namespace qf
