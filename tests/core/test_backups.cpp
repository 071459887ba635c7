#include <algorithm>
#include <atomic>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include "backup/backups.h"
#include "fixture.h"
#include "fulldisk.h"
#include "store/snapshot.h"
#include "store/sqlite_util.h"
#include "store/tablefile.h"

using namespace qf;

namespace {

// Every record of a ledger, field by field, in stored order.
QList<QVector<QVariant>> records(Table* t)
{
    QList<QVector<QVariant>> out;
    for (int r = 0; r < t->recordCount(); ++r) out << t->storedRow(r);
    return out;
}

QStringList backupNames(const QString& folder)
{
    QStringList names;
    for (const backups::Backup& b : backups::list(folder)) names << QFileInfo(b.path).fileName();
    return names;
}

}  // namespace

// A backup is a checked, owner-only copy; restoring it gives back exactly
// the records it had, after the ledger as it was is itself backed up.
TEST_F(DataModuleTest, ABackupRestoresTheRecordsItHad)
{
    auto& d = start();
    Table* t = d.tblExpenses;
    seed::post(t, {.date = QDate(2026, 3, 1), .paidTo = "Corner Market", .amount = 12.5, .notes = "two\nlines"});
    seed::post(t, {.date = QDate(2026, 3, 2), .paidTo = "Fuel", .category = "Car", .amount = 40});
    const auto had = records(t);
    // Made at the day's first second, so that the restore's own backup (now, on the
    // test's day) is the newer whatever the hour.
    const backups::Backup b = backups::make(folder(), t->fullPath(), "EAmount", QDateTime(QDate(2026, 12, 13), QTime(0, 0)));
    EXPECT_EQ(QFileInfo(b.path).fileName(), "expense-20261213-000000.dat");
    EXPECT_EQ(QFileInfo(b.path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup), 0);
    const auto listed = backups::list(folder());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].ledgerFile, "expense.dat");
    EXPECT_EQ(listed[0].records, 2);
    EXPECT_DOUBLE_EQ(listed[0].total, 52.5);
    QFile::remove(b.path + ".sum");  // without its figures beside it, the copy itself is read
    EXPECT_EQ(backups::list(folder())[0].records, 2);
    EXPECT_DOUBLE_EQ(backups::list(folder())[0].total, 52.5);

    t->first();
    t->del();
    seed::post(t, {.date = QDate(2026, 3, 3), .paidTo = "Later", .amount = 1});
    backups::restore(d, listed[0]);
    ASSERT_TRUE(d.tblExpenses->active());
    EXPECT_EQ(records(d.tblExpenses), had);
    // The ledger as it was before the restore is a backup too.
    const auto now = backups::list(folder());
    ASSERT_EQ(now.size(), 2);
    EXPECT_EQ(now[0].records, 2);
    EXPECT_DOUBLE_EQ(now[0].total, 13.5);

    // A copy whose amount was changed in place is sound to SQLite's checks,
    // but not what was backed up: refused, and listed as damaged.
    const backups::Backup fresh = backups::make(folder(), t->fullPath(), "EAmount", QDateTime(QDate(2026, 12, 13), QTime(0, 0, 1)));
    {
        sql::Connection c;
        c.open(fresh.path, false);
        c.exec("UPDATE records SET EAmount = EAmount + 8000 WHERE PaidTo = 'Fuel'");
    }
    try {
        backups::restore(d, fresh);
        ADD_FAILURE() << "restored";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString(e.what()).contains("is damaged")) << e.what();
    }
    EXPECT_EQ(records(d.tblExpenses), had);
    for (const backups::Backup& b : backups::list(folder())) EXPECT_EQ(b.damaged, b.path == fresh.path);

    // A damaged copy is refused before anything is touched.
    QFile damaged(listed[0].path);
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    damaged.seek(100);  // past the file header: every page's own header and cells
    damaged.write(QByteArray(int(damaged.size()) - 100, '\xff'));
    damaged.close();
    EXPECT_THROW(backups::restore(d, listed[0]), std::exception);
    EXPECT_EQ(records(d.tblExpenses), had);
}

