#pragma once
// Backups of the ledgers: checked copies in backups/ beside the ledgers,
// made before the first change of each day to a ledger and before every
// close-out, import and restore; the last 14 of each ledger are kept, and
// the last of each month for a year.

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

#include "store/longwork.h"

namespace qf {

class TdmQVL;
enum class Ledger;

namespace backups {

struct Backup {
    QString path;
    QString ledgerFile;   // the ledger's file name: "expense.dat"
    QDateTime when;
    int seq = 1;          // the second, third... backup made within one second
    qint64 records = 0;
    double total = 0;     // the ledger's money column
    bool damaged = false; // a restore found it unsound: it is not put back
};

QString folderOf(const QString& programFolder);

// A copy of a ledger file made with SQLite's backup API, named after it and
// the time, readable by its owner only, and checked (integrity, record
// count and money total against the ledger) before it counts. A copy that
// fails its check is removed and the reason thrown. Older backups beyond
// what is kept are removed afterwards.
Backup make(const QString& programFolder, const QString& ledgerPath, const QString& moneyField, const QDateTime& now);

// Every standard ledger file of the data module backed up, and any other
// file a ledger's tab has open (an archive); throws on the first failure.
// The copies are made as `how` says (aside, telling how far).
void makeAll(TdmQVL& dm, const LongWork& how = {});

// The backups in the folder, newest first.
QList<Backup> list(const QString& programFolder);

// Removes the backups of one ledger that are not kept: all but the newest
// 14, and the newest of each of the last twelve months.
void prune(const QString& programFolder, const QString& ledgerFile, const QDateTime& now);

// From now on each ledger is backed up before its first change of the day
// (today as the data module's clock says). tell hears of a backup that
// failed; the change goes ahead.
void watch(TdmQVL& dm, std::function<void(const QString&)> tell);
// The files backed up and restored with the ledgers: the recurring
// records and the budgets (each with the money column it is checked by).
struct KeptFile {
    QString path, money, title;
};
QList<KeptFile> keptWithLedgers(const QString& programFolder);

// What the watch does before a ledger's change, for any file kept with the
// ledgers (the recurring records): its day's backup, once a day.
void beforeChange(const QString& programFolder, const QString& path, const QString& money, const std::function<void(const QString&)>& tell);

// The day's backup of each open ledger that has none yet, made on threads
// of their own (at start, so that a big ledger's first change of the day
// need not wait for its copy unless it comes within the copy's time).
void backUpTodayInBackground(TdmQVL& dm, std::function<void(const QString&)> tell);
// Waits for backups being made in the background.
void settle();
// Gives up the backups being made in the background, at once: a copy cut
// short is removed and never counts (the ledger has not changed since the
// start, or a change would have waited for its copy), and the next start
// makes the day's backup again.
void abandon();

// Puts a backup in place of its ledger: the copy is checked in full and
// against the count and total it had when made (one that fails is marked
// damaged), the current file backed up, and the ledgers opened again. Throws, with the
// ledger as it was, on failure.
// The checks and copies run as `how` says.
void restore(TdmQVL& dm, const Backup& b, const LongWork& how = {});

// Removes what a backup cut short by a crash left behind (half-made copies,
// figures without their copy). Run at start, before any backup is made.
void removeLeftovers(const QString& programFolder);
// For tests: how many bytes are free in a folder (an empty function goes
// back to asking the file system).
void setFreeSpaceProbe(std::function<qint64(const QString& folder)> probe);
// For tests: the day's backup was made (or is to be made again).
void forgetDailyBackups();
// For tests: called once a backup's copy and count are done, while the
// ledger's read transaction still holds it.
void setCopiedHook(std::function<void(const QString& ledgerPath)> hook);

}  // namespace backups
}  // namespace qf
