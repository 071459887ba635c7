// The main window's File > Restore From Backup.

#include <QApplication>
#include <QFileInfo>
#include <QTreeWidget>

#include "app/mainfrm.h"
#include "restorefrm.h"
#include "ui/aside.h"
#include "ui/dates.h"
#include "ui/prompts.h"

namespace qf {

// Pending edits are settled before the list of backups is read, and nothing is touched until both
// the window and the confirmation have agreed. Leaving at an earlier step returns with the ledgers
// as they were.
void TfrmMain::RestoreBackup1Click()
{
    if (!dm_ || dm_->accessDenied() || !settleEdits()) return;
    TfrmRestore w(this, *dm_);
    if (w.lvBackups->topLevelItemCount() == 0) {
        prompts().message(this, QStringLiteral("There are no backups yet: one is made before the first change of each day."));
        return;
    }
    if (w.exec() != QDialog::Accepted) return;
    const auto b = w.chosen();
    if (!b) return;
    const QString when = DateFormat::instance().show(b->when.date()) + QLatin1Char(' ') + b->when.time().toString(QStringLiteral("HH:mm"));
    if (prompts().confirm(this, QStringLiteral("Put %1 back as it was on %2? The ledger as it is now is backed up first.").arg(b->ledgerFile, when),
                          QStringLiteral("Confirm"), false) != Answer::Yes)
        return;
    // The restore runs inside reopeningLedgers because it replaces a file the data module has
    // open. backups::restore throws on failure, so the success message hangs on the flag returned
    // here, not on reaching the next line.
    const bool done = reopeningLedgers([&] {
        aside::WorkWindow work(this, QStringLiteral("Restore From Backup"));
        backups::restore(*dm_, *b, work.work());
    });
    if (done) prompts().message(this, QStringLiteral("%1 was restored as it was on %2.").arg(b->ledgerFile, when));
}

}  // namespace qf
