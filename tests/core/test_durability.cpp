#include <QProcess>
#include <QThread>
#include <QRandomGenerator>
#include <QSet>

#include "fixture.h"
#include "store/sqlite_util.h"

using namespace qf;

// A writer killed at random moments never loses a record whose post had
// returned, and never leaves a damaged file.
TEST_F(DataModuleTest, KilledWriterLosesNoCommittedRecord)
{
    start();
    dm.reset();
    QSet<qint64> reported;
    QRandomGenerator rng(20261213);
    for (int run = 0; run < 25; ++run) {
        QProcess p;
        p.start(CRASH_WRITER, {dir.path()});
        ASSERT_TRUE(p.waitForStarted());
        QThread::msleep(rng.bounded(30, 250));
        p.kill();  // SIGKILL: no chance to finish anything
        p.waitForFinished();
        const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
        for (const QByteArray& l : lines)
            if (!l.isEmpty()) reported.insert(l.toLongLong());

        sql::Connection c;
        c.open(file("expense.dat"), false);
        sql::Statement ic(c, "PRAGMA integrity_check");
        ASSERT_TRUE(ic.step());
        ASSERT_EQ(ic.columnText(0), "ok") << "run " << run;
    }
    ASSERT_GT(reported.size(), 25);
    auto& d = start();
    EXPECT_GE(d.tblExpenses->recordCount(), reported.size());
    QSet<qint64> present;
    for (int i = 0; i < d.tblExpenses->recordCount(); ++i) {
        d.tblExpenses->moveTo(i);
        present.insert(d.tblExpenses->value("PIndex").toLongLong());
    }
    for (qint64 id : reported) EXPECT_TRUE(present.contains(id)) << id;
}

// Two programs posting into one ledger at once: each waits for the other's
// lock, and every record either of them posted is there afterwards.
TEST_F(DataModuleTest, TwoWritersOnOneLedgerKeepEveryRecord)
{
    auto& d = start();
    QProcess other;
    other.start(CRASH_WRITER, {dir.path()});
    ASSERT_TRUE(other.waitForStarted());
    ASSERT_TRUE(other.waitForReadyRead(20000));  // its first post has returned
    QList<qint64> ours;
    for (int i = 0; i < 120; ++i) {
        seed::post(d.tblExpenses, seed::Expense{.paidTo = QStringLiteral("Ours %1").arg(i), .amount = 1.0 + i});
        ours << d.tblExpenses->value("PIndex").toLongLong();
    }
    QThread::msleep(100);
    other.kill();
    other.waitForFinished();
    QSet<qint64> theirs;
    for (const QByteArray& l : other.readAllStandardOutput().split('\n'))
        if (!l.isEmpty()) theirs.insert(l.toLongLong());
    ASSERT_GT(theirs.size(), 10) << "the other writer hardly ran";
    dm.reset();

    sql::Connection c;
    c.open(file("expense.dat"), false);
    sql::Statement ic(c, "PRAGMA integrity_check");
    ASSERT_TRUE(ic.step());
    EXPECT_EQ(ic.columnText(0), "ok");
    QHash<qint64, QString> stored;
    sql::Statement all(c, "SELECT PIndex, PaidTo FROM records");
    while (all.step()) stored.insert(all.columnInt64(0), all.columnText(1));
    for (int i = 0; i < ours.size(); ++i) EXPECT_EQ(stored.value(ours[i]), QStringLiteral("Ours %1").arg(i)) << ours[i];
    for (qint64 k : theirs) EXPECT_TRUE(stored.contains(k)) << k;
    // The other writer may have stored one more than it could print before the kill.
    EXPECT_GE(stored.size(), ours.size() + theirs.size());
    EXPECT_LE(stored.size(), ours.size() + theirs.size() + 1);
}
