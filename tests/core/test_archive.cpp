#include <QDir>
#include <QFile>
#include <QProcess>

#include "archive/archive.h"
#include "fixture.h"
#include "store/sqlite_util.h"

using namespace qf;

namespace {
qint64 countIn(const QString& path)
{
    if (!QFile::exists(path)) return -1;
    sql::Connection c;
    c.open(path, false, true);
    sql::Statement st(c, "SELECT count(*) FROM records");
    st.step();
    return st.columnInt64(0);
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
}  // namespace

class ArchiveTest : public DataModuleTest {
protected:
    void fill(int expenses = 3, int incomes = 2, int savings = 4)
    {
        auto& d = *dm;
        for (int i = 0; i < expenses; ++i) addExpense(d.tblExpenses, "2026-05-01", "Shop", "Food", 1.5 * (i + 1));
        for (int i = 0; i < incomes; ++i) {
            d.tblIncome->insert();
            d.tblIncome->setValue("IGAmount", 100.0 + i);
            d.tblIncome->post();
        }
        for (int i = 0; i < savings; ++i) {
            seed::postSaving(d.tblSavings, {.date = QDate(2026, 2, 1), .amount = 10.0});
        }
    }
    // An empty program folder, then ledgers with records, the module open.
    void freshFilledFolder()
    {
        dm.reset();
        for (const QString& f : QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            QFileInfo(file(f)).isDir() ? (void)QDir(file(f)).removeRecursively() : (void)QFile::remove(file(f));
        start();
        fill();
    }
    void TearDown() override
    {
        archive::setStepHook(nullptr);
        DataModuleTest::TearDown();
    }
};

TEST_F(ArchiveTest, CloseOutFilesTheYearAndStartsAfresh)
{
    auto& d = start();
    fill();
    archive::closeOutYear(d, 2026);
    EXPECT_EQ(countIn(file("2026/e2026.dat")), 3);
    EXPECT_EQ(countIn(file("2026/i2026.dat")), 2);
    EXPECT_EQ(countIn(file("2026/s2026.dat")), 4);
    EXPECT_TRUE(QDir(dir.path()).entryList({"?2026.*"}, QDir::Files).isEmpty());
    for (Table* t : {d.tblExpenses, d.tblIncome, d.tblSavings}) {
        EXPECT_TRUE(t->active());
        EXPECT_EQ(t->recordCount(), 0);
    }
    EXPECT_EQ(labels.recNo[Ledger::Expenses], "Record 0 of 0");
    EXPECT_EQ(d.qSumExp->value(0), QVariant());  // the expense total follows the emptied ledger
    EXPECT_FALSE(d.qTNetAmt->active());            // the income totals wait for the next start
    addExpense(d.tblExpenses, "2026-12-31", "Shop", "Food", 2);
    EXPECT_EQ(d.tblExpenses->value("PIndex").toInt(), 176);  // keys continue
    EXPECT_EQ(archive::closeOutMessage(2026),
              "This years files have been renamed and moved to:\r\nA sub folder named 2026\r\nAnd new ones created");

    // A second close-out in the same year keeps the first archives intact.
    const QByteArray first = bytesOf(file("2026/e2026.dat"));
    archive::closeOutYear(d, 2026);
    EXPECT_EQ(bytesOf(file("2026/e2026.dat")), first);
    EXPECT_EQ(countIn(file("2026/e2026 (2).dat")), 1);
    EXPECT_EQ(countIn(file("2026/i2026 (2).dat")), 0);  // an empty ledger still makes an archive
}

// A close-out that fails at any step of any ledger leaves every record in a
// ledger or in a complete archive, and the ledgers open again.
TEST_F(ArchiveTest, FailureAtAnyStepLosesNothing)
{
    for (const char* stepName : {"copy", "check", "place", "empty", "move"}) {
        for (const char* letter : {"e", "i", "s"}) {
            freshFilledFolder();
            auto& d = *dm;
            archive::setStepHook([&](const QString& s, const QString& l) {
                if (s == stepName && l == letter) throw std::runtime_error("disk full");
            });
            EXPECT_THROW(archive::closeOutYear(d, 2026), std::runtime_error);
            archive::setStepHook(nullptr);
            const struct { const char* ledger; const char* letter; Table* t; int n; } ledgers[] = {
                {"expense.dat", "e", d.tblExpenses, 3}, {"income.dat", "i", d.tblIncome, 2}, {"saving.dat", "s", d.tblSavings, 4}};
            for (const auto& l : ledgers) {
                EXPECT_TRUE(l.t->active()) << stepName << letter;
                const qint64 inLedger = l.t->recordCount();
                const qint64 inFolder = std::max<qint64>(0, countIn(file(QString("2026/%1%2.dat").arg(l.letter).arg(2026))));
                const qint64 leftHere = std::max<qint64>(0, countIn(file(QString("%1%2.dat").arg(l.letter).arg(2026))));
                EXPECT_TRUE(inLedger == l.n || inFolder == l.n || leftHere == l.n)
                    << stepName << " " << letter << " " << l.ledger << ": " << inLedger << "/" << inFolder << "/" << leftHere;
                EXPECT_TRUE(inLedger == 0 || inLedger == l.n);
            }
        }
    }
}

// Killed at each step of each ledger, the next start finishes or undoes the
// close-out: every record is in exactly one of its ledger or one complete
// archive, and nothing partial is left in the year folder.
TEST_F(ArchiveTest, KilledAtAnyStepTheNextStartLeavesEachRecordOnce)
{
    for (const char* stepName : {"copy", "check", "place", "empty", "move"}) {
        for (const char* letter : {"e", "i", "s"}) {
            freshFilledFolder();
            dm.reset();
            QProcess p;
            p.start(CRASH_WRITER, {dir.path(), "closeout", stepName, letter});
            ASSERT_TRUE(p.waitForFinished(30000));
            EXPECT_EQ(p.exitCode(), 9) << stepName << letter;
            const QStringList told = archive::finishInterruptedCloseOut(folder());
            auto& d = start();
            // The whole close-out is finished, not only the ledger cut short:
            // each ledger's records are in its archive, and the message says so.
            const struct { const char* letter; const char* title; Table* t; int n; } ledgers[] = {
                {"e", "Expenses", d.tblExpenses, 3}, {"i", "Income", d.tblIncome, 2}, {"s", "Savings", d.tblSavings, 4}};
            ASSERT_EQ(told.size(), 1) << stepName << letter;
            for (const auto& l : ledgers) {
                const QString archive = file(QString("2026/%1%2.dat").arg(l.letter).arg(2026));
                EXPECT_EQ(l.t->recordCount(), 0) << stepName << " " << letter << " " << l.letter;
                EXPECT_EQ(countIn(archive), l.n) << stepName << " " << letter << " " << l.letter;
                EXPECT_TRUE(told[0].contains(QString("%1: its records are in %2.").arg(l.title, archive)))
                    << stepName << letter << " " << told[0].toStdString();
            }
            const QStringList left = QDir(file("2026")).entryList(QDir::Files);
            for (const QString& f : left) EXPECT_TRUE(f.endsWith(".dat")) << stepName << letter << " " << f.toStdString();
            EXPECT_FALSE(QFile::exists(file("closeout.pending")));
            EXPECT_FALSE(QFile::exists(file("closeout.plan")));
            // Closing out again completes the year without a second archive of anything.
            archive::closeOutYear(d, 2026);
            for (const auto& l : ledgers) {
                EXPECT_EQ(countIn(file(QString("2026/%1%2.dat").arg(l.letter).arg(2026))) +
                              std::max<qint64>(0, countIn(file(QString("2026/%1%2 (2).dat").arg(l.letter).arg(2026)))),
                          l.n) << stepName << letter << l.letter;
            }
        }
    }
}

TEST(ArchiveRules, TheNamePartDecides)
{
    const struct { const char* name; int rule; } cases[] = {
        {"i2026.dat", 1}, {"e2003.DAT", 2}, {"s2099.dat", 3}, {"expense.dat", 4}, {"saving.dat", 5},
        {"income.dat", 6}, {"results.dat", 0}, {"tmpDat.DAT", 0}, {"E2026.DAT", 0}, {"e1999.dat", 0},
    };
    for (const auto& c : cases) {
        const auto r = archive::ruleFor(c.name);
        EXPECT_EQ(r ? r->number : 0, c.rule) << c.name;
    }
}

TEST_F(ArchiveTest, OpenTableShowsTheArchiveAndSumsIt)
{
    auto& d = start();
    fill();
    archive::closeOutYear(d, 2026);
    addExpense(d.tblExpenses, "2027-01-02", "Shop", "Food", 100);
    // An archive in a folder whose path holds i, m, s, v and a double quote.
    const QString odd = file("misc \"vault\"/2026");
    archive::MoveFiles(file("2026/*.dat"), odd);
    archive::closeEverything(d);
    const auto rule = archive::openTable(d, odd + "/e2026.dat");
    ASSERT_TRUE(rule.has_value());
    EXPECT_EQ(rule->number, 2);
    EXPECT_EQ(d.tblExpenses->recordCount(), 3);
    EXPECT_DOUBLE_EQ(d.qSumExp->value("Sum Of EAmount").toDouble(), 9.0);
    EXPECT_FALSE(d.tblIncome->active());
    EXPECT_FALSE(d.tblSavings->active());
    d.tblExpenses->first();  // the data-change rule reruns the total: still the archive's
    d.tblExpenses->next();
    EXPECT_DOUBLE_EQ(d.qSumExp->value("Sum Of EAmount").toDouble(), 9.0);

    archive::closeEverything(d);
    archive::openTable(d, file("expense.dat"));  // rule 4 points the total back at the ledger
    EXPECT_DOUBLE_EQ(d.qSumExp->value("Sum Of EAmount").toDouble(), 100.0);

    // A close-out now empties the standard ledger, never the archive.
    archive::closeEverything(d);
    archive::openTable(d, odd + "/e2026.dat");
    archive::closeOutYear(d, 2027);
    EXPECT_EQ(countIn(odd + "/e2026.dat"), 3);
    EXPECT_EQ(countIn(file("2027/e2027.dat")), 1);
    EXPECT_EQ(QFileInfo(d.tblExpenses->fullPath()).fileName(), "expense.dat");

    archive::closeEverything(d);
    EXPECT_FALSE(archive::openTable(d, file("results.dat")).has_value());  // no rule: nothing opens
    EXPECT_FALSE(d.tblExpenses->active());
    QFile junk(file("e2030.dat"));
    junk.open(QIODevice::WriteOnly);
    junk.write("not a table");
    junk.close();
    EXPECT_THROW(archive::openTable(d, file("e2030.dat")), EngineError);
    EXPECT_FALSE(d.tblExpenses->active());
}