// Kept: the newest 14 of a ledger, and the newest of each of the last
// twelve months; older ones go.
TEST_F(DataModuleTest, BackupsKeptAreTheLastFourteenAndOneAMonth)
{
    auto& d = start();
    const QString path = d.tblSavings->fullPath();
    for (QDate day(2025, 1, 1); day <= QDate(2026, 12, 1); day = day.day() == 1 ? day.addDays(14) : day.addDays(day.daysInMonth() - 14))
        backups::make(folder(), path, "SAmount", QDateTime(day, QTime(12, 0)));
    const QStringList kept = backupNames(folder());
    EXPECT_EQ(kept.size(), 18);
    EXPECT_TRUE(kept.contains("saving-20261201-120000.dat"));
    EXPECT_TRUE(kept.contains("saving-20260515-120000.dat"));  // the fourteenth newest
    EXPECT_FALSE(kept.contains("saving-20260501-120000.dat"));
    EXPECT_TRUE(kept.contains("saving-20260115-120000.dat"));  // January's newest
    EXPECT_FALSE(kept.contains("saving-20260101-120000.dat"));
    EXPECT_FALSE(kept.contains("saving-20251215-120000.dat"));  // more than a year back
    EXPECT_FALSE(QFile::exists(folder() + "backups/saving-20251215-120000.dat.sum"));
}

// The first change of each day to a ledger is preceded by its backup; a
// backup that cannot be made is reported and the change goes ahead.
TEST_F(DataModuleTest, TheFirstChangeOfADayIsBackedUp)
{
    auto& d = start();
    backups::forgetDailyBackups();
    QStringList told;
    backups::watch(d, [&](const QString& m) { told << m; });
    seed::post(d.tblExpenses, {.date = QDate(2026, 3, 1), .paidTo = "A", .amount = 1});
    seed::post(d.tblExpenses, {.date = QDate(2026, 3, 2), .paidTo = "B", .amount = 2});
    seed::post(d.tblIncome, {.date = QDate(2026, 3, 2), .source = "Pay", .gross = 100});
    auto all = backups::list(folder());
    ASSERT_EQ(all.size(), 2);  // one for expenses, one for income
    EXPECT_EQ(all[0].records + all[1].records, 0);  // made before the change
    clock::setToday(QDate(2026, 12, 14));
    d.tblExpenses->first();
    d.tblExpenses->del();
    all = backups::list(folder());
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].ledgerFile, "expense.dat");
    EXPECT_EQ(all[0].records, 2);
    EXPECT_TRUE(told.isEmpty());

    // No room for backups: said once, and the records are still stored.
    QDir(folder() + "backups").removeRecursively();
    QFile blocker(folder() + "backups");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    clock::setToday(QDate(2026, 12, 15));
    seed::post(d.tblExpenses, {.date = QDate(2026, 3, 3), .paidTo = "C", .amount = 3});
    seed::post(d.tblExpenses, {.date = QDate(2026, 3, 4), .paidTo = "D", .amount = 4});
    EXPECT_EQ(told.size(), 1);
    EXPECT_TRUE(told.value(0).contains("backup")) << told.value(0).toStdString();
    EXPECT_EQ(d.tblExpenses->recordCount(), 3);
    backups::forgetDailyBackups();
}

