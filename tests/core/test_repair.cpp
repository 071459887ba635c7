#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QSet>
#include <QRandomGenerator>

#include "fixture.h"
#include "store/repair.h"
#include "store/sqlite_util.h"
#include "store/tablefile.h"

using namespace qf;

namespace {

struct Expected { QString paidTo; double amount; QString notes; };

// Fills expense.dat directly, with a few notes long enough to spill onto
// overflow pages, and returns what each record holds.
QMap<qint64, Expected> fill(const QString& path, int n)
{
    QMap<qint64, Expected> out;
    seed::writeExpenses(path, n, [&](qint64 i) -> std::optional<seed::RawExpense> {
        const qint64 id = 173 + i;
        Expected e{QStringLiteral("Payee %1").arg(i), i * 1.25,
                   i % 50 == 0 ? QString(6000, QChar(char16_t(u'a' + i % 26))) + QStringLiteral(" end") : QStringLiteral("note %1").arg(i)};
        out.insert(id, e);
        return seed::RawExpense{.key = id, .date = QDate(2026, 1, 1).addDays(i % 365), .amount = e.amount,
                                .category = QStringLiteral("Cat%1").arg(i % 7), .paidTo = e.paidTo, .notes = e.notes};
    });
    return out;
}

QByteArray readAll(const QString& p)
{
    QFile f(p);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void writeAll(const QString& p, const QByteArray& b)
{
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(b);
}

// A page of the given b-tree, found with SQLite's dbstat table.
int pageOf(const QString& path, const QString& btree, const QString& type)
{
    sql::Connection c;
    c.open(path, false, true);
    sql::Statement st(c, "SELECT pageno FROM dbstat WHERE name = ? AND pagetype = ? ORDER BY pageno");
    st.bind(1, btree);
    st.bind(2, type);
    QList<int> pages;
    while (st.step()) pages << int(st.columnInt64(0));
    return pages.isEmpty() ? -1 : pages[pages.size() / 2];
}

}  // namespace

class RepairTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        start();
        dm.reset();
        expected = fill(file("expense.dat"), 3000);
        original = readAll(file("expense.dat"));
    }

    // Opens the program on the damaged file and checks what came back.
    int openAndCheck(const QByteArray& damaged)
    {
        writeAll(file("expense.dat"), damaged);
        if (deferChecks) {
            // As the program starts: the open leaves the check to the
            // background, which mends what it finds.
            dm = std::make_unique<qf::TdmQVL>(folder(), &labels);
            dm->deferStructureChecks();
            dm->dmQVLCreate();
            EXPECT_TRUE(labels.notices.isEmpty());  // the open itself saw nothing wrong
            QCoreApplication::processEvents();  // the check starts once the ledgers are open
            for (int i = 0; i < 2000 && (dm->checking() || labels.notices.isEmpty()); ++i) {
                QCoreApplication::processEvents();
                QThread::msleep(5);
            }
            QCoreApplication::processEvents();
        } else {
            start();
        }
        auto& d = *dm;
        Table* t = d.tblExpenses;
        EXPECT_TRUE(t->active());
        int good = 0;
        for (int i = 0; i < t->recordCount(); ++i) {
            t->moveTo(i);
            const qint64 id = t->value("PIndex").toLongLong();
            EXPECT_TRUE(expected.contains(id)) << id;
            if (!expected.contains(id)) return -1;
            const Expected& e = expected[id];
            EXPECT_EQ(t->value("PaidTo").toString(), e.paidTo);
            EXPECT_DOUBLE_EQ(t->value("EAmount").toDouble(), e.amount);
            EXPECT_TRUE(e.notes.startsWith(t->value("Notes").toString()));
            ++good;
        }
        // The damaged original is kept byte for byte beside the table.
        const QStringList kept = QDir(dir.path()).entryList({"expense.dat.damaged-*"});
        EXPECT_EQ(kept.size(), 1);
        if (!kept.isEmpty()) {
            EXPECT_EQ(readAll(file(kept[0])), damaged);
            // The user is told which ledger, how many records, and where the original is.
            EXPECT_EQ(labels.notices.size(), 1);
            const QString told = labels.notices.value(0);
            EXPECT_TRUE(told.startsWith("The Expenses ledger (" + file("expense.dat") + ") was damaged and has been repaired: "))
                << told.toStdString();
            EXPECT_TRUE(told.contains(file(kept[0]))) << told.toStdString();
        }
        // New records continue after the highest key.
        addExpense(t, "2026-06-01", "New", "C", 1);
        EXPECT_EQ(t->value("PIndex").toLongLong(), 173 + 3000);
        return good;
    }

    QMap<qint64, Expected> expected;
    QByteArray original;
    bool deferChecks = false;
};

