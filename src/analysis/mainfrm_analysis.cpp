// The main window's analysis handlers: the averages button and the Charts tab.

#include <QComboBox>
#include <QToolButton>

#include "app/mainfrm.h"
#include "expavgfrm.h"
#include "ui/prompts.h"
#include "chartstab.h"

namespace qf {

// The tab object comes first because the connections use the controls it makes. The averages
// button is wired here too, though it belongs to the main window.
void TfrmMain::buildChartsTab()
{
    charts_ = new ChartsTab(tsCharts);
    connect(charts_->cbSeries, QOverload<int>::of(&QComboBox::activated), this, &TfrmMain::cbSeriesClick);
    connect(charts_->sbMovFor1, &QToolButton::clicked, this, &TfrmMain::sbMovFor1Click);
    connect(charts_->sbMovBk1, &QToolButton::clicked, this, &TfrmMain::sbMovBk1Click);
    connect(charts_->sbClearSeries, &QToolButton::clicked, this, &TfrmMain::sbClearSeriesClick);
    connect(charts_->sbPrintChart, &QToolButton::clicked, this, &TfrmMain::sbPrintChartClick);
    connect(sbExpAvg, &QToolButton::clicked, this, &TfrmMain::sbExpAvgClick);
}

void TfrmMain::sbExpAvgClick()
{
    if (dm_->tblExpenses->isEmpty()) {  // as the ledger presents itself: a filter or range counts
        prompts().message(this, QStringLiteral("Expenses table is empty"));
        return;
    }
    // exec blocks until the window closes, so this local object lasts as long as it is needed, and
    // its destructor then clears frmExpAvg.
    TfrmExpAvg w(this, dm_);
    w.exec();
}

// Needs buildChartsTab to have run, since charts_ is made there.
void TfrmMain::bindCharts() { charts_->bind(dm_); }

// The index is read when the handler runs; activated comes after the new choice is in place.
void TfrmMain::cbSeriesClick() { safely(this, [this] { charts_->choose(charts_->cbSeries->currentIndex()); }); }
void TfrmMain::sbMovFor1Click() { safely(this, [this] { charts_->nextPage(); }); }
void TfrmMain::sbMovBk1Click() { safely(this, [this] { charts_->priorPage(); }); }
void TfrmMain::sbClearSeriesClick() { charts_->clear(); }
void TfrmMain::sbPrintChartClick() { safely(this, [this] { charts_->print(); }); }

}  // namespace qf