// The day's backups made in the background at start hold each ledger as it
// was: changes that come while one is being copied go ahead without waiting
// for the copy (the copy here is held back until they are done), and it
// still holds the ledger before them; no second backup is made that day.
// When another program writes the ledger meanwhile, or the changes are too
// many to keep, the copy is made again, of the ledger as it then is, and
// nothing is told.
TEST_F(DataModuleTest, TheDaysBackupInTheBackgroundHoldsTheLedgerAsItWasBeforeChanges)
{
    auto& d = start();
    for (int i = 0; i < 400; ++i)
        seed::post(d.tblExpenses, {.date = QDate(2026, 3, 1 + i % 28), .paidTo = QString("Before %1").arg(i), .amount = 1.25 + i,
                                   .notes = QString(i % 4 == 0 ? 2000 : 10, 'n')});
    const QString ledger = d.tblExpenses->fullPath();
    enum class Then { OursOnly, AnotherProgramToo, TooMuchToKeep };
    for (const Then then : {Then::OursOnly, Then::AnotherProgramToo, Then::TooMuchToKeep}) {
        SCOPED_TRACE(int(then));
        const bool otherProgramToo = then == Then::AnotherProgramToo;
        const bool madeAgain = then != Then::OursOnly;
        if (then == Then::TooMuchToKeep) snapshot::Hold::setKeepLimit(32 * 1024);
        QDir(backups::folderOf(folder())).removeRecursively();
        const auto before = d.tblExpenses->countAndTotal("EAmount");
        backups::forgetDailyBackups();
        std::atomic<bool> copyWaits{false}, changesDone{false}, heldBack{false};
        backups::setCopiedHook([&](const QString& copied) {
            if (copied != ledger || heldBack.exchange(true)) return;  // the expenses' first copy only
            copyWaits = true;
            QElapsedTimer waited;
            waited.start();
            while (!changesDone && waited.elapsed() < 20000) QThread::msleep(5);
        });
        QStringList told;
        backups::watch(d, [&](const QString& m) { told << m; });
        backups::backUpTodayInBackground(d, [&](const QString& m) { told << m; });
        QElapsedTimer waited;
        waited.start();
        while (!copyWaits && waited.elapsed() < 20000) QThread::msleep(5);
        ASSERT_TRUE(copyWaits);
        {
            sql::NoLockWait noWait;  // a change that waited for the copy would fail here
            seed::post(d.tblExpenses, {.date = QDate(2026, 3, 2), .paidTo = "After", .amount = 9});
            d.tblExpenses->first();
            d.tblExpenses->edit();
            d.tblExpenses->setValue("EAmount", 1000.5);
            d.tblExpenses->post();
            d.tblExpenses->last();
            d.tblExpenses->del();
            for (int i = 0; i < 50; ++i) seed::post(d.tblExpenses, {.date = QDate(2026, 4, 1), .paidTo = "Later", .amount = 2, .notes = QString(3000, 'l')});
        }
        EXPECT_FALSE(changesDone);  // all of it while the copy was held back
        QString other;
        if (otherProgramToo) {
            QProcess p;
            p.start(CRASH_WRITER, {dir.path(), "trywrite", ledger});
            p.waitForFinished(30000);
            other = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        }
        changesDone = true;
        backups::settle();
        backups::setCopiedHook({});
        snapshot::Hold::setKeepLimit(64LL << 20);
        const auto after = d.tblExpenses->countAndTotal("EAmount");
        QList<backups::Backup> mine;
        for (const backups::Backup& b : backups::list(folder()))
            if (b.ledgerFile == "expense.dat") mine << b;
        ASSERT_EQ(mine.size(), 1);
        const auto tally = tablefile::checkedTally(mine[0].path, "EAmount", true);
        const auto& wanted = madeAgain ? after : before;
        EXPECT_EQ(tally.first, wanted.first);
        EXPECT_DOUBLE_EQ(tally.second, wanted.second);
        EXPECT_EQ(mine[0].records, tally.first);
        if (otherProgramToo) {
            EXPECT_EQ(other, "written");
        }
        QCoreApplication::processEvents();  // a failure in the background is told through the event loop
        EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
    }
    backups::forgetDailyBackups();
}