TEST_F(RepairTest, DestroyedHeaderLosesNothing)
{
    QByteArray b = original;
    for (int i = 0; i < 100; ++i) b[i] = char(0xA5 ^ i);
    EXPECT_EQ(openAndCheck(b), 3000);
    // Rebuilt without its own layout: the latest fields, and the layout's
    // steps made again as it opened.
    dm.reset();
    qf::sql::Connection c;
    c.open(file("expense.dat"), false, true);
    EXPECT_EQ(qf::tablefile::read(c).props.userMajor, qf::tablefile::layoutVersion(qf::facts(qf::Ledger::Expenses).steps()));
    qf::sql::Statement side(c, "SELECT count(*) FROM sqlite_master WHERE name = 'qf_imported'");
    side.step();
    EXPECT_EQ(side.columnInt64(0), 1);
}

TEST_F(RepairTest, DamagedLeafPageLosesOnlyThatPage)
{
    const int pg = pageOf(file("expense.dat"), "records", "leaf");
    ASSERT_GT(pg, 1);
    QByteArray b = original;
    for (int i = 0; i < 4096; ++i) b[(pg - 1) * 4096 + i] = char(i * 7);
    const int got = openAndCheck(b);
    EXPECT_GE(got, 3000 - 60);
    EXPECT_LT(got, 3000);
}

// What a layout step added beside the records (the bank ids of imported
// records) comes through a repair, and the file keeps its layout's version.
TEST_F(RepairTest, TheBankIdsImportsRememberSurviveARepair)
{
    {
        qf::sql::Connection c;
        c.open(file("expense.dat"), false);
        c.exec("INSERT INTO qf_imported VALUES ('bank-1'), ('bank-2')");
    }
    const QByteArray withIds = readAll(file("expense.dat"));
    const int pg = pageOf(file("expense.dat"), "records", "leaf");
    QByteArray b = withIds;
    for (int i = 0; i < 4096; ++i) b[(pg - 1) * 4096 + i] = char(i * 7);
    EXPECT_GE(openAndCheck(b), 3000 - 60);
    qf::sql::Connection c;
    c.open(file("expense.dat"), false, true);
    qf::sql::Statement ids(c, "SELECT group_concat(id) FROM (SELECT id FROM qf_imported ORDER BY id)");
    ids.step();
    EXPECT_EQ(ids.columnText(0), "bank-1,bank-2");
    EXPECT_EQ(qf::tablefile::read(c).props.userMajor, qf::tablefile::layoutVersion(qf::facts(qf::Ledger::Expenses).steps()));
}

TEST_F(RepairTest, DamageTheDeferredOpenDoesNotLookForIsMendedByTheBackgroundCheck)
{
    // A broken overflow link: the open reads no note, so only the full check
    // finds it.
    const int ov = pageOf(file("expense.dat"), "records", "overflow");
    ASSERT_GT(ov, 1);
    QByteArray b = original;
    for (int i = 0; i < 4; ++i) b[(ov - 1) * 4096 + i] = char(0xFF);
    deferChecks = true;
    EXPECT_EQ(openAndCheck(b), 3000);  // the note whose chain broke keeps its first part
}

TEST_F(RepairTest, DamagedIndexAndOverflowPagesAreRepaired)
{
    QByteArray b = original;
    const int ix = pageOf(file("expense.dat"), "Cat", "leaf");
    const int ov = pageOf(file("expense.dat"), "records", "overflow");
    ASSERT_GT(ix, 1);
    ASSERT_GT(ov, 1);
    for (int i = 0; i < 4096; ++i) b[(ix - 1) * 4096 + i] = char(0xFF);
    for (int i = 0; i < 4; ++i) b[(ov - 1) * 4096 + i] = char(0xFF);  // a broken overflow link
    EXPECT_EQ(openAndCheck(b), 3000);  // the note whose chain broke keeps its first part
}

TEST_F(RepairTest, TruncatedFileKeepsEveryRecordBeforeTheCut)
{
    const QByteArray b = original.left(original.size() * 6 / 10);
    const int got = openAndCheck(b);
    EXPECT_GT(got, 3000 * 4 / 10);
}

TEST_F(RepairTest, SalvageIgnoresRowsOfOtherShapes)
{
    // The metadata tables and SQLite's own schema live in the same file;
    // none of their rows may come back as expenses.
    const auto rows = repair::salvage(original, latestLayoutOf(Ledger::Expenses));
    EXPECT_EQ(rows.size(), 3000u);
    EXPECT_TRUE(repair::salvage(original, schemas::tmpDat()).empty());
}

