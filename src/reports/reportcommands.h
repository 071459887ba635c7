#pragma once
// The reports' side of the main window: the Print Reports button.

#include "app/commands.h"

namespace qf {

class ReportCommands : public WindowCommands {
    Q_OBJECT
public:
    ReportCommands(TfrmMain* window, TdmQVL* dm);

public slots:
    void sbPrintRptClick();
};

}  // namespace qf
