// Stored layouts that grow: files of an earlier layout are upgraded step by
// step when a writable table opens, read as they lie when read-only, and a
// file of a later layout is refused without a byte written.

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>

#include "archive/archive.h"
#include "backup/backups.h"
#include "fixture.h"
#include "fulldisk.h"
#include "store/sqlite_util.h"
#include "store/table.h"
#include "store/tablefile.h"

using namespace qf;

namespace {

QByteArray hashOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

int versionOf(const QString& path)
{
    sql::Connection c;
    c.open(path, false, true);
    return tablefile::read(c).props.userMajor;
}

bool hasTable(const QString& path, const char* name)
{
    sql::Connection c;
    c.open(path, false, true);
    sql::Statement s(c, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = ?"));
    s.bind(1, QString::fromLatin1(name));
    s.step();
    return s.columnInt64(0) == 1;
}

// A small layout of its own: version 2 adds the field Colour.
TableDef notes()
{
    TableDef d;
    d.fields = {{QStringLiteral("Day"), FieldType::Date}, {QStringLiteral("Text"), FieldType::String, 20},
                {QStringLiteral("Key"), FieldType::AutoInc}};
    d.indexes = {{QString(), QStringLiteral("Key"), ixPrimary | ixUnique}};
    return d;
}
const FieldDef kColour{QStringLiteral("Colour"), FieldType::String, 10, false, false, 2};
tablefile::LayoutSteps notesSteps(bool failing = false)
{
    return {[failing](sql::Connection& c, const QString& schema) {
        tablefile::addField(c, schema, kColour);
        c.exec(QStringLiteral("UPDATE %1.records SET Colour = 'grey'").arg(schema));
        if (failing) throw EngineError(ErrorKind::WriteError, QStringLiteral("disk full"));
    }};
}

struct NotesTable {
    Database db;
    Table t{nullptr, QStringLiteral("tblNotes")};
    NotesTable(const QString& folder, bool readOnly, tablefile::LayoutSteps steps)
    {
        db.setDirectory(folder);
        t.setDatabase(&db);
        t.setTableName(QStringLiteral("notes.dat"));
        QList<FieldDef> declared = notes().fields;
        declared << kColour;
        t.setDeclaredFields(declared);
        t.setLayoutSteps(std::move(steps));
        t.setReadOnly(readOnly);
    }
};

}  // namespace

class LayoutTest : public DataModuleTest {
protected:
    // A notes file of the first layout holding one record.
    QString firstNotes()
    {
        const QString path = file("notes.dat");
        QFile::remove(path);
        tablefile::create(path, notes());
        sql::Connection c;
        c.open(path, false);
        c.exec(QStringLiteral("INSERT INTO records (Day, Text) VALUES ('2026-12-01', 'first')"));
        return path;
    }
    // The three ledgers as the first layout wrote them, one expense in them.
    void firstLedgers()
    {
        tablefile::create(file("expense.dat"), schemas::expense());
        tablefile::create(file("income.dat"), schemas::income());
        tablefile::create(file("saving.dat"), schemas::saving());
        tablefile::create(file("tmpdat.dat"), schemas::tmpDat());
        sql::Connection c;
        c.open(file("expense.dat"), false);
        c.exec(QStringLiteral("INSERT INTO records (EDate, PaidTo, Catagory, EAmount, TypeOfPayment) "
                              "VALUES ('2026-12-01', 'Grocer', 'Food', 12.5, 'Cash')"));
    }
};

TEST_F(LayoutTest, AnEarlierLayoutIsUpgradedOnceAndReadAsItLiesWhenReadOnly)
{
    const QString path = firstNotes();
    const QByteArray before = hashOf(path);
    {
        // Read-only: opens as it lies, the later field empty, nothing written.
        NotesTable n(dir.path(), true, notesSteps());
        n.t.open();
        EXPECT_EQ(n.t.recordCount(), 1);
        EXPECT_EQ(n.t.value("Text").toString(), "first");
        EXPECT_TRUE(n.t.value("Colour").isNull());
    }
    EXPECT_EQ(hashOf(path), before);
    {
        // A step that fails (a full disk) leaves the file wholly at the
        // version it had; it opens as it lies, read-only, saying why.
        NotesTable n(dir.path(), false, notesSteps(true));
        n.t.open();
        EXPECT_TRUE(n.t.readOnly());
        EXPECT_TRUE(n.t.upgradeFailure().contains("(disk full), and nothing in it was changed"));
        EXPECT_TRUE(n.t.value("Colour").isNull());
        EXPECT_THROW(
            {
                n.t.edit();
                n.t.setValue("Text", QStringLiteral("changed"));
                n.t.post();
            },
            EngineError);
    }
    EXPECT_EQ(hashOf(path), before);
    {
        // Writable: after the change hook (the day's backup), the step, once.
        NotesTable n(dir.path(), false, notesSteps());
        int hooks = 0, seen = 0;
        n.t.beforeChange = [&] {
            ++hooks;
            seen = versionOf(path);
        };
        n.t.open();
        EXPECT_EQ(hooks, 1);
        EXPECT_EQ(seen, 1);
        EXPECT_EQ(n.t.value("Colour").toString(), "grey");
        n.t.insert();
        n.t.setValue("Text", QStringLiteral("second"));
        n.t.setValue("Colour", QStringLiteral("red"));
        n.t.post();
    }
    EXPECT_EQ(versionOf(path), 2);
    const QByteArray upgraded = hashOf(path);
    {
        NotesTable n(dir.path(), false, notesSteps());
        n.t.beforeChange = [] { ADD_FAILURE() << "an up-to-date file is not changed at open"; };
        n.t.open();
        EXPECT_EQ(n.t.recordCount(), 2);
    }
    EXPECT_EQ(hashOf(path), upgraded);
}

TEST_F(LayoutTest, ALaterLayoutIsRefusedWithNothingWritten)
{
    const QString path = firstNotes();
    {
        sql::Connection c;
        c.open(path, false);
        tablefile::setLayoutVersion(c, QStringLiteral("main"), 3);
    }
    const QByteArray before = hashOf(path);
    for (bool readOnly : {false, true}) {
        NotesTable n(dir.path(), readOnly, notesSteps());
        try {
            n.t.open();
            ADD_FAILURE() << "opened a file of a later layout";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Version);
            EXPECT_EQ(e.text(), "notes.dat was written by a newer version of Quillfen (its layout is version 3; this version reads "
                                "up to 2). It was not opened, and nothing in it was changed.");
        }
    }
    EXPECT_EQ(hashOf(path), before);
}

