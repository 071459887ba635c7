// The main window's side of the query tools: the buttons that open the
// query, filter and range windows, query mode with its totals, and Reset.

#include <QDate>
#include <QLabel>
#include <QToolButton>
#include <cxxabi.h>
#include <typeinfo>

#include "app/mainfrm.h"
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
    w.exec();
}

QString className(const std::exception& e)
{
    int status = 0;
    char* d = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    QString n = status == 0 && d ? QString::fromLatin1(d) : QString::fromLatin1(typeid(e).name());
    std::free(d);
    return n.mid(n.lastIndexOf(QLatin1Char(':')) + 1);
}
}  // namespace

void TfrmMain::wireQueryTools()
{
    const std::pair<QToolButton*, void (TfrmMain::*)()> handlers[] = {
        {sbExpQuery, &TfrmMain::sbExpQueryClick},     {sbIncQuery, &TfrmMain::sbIncQueryClick},
        {sbSQuery, &TfrmMain::sbSQueryClick},         {sbEFireQuery, &TfrmMain::sbEFireQueryClick},
        {sbIFireQuery, &TfrmMain::sbIFireQueryClick}, {sbSFireQuery, &TfrmMain::sbSFireQueryClick},
        {sbExpReset, &TfrmMain::sbExpResetClick},     {sbIncReset, &TfrmMain::sbIncResetClick},
        {sbSReset, &TfrmMain::sbSResetClick},         {sbExpFilter, &TfrmMain::sbExpFilterClick},
        {sbFilterInc, &TfrmMain::sbFilterIncClick},   {sbSFilter, &TfrmMain::sbSFilterClick},
        {sbExpRange, &TfrmMain::sbExpRangeClick},     {sbIncRange, &TfrmMain::sbIncRangeClick},
        {sbSRange, &TfrmMain::sbSRangeClick},
    };
    for (const auto& [button, handler] : handlers) connect(button, &QToolButton::clicked, this, handler);
    // A range's label follows the date form when the user switches it.
    connect(&DateFormat::instance(), &DateFormat::changed, this, [this] {
        for (Ledger l : kLedgers) {
            QLabel* label = tab(l).range;
            const QDate b = label->property("rangeBegin").toDate(), e = label->property("rangeEnd").toDate();
            if (b.isValid() && e.isValid()) label->setText(querytools::rangeLabel(b, e, DateFormat::instance().pattern()));
        }
    });
}

// A query shows a copy of the ledger: a record being typed is settled first
// (saved or dropped as the user says), never lost without the question.
void TfrmMain::sbExpQueryClick()
{
    if (settleEdits()) showModal<TfrmSearch>(this);
}
void TfrmMain::sbIncQueryClick()
{
    if (settleEdits()) showModal<TfrmISearch>(this);
}
void TfrmMain::sbSQueryClick()
{
    if (settleEdits()) showModal<TfrmSSearch>(this);
}
void TfrmMain::sbExpFilterClick() { showModal<TfrmExpFilter>(this); }
void TfrmMain::sbFilterIncClick() { showModal<TfrmIncFilter>(this); }
void TfrmMain::sbSFilterClick() { showModal<TfrmSavFilter>(this); }
void TfrmMain::sbExpRangeClick() { showModal<TfrmExpRange>(this); }
void TfrmMain::sbIncRangeClick() { showModal<TfrmIncRange>(this); }
void TfrmMain::sbSRangeClick() { showModal<TfrmSavRange>(this); }

void TfrmMain::showQueryResult(Ledger l)
{
    bindLedgerControls(l, querytools::parts(*dm_, l).findSource);
    dm_->setQueryMode(l, true);
    tab(l).fireQuery->click();
}

