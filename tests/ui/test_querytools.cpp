/*
 * Drives the query, filter and range windows against a ledger seeded with a few records, then
 * checks what the main window shows: row counts, record labels and money totals. A fixture starts
 * the program and collects the warnings, messages and errors it raises, so a test can compare them
 * as a list of strings. Windows opened by a main window button are modal and are answered through
 * a timer armed before the click. Others are built on the stack and worked directly, without a
 * modal loop. Expected totals are worked out from the seeded amounts, so changing a seed means
 * changing the figures that rest on it.
 */
#include <QComboBox>
#include "ui/dialogkit.h"
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "ui/dbcontrols.h"
#include "query/filterfrm.h"
#include "query/rangefrm.h"
#include "query/searchfrm.h"
#include <QPlainTextEdit>

#include <QScopeGuard>
#include <QSemaphore>
#include "seed.h"
#include "store/sqlite_util.h"
#include "ui_fixture.h"
#include "window_test_main.h"

using namespace qf;

namespace {
using seed::addExpense;
// The totals used below come from these rows: all five make 136.75, Food alone 36.75, Food from
// Shop 35.75, and Food within March 30.50. The dates sit on and just outside the ends of March, so
// a range that lost an end day or took in a neighbour would show up.
void fiveExpenses()
{
    Table* t = dmQVL->tblExpenses;
    addExpense(t, "2026-03-01", "Shop", "Food", 10.00);
    addExpense(t, "2026-03-15", "Shop", "Food", 20.50);
    addExpense(t, "2026-03-31", "Garage", "Car", 100.00);
    addExpense(t, "2026-04-01", "Shop", "Food", 5.25);
    addExpense(t, "2026-02-28", "Market", "Food", 1.00);
}

// Opened without the Text flag, so the bytes, "\r\n" included, reach the disk as given. An
// existing file is replaced, and the handle closes when h goes out of scope.
void writeFile(const UiFixture& f, const char* name, const QByteArray& text)
{
    QFile h(f.file(name));
    h.open(QIODevice::WriteOnly);
    h.write(text);
}

// Answers the next modal window with fn once it is showing.
template <class W> void whenShown(std::function<void(W*)> fn)
{
    // Must be armed before the click that opens the window: that click does not return until the
    // window closes, and the timer fires inside the window's own event loop. If no modal window of
    // type W is up, QVERIFY fails and fn is not called.
    QTimer::singleShot(0, [fn] {
        auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
        QVERIFY(w);
        fn(w);
    });
}
}  // namespace

// Every slot builds its own UiFixture and seeds its own records, so none relies on what another
// left behind.
class QueryToolsTest : public QObject {
    Q_OBJECT
private slots:
    void expenseQueryShowsTheResultUntilReset();
    void emptyChoicesKeepTheWindowOpen();
    void missingPickListFiles();
    void incomeQueryModeHidesPerRecordFigures();
    void filterThenRangeThenReset();
    void cancelAndEscapeChangeNothing();
    void filterInQueryModeReturnsToTheLedgerFirst();
    void eachTabKeepsItsQueryUntilItsOwnReset();
    void incomeFiguresFollowFilterAndRange();
    void queryModeBoxesTakeNoTyping();
    void theMoneyPerDayIsReadBesideTheStartsChecks();
};

