#pragma once
// The reports' side of the main window: the Print Reports button, and the
// reports other rooms add to its window.

#include "app/commands.h"
#include "reportfrm.h"

namespace qf {

class ReportCommands : public WindowCommands {
    Q_OBJECT
public:
    ReportCommands(TfrmMain* window, TdmQVL* dm);
    // A further choice in the reports window, after those there.
    void addReport(const ExtraReport& r) { extra_ << r; }

public slots:
    void sbPrintRptClick();

private:
    QList<ExtraReport> extra_;
};

}  // namespace qf
