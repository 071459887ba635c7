#include "ui/dbcontrols.h"
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <atomic>

#include "archive/archive.h"
#include "backup/backups.h"
#include "seed.h"
#include "store/sqlite_util.h"
#include "ui/programfolder.h"
#include "ui_fixture.h"
#include "window_test_main.h"

using namespace qf;

namespace {
qint64 countIn(const QString& path)
{
    sql::Connection c;
    c.open(path, false, true);
    sql::Statement st(c, "SELECT count(*) FROM records");
    st.step();
    return st.columnInt64(0);
}
}  // namespace

class ArchiveWindowTest : public QObject {
    Q_OBJECT
private slots:
    void closeOutAsksThenFilesTheYear();
    void openTablePointsTheTabAtTheFile();
    void closeOutAfterOpenTableBacksUpTheLedgersItEmpties();
};

void ArchiveWindowTest::closeOutAsksThenFilesTheYear()
{
    UiFixture f;
    auto* m = f.start();
    seed::post(dmQVL->tblExpenses, {.amount = 4.0});
    f.prompts.answers.enqueue(Answer::No);
    m->CloseOutTheYear1->trigger();
    QCOMPARE(f.prompts.shown, QStringList({"confirm: Are you sure you want to CLOSE the year?"}));
    QCOMPARE(dmQVL->tblExpenses->recordCount(), 1);
    f.prompts.answers.enqueue(Answer::Yes);
    // The work runs aside: the window keeps turning its event loop, and a
    // window over it says how far the work is and takes every input.
    // The expense copy's check waits until the window has shown that step
    // (however long a loaded machine takes to get there, up to 10 s).
    std::atomic<bool> checkShown{false};
    archive::setStepHook([&](const QString& step, const QString& letter) {
        if (step != "check" || letter != "e") return;
        for (int i = 0; i < 2000 && !checkShown.load(); ++i) QThread::msleep(5);
    });
    QStringList seen;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* w = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget()))
            if (w->objectName() == "frmWork" && w->isVisible() && !seen.contains(w->labelText())) {
                seen << w->labelText();
                if (w->labelText() == "Expenses: checking the copy...") checkShown = true;
            }
    });
    watch.start(10);
    m->CloseOutTheYear1->trigger();
    watch.stop();
    archive::setStepHook(nullptr);
    QVERIFY2(seen.contains("Expenses: checking the copy..."), qPrintable(seen.join(" | ")));
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(f.prompts.shown.last(), QStringLiteral(
        "message: This years files have been renamed and moved to:\r\nA sub folder named 2026\r\nAnd new ones created"));
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(f.text("lblERecNo"), QStringLiteral("Record 0 of 0"));
    QCOMPARE(m->dbtTotExp->text(), QString());
    QVERIFY(QFile::exists(f.file("2026/e2026.dat")));
}

void ArchiveWindowTest::openTablePointsTheTabAtTheFile()
{
    UiFixture f;
    auto* m = f.start();
    seed::post(dmQVL->tblExpenses, {.amount = 4.0});
    seed::post(dmQVL->tblExpenses, {.amount = 2.5});
    f.prompts.answers.enqueue(Answer::Yes);
    m->CloseOutTheYear1->trigger();
    f.nav("dbnIncome", DBNavigator::Insert);  // nothing typed: dropped with its table
    QCOMPARE(f.text("lblIncMode"), QStringLiteral("Inserting"));
    f.prompts.files.enqueue(f.file("2026/e2026.dat"));
    QTest::keyClick(m, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(f.text("lblERecNo"), QStringLiteral("Record 1 of 2"));
    QCOMPARE(m->dbtTotExp->text(), QStringLiteral("$6.50"));
    QCOMPARE(m->dbgIncome->model()->rowCount(), 0);  // the other ledgers stay closed
    // A closed ledger's tab says so: no records, no mode, no totals, no tools.
    for (const char* label : {"lblIRecNo", "lblSRecNo"}) QCOMPARE(f.text(label), QStringLiteral("Record 0 of 0"));
    QCOMPARE(f.text("lblIncMode"), QString());
    QCOMPARE(m->dbtYTDNetAmt->text(), QString());
    QCOMPARE(m->dbtTotDeposits->text(), QString());
    QVERIFY(!m->sbIncQuery->isEnabled() && !m->sbSFilter->isEnabled());
    QVERIFY(m->sbExpQuery->isEnabled() && m->sbExpReset->isEnabled());
    f.prompts.files.enqueue(QString());              // cancelled: the tabs stay as they were
    m->OpenTable1->trigger();
    QVERIFY(dmQVL->tblExpenses->active());
    QCOMPARE(f.text("lblERecNo"), QStringLiteral("Record 1 of 2"));
    QCOMPARE(m->dbtTotExp->text(), QStringLiteral("$6.50"));
    QCOMPARE(f.prompts.shown.filter("error").size(), 0);
    f.prompts.files.enqueue(f.file("notes.dat"));   // no ledger's name: said, and nothing closed
    m->OpenTable1->trigger();
    QVERIFY(dmQVL->tblExpenses->active());
    QCOMPARE(f.prompts.shown.filter("error: Nothing was opened").size(), 1);
}

// Whatever the tabs show (the ledgers, after a cancelled Open Table; an archive),
// the backup before a close-out is of the ledgers the close-out empties.
void ArchiveWindowTest::closeOutAfterOpenTableBacksUpTheLedgersItEmpties()
{
    UiFixture f;
    auto* m = f.start();
    const auto expenseBackupsOf = [&](qint64 records) {
        int n = 0;
        for (const backups::Backup& b : backups::list(programFolder()))
            if (b.ledgerFile == "expense.dat" && b.records == records) ++n;
        return n;
    };
    seed::post(dmQVL->tblExpenses, {.amount = 4.0});
    seed::post(dmQVL->tblExpenses, {.amount = 2.5});
    f.prompts.files.enqueue(QString());  // Open Table cancelled: the ledgers stay open
    m->OpenTable1->trigger();
    QVERIFY(dmQVL->tblExpenses->active());
    f.prompts.answers.enqueue(Answer::Yes);
    m->CloseOutTheYear1->trigger();
    QCOMPARE(countIn(f.file("2026/e2026.dat")), 2);
    QCOMPARE(expenseBackupsOf(2), 1);

    seed::post(dmQVL->tblExpenses, {.amount = 7.0});
    f.prompts.files.enqueue(f.file("2026/e2026.dat"));  // the tab shows the archive
    m->OpenTable1->trigger();
    f.prompts.answers.enqueue(Answer::Yes);
    m->CloseOutTheYear1->trigger();
    QCOMPARE(countIn(f.file("2026/e2026 (2).dat")), 1);
    QCOMPARE(expenseBackupsOf(1), 1);
}

QF_WINDOW_TEST_MAIN(ArchiveWindowTest)

#include "test_archive.moc"