// Runs a query that succeeds, then one that cannot save its result, then Reset. The second must
// leave the first one's rows, position and total in place; Reset must bring back all five records.
void QueryToolsTest::expenseQueryShowsTheResultUntilReset()
{
    UiFixture f;
    auto* m = f.start();
    fiveExpenses();
    // The pick lists have to be on disk before the window opens; the count of 2 checked below
    // comes from these two lines.
    writeFile(f, "ECat.txt", "Food\r\nCar\r\n");
    writeFile(f, "PdToItms.txt", "Shop\r\n");
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    whenShown<TfrmSearch>([](TfrmSearch* w) {
        QCOMPARE(w->windowTitle(), QStringLiteral("Query Expenses"));
        QCOMPARE(w->cbCatItms->count(), 2);
        w->cbCatItms->setEditText("Food");
        w->cbPdToItms->setEditText("Shop");
        w->SpeedButton1->click();
    });
    m->sbExpQuery->click();
    QVERIFY(!frmSearch);  // freed when it closed
    QCOMPARE(m->dbgExpenses->model()->rowCount(), 3);
    QCOMPARE(f.text("lblERecNo"), QStringLiteral("Query Record 1 of 3"));
    // 10.00 + 20.50 + 5.25. The Market row is Food too, but was paid to someone else.
    QCOMPARE(m->dbtTotExp->text(), QStringLiteral("$35.75"));
    QVERIFY(!m->dbnExpenses->button(DBNavigator::Insert)->isEnabled());  // a result is a copy
    m->dbnExpenses->click(DBNavigator::Next);
    QCOMPARE(f.text("lblERecNo"), QStringLiteral("Query Record 2 of 3"));
    QVERIFY(QFile::exists(f.file("results.dat")));

    // A Find whose results cannot be written (here a folder stands in the
    // file's way): its error, and the tab keeps the rows and figures it had.
    QFile::remove(f.file("results.dat"));
    QVERIFY(QDir().mkdir(f.file("results.dat")));
    whenShown<TfrmSearch>([](TfrmSearch* w) {
        w->cbCatItms->setEditText("Car");
        w->cbPdToItms->setEditText("Shop");
        w->SpeedButton1->click();
        // Ends the modal loop if the failed find left the window open; otherwise the click that
        // opened it would not return.
        w->reject();
    });
    m->sbExpQuery->click();
    QCOMPARE(f.prompts.shown.filter("error:").size(), 1);
    // Emptied so that the last check of the test can demand that nothing else was reported.
    f.prompts.shown.clear();
    QCOMPARE(m->dbgExpenses->model()->rowCount(), 3);
    QCOMPARE(f.text("lblERecNo"), QStringLiteral("Query Record 2 of 3"));
    QCOMPARE(m->dbtTotExp->text(), QStringLiteral("$35.75"));
    QDir(f.file("results.dat")).removeRecursively();

    m->sbExpReset->click();
    QCOMPARE(m->dbgExpenses->model()->rowCount(), 5);
    QCOMPARE(f.text("lblERecNo"), QStringLiteral("Record 1 of 5"));
    QCOMPARE(m->dbtTotExp->text(), QStringLiteral("$136.75"));
    QCOMPARE(f.prompts.shown, QStringList());
}

// No pick list file is written, so each window warns as it is built and then complains about its
// missing choice. The order of the expected strings therefore also proves that the warning comes
// first.
void QueryToolsTest::emptyChoicesKeepTheWindowOpen()
{
    UiFixture f;
    auto* m = f.start();
    // Drops anything said during the start, so that the list below holds only what the three
    // windows say.
    f.prompts.shown.clear();
    TfrmSearch e(m);
    e.cbCatItms->setEditText("Food");
    e.SpeedButton1Click();
    TfrmISearch i(m);
    i.SpeedButton1Click();
    TfrmSSearch s(m);
    s.sbSSearchClick();
    const QString missing = "warning: A required file has not been created yet";
    QCOMPARE(f.prompts.shown, QStringList({missing, "message: All edit boxes must have values",
                                           missing, "message: You must choose a source",
                                           missing, "message: You must choose an institution"}));
    // Rejected is also the result a dialog starts with, so this shows that the click never
    // accepted the window.
    QCOMPARE(e.result(), int(QDialog::Rejected));
    QCOMPARE(e.cbCatItms->currentText(), QStringLiteral("Food"));
    // A literal date can match only while the test runs with this day as its today.
    QCOMPARE(i.dtpIncSrch->date(), QDate(2026, 12, 13));  // pickers start at today
}

// The search window and the filter window treat the same missing file differently: the first gives
// a general warning, the second an error with the full path.
void QueryToolsTest::missingPickListFiles()
{
    UiFixture f;
    auto* m = f.start();
    // Only one of the two lists exists, and the search window still leaves both empty: a partly
    // filled window is not offered.
    writeFile(f, "PdToItms.txt", "Shop\r\n");
    {
        TfrmSearch w(m);  // ECat.txt missing: one warning, both lists left empty
        QCOMPARE(w.cbCatItms->count(), 0);
        QCOMPARE(w.cbPdToItms->count(), 0);
    }
    QCOMPARE(f.prompts.shown, QStringList({"warning: A required file has not been created yet"}));
    f.prompts.shown.clear();
    TfrmExpFilter flt(m);
    QCOMPARE(f.prompts.shown, QStringList({"error: Cannot open file " + f.file("ECat.txt")}));
    QCOMPARE(flt.list()->count(), 0);
    QCOMPARE(flt.list()->currentText(), QStringLiteral("Pick a filter"));
}

