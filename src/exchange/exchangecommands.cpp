/*
 * Carries out the window's Export and Import Statement actions, which the constructor connects to
 * the two slots. Both settle a record being typed before they touch the ledgers. Export then
 * writes the shown tab's dataset to a chosen file, while import checks the ledgers and leaves the
 * rest to its own window.
 */
#include "exchangecommands.h"

#include <QFileInfo>
#include <QAction>

#include "exporter.h"
#include "importfrm.h"
#include "ui/prompts.h"

namespace qf {

ExchangeCommands::ExchangeCommands(TfrmMain* window, TdmQVL* dm) : WindowCommands(window, dm)
{
    setObjectName(QStringLiteral("ExchangeCommands"));
    connect(window->Export1, &QAction::triggered, this, &ExchangeCommands::Export1Click);
    connect(window->ImportStatement1, &QAction::triggered, this, &ExchangeCommands::ImportStatement1Click);
}

void ExchangeCommands::Export1Click()
{
    // exportTo throws when the file can't be written, so the whole command runs inside safely.
    safely(window(), [this] {
        const LedgerTab* shown = window()->shownLedgerTab();
        if (!shown) {
            prompts().message(window(), QStringLiteral("Choose the Income, Expenses or Savings tab: the records it shows are exported."));
            return;
        }
        if (!dm() || !window()->settleEdits()) return;  // a record being typed is saved or dropped first
        const Ledger l = shown->ledger;
        const LedgerData& d = dm()->ledger(l);
        // A tab showing a query exports the query's result, otherwise the whole table.
        Dataset* ds = dm()->queryMode(l) ? static_cast<Dataset*>(d.queryResult) : static_cast<Dataset*>(d.table);
        QString path = prompts().saveFile(window(), QStringLiteral("Export Records"), QString(),
                                          QStringLiteral("CSV files (*.csv);;QIF files (*.qif)"));
        if (path.isEmpty()) return;
        const QString ext = QFileInfo(path).suffix().toLower();
        // exportTo picks the format by suffix, so a name such as "march.v2" becomes "march.v2.csv"
        // and is written as CSV.
        if (ext != QLatin1String("csv") && ext != QLatin1String("qif")) path += QStringLiteral(".csv");
        const int n = exchange::exportTo(*ds, l, path);
        prompts().message(window(), QStringLiteral("%1 records exported to %2").arg(n).arg(path));
    });
}

void ExchangeCommands::ImportStatement1Click()
{
    if (!dm() || !window()->settleEdits()) return;  // a record being typed is saved or dropped first
    // One closed ledger is enough to stop the import, whichever tab is shown.
    for (Ledger l : kLedgers)
        if (!dm()->ledger(l).table->active()) {
            prompts().message(window(), QStringLiteral("The %1 ledger is not open: nothing can be imported.").arg(dm()->ledger(l).title));
            return;
        }
    TfrmImport w(window(), dm());
    w.exec();
}

}  // namespace qf