// Bytes that parse as a row but break the table's own field rules are not
// records: only the row that keeps every rule comes back from the pages.
TEST_F(RepairTest, SalvagedRowsMustKeepTheFieldRules)
{
    const struct { const char* why; const char* values; } rows[] = {
        {"kept", "'2026-05-01', 'Whole', 'Food', 3.5, 'Cash'"},
        {"payee too long", "'2026-05-01', 'abcdefghijklmnopqrstuvwxyz', 'Food', 3.5, 'Cash'"},
        {"required category empty", "'2026-05-01', 'P', '', 3.5, 'Cash'"},
        {"required amount missing", "'2026-05-01', 'P', 'Food', NULL, 'Cash'"},
        {"text not UTF-8", "'2026-05-01', CAST(x'ff41fe' AS TEXT), 'Food', 3.5, 'Cash'"},
        {"no such date", "'2026-02-30', 'P', 'Food', 3.5, 'Cash'"},
    };
    {
        sql::Connection c;
        c.open(file("expense.dat"), false);
        c.exec("DELETE FROM records");
        int key = 9000;
        for (const auto& r : rows)
            c.exec(QString("INSERT INTO records (EDate, PaidTo, Catagory, EAmount, TypeOfPayment, PIndex) VALUES (%1, %2)")
                       .arg(r.values).arg(key++));
    }
    const auto got = repair::salvage(readAll(file("expense.dat")), latestLayoutOf(Ledger::Expenses));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rowid, 9000);
    EXPECT_EQ(got[0].values.value(1).toString(), "Whole");
}

// Bytes flipped at random on a few pages, again and again: every record
// SQLite could still read whole before the repair is in the repaired ledger,
// however the damage lies between the two ends.
TEST_F(RepairTest, EveryRecordReadableBeforeARepairIsKeptThroughRandomDamage)
{
    const auto readableRecords = [&] {
        QSet<QString> got;
        for (const char* order : {"ASC", "DESC"}) {
            try {
                sql::Connection c;
                c.open(file("expense.dat"), false, true);
                sql::Statement st(c, QString("SELECT rowid, PaidTo, EAmount, EDate, Catagory, TypeOfPayment, Notes FROM records ORDER BY rowid %1").arg(order));
                while (st.step()) got.insert(st.columnText(1) + '|' + st.columnText(2) + '|' + st.columnText(3));
            } catch (const EngineError&) {
            }
        }
        return got;
    };
    QRandomGenerator rng(7);
    for (int trial = 0; trial < 50; ++trial) {
        QByteArray b = original;
        for (int k = 0; k < 3; ++k) {
            const int pg = rng.bounded(1, int(b.size() / 4096));
            for (int j = 0; j < 64; ++j) b[pg * 4096 + rng.bounded(4096)] = char(rng.bounded(256));
        }
        for (const QString& n : QDir(dir.path()).entryList({"expense.dat*"})) QFile::remove(file(n));
        writeAll(file("expense.dat"), b);
        const QSet<QString> before = readableRecords();
        const TableDef layout = latestLayoutOf(Ledger::Expenses);
        try {
            repair::repairTable(file("expense.dat"), &layout);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "trial " << trial << ": " << e.what();
            continue;
        }
        const QSet<QString> after = readableRecords();
        for (const QString& r : before) EXPECT_TRUE(after.contains(r)) << "trial " << trial << ": " << r.toStdString();
    }
}

TEST_F(RepairTest, EveryReadableRecordIsKeptAndSharedKeysAreSplit)
{
    // A record another tool wrote, with a date that is none: SQLite reads it,
    // so the repair keeps it.
    {
        sql::Connection c;
        c.open(file("expense.dat"), false);
        c.exec("INSERT INTO records (EDate, PaidTo, Catagory, EAmount, TypeOfPayment, PIndex) "
               "VALUES ('someday', 'Odd', 'C', 2.5, 'Cash', 5000)");
    }
    QByteArray b = readAll(file("expense.dat"));
    // A record in the middle now claims the key of the first one: two
    // different records, one key.
    const int pg = pageOf(file("expense.dat"), "records", "leaf");
    const int base = (pg - 1) * 4096;
    const int cell = (uchar(b[base + 8]) << 8) | uchar(b[base + 9]);
    int at = base + cell;
    while (uchar(b[at]) & 0x80) ++at;  // past the payload size
    ++at;
    ASSERT_TRUE(uchar(b[at]) & 0x80);  // a two-byte key
    b[at] = char(0x80 | (173 >> 7));
    b[at + 1] = char(173 & 0x7F);
    writeAll(file("expense.dat"), b);

    auto& d = start();
    Table* t = d.tblExpenses;
    ASSERT_TRUE(t->active());
    EXPECT_EQ(t->recordCount(), 3001);
    QSet<QString> payees;
    for (int i = 0; i < t->recordCount(); ++i) {
        t->moveTo(i);
        payees << t->value("PaidTo").toString();
    }
    EXPECT_EQ(payees.size(), 3001);
    EXPECT_TRUE(payees.contains("Odd"));
    EXPECT_TRUE(payees.contains("Payee 0"));
    EXPECT_EQ(QDir(dir.path()).entryList({"expense.dat.damaged-*"}).size(), 1);  // it was repaired
}