void QueryToolsTest::incomeQueryModeHidesPerRecordFigures()
{
    UiFixture f;
    auto* m = f.start();
    Table* t = dmQVL->tblIncome;
    // Gross is 100 + 3,100 and tax 1 + 31, so net is 3,200 - 32 = 3,168. The two days are also the
    // ends of the range asked for below, which shows that both ends are included.
    for (int day : {1, 31}) {
        t->insert();
        t->setValue("IDate", QDate(2026, 3, day));
        t->setValue("ISource", "Job");
        t->setValue("IGAmount", 100.0 * day);
        t->setValue("ISSTax", 1.0 * day);
        t->post();
    }
    TfrmISearch w(m);
    w.cbIncSrch->setEditText("Job");
    w.dtpIncSrch->setDate(QDate(2026, 3, 1));
    w.dtpIncSrchEd->setDate(QDate(2026, 3, 31));
    w.SpeedButton1Click();
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(f.text("lblIRecNo"), QStringLiteral("Query Record 1 of 2"));
    QVERIFY(m->lblINA->isVisible());
    QCOMPARE(m->lblINA->text(), QStringLiteral("Figures n/a in query mode"));
    QVERIFY(!m->dbtCTotDed->isVisible());
    QCOMPARE(m->dbtYTDNetAmt->text(), QStringLiteral("$3,168.00"));
    QCOMPARE(m->dbtYTDTotDed->text(), QStringLiteral("$32.00"));
    m->sbIncReset->click();
    QVERIFY(!m->lblINA->isVisible());
    QVERIFY(m->dbtCTotDed->isVisible());
    QCOMPARE(f.text("lblIRecNo"), QStringLiteral("Record 1 of 2"));
    // The same figure as in query mode, because the query matched every income record.
    QCOMPARE(m->dbtYTDNetAmt->text(), QStringLiteral("$3,168.00"));
    // The one warning comes from building the search window with no source list on disk.
    QCOMPARE(f.prompts.shown, QStringList({"warning: A required file has not been created yet"}));
}

// Lays a range over a filter, clears both with one Reset, then checks on the Savings tab that a
// filter's total survives a failed find on another tab.
void QueryToolsTest::filterThenRangeThenReset()
{
    UiFixture f;
    auto* m = f.start();
    fiveExpenses();
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    {
        TfrmExpFilter w(m);
        w.list()->setEditText("Food");
        w.okButton()->click();
        QCOMPARE(w.result(), int(QDialog::Accepted));
    }
    QCOMPARE(m->lblExpIsFlt->text(), QStringLiteral("Filtered by: Food"));
    QVERIFY(m->lblExpIsFlt->isVisible());
    QCOMPARE(m->lblTotalExp->text(), QStringLiteral("Food:"));
    QCOMPARE(m->dbtTotExp->text(), QStringLiteral("$36.75"));
    QCOMPARE(f.text("lblERecNo"), QStringLiteral("Record 1 of 4"));
    {
        TfrmExpRange w(m);
        QCOMPARE(w.windowTitle(), QStringLiteral("Set Expense Range"));
        QVERIFY(!(w.windowFlags() & Qt::WindowCloseButtonHint));
        w.beginPicker()->setDate(QDate(2026, 3, 1));
        w.endPicker()->setDate(QDate(2026, 3, 31));
        w.okButton()->click();
    }
    QCOMPARE(m->lblExpRange->text(), QStringLiteral("Range: 03/01/2026-03/31/2026"));
    QVERIFY(m->lblExpIsFlt->isVisible());  // the filter stays, and the total honours both
    QCOMPARE(m->dbgExpenses->model()->rowCount(), 2);
    // 10.00 + 20.50: the range drops the Food rows of 28 February and 1 April, and the filter
    // drops the Car row of 31 March.
    QCOMPARE(m->dbtTotExp->text(), QStringLiteral("$30.50"));
    m->sbExpReset->click();
    QVERIFY(!m->lblExpIsFlt->isVisible());
    QVERIFY(!m->lblExpRange->isVisible());
    QCOMPARE(m->lblTotalExp->text(), QStringLiteral("Total Expenses:"));
    QCOMPARE(m->dbtTotExp->text(), QStringLiteral("$136.75"));
    QCOMPARE(m->dbgExpenses->model()->index(0, 0).data().toString(), QStringLiteral("02/28/2026"));  // date order stays

    // Savings: a filter leaves the record label on the ledger's position.
    Table* s = dmQVL->tblSavings;
    for (const char* inst : {"Bank A", "Bank B", "Bank A"}) {
        s->insert();
        s->setValue("SDate", QDate(2026, 1, 1));
        s->setValue("SInstitution", inst);
        s->setValue("SAmount", 2.0);
        s->post();
    }
    TfrmSavFilter w(m);
    w.list()->setEditText("Bank A");
    w.okButton()->click();
    QCOMPARE(f.text("lblSRecNo"), QStringLiteral("Record 1 of 2"));
    QCOMPARE(m->dbtTotDeposits->text(), QStringLiteral("$4.00"));
    // A Find that fails elsewhere leaves the filtered tab's total alone.
    QFile::remove(f.file("results.dat"));
    QVERIFY(QDir().mkdir(f.file("results.dat")));
    writeFile(f, "IncSrc.txt", "Job\r\n");
    TfrmISearch failing(m);
    failing.cbIncSrch->setEditText("Job");
    f.prompts.shown.clear();
    failing.SpeedButton1Click();
    QVERIFY2(f.prompts.shown.filter("error:").size() == 1, qPrintable(f.prompts.shown.join(" | ")));
    QCOMPARE(m->dbtTotDeposits->text(), QStringLiteral("$4.00"));
    QDir(f.file("results.dat")).removeRecursively();
}

