// The main window's Close Out The Year and Open Table commands.

#include <QApplication>
#include <QFileInfo>

#include "app/mainfrm.h"
#include "ui/programfolder.h"
#include "ui/prompts.h"
#include "archive.h"
#include "backup/backups.h"
#include "store/clock.h"
#include "ui/aside.h"

namespace qf {

void TfrmMain::CloseOutTheYear1Click()
{
    if (dm_->accessDenied() || !settleEdits()) return;
    if (prompts().confirm(this, QStringLiteral("Are you sure you want to CLOSE the year?"), QStringLiteral("Confirm"), false)
        != Answer::Yes)
        return;
    const int year = clock::today().year();
    const bool done = reopeningLedgers([&] {
        // The files are backed up, copied, checked and emptied on a thread of
        // their own; this window says how far, and holds every other one,
        // until the work is over (an error is told after it has gone).
        aside::WorkWindow work(this, QStringLiteral("Close Out The Year"));
        // Every ledger as it was, first: a close-out without its backup does not start.
        backups::makeAll(*dm_, work.work());
        archive::closeOutYear(*dm_, year, work.work());
    });
    if (done) prompts().message(this, archive::closeOutMessage(year));
}

void TfrmMain::OpenTable1Click()
{
    static QString lastFile;  // offered again next time
    if (dm_->accessDenied() || !settleEdits()) return;
    const QString path = prompts().openFile(this, QStringLiteral("Open"),
                                            lastFile.isEmpty() ? programFolder() : lastFile,
                                            QStringLiteral("Table files (*.dat *.DAT *.Dat)"));
    // Cancelled, or a file no ledger's: the tabs stay as they were (they
    // were all closed before the question, and looked empty until a restart).
    if (path.isEmpty()) return;
    lastFile = path;
    if (!archive::ruleFor(QFileInfo(path).fileName())) {
        prompts().error(this, QStringLiteral("Nothing was opened: the name of %1 is not that of an income, expense or savings "
                                             "table or of its archive.").arg(QFileInfo(path).fileName()));
        return;
    }
    archive::closeEverything(*dm_);
    // A file that cannot be opened leaves the standard ledgers open, not none.
    if (!safely(this, [&] { archive::openTable(*dm_, path); })) safely(this, [&] { dm_->openStandardLedgers(); });
    followTables();
}

}  // namespace qf
