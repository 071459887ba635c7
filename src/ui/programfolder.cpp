#include "programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "store/database.h"
#include "store/ledgers.h"

namespace qf {

static QString g_folder;

static bool holdsLedgers(const QString& dir)
{
    // Name filters match without regard to case: "EXPENSE.DAT" counts.
    QStringList names;
    for (Ledger l : kLedgers) names << QString::fromLatin1(facts(l).file);
    return !QDir(dir).entryList(names, QDir::Files).isEmpty();
}

QString chooseProgramFolder(const QString& exeDir, const QString& perUserDir)
{
    // The per-user folder is for a system-wide install only: ledgers beside
    // the program are always the ones used, writable or not.
    const bool canWrite = whyNotWritable(QDir(exeDir).filePath(QString::fromLatin1(facts(Ledger::Expenses).file))).isEmpty();
    if (canWrite || holdsLedgers(exeDir)) return QDir(exeDir).absolutePath() + QLatin1Char('/');
    QDir().mkpath(perUserDir);
    return QDir(perUserDir).absolutePath() + QLatin1Char('/');
}

QString programFolder()
{
    if (g_folder.isEmpty())
        g_folder = chooseProgramFolder(QCoreApplication::applicationDirPath(),
                                       QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    return g_folder;
}

QString helpFile()
{
    // Beside the program, or in the data folder of the install it belongs to.
    const QString exe = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {QDir(exe).filePath(QStringLiteral("qvl.hlp")),
                                     QDir(exe).filePath(QStringLiteral("../share/quillfen/qvl.hlp")),
                                     programFolder() + QStringLiteral("qvl.hlp")})
        if (QFileInfo::exists(candidate)) return QDir::cleanPath(candidate);
    return QDir(exe).filePath(QStringLiteral("qvl.hlp"));
}

void setProgramFolder(const QString& folder)
{
    g_folder = folder.isEmpty() ? QString() : QDir(folder).absolutePath() + QLatin1Char('/');
}

}  // namespace qf
