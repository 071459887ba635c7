/*
 * Leads the user from the list of backups, through a confirmation, to putting one back, and leaves
 * the checking and replacing of the ledger to backups::restore.
 */
#include "backupcommands.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QTreeWidget>

#include "restorefrm.h"
#include "ui/aside.h"
#include "ui/dates.h"
#include "ui/prompts.h"

namespace qf {

BackupCommands::BackupCommands(TfrmMain* window, TdmQVL* dm) : WindowCommands(window, dm)
{
    setObjectName(QStringLiteral("BackupCommands"));
    connect(window->RestoreBackup1, &QAction::triggered, this, &BackupCommands::RestoreBackup1Click);
}

void BackupCommands::RestoreBackup1Click()
{
    if (!dm() || dm()->accessDenied() || !window()->settleEdits()) return;
    TfrmRestore w(window(), *dm());
    // Counted before exec, so the dialog is never shown with nothing to choose.
    if (w.lvBackups->topLevelItemCount() == 0) {
        prompts().message(window(), QStringLiteral("There are no backups yet: one is made before the first change of each day."));
        return;
    }
    if (w.exec() != QDialog::Accepted) return;
    const auto b = w.chosen();
    if (!b) return;
    // Seconds are dropped: copies from 18:30:05 and 18:30:40 both read 18:30 here, though b still
    // names one exact file.
    const QString when = DateFormat::instance().show(b->when.date()) + QLatin1Char(' ') + b->when.time().toString(QStringLiteral("HH:mm"));
    if (prompts().confirm(window(), QStringLiteral("Put %1 back as it was on %2? The ledger as it is now is backed up first.").arg(b->ledgerFile, when),
                          QStringLiteral("Confirm"), false) != Answer::Yes)
        return;
    const bool done = window()->reopeningLedgers([&] {
        // Destroyed as the lambda ends, even when restore throws, so it is gone before the closing
        // message.
        aside::WorkWindow work(window(), QStringLiteral("Restore From Backup"));
        backups::restore(*dm(), *b, work.work());
    });
    if (done) prompts().message(window(), QStringLiteral("%1 was restored as it was on %2.").arg(b->ledgerFile, when));
}

}  // namespace qf
