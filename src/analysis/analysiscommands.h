#pragma once
// The analysis side of the main window: the Charts tab and the expense
// averages button.

#include "app/commands.h"

namespace qf {

class ChartsTab;

class AnalysisCommands : public WindowCommands {
    Q_OBJECT
public:
    AnalysisCommands(TfrmMain* window, TdmQVL* dm);
    ChartsTab* charts() const { return charts_; }

public slots:
    void sbExpAvgClick();
    void cbSeriesClick();
    void sbMovFor1Click();
    void sbMovBk1Click();
    void sbClearSeriesClick();
    void sbPrintChartClick();

private:
    ChartsTab* charts_;
};

}  // namespace qf