// Leaves three windows in three ways: the Escape key, the cancel button and closing the window.
// Each handler is armed just before its own click, as it answers whichever modal window is up when
// it fires.
void QueryToolsTest::cancelAndEscapeChangeNothing()
{
    UiFixture f;
    auto* m = f.start();
    fiveExpenses();
    whenShown<TfrmExpRange>([](TfrmExpRange* w) { QTest::keyClick(w, Qt::Key_Escape); });
    m->sbExpRange->click();
    whenShown<TfrmSearch>([](TfrmSearch* w) { w->bbECancel->click(); });
    m->sbExpQuery->click();
    whenShown<TfrmSavFilter>([](TfrmSavFilter* w) { w->close(); });
    m->sbSFilter->click();
    m->PageControl1->setCurrentWidget(m->tsExpenses);  // a hidden grid gathers its rows once shown
    QCOMPARE(m->dbgExpenses->model()->rowCount(), 5);
    QVERIFY(!m->lblExpRange->isVisible());
    QCOMPARE(f.text("lblERecNo"), QStringLiteral("Record 1 of 5"));
    // The global pointers must be null again once the windows have closed.
    QVERIFY(!frmExpRange && !frmSearch && !frmSavFilter);
}

// The query leaves the grid on a result of three Food rows. A filter for Car applied to that
// result would find nothing, so the single row of 100.00 proves that the filter worked on the
// ledger.
void QueryToolsTest::filterInQueryModeReturnsToTheLedgerFirst()
{
    UiFixture f;
    auto* m = f.start();
    fiveExpenses();
    TfrmSearch q(m);
    q.cbCatItms->setEditText("Food");
    q.cbPdToItms->setEditText("Shop");
    q.SpeedButton1Click();
    QCOMPARE(f.text("lblERecNo"), QStringLiteral("Query Record 1 of 3"));
    TfrmExpFilter w(m);
    w.list()->setEditText("Car");
    w.okButton()->click();
    QCOMPARE(m->dbgExpenses->dataSource(), dmQVL->dsExpenses);  // back on the ledger
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    QCOMPARE(m->dbgExpenses->model()->rowCount(), 1);
    QCOMPARE(f.text("lblERecNo"), QStringLiteral("Record 1 of 1"));
    QCOMPARE(m->dbtTotExp->text(), QStringLiteral("$100.00"));
}