TEST(Repair, VersionsOfOneKeyMergeOnlyWhenTheyAreOneRecord)
{
    using repair::SalvagedRow;
    auto row = [](qint64 id, const QString& note, bool complete = true) {
        return SalvagedRow{id, {QVariant(QStringLiteral("Shop")), QVariant(qint64(5)), QVariant(note)}, complete};
    };
    const auto out = repair::mergeVersions({row(7, "full note")},
                                           {row(7, "full", false), row(7, "other"), row(7, "full note"), row(8, "x")});
    ASSERT_EQ(out.size(), 3u);  // "full" is the same record cut short; "other" is another
    EXPECT_EQ(out[0].values[2].toString(), "full note");
    EXPECT_EQ(out[1].values[2].toString(), "other");
    EXPECT_EQ(out[2].rowid, 8);
    // Numbers compare by value, whichever way they were stored.
    EXPECT_EQ(repair::mergeVersions({SalvagedRow{1, {QVariant(5.0)}, true}}, {SalvagedRow{1, {QVariant(qint64(5))}, true}}).size(), 1u);
}

TEST_F(RepairTest, ARepairCutShortIsFinishedOrUndoneAtTheNextStart)
{
    // Killed between its two renames: the damaged original set aside, the
    // repaired table complete beside it.
    ASSERT_TRUE(QFile::copy(file("expense.dat"), file("expense.dat.repairing")));
    ASSERT_TRUE(QFile::rename(file("expense.dat"), file("expense.dat.damaged-20261213-120000")));
    auto& d = start();
    EXPECT_EQ(d.tblExpenses->recordCount(), 3000);
    EXPECT_FALSE(QFile::exists(file("expense.dat.repairing")));
    dm.reset();
    // Killed while building: the original still in place, half a copy beside it.
    writeAll(file("expense.dat.repairing"), original.left(8192));
    writeAll(file("expense.dat.repairing-journal"), "partial");
    auto& again = start();
    EXPECT_EQ(again.tblExpenses->recordCount(), 3000);
    EXPECT_FALSE(QFile::exists(file("expense.dat.repairing")));
    EXPECT_FALSE(QFile::exists(file("expense.dat.repairing-journal")));
    EXPECT_TRUE(labels.notices.isEmpty());
}

// A byte of an index that the open's quick check passes but the full check
// does not: found by trying the bytes of one index page in turn.
static QByteArray withIndexDamage(const QString& path, const QByteArray& original)
{
    const int pg = pageOf(path, "Cat", "leaf");
    if (pg <= 1) return {};
    for (int off = 4095; off > 8; --off) {
        QByteArray t = original;
        t[(pg - 1) * 4096 + off] = char(t[(pg - 1) * 4096 + off] ^ 0x01);
        writeAll(path, t);
        sql::Connection c;
        c.open(path, false, true);
        sql::Statement quick(c, "PRAGMA quick_check(1)");
        if (!quick.step() || quick.columnText(0) != "ok") continue;
        sql::Statement full(c, "PRAGMA integrity_check(1)");
        if (full.step() && full.columnText(0) != "ok") return t;
    }
    return {};
}

