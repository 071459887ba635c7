#include "archivecommands.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>

#include "ui/programfolder.h"
#include "ui/prompts.h"
#include "archive.h"
#include "backup/backups.h"
#include "store/clock.h"
#include "ui/aside.h"

namespace qf {

ArchiveCommands::ArchiveCommands(TfrmMain* window, TdmQVL* dm) : WindowCommands(window, dm)
{
    setObjectName(QStringLiteral("ArchiveCommands"));
    connect(window->CloseOutTheYear1, &QAction::triggered, this, &ArchiveCommands::CloseOutTheYear1Click);
    connect(window->OpenTable1, &QAction::triggered, this, &ArchiveCommands::OpenTable1Click);
}

void ArchiveCommands::CloseOutTheYear1Click()
{
    if (dm()->accessDenied() || !window()->settleEdits()) return;
    if (prompts().confirm(window(), QStringLiteral("Are you sure you want to CLOSE the year?"), QStringLiteral("Confirm"), false)
        != Answer::Yes)
        return;
    const int year = clock::today().year();
    const bool done = window()->reopeningLedgers([&] {
        // The files are backed up, copied, checked and emptied on a thread of
        // their own; this window says how far, and holds every other one,
        // until the work is over (an error is told after it has gone).
        aside::WorkWindow work(window(), QStringLiteral("Close Out The Year"));
        // Every ledger as it was, first: a close-out without its backup does not start.
        backups::makeAll(*dm(), work.work());
        archive::closeOutYear(*dm(), year, work.work());
    });
    if (done) prompts().message(window(), archive::closeOutMessage(year));
}

void ArchiveCommands::OpenTable1Click()
{
    static QString lastFile;  // offered again next time
    if (dm()->accessDenied() || !window()->settleEdits()) return;
    const QString path = prompts().openFile(window(), QStringLiteral("Open"),
                                            lastFile.isEmpty() ? programFolder() : lastFile,
                                            QStringLiteral("Table files (*.dat *.DAT *.Dat)"));
    // Cancelled, or a file no ledger's: the tabs stay as they were (they
    // were all closed before the question, and looked empty until a restart).
    if (path.isEmpty()) return;
    lastFile = path;
    if (!archive::ruleFor(QFileInfo(path).fileName())) {
        prompts().error(window(), QStringLiteral("Nothing was opened: the name of %1 is not that of an income, expense or savings "
                                             "table or of its archive.").arg(QFileInfo(path).fileName()));
        return;
    }
    archive::closeEverything(*dm());
    // A file that cannot be opened leaves the standard ledgers open, not none.
    if (!safely(window(), [&] { archive::openTable(*dm(), path); })) safely(window(), [&] { dm()->openStandardLedgers(); });
    window()->followTables();
}

}  // namespace qf
