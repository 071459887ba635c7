// The main window's side of the query tools: the buttons that open the
// query, filter and range windows, query mode with its totals, and Reset.

#include <QDate>
#include <QLabel>
#include <QToolButton>
#include <cxxabi.h>
#include <typeinfo>

#include "analysis/expavgfrm.h"
#include "app/dbgrid.h"
#include "app/mainfrm.h"
#include "app/prompts.h"
#include "filterfrm.h"
#include "querytools.h"
#include "rangefrm.h"
#include "searchfrm.h"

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
    connect(sbExpQuery, &QToolButton::clicked, this, &TfrmMain::sbExpQueryClick);
    connect(sbIncQuery, &QToolButton::clicked, this, &TfrmMain::sbIncQueryClick);
    connect(sbSQuery, &QToolButton::clicked, this, &TfrmMain::sbSQueryClick);
    connect(sbEFireQuery, &QToolButton::clicked, this, &TfrmMain::sbEFireQueryClick);
    connect(sbIFireQuery, &QToolButton::clicked, this, &TfrmMain::sbIFireQueryClick);
    connect(sbSFireQuery, &QToolButton::clicked, this, &TfrmMain::sbSFireQueryClick);
    connect(sbExpReset, &QToolButton::clicked, this, &TfrmMain::sbExpResetClick);
    connect(sbIncReset, &QToolButton::clicked, this, &TfrmMain::sbIncResetClick);
    connect(sbSReset, &QToolButton::clicked, this, &TfrmMain::sbSResetClick);
    connect(sbExpFilter, &QToolButton::clicked, this, &TfrmMain::sbExpFilterClick);
    connect(sbFilterInc, &QToolButton::clicked, this, &TfrmMain::sbFilterIncClick);
    connect(sbSFilter, &QToolButton::clicked, this, &TfrmMain::sbSFilterClick);
    connect(sbExpRange, &QToolButton::clicked, this, &TfrmMain::sbExpRangeClick);
    connect(sbIncRange, &QToolButton::clicked, this, &TfrmMain::sbIncRangeClick);
    connect(sbSRange, &QToolButton::clicked, this, &TfrmMain::sbSRangeClick);
    connect(sbExpAvg, &QToolButton::clicked, this, &TfrmMain::sbExpAvgClick);
}

void TfrmMain::sbExpAvgClick()
{
    if (dm_->tblExpenses->isEmpty()) {  // as the ledger presents itself: a filter or range counts
        prompts().message(this, QStringLiteral("Expenses table is empty"));
        return;
    }
    TfrmExpAvg w(this, dm_);
    w.exec();
}

void TfrmMain::sbExpQueryClick() { showModal<TfrmSearch>(this); }
void TfrmMain::sbIncQueryClick() { showModal<TfrmISearch>(this); }
void TfrmMain::sbSQueryClick() { showModal<TfrmSSearch>(this); }
void TfrmMain::sbExpFilterClick() { showModal<TfrmExpFilter>(this); }
void TfrmMain::sbFilterIncClick() { showModal<TfrmIncFilter>(this); }
void TfrmMain::sbSFilterClick() { showModal<TfrmSavFilter>(this); }
void TfrmMain::sbExpRangeClick() { showModal<TfrmExpRange>(this); }
void TfrmMain::sbIncRangeClick() { showModal<TfrmIncRange>(this); }
void TfrmMain::sbSRangeClick() { showModal<TfrmSavRange>(this); }