// Query mode's totals: the tab's figure reads the results table's total.
void TfrmMain::fireQuery(Ledger l)
{
    safely(this, [this, l] {
        const querytools::LedgerParts p = querytools::parts(*dm_, l);
        querytools::fireTotals(*dm_, l);
        FieldLink* total = tab(l).total->link();
        total->setDataSource(p.resultsTotalSource);
        total->setFieldName(QStringLiteral("Sum Of ") + p.moneyField);
        if (l == Ledger::Income) {
            dbtYTDTotDed->link()->setDataSource(p.resultsTotalSource);
            dbtYTDTotDed->link()->setFieldName(QStringLiteral("Sum Of ITotDed"));
            showTransactionFigures(false);
        }
    });
}

void TfrmMain::sbEFireQueryClick() { fireQuery(Ledger::Expenses); }
void TfrmMain::sbIFireQueryClick() { fireQuery(Ledger::Income); }
void TfrmMain::sbSFireQueryClick() { fireQuery(Ledger::Savings); }

// Reset: the tab goes back from a query, filter or range to its whole ledger.
void TfrmMain::resetTab(Ledger l)
{
    const LedgerTab& t = tab(l);
    const LedgerData& d = dm_->ledger(l);
    querytools::resetTable(*dm_, l);
    t.filtered->hide();
    t.range->hide();
    if (t.totalCaption) t.totalCaption->setText(t.totalCaptionText);
    t.total->link()->setDataSource(d.totalSource);
    if (l == Ledger::Income) {
        dbtYTDTotDed->link()->setDataSource(dm_->dsIQDedTot);
        dbtYTDTotDed->link()->setFieldName(QStringLiteral("Sum Of ITotDed"));
    }
    bindLedgerControls(l, d.source);
    dm_->setQueryMode(l, false);
    UpdateRecNoLbls();
    querytools::releaseResultsTotal(*dm_, l);
    if (l == Ledger::Income) showTransactionFigures(true);
}

void TfrmMain::sbExpResetClick() { safely(this, [this] { resetTab(Ledger::Expenses); }); }
void TfrmMain::sbSResetClick() { safely(this, [this] { resetTab(Ledger::Savings); }); }

void TfrmMain::sbIncResetClick()
{
    try {
        resetTab(Ledger::Income);
    } catch (const std::exception& e) {
        prompts().message(this, QStringLiteral("Exception %1: %2").arg(className(e), QString::fromUtf8(e.what())));
    }
}

void TfrmMain::applyFilter(Ledger l, const QString& value)
{
    // A filter on a tab that shows a query result first returns it to its
    // ledger, so that the grid and the total never disagree.
    if (dm_->queryMode(l)) resetTab(l);
    const LedgerTab& t = tab(l);
    querytools::filterTable(*dm_, l, value);
    t.range->hide();  // the filter ends any range; its label goes with it
    if (t.totalCaption) t.totalCaption->setText(value + QLatin1Char(':'));
    querytools::openFilterTotal(*dm_, l, value);
    t.filtered->setText(querytools::filterLabel(value));
    t.filtered->setToolTip(t.filtered->text());
    t.filtered->show();
    showTotals(l, querytools::parts(*dm_, l).filterTotalSource);
}

void TfrmMain::applyRange(Ledger l, const QDate& b, const QDate& e)
{
    if (dm_->queryMode(l)) resetTab(l);
    const LedgerTab& t = tab(l);
    querytools::rangeTable(*dm_, l, b, e);
    t.range->setText(querytools::rangeLabel(b, e, DateFormat::instance().pattern()));
    t.range->setProperty("rangeBegin", b);  // for showing it again in another date form
    t.range->setProperty("rangeEnd", e);
    t.range->show();
    querytools::openRangeTotal(*dm_, l, b, e);
    showTotals(l, querytools::parts(*dm_, l).rangeTotalSource);
}

// The tab's figures read a filter's or range's totals; on income the
// deductions follow the net amount.
void TfrmMain::showTotals(Ledger l, DataSource* totals)
{
    tab(l).total->link()->setDataSource(totals);
    if (l == Ledger::Income) {
        dbtYTDTotDed->link()->setDataSource(totals);
        dbtYTDTotDed->link()->setFieldName(QStringLiteral("Sum Of ITotDed"));
    }
}

}  // namespace qf
