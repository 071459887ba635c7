// The main window's side of exchanging records with other programs: File >
// Export writes the active tab's records as shown; File > Import Statement
// brings a bank's statement in.

#include <QFileInfo>
#include <QTabWidget>

#include "app/mainfrm.h"
#include "exporter.h"
#include "importfrm.h"
#include "ui/prompts.h"

namespace qf {

void TfrmMain::Export1Click()
{
    safely(this, [this] {
        const LedgerTab* shown = nullptr;
        for (const LedgerTab& t : tabs_)
            if (PageControl1->currentWidget() == t.page) shown = &t;
        if (!shown) {
            prompts().message(this, QStringLiteral("Choose the Income, Expenses or Savings tab: the records it shows are exported."));
            return;
        }
        if (!dm_ || !settleEdits()) return;  // a record being typed is saved or dropped first
        const Ledger l = shown->ledger;
        const LedgerData& d = dm_->ledger(l);
        Dataset* ds = dm_->queryMode(l) ? static_cast<Dataset*>(d.queryResult) : static_cast<Dataset*>(d.table);
        QString path = prompts().saveFile(this, QStringLiteral("Export Records"), QString(),
                                          QStringLiteral("CSV files (*.csv);;QIF files (*.qif)"));
        if (path.isEmpty()) return;
        const QString ext = QFileInfo(path).suffix().toLower();
        if (ext != QLatin1String("csv") && ext != QLatin1String("qif")) path += QStringLiteral(".csv");
        const int n = exchange::exportTo(*ds, l, path);
        prompts().message(this, QStringLiteral("%1 records exported to %2").arg(n).arg(path));
    });
}

void TfrmMain::ImportStatement1Click()
{
    if (!dm_ || !settleEdits()) return;  // a record being typed is saved or dropped first
    for (Ledger l : kLedgers)
        if (!dm_->ledger(l).table->active()) {
            prompts().message(this, QStringLiteral("The %1 ledger is not open: nothing can be imported.").arg(dm_->ledger(l).title));
            return;
        }
    TfrmImport w(this, dm_);
    w.exec();
}

}  // namespace qf