void TfrmMain::bindLedgerControls(Ledger l, DataSource* ds)
{
    switch (l) {
    case Ledger::Expenses:
        dbgExpenses->setDataSource(ds);
        dbnExpenses->setDataSource(ds);
        for (FieldLink* f : {dbdeExpense->link(), dbcbECatagory->link(), dbcbEPaidTo->link(), dbeEAmount->link(),
                             dbcbType->link(), dbmExpense->link()})
            f->setDataSource(ds);
        break;
    case Ledger::Income:
        dbgIncome->setDataSource(ds);
        dbnIncome->setDataSource(ds);
        for (FieldLink* f : {dbdeIncome->link(), dbcbIncSource->link(), dbeIGrossAmt->link(), dbmIncNotes->link(),
                             dbeFICA->link(), dbeMedicade->link(), dbeFedTax->link(), dbeStateTax->link(),
                             dbeLocalTax->link(), dbeOtherDed->link()})
            f->setDataSource(ds);
        break;
    case Ledger::Savings:
        for (FieldLink* f : {dbdeSavings->link(), dbcbSSource->link(), dbeSAmount->link(), dbcbSInstitution->link(),
                             dbeSInterestRate->link(), dbmSNotes->link()})
            f->setDataSource(ds);
        dbgSavings->setDataSource(ds);
        dbnSavings->setDataSource(ds);
        break;
    }
}

void TfrmMain::showQueryResult(Ledger l)
{
    bindLedgerControls(l, querytools::parts(*dm_, l).findSource);
    dm_->setQueryMode(l, true);
    (l == Ledger::Expenses ? sbEFireQuery : l == Ledger::Income ? sbIFireQuery : sbSFireQuery)->click();
}

void TfrmMain::sbEFireQueryClick()
{
    safely(this, [this] {
        querytools::fireTotals(*dm_, Ledger::Expenses);
        dbtTotExp->link()->setDataSource(dm_->dsQTmpEResults);
        dbtTotExp->link()->setFieldName(QStringLiteral("Sum Of EAmount"));
    });
}

void TfrmMain::sbIFireQueryClick()
{
    safely(this, [this] {
        querytools::fireTotals(*dm_, Ledger::Income);
        dbtYTDNetAmt->link()->setDataSource(dm_->dsQTmpIResults);
        dbtYTDNetAmt->link()->setFieldName(QStringLiteral("Sum Of ITotNetAmt"));
        dbtYTDTotDed->link()->setDataSource(dm_->dsQTmpIResults);
        dbtYTDTotDed->link()->setFieldName(QStringLiteral("Sum Of ITotDed"));
        dbtCTotDed->hide();
        dbtTranTotNetAmt->hide();
        lblINA->setText(QStringLiteral("Figures n/a in query mode"));
        lblINA->show();
    });
}

void TfrmMain::sbSFireQueryClick()
{
    safely(this, [this] {
        querytools::fireTotals(*dm_, Ledger::Savings);
        dbtTotDeposits->link()->setDataSource(dm_->dsQTmpResults);
        dbtTotDeposits->link()->setFieldName(QStringLiteral("Sum Of SAmount"));
    });
}

void TfrmMain::resetExpenses()
{
    querytools::resetTable(*dm_, Ledger::Expenses);
    lblExpIsFlt->hide();
    lblExpRange->hide();
    dbgExpenses->setDataSource(dm_->dsExpenses);
    lblTotalExp->setText(QStringLiteral("Total Expenses:"));
    dbtTotExp->link()->setDataSource(dm_->dsQSumExp);
    dbnExpenses->setDataSource(dm_->dsExpenses);
    for (FieldLink* f : {dbdeExpense->link(), dbcbECatagory->link(), dbcbEPaidTo->link(), dbeEAmount->link(),
                         dbcbType->link(), dbmExpense->link()})
        f->setDataSource(dm_->dsExpenses);
    dm_->setQueryMode(Ledger::Expenses, false);
    UpdateRecNoLbls();
    querytools::releaseResultsTotal(*dm_, Ledger::Expenses);
}