void QueryToolsTest::eachTabKeepsItsQueryUntilItsOwnReset()
{
    UiFixture f;
    auto* m = f.start();
    fiveExpenses();
    seed::post(dmQVL->tblIncome, seed::Income{QDate(2026, 3, 1), "Job", 100, 1});
    seed::post(dmQVL->tblIncome, seed::Income{QDate(2026, 3, 31), "Job", 3100, 31});
    // Builds a new window on every call, so the same query can be repeated later with the save
    // blocked.
    auto incomeQuery = [&] {
        TfrmISearch w(m);
        w.cbIncSrch->setEditText("Job");
        w.dtpIncSrch->setDate(QDate(2026, 3, 1));
        w.dtpIncSrchEd->setDate(QDate(2026, 3, 31));
        w.SpeedButton1Click();
        return w.result();
    };
    {
        TfrmSearch w(m);
        w.cbCatItms->setEditText("Food");
        w.cbPdToItms->setEditText("Shop");
        w.SpeedButton1->click();
    }
    QCOMPARE(m->dbtTotExp->text(), QStringLiteral("$35.75"));
    QCOMPARE(incomeQuery(), int(QDialog::Accepted));
    QCOMPARE(m->dbtYTDNetAmt->text(), QStringLiteral("$3,168.00"));
    // The expense tab still shows its own query, figure and label.
    QCOMPARE(m->dbtTotExp->text(), QStringLiteral("$35.75"));
    QCOMPARE(f.text("lblERecNo"), QStringLiteral("Query Record 1 of 3"));

    // A Find that cannot save its result keeps every figure as it was.
    QVERIFY(QDir(f.dir.path()).mkdir("results.dat.saving"));
    QVERIFY(incomeQuery() != int(QDialog::Accepted));
    // Counts errors only, because the windows also warn about pick lists that this test never
    // writes.
    QCOMPARE(f.prompts.shown.filter("error").size(), 1);
    QCOMPARE(m->dbtYTDNetAmt->text(), QStringLiteral("$3,168.00"));
    QCOMPARE(m->dbtYTDTotDed->text(), QStringLiteral("$32.00"));
    QCOMPARE(m->dbtTotExp->text(), QStringLiteral("$35.75"));

    // Reset on one tab leaves the other tab's label alone.
    m->sbExpReset->click();
    QCOMPARE(f.text("lblERecNo"), QStringLiteral("Record 1 of 5"));
    QCOMPARE(m->dbtTotExp->text(), QStringLiteral("$136.75"));
    QCOMPARE(f.text("lblIRecNo"), QStringLiteral("Query Record 1 of 2"));
    QCOMPARE(m->dbtYTDNetAmt->text(), QStringLiteral("$3,168.00"));
    m->sbIncReset->click();
    QCOMPARE(f.text("lblIRecNo"), QStringLiteral("Record 1 of 2"));
}

// Net is gross less tax: 1,700 - 170 = 1,530 for all, 1,200 - 120 = 1,080 for Acme, and 1,000 -
// 100 = 900 for Acme in March. Reset has to return to the first pair.
void QueryToolsTest::incomeFiguresFollowFilterAndRange()
{
    UiFixture f;
    auto* m = f.start();
    seed::post(dmQVL->tblIncome, seed::Income{QDate(2026, 3, 1), "Acme", 1000, 100});
    seed::post(dmQVL->tblIncome, seed::Income{QDate(2026, 3, 15), "Job", 500, 50});
    seed::post(dmQVL->tblIncome, seed::Income{QDate(2026, 4, 1), "Acme", 200, 20});
    QCOMPARE(m->dbtYTDNetAmt->text(), QStringLiteral("$1,530.00"));
    QCOMPARE(m->dbtYTDTotDed->text(), QStringLiteral("$170.00"));
    {
        TfrmIncFilter w(m);
        w.list()->setEditText("Acme");
        w.okButton()->click();
    }
    QCOMPARE(m->dbtYTDNetAmt->text(), QStringLiteral("$1,080.00"));
    QCOMPARE(m->dbtYTDTotDed->text(), QStringLiteral("$120.00"));
    {
        TfrmIncRange w(m);
        w.beginPicker()->setDate(QDate(2026, 3, 1));
        w.endPicker()->setDate(QDate(2026, 3, 31));
        w.okButton()->click();
    }
    QCOMPARE(m->dbtYTDNetAmt->text(), QStringLiteral("$900.00"));
    QCOMPARE(m->dbtYTDTotDed->text(), QStringLiteral("$100.00"));
    m->sbIncReset->click();
    QCOMPARE(m->dbtYTDNetAmt->text(), QStringLiteral("$1,530.00"));
    QCOMPARE(m->dbtYTDTotDed->text(), QStringLiteral("$170.00"));
}