// In the background, as the program starts: the indexes are rebuilt off the
// window's thread, every record kept.
TEST_F(RepairTest, IndexDamageIsMendedInTheBackground)
{
    const QByteArray b = withIndexDamage(file("expense.dat"), original);
    ASSERT_FALSE(b.isEmpty());
    writeAll(file("expense.dat"), b);
    dm = std::make_unique<qf::TdmQVL>(folder(), &labels);
    dm->deferStructureChecks();
    dm->dmQVLCreate();
    for (int i = 0; i < 2000 && labels.notices.isEmpty(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    ASSERT_EQ(labels.notices.size(), 1);
    EXPECT_TRUE(labels.notices[0].contains("indexes")) << labels.notices[0].toStdString();
    EXPECT_TRUE(dm->tblExpenses->integrityProblem().isEmpty());
    EXPECT_EQ(dm->tblExpenses->recordCount(), 3000);
    EXPECT_TRUE(QDir(dir.path()).entryList({"expense.dat.*"}).isEmpty());
}

TEST_F(RepairTest, IndexDamageTheOpenMissesIsMendedByTheFullCheck)
{
    const QByteArray b = withIndexDamage(file("expense.dat"), original);
    ASSERT_FALSE(b.isEmpty());
    writeAll(file("expense.dat"), b);
    auto& d = start();
    ASSERT_TRUE(d.tblExpenses->active());
    EXPECT_FALSE(d.tblExpenses->integrityProblem().isEmpty());
    // While other work writes the ledgers (an import), the mending waits.
    d.holdLedgerWork(true);
    d.checkLedgers(false);
    EXPECT_FALSE(d.tblExpenses->integrityProblem().isEmpty());
    EXPECT_TRUE(labels.notices.isEmpty());
    d.holdLedgerWork(false);
    for (int i = 0; i < 200 && labels.notices.isEmpty(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_TRUE(d.tblExpenses->integrityProblem().isEmpty());
    EXPECT_EQ(d.tblExpenses->recordCount(), 3000);
    ASSERT_EQ(labels.notices.size(), 1);
    EXPECT_TRUE(labels.notices[0].contains("indexes")) << labels.notices[0].toStdString();
    EXPECT_TRUE(QDir(dir.path()).entryList({"expense.dat.damaged-*"}).isEmpty());  // only the indexes needed mending
    // Records still edit and delete.
    d.tblExpenses->first();
    d.tblExpenses->del();
    EXPECT_EQ(d.tblExpenses->recordCount(), 2999);
}

TEST_F(RepairTest, TheBackgroundCheckHoldsNobodyUpAndPostsDuringItAreNoDamage)
{
    auto& d = start();
    d.checkLedgers(true);
    int posted = 0;
    for (; posted < 400 && (posted < 5 || d.checking()); ++posted)  // posts while the check reads
        addExpense(d.tblExpenses, "2026-06-01", "During", "C", 1);
    EXPECT_EQ(d.tblExpenses->recordCount(), 3000 + posted);
    for (int i = 0; i < 1000 && d.checking(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(d.checking());
    EXPECT_TRUE(labels.notices.isEmpty());  // a sound ledger: nothing to say, nothing mended
    EXPECT_TRUE(QDir(dir.path()).entryList({"expense.dat.*"}).isEmpty());
    EXPECT_EQ(d.tblExpenses->recordCount(), 3000 + posted);
}

// A ledger another program holds locked cannot be checked now: that is no
// damage, and nothing is mended or moved for it.
TEST_F(RepairTest, ALockedLedgerIsNotTakenForADamagedOne)
{
    auto& d = start();
    sql::Connection other;
    other.open(file("expense.dat"), false);
    other.exec("BEGIN EXCLUSIVE");
    sql::setLockWait(300);
    d.checkLedger(Ledger::Expenses, false);
    sql::setLockWait(10000);
    other.exec("COMMIT");
    EXPECT_TRUE(labels.notices.isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList({"expense.dat.*"}).isEmpty());
    EXPECT_TRUE(d.tblExpenses->active());
    EXPECT_EQ(readAll(file("expense.dat")), original);
}

TEST_F(RepairTest, KilledAtAnyStepOfARepairTheNextStartHasEveryRecord)
{
    QByteArray damaged = original;
    for (int i = 0; i < 100; ++i) damaged[i] = char(0xA5 ^ i);  // a destroyed header
    for (const char* stepName : {"built", "setAside"}) {
        for (const QString& f : QDir(dir.path()).entryList({"expense.dat*"}, QDir::Files)) QFile::remove(file(f));
        writeAll(file("expense.dat"), damaged);
        QProcess p;
        p.start(CRASH_WRITER, {dir.path(), "repair", stepName});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 9) << stepName;
        labels = Labels{};
        auto& d = start();
        EXPECT_EQ(d.tblExpenses->recordCount(), 3000) << stepName;
        EXPECT_TRUE(d.tblExpenses->integrityProblem().isEmpty()) << stepName;
        EXPECT_TRUE(QDir(dir.path()).entryList({"expense.dat.repairing*"}).isEmpty()) << stepName;
        dm.reset();
    }
}