void TfrmMain::resetIncome()
{
    querytools::resetTable(*dm_, Ledger::Income);
    lblIncIsFlt->hide();
    lblRange->hide();
    dbtYTDNetAmt->link()->setDataSource(dm_->dsQTNetAmt);
    dbnIncome->setDataSource(dm_->dsIncome);
    dbtYTDTotDed->link()->setDataSource(dm_->dsIQDedTot);
    dbtYTDTotDed->link()->setFieldName(QStringLiteral("Sum Of ITotDed"));
    bindLedgerControls(Ledger::Income, dm_->dsIncome);
    dm_->setQueryMode(Ledger::Income, false);
    UpdateRecNoLbls();
    querytools::releaseResultsTotal(*dm_, Ledger::Income);
    dbtCTotDed->show();
    dbtTranTotNetAmt->show();
    lblINA->clear();
    lblINA->hide();
}

void TfrmMain::resetSavings()
{
    querytools::resetTable(*dm_, Ledger::Savings);
    lblSFilter->hide();
    lblSRange->hide();
    dbgSavings->setDataSource(dm_->dsSavings);
    dbtTotDeposits->link()->setDataSource(dm_->dsQSavings);
    dbnSavings->setDataSource(dm_->dsSavings);
    for (FieldLink* f : {dbdeSavings->link(), dbcbSSource->link(), dbeSAmount->link(), dbcbSInstitution->link(),
                         dbeSInterestRate->link(), dbmSNotes->link()})
        f->setDataSource(dm_->dsSavings);
    dm_->setQueryMode(Ledger::Savings, false);
    UpdateRecNoLbls();
    querytools::releaseResultsTotal(*dm_, Ledger::Savings);
}

void TfrmMain::resetTab(Ledger l)
{
    switch (l) {
    case Ledger::Expenses: resetExpenses(); break;
    case Ledger::Income: resetIncome(); break;
    case Ledger::Savings: resetSavings(); break;
    }
}

void TfrmMain::sbExpResetClick() { safely(this, [this] { resetExpenses(); }); }
void TfrmMain::sbSResetClick() { safely(this, [this] { resetSavings(); }); }

void TfrmMain::sbIncResetClick()
{
    try {
        resetIncome();
    } catch (const std::exception& e) {
        prompts().message(this, QStringLiteral("Exception %1: %2").arg(className(e), QString::fromUtf8(e.what())));
    }
}

void TfrmMain::applyFilter(Ledger l, const QString& value)
{
    // A filter on a tab that shows a query result first returns it to its
    // ledger, so that the grid and the total never disagree.
    if (dm_->queryMode(l)) resetTab(l);
    querytools::filterTable(*dm_, l, value);
    // The filter ends any range; its label goes with it.
    (l == Ledger::Expenses ? lblExpRange : l == Ledger::Income ? lblRange : lblSRange)->hide();
    const querytools::LedgerParts p = querytools::parts(*dm_, l);
    if (l == Ledger::Expenses) lblTotalExp->setText(value + QLatin1Char(':'));
    else if (l == Ledger::Income) dbtYTDNetAmt->link()->setDataSource(p.filterTotalSource);
    else dbtTotDeposits->link()->setDataSource(p.filterTotalSource);
    querytools::openFilterTotal(*dm_, l, value);
    QLabel* label = l == Ledger::Expenses ? lblExpIsFlt : l == Ledger::Income ? lblIncIsFlt : lblSFilter;
    label->setText(querytools::filterLabel(value));
    label->setToolTip(label->text());
    label->show();
    if (l == Ledger::Expenses) dbtTotExp->link()->setDataSource(p.filterTotalSource);
}

void TfrmMain::applyRange(Ledger l, const QDate& b, const QDate& e)
{
    if (dm_->queryMode(l)) resetTab(l);
    querytools::rangeTable(*dm_, l, b, e);
    QLabel* label = l == Ledger::Expenses ? lblExpRange : l == Ledger::Income ? lblRange : lblSRange;
    label->setText(querytools::rangeLabel(b, e));
    label->show();
    querytools::openRangeTotal(*dm_, l, b, e);
    DataSource* total = querytools::parts(*dm_, l).rangeTotalSource;
    (l == Ledger::Expenses ? dbtTotExp : l == Ledger::Income ? dbtYTDNetAmt : dbtTotDeposits)->link()->setDataSource(total);
}

}  // namespace qf
