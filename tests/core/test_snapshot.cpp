// A held read goes on seeing a file as it was while this program changes it,
// and is found out when another program writes the file once it is let go.

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sqlite3.h>
#include <sys/resource.h>

#include "store/engine_error.h"
#include "store/snapshot.h"
#include "store/sqlite_util.h"
#include "store/tablefile.h"

using namespace qf;

namespace {

// Records with notes long enough to spill over pages.
void fill(sql::Connection& c, int from, int n, int noteLength)
{
    c.exec("BEGIN");
    sql::Statement st(c, "INSERT INTO records (amount, note) VALUES (?, ?)");
    for (int i = from; i < from + n; ++i) {
        st.bind(1, 0.25 + i);
        st.bind(2, QString(noteLength + i % 500, QChar('a' + i % 26)));
        st.step();
        st.reset();
    }
    c.exec("COMMIT");
}

// Everything a reader can tell of the file: count, total, and a digest of
// every record's values.
QString look(sql::Connection& c)
{
    sql::Statement st(c, "SELECT count(*), total(amount), total(length(note) * rowid), "
                         "total(unicode(substr(note, 1 + rowid % 7, 1)) * rowid) FROM records");
    st.step();
    return QString("%1 %2 %3 %4").arg(st.columnInt64(0)).arg(st.columnDouble(1), 0, 'f', 2).arg(st.columnDouble(2), 0, 'f', 0).arg(st.columnDouble(3), 0, 'f', 0);
}

QString integrity(sql::Connection& c)
{
    sql::Statement st(c, "PRAGMA integrity_check");
    st.step();
    return st.columnText(0);
}

class SnapshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("ledger.dat");
        writer.open(path, true);
        writer.exec("PRAGMA journal_mode = DELETE");
        writer.exec("CREATE TABLE records (amount REAL, note TEXT)");
        fill(writer, 0, 3000, 300);
    }
    // A reader inside a read transaction, as the backup opens one.
    void openReader()
    {
        reader.open(path, false, true);
        reader.exec("PRAGMA mmap_size = 0");
        reader.exec("BEGIN");
        before = look(reader);
    }
    QString otherProgramWrites()
    {
        QProcess p;
        p.start(CRASH_WRITER, {dir.path(), "trywrite", path});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    QTemporaryDir dir;
    QString path, before;
    sql::Connection writer, reader;
};

}  // namespace

// Updates, deletes, a growing file and a VACUUM that rewrites and shortens
// it: none waits for the reader, and the reader, its integrity check and a
// byte copy through it all still show the file as it was.
TEST_F(SnapshotTest, AHeldReaderSeesTheFileAsItWasWhileThisProgramChangesIt)
{
    openReader();
    const qint64 sizeBefore = QFileInfo(path).size();
    snapshot::Hold hold(reader);
    // A second held reader of the same file is served alike.
    sql::Connection second;
    second.open(path, false, true);
    second.exec("PRAGMA mmap_size = 0");
    second.exec("BEGIN");
    ASSERT_EQ(look(second), before);
    std::optional<snapshot::Hold> secondHold(std::in_place, second);
    {
        sql::NoLockWait noWait;  // a write that had to wait for the reader fails here at once
        writer.exec("UPDATE records SET amount = amount * 3 WHERE rowid % 50 = 0");
        writer.exec("DELETE FROM records WHERE rowid BETWEEN 100 AND 2000");
        fill(writer, 5000, 2000, 900);
        EXPECT_GT(QFileInfo(path).size(), sizeBefore);
        writer.exec("DELETE FROM records WHERE rowid > 3000 AND rowid % 10 <> 0");
        writer.exec("VACUUM");
        EXPECT_LT(QFileInfo(path).size(), sizeBefore);  // cut short: its old end is served as it was
    }
    EXPECT_NE(look(writer), before);
    EXPECT_EQ(look(reader), before);
    EXPECT_EQ(look(second), before);
    secondHold.reset();
    second.exec("COMMIT");
    EXPECT_EQ(integrity(reader), "ok");
    const QString copy = dir.filePath("copy.dat");
    tablefile::copyThrough(reader, copy);
    EXPECT_TRUE(hold.letGo());
    EXPECT_FALSE(hold.broken());
    {
        sql::Connection c;
        c.open(copy, false, true);
        EXPECT_EQ(look(c), before);
        EXPECT_EQ(integrity(c), "ok");
    }
    const QString after = look(writer);
    reader.exec("COMMIT");
    EXPECT_EQ(look(reader), after);  // a new read sees the file as it is
}

// Until one of ours writes, other programs are kept off as by any read; once
// the lock is let go, a write of theirs, after ours or between two of ours,
// breaks the hold. So does a change too big to keep.
TEST_F(SnapshotTest, AnotherProgramOrATooBigChangeBreaksTheHold)
{
    struct Case {
        const char* name;
        bool oursFirst, oursAfter, tooBig;
    };
    for (const Case& c : {Case{"no write of ours", false, false, false}, Case{"theirs after ours", true, false, false},
                          Case{"theirs between ours", true, true, false}, Case{"too big to keep", true, false, true}}) {
        SCOPED_TRACE(c.name);
        openReader();
        std::optional<snapshot::Hold> hold(std::in_place, reader);
        if (c.tooBig) snapshot::Hold::setKeepLimit(64 * 1024);
        if (c.oursFirst) writer.exec("UPDATE records SET amount = amount + 1 WHERE rowid = 7");
        if (c.tooBig) {
            writer.exec("UPDATE records SET note = note || 'x'");
            EXPECT_TRUE(hold->broken());
        } else {
            EXPECT_EQ(otherProgramWrites(), c.oursFirst ? "written" : "busy");
            if (c.oursAfter) writer.exec("UPDATE records SET amount = amount + 1 WHERE rowid = 8");
            EXPECT_EQ(hold->broken(), c.oursFirst);
        }
        if (!c.oursFirst) {
            EXPECT_EQ(look(reader), before);
        }
        snapshot::Hold::setKeepLimit(64LL << 20);
        hold.reset();
        reader.exec("COMMIT");
        reader.close();
    }
}

// A change of ours that fails on a full disk is rolled back: the hold still
// stands, the reader still sees the file as it was, and the next change goes
// ahead as before.
TEST_F(SnapshotTest, AChangeCutShortByAFullDiskLeavesTheHoldStanding)
{
    openReader();
    snapshot::Hold hold(reader);
    writer.exec("UPDATE records SET amount = amount + 1 WHERE rowid = 3");
    const QString changed = look(writer);
    {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit was{};
        ::getrlimit(RLIMIT_FSIZE, &was);
        const rlimit limit{rlim_t(QFileInfo(path).size()), was.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        EXPECT_THROW(fill(writer, 9000, 3000, 900), EngineError);
        ::setrlimit(RLIMIT_FSIZE, &was);
        if (!sqlite3_get_autocommit(writer.handle())) writer.exec("ROLLBACK");
    }
    EXPECT_EQ(look(writer), changed);
    writer.exec("UPDATE records SET amount = amount + 1 WHERE rowid = 4");
    EXPECT_FALSE(hold.broken());
    EXPECT_EQ(look(reader), before);
    EXPECT_EQ(integrity(reader), "ok");
}