void QueryToolsTest::queryModeBoxesTakeNoTyping()
{
    UiFixture f;
    auto* m = f.start();
    fiveExpenses();
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    {
        TfrmSearch w(m);
        w.cbCatItms->setEditText("Food");
        w.cbPdToItms->setEditText("Shop");
        w.SpeedButton1->click();
    }
    QCOMPARE(f.text("lblERecNo"), QStringLiteral("Query Record 1 of 3"));
    const QList<QWidget*> boxes = {m->dbdeExpense, m->dbcbECatagory, m->dbcbEPaidTo, m->dbeEAmount, m->dbcbType,
                                   m->dbmExpense};
    // The last line takes whatever is left to be a QPlainTextEdit. A box of another kind added to
    // the list needs its own branch here, or the cast gives null.
    auto shown = [](QWidget* w) {
        if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
        if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
        return qobject_cast<QPlainTextEdit*>(w)->toPlainText();
    };
    for (QWidget* w : boxes) {
        f.focus(w);
        const QString before = shown(w);
        QTest::keyClicks(w, "9x");
        // Down would step a combo box to another entry without any typing, so it is tried as well
        // as letters and Backspace.
        QTest::keyClick(w, Qt::Key_Down);
        QTest::keyClick(w, Qt::Key_Backspace);
        QCOMPARE(shown(w), before);
        // Sent to the widget that really has the focus, which for an editable combo box can be the
        // line edit inside it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_X, Qt::ControlModifier);
        QVERIFY2(m->isVisible(), w->objectName().toLatin1());  // Ctrl+X in a text box never ends the program
    }
    QCOMPARE(m->dbgExpenses->model()->rowCount(), 3);
    QCOMPARE(f.text("lblExpMode"), QString());
}

// A ledger another program changed since the last run (its kept list and
// money per day no longer hold) has its money per day read as it opens,
// beside the full checks: ranges, filters and charts need not wait for
// them (at ten million records they take a minute).
void QueryToolsTest::theMoneyPerDayIsReadBesideTheStartsChecks()
{
    UiFixture f;
    f.start();
    fiveExpenses();
    // The program has to end before the file is altered, so that the next start meets a change it
    // did not make.
    endProgram();
    {
        sql::Connection c;
        c.open(f.file("expense.dat"), false);
        c.exec("UPDATE records SET EAmount = EAmount * 2 WHERE Catagory = 'Car'");
    }
    // Starts with no permits, so a check that reaches the hook waits. The wait is capped at 20
    // seconds, so a failed test cannot hang for good.
    QSemaphore go;  // holds every check back
    // Set before the second start, since the checks begin with it.
    TdmQVL::setCheckHook([&go](const QString&) { go.tryAcquire(1, 20000); });
    // Also runs when a QVERIFY returns early. It lets waiting checks go on and removes the hook,
    // which refers to the local semaphore; being declared after go, it runs before go is
    // destroyed.
    const auto restore = qScopeGuard([&go] {
        go.release(100);
        TdmQVL::setCheckHook({});
    });
    f.start();
    QVERIFY(dmQVL->checking());
    QTRY_VERIFY(dmQVL->tblExpenses->wholeLabelSums({"EAmount"}, "Catagory").has_value());
    // Still checking after the sums have arrived: they did not wait for the checks to finish.
    QVERIFY(dmQVL->checking());
    const auto days = *dmQVL->tblExpenses->wholeLabelSums({"EAmount"}, "Catagory");
    // The one Car row of 100.00, doubled by the UPDATE. Food was not touched and stays at 36.75.
    QCOMPARE(days.value("Car").value(0).value(), 200.0);  // the file as the other program left it
    QCOMPARE(days.value("Food").value(0).value(), 36.75);
    // More permits than the checks are expected to need, so that none of them waits again.
    go.release(100);
    QTRY_VERIFY(!dmQVL->checking());
}

QF_WINDOW_TEST_MAIN(QueryToolsTest)

#include "test_querytools.moc"