// Leaving while the day's backups are being made gives them up at once:
// nothing is told, no copy cut short is left, and every copy that did finish
// is whole. A copy asked to stop before it starts makes nothing at all.
TEST_F(DataModuleTest, LeavingGivesUpTheDaysBackupCleanly)
{
    auto& d = start();
    for (int i = 0; i < 3000; ++i)
        seed::post(d.tblExpenses, {.date = QDate(2026, 3, 1 + i % 28), .paidTo = QString("Payee %1").arg(i), .amount = 1.25 + i});
    const auto [records, total] = d.tblExpenses->countAndTotal("EAmount");
    backups::forgetDailyBackups();
    QStringList told;
    backups::backUpTodayInBackground(d, [&](const QString& m) { told << m; });
    backups::abandon();
    const QDir kept(backups::folderOf(folder()));
    for (const QString& n : kept.entryList(QDir::Files)) {
        EXPECT_TRUE(n.endsWith(".dat") || n.endsWith(".sum")) << n.toStdString();
        if (!n.startsWith("expense-") || !n.endsWith(".dat")) continue;
        const auto tally = tablefile::checkedTally(kept.filePath(n), "EAmount", true);
        EXPECT_EQ(tally.first, records);
        EXPECT_DOUBLE_EQ(tally.second, total);
    }
    EXPECT_TRUE(told.isEmpty());
    backups::forgetDailyBackups();

    const std::atomic<bool> stopped{true};
    sql::Connection from, to;
    from.open(d.tblExpenses->fullPath(), false, true);
    to.open(file("copy.dat"), true);
    try {
        sql::backup(from, to, "expense.dat", &stopped);
        ADD_FAILURE() << "a stopped copy went on";
    } catch (const EngineError&) {
    }
    EXPECT_THROW(tablefile::checkedTally(d.tblExpenses->fullPath(), "EAmount", true, &stopped), EngineError);
}

// Killed at any moment while backing up, the backups folder holds whole,
// checked copies under backup names only; what the kill cut short goes at
// the next start.
TEST_F(DataModuleTest, AKilledBackupLeavesOnlyWholeCopies)
{
    auto& d = start();
    for (int i = 0; i < 1000; ++i)
        seed::post(d.tblExpenses, {.date = QDate(2026, 3, 1 + i % 28), .paidTo = QString("Payee %1").arg(i), .amount = 1.25 + i,
                                   .notes = QString(i % 3 == 0 ? 3000 : 10, 'n')});
    const auto [records, total] = d.tblExpenses->countAndTotal("EAmount");
    dm.reset();
    QRandomGenerator rng(20261214);
    int leftovers = 0;
    for (int run = 0; run < 12; ++run) {
        QProcess p;
        p.start(CRASH_WRITER, {dir.path(), "backups"});
        ASSERT_TRUE(p.waitForStarted());
        QThread::msleep(rng.bounded(60, 400));
        p.kill();
        p.waitForFinished();
        const QDir kept(backups::folderOf(folder()));
        for (const QString& n : kept.entryList(QDir::Files)) {
            if (n.endsWith(".sum")) continue;
            if (!n.startsWith("expense-") || !n.endsWith(".dat")) { ++leftovers; continue; }
            const auto tally = tablefile::checkedTally(kept.filePath(n), "EAmount", true);
            EXPECT_EQ(tally.first, records) << n.toStdString();
            EXPECT_DOUBLE_EQ(tally.second, total) << n.toStdString();
        }
        backups::removeLeftovers(folder());
        for (const QString& n : kept.entryList(QDir::Files))
            EXPECT_TRUE(n.endsWith(".dat") || (n.endsWith(".sum") && kept.exists(n.chopped(4)))) << n.toStdString();
    }
    EXPECT_GT(leftovers, 0);  // some kills came in the middle of a copy
}

