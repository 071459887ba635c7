#include "analysiscommands.h"

#include <QComboBox>
#include <QToolButton>

#include "chartstab.h"
#include "expavgfrm.h"
#include "ui/prompts.h"

namespace qf {

AnalysisCommands::AnalysisCommands(TfrmMain* window, TdmQVL* dm) : WindowCommands(window, dm)
{
    setObjectName(QStringLiteral("AnalysisCommands"));
    charts_ = new ChartsTab(window->tsCharts);
    charts_->bind(dm);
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
    TfrmExpAvg w(window(), dm());
    w.exec();
}

void AnalysisCommands::cbSeriesClick() { safely(window(), [this] { charts_->choose(charts_->cbSeries->currentIndex()); }); }
void AnalysisCommands::sbMovFor1Click() { safely(window(), [this] { charts_->nextPage(); }); }
void AnalysisCommands::sbMovBk1Click() { safely(window(), [this] { charts_->priorPage(); }); }
void AnalysisCommands::sbClearSeriesClick() { charts_->clear(); }
void AnalysisCommands::sbPrintChartClick() { safely(window(), [this] { charts_->print(); }); }

}  // namespace qf
