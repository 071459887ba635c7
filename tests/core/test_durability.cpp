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
