/*
 * Opens a fresh modal reports window at each click of the Print Reports button, handing it the
 * extra reports gathered so far.
 */
#include "reportcommands.h"

#include <QToolButton>

#include "reportfrm.h"

namespace qf {

ReportCommands::ReportCommands(TfrmMain* window, TdmQVL* dm) : WindowCommands(window, dm)
{
    setObjectName(QStringLiteral("ReportCommands"));
    connect(window->sbPrintRpt, &QToolButton::clicked, this, &ReportCommands::sbPrintRptClick);
}

void ReportCommands::sbPrintRptClick()
{
    TfrmReport w(window(), dm(), extra_);
    w.exec();
}

}  // namespace qf