// With no room on the disk for a backup, none is made, that is told once,
// and every change goes ahead.
TEST_F(DataModuleTest, NoRoomForABackupIsToldOnceAndNothingIsRefused)
{
    auto& d = start();
    QStringList told;
    backups::forgetDailyBackups();
    backups::setFreeSpaceProbe([](const QString&) { return qint64(1000); });
    backups::watch(d, [&](const QString& why) { told << why; });
    seed::post(d.tblExpenses, {.date = QDate(2026, 3, 1), .paidTo = "Shop", .amount = 3});
    seed::post(d.tblIncome, seed::Income{.date = QDate(2026, 3, 1), .source = "Work", .gross = 100});
    backups::setFreeSpaceProbe({});
    EXPECT_EQ(d.tblExpenses->recordCount(), 1);
    EXPECT_EQ(d.tblIncome->recordCount(), 1);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith("There is no room on the disk for a backup")) << told[0].toStdString();
    EXPECT_TRUE(backups::list(folder()).isEmpty());
    for (Ledger l : kLedgers) d.ledger(l).table->beforeChange = nullptr;
    backups::forgetDailyBackups();
}

// Copies taken while another program keeps writing the ledger are whole and
// passed checks, each a state the writer committed, in turn. On a full disk
// no copy takes a backup's name.
TEST_F(DataModuleTest, CopiesBesideAnotherWriterAreWholeAndAFullDiskLeavesNone)
{
    auto& d = start();
    for (int i = 0; i < 1000; ++i)
        seed::post(d.tblExpenses, {.date = QDate(2026, 3, 1 + i % 28), .paidTo = QString("Payee %1").arg(i), .amount = 1.25 + i,
                                   .notes = QString(i % 3 == 0 ? 3000 : 10, 'n')});
    const QString ledger = d.tblExpenses->fullPath();
    dm.reset();

    {
        QProcess full;
        limitFileSize(full, 256 * 1024);  // the ledger is several times that
        full.start(CRASH_WRITER, {dir.path(), "backups"});
        ASSERT_TRUE(full.waitForFinished(30000));
        EXPECT_NE(full.exitStatus() == QProcess::NormalExit && full.exitCode() == 0, true);
        for (const backups::Backup& b : backups::list(folder())) EXPECT_NE(b.ledgerFile, "expense.dat") << b.path.toStdString();
        backups::removeLeftovers(folder());
        for (const QString& n : QDir(backups::folderOf(folder())).entryList(QDir::Files))
            EXPECT_FALSE(n.startsWith("expense")) << n.toStdString();
    }

    // Until the copy and its count are done, no other program writes the
    // ledger (it is held by a lock of the file, which a descriptor of the
    // file opened and closed beside the connection would let go).
    QString other;
    backups::setCopiedHook([&](const QString&) {
        QProcess p;
        p.start(CRASH_WRITER, {dir.path(), "trywrite", ledger});
        p.waitForFinished(30000);
        other = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    });
    backups::make(folder(), ledger, "EAmount", QDateTime(QDate(2026, 12, 14), QTime(0, 30)));
    backups::setCopiedHook({});
    EXPECT_EQ(other, "busy");
    {
        QProcess p;  // and afterwards it does
        p.start(CRASH_WRITER, {dir.path(), "trywrite", ledger});
        p.waitForFinished(30000);
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), "written");
    }

    QProcess writer;
    writer.start(CRASH_WRITER, {dir.path(), "import"});
    ASSERT_TRUE(writer.waitForReadyRead(30000));  // its first import is in
    QElapsedTimer spent;
    spent.start();
    int made = 0;
    QList<qint64> counts;
    for (int k = 0; spent.elapsed() < 1500; ++k) {
        const backups::Backup b = backups::make(folder(), ledger, "EAmount", QDateTime(QDate(2026, 12, 14), QTime(1, 0).addSecs(k)));
        const auto tally = tablefile::checkedTally(b.path, "EAmount", true);
        EXPECT_EQ(tally.first, b.records);
        counts << tally.first;
        ++made;
    }
    writer.kill();
    writer.waitForFinished();
    EXPECT_GT(made, 2);
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));  // each a state the writer had, in turn
    EXPECT_GT(counts.last(), counts.first());                   // and it went on writing meanwhile
}
