// The main window's Print Reports button.

#include "app/mainfrm.h"
#include "reportfrm.h"

namespace qf {

void TfrmMain::sbPrintRptClick()
{
    TfrmReport w(this, dm_);
    w.exec();
}

}  // namespace qf