TEST_F(LayoutTest, FirstLayoutLedgersAreBackedUpThenUpgraded)
{
    firstLedgers();
    dm = std::make_unique<TdmQVL>(folder(), &labels);
    backups::forgetDailyBackups();
    backups::watch(*dm, [](const QString& why) { ADD_FAILURE() << why.toStdString(); });
    dm->dmQVLCreate();
    for (Ledger l : kLedgers) {
        const QString path = dm->ledger(l).table->fullPath();
        EXPECT_TRUE(dm->ledger(l).table->active());
        EXPECT_EQ(versionOf(path), tablefile::layoutVersion(facts(l).steps())) << path.toStdString();
        EXPECT_TRUE(hasTable(path, "qf_imported")) << path.toStdString();
    }
    EXPECT_EQ(dm->tblExpenses->recordCount(), 1);
    // The day's backup of each holds it as it was before the upgrade.
    const QList<backups::Backup> made = backups::list(folder());
    ASSERT_EQ(made.size(), 3);
    for (const backups::Backup& b : made) {
        EXPECT_EQ(versionOf(b.path), 1) << b.ledgerFile.toStdString();
        EXPECT_FALSE(hasTable(b.path, "qf_imported"));
    }
    // A new ledger is made at the latest layout.
    dm.reset();
    QFile::remove(file("saving.dat"));
    start();
    EXPECT_EQ(versionOf(file("saving.dat")), tablefile::layoutVersion(facts(Ledger::Savings).steps()));
    EXPECT_TRUE(hasTable(file("saving.dat"), "qf_imported"));
}

TEST_F(LayoutTest, AnArchiveOfTheFirstLayoutOpensAsItLies)
{
    auto& d = start();
    const QString archive = file("e2025.dat");
    tablefile::create(archive, schemas::expense());
    const QByteArray before = hashOf(archive);
    archive::openTable(d, archive);
    EXPECT_TRUE(d.tblExpenses->active());
    EXPECT_EQ(d.tblExpenses->fullPath(), archive);
    d.tblExpenses->close();
    EXPECT_EQ(hashOf(archive), before);
    d.openStandardLedgers();  // the ledger itself is still upgraded as it opens
    EXPECT_EQ(d.tblExpenses->fullPath(), file("expense.dat"));
}

// Two copies of the program start on the same first-layout folder at once,
// and one starts on a disk too full for the upgrade.
TEST_F(LayoutTest, UpgradeBesideASecondProgramAndOnAFullDisk)
{
    const auto run = [&](QProcess& p, rlim_t fileBytes) {
        limitFileSize(p, fileBytes);
        p.start(CRASH_WRITER, {dir.path(), "open"});
    };

    firstLedgers();
    const QString expense = file("expense.dat");
    const QByteArray before = hashOf(expense);
    {
        QProcess full;
        // Room for no ledger the size of the expenses to grow.
        run(full, rlim_t(QFileInfo(expense).size()));
        ASSERT_TRUE(full.waitForFinished(30000));
        EXPECT_EQ(full.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(full.exitCode(), 0);
        // Shown read-only as they lie, and the user told why; no repair.
        EXPECT_EQ(full.readAllStandardOutput().trimmed(), "open open open");
        const QString told = QString::fromLocal8Bit(full.readAllStandardError());
        EXPECT_TRUE(told.startsWith("These ledgers are shown read-only")) << told.toStdString();
        EXPECT_TRUE(told.contains(QString("The Expenses ledger (%1): it could not be brought up to date for this "
                                          "version of Quillfen (disk I/O error), and nothing in it was changed").arg(expense)))
            << told.toStdString();
    }
    EXPECT_EQ(hashOf(expense), before);  // as it was: version 1, its record, nothing half-made
    EXPECT_EQ(versionOf(expense), 1);
    EXPECT_EQ(QDir(dir.path()).entryList({"*journal", "*damaged*"}, QDir::Files), QStringList());

    QProcess a, b;
    run(a, RLIM_INFINITY);
    run(b, RLIM_INFINITY);
    ASSERT_TRUE(a.waitForFinished(30000));
    ASSERT_TRUE(b.waitForFinished(30000));
    EXPECT_EQ(a.readAllStandardOutput().trimmed(), "open open open");
    EXPECT_EQ(b.readAllStandardOutput().trimmed(), "open open open");
    for (Ledger l : kLedgers) {
        const QString f = file(facts(l).file);
        EXPECT_EQ(versionOf(f), tablefile::layoutVersion(facts(l).steps())) << facts(l).file;
        EXPECT_TRUE(hasTable(f, "qf_imported")) << facts(l).file;
        EXPECT_EQ(tablefile::checkedTally(f, "PIndex").first, f == expense ? 1 : 0) << facts(l).file;
    }
}
