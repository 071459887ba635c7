// The main window's Charts tab handlers.

#include <QComboBox>
#include <QToolButton>

#include "app/mainfrm.h"
#include "app/prompts.h"
#include "chartstab.h"

namespace qf {

// Routes the tab's drop-down and four buttons through slots of the main window, where a failure
// can be caught before it reaches the event loop.
void TfrmMain::buildChartsTab()
{
    charts_ = new ChartsTab(tsCharts);
    connect(charts_->cbSeries, QOverload<int>::of(&QComboBox::activated), this, &TfrmMain::cbSeriesClick);
    connect(charts_->sbMovFor1, &QToolButton::clicked, this, &TfrmMain::sbMovFor1Click);
    connect(charts_->sbMovBk1, &QToolButton::clicked, this, &TfrmMain::sbMovBk1Click);
    connect(charts_->sbClearSeries, &QToolButton::clicked, this, &TfrmMain::sbClearSeriesClick);
    connect(charts_->sbPrintChart, &QToolButton::clicked, this, &TfrmMain::sbPrintChartClick);
}

// Hands over the data module once charts_ has been made; an earlier call would use a pointer not
// yet set.
void TfrmMain::bindCharts() { charts_->bind(dm_); }

void TfrmMain::cbSeriesClick() { safely(this, [this] { charts_->choose(charts_->cbSeries->currentIndex()); }); }
void TfrmMain::sbMovFor1Click() { safely(this, [this] { charts_->nextPage(); }); }
void TfrmMain::sbMovBk1Click() { safely(this, [this] { charts_->priorPage(); }); }
void TfrmMain::sbClearSeriesClick() { charts_->clear(); }
// print throws when there is no printer, and safely reports that to the user.
void TfrmMain::sbPrintChartClick() { safely(this, [this] { charts_->print(); }); }

}  // namespace qf
