/*
 * Drives the main window with simulated clicks and keys, then checks labels, grids, totals,
 * prompts and stored records. Apart from the tests of the folder choice and of the locale without
 * a currency, a test makes a UiFixture, takes the window from start(), and works through nav() and
 * type() or straight on the tables of qf::dmQVL. Answers and file names are queued in f.prompts
 * before the step that needs them, and what was asked or said is read back from f.prompts.shown as
 * "kind: text". Modal windows block the call that opens them, so their checks run from a zero
 * timer started beforehand. Locale, lock wait, write probe and clock are shared settings that some
 * tests change, so the order of steps around them matters.
 */
#include <QCalendarWidget>
#include "ui/dialogkit.h"
#include <QTemporaryDir>
#include <QClipboard>
#include <functional>
#include <thread>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolButton>

#include "app/aboutfrm.h"
#include "exchange/importfrm.h"
#include "backup/restorefrm.h"
#include "backup/backups.h"
#include <QTreeWidget>
#include "picklists/picklist.h"
#include <QComboBox>
#include <QScopeGuard>
#include <QProgressBar>
#include <QTableView>
#include "ui/dbcontrols.h"
#include "analysis/chartstab.h"
#include "app/helpviewer.h"
#include "seed.h"
#include "store/sqlite_util.h"
#include "query/rangefrm.h"
#include "query/searchfrm.h"
#include "store/database.h"
#include "ui/programfolder.h"
#include "ui_fixture.h"
#include "window_test_main.h"

using qf::Answer;
using qf::DBNavigator;

namespace {
// Reads the palette's Base colour and not painted pixels, so it tells what the program set on the
// control. The tests take pure white as the mark of a ledger put into editing through its
// navigator.
bool isWhite(QWidget* w) { return w->palette().color(QPalette::Base) == QColor(255, 255, 255); }
}  // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared
// here, so a new test needs its line in this list as well as its body below.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void startsEmptyThenInsertsAndPostsAnExpense();
    void emptyPayeeRefusesThePost();
    void badAmountIsReportedAndNothingStored();
    void totalFollowsPostsAndDeletes();
    void typingWithoutEditSaysEditingButKeepsColours();
    void incomeTotalsShowWhileTyping();
    void recordsAreKeptAcrossRestarts();
    void showHideGrid();
    void aboutWindowOpensWithF2AndClosesWithOk();
    void helpShowsTopicsOrItsOwnMessage();
    void layoutFollowsTheDesignAndScales();
    void screenshotsOfEachLedgerTab();
    void untouchedNewRecordIsCancelledOnEveryLedger();
    void typedDatesReplaceTheWholeDate();
    void everyDateBoxTakesADateTypedInFull();
    void typedTextIsStoredAsAFieldCanHoldIt();
    void restoreListTellsBackupsOfOneMinuteApart();
    void datesInTheSystemsShortFormat();
    void exportWritesTheActiveTabAsShown();
    void importShowsTheStatementThenStoresTheTickedRows();
    void importRowsArePutRightBeforeImporting();
    void importAsksWhichColumnIsWhich();
    void restoreFromBackupPutsALedgerBack();
    void aHiddenGridGathersItsRowsWhenShown();
    void recordBeingInsertedHasItsOwnRow();
    void unsavedRecordIsAskedAboutOnEveryPath();
    void notesKeepTheirLineBreaks();
    void anotherProgramsLockIsWaitedForOrTold();
    void toolWindowsOpenOverTheMainWindowAndOnScreen();
    void ledgersBesideTheProgramAreUsedEvenUnwritable();
    void aLocaleWithoutCurrencyShowsDollars();
    void gridColumnsFillTheGrid();
};

// Follows one expense from an empty ledger through Insert, typing and Post. The expected
// 12/13/2026 only holds while the program's clock stands on that day, so the date has to come from
// the program's own clock and not from the machine's.
void MainWindowTest::startsEmptyThenInsertsAndPostsAnExpense()
{
    UiFixture f;
    auto* m = f.start();
    QCOMPARE(m->windowTitle(), QStringLiteral("Quillfen"));
    QCOMPARE(m->PageControl1->currentWidget(), m->tsIncome);
    QCOMPARE(f.text("lblIRecNo"), QStringLiteral("Record 0 of 0"));
    QCOMPARE(f.text("lblERecNo"), QStringLiteral("Record 0 of 0"));
    QCOMPARE(f.text("lblSRecNo"), QStringLiteral("Record 0 of 0"));

    m->PageControl1->setCurrentWidget(m->tsExpenses);
    f.nav("dbnExpenses", DBNavigator::Insert);
    QCOMPARE(f.text("lblExpMode"), QStringLiteral("Inserting"));
    QVERIFY(isWhite(m->dbeEAmount));
    QVERIFY(isWhite(m->dbcbType));
    QVERIFY(isWhite(m->dbeIGrossAmt));  // all ten edit boxes turn white
    QVERIFY(!isWhite(m->dbcbIncSource));  // but not the other ledgers' entry controls
    // Insert switches off the five tool buttons of this ledger only; the check after the loop
    // shows that the Income ledger's button is left alone.
    for (auto* b : {m->sbExpQuery, m->sbExpRange, m->sbExpFilter, m->sbExpReset, m->sbExpAvg})
        QVERIFY(!b->isEnabled());
    QVERIFY(m->sbIncQuery->isEnabled());
    QCOMPARE(m->dbdeExpense->text(), QStringLiteral("12/13/2026"));  // dated today

    f.type(m->dbcbECatagory, "Groceries");
    f.type(m->dbcbEPaidTo, "Corner Shop");
    f.type(m->dbeEAmount, "12.50");
    f.type(m->dbcbType, "Cash");
    f.type(m->dbmExpense, "weekly shop");
    f.nav("dbnExpenses", DBNavigator::Post);
    // An empty list proves that Post neither complained nor asked. Comparing the whole list, and
    // not just its size, makes a failure print the message that came up.
    QCOMPARE(f.prompts.shown, QStringList());
    QCOMPARE(f.text("lblERecNo"), QStringLiteral("Record 1 of 1"));
    QCOMPARE(f.text("lblExpMode"), QString());
    QVERIFY(!isWhite(m->dbeEAmount));
    for (auto* b : {m->sbExpQuery, m->sbExpRange, m->sbExpFilter, m->sbExpReset, m->sbExpAvg})
        QVERIFY(b->isEnabled());
    QCOMPARE(m->dbtTotExp->text(), QStringLiteral("$12.50"));
    QCOMPARE(m->dbgExpenses->model()->rowCount(), 1);
    // Grid columns are addressed by number: 0 is the date, 1 the payee, 2 the category and 5 the
    // notes. Moving a column in the expenses grid breaks these checks and the ones in the later
    // tests that read cells the same way.
    QCOMPARE(m->dbgExpenses->model()->index(0, 1).data().toString(), QStringLiteral("Corner Shop"));
    // The header has the field's own spelling, which is also the column name in the ledger file
    // and in the SQL used further down, so it can't be changed in one place alone.
    QCOMPARE(m->dbgExpenses->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Catagory"));
    QCOMPARE(m->dbgExpenses->model()->index(0, 5).data().toString(), QStringLiteral("weekly shop"));
}

// Fills in everything but the payee, so that exactly one required field stops the post. The record
// must then stay in Insert with its colours and locked buttons, and the focus must go to the box
// that needs a value.
void MainWindowTest::emptyPayeeRefusesThePost()
{
    UiFixture f;
    auto* m = f.start();
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    f.nav("dbnExpenses", DBNavigator::Insert);
    f.type(m->dbcbECatagory, "Food");
    f.type(m->dbeEAmount, "3");
    f.type(m->dbcbType, "Cash");
    f.nav("dbnExpenses", DBNavigator::Post);
    QCOMPARE(f.prompts.shown, QStringList({"error: Field 'PaidTo' must have a value"}));
    QCOMPARE(f.text("lblExpMode"), QStringLiteral("Inserting"));
    QVERIFY(isWhite(m->dbeEAmount));  // a failed post changes no colour
    QVERIFY(!m->sbExpQuery->isEnabled());
    QVERIFY(m->dbcbEPaidTo->hasFocus());
    // A record being inserted counts in the record label, so Cancel has to take it out again
    // before the label can return to 0 of 0.
    f.nav("dbnExpenses", DBNavigator::Cancel);
    QCOMPARE(f.text("lblERecNo"), QStringLiteral("Record 0 of 0"));
    QCOMPARE(qf::dmQVL->tblExpenses->recordCount(), 0);
}

// Checks two moments at which a bad amount is caught. By default f.type() hands the text over at
// once, so the error comes up before any button is pressed; with false as the last argument the
// text waits in the box until Post fetches it.
void MainWindowTest::badAmountIsReportedAndNothingStored()
{
    UiFixture f;
    auto* m = f.start();
    m->PageControl1->setCurrentWidget(m->tsSavings);
    f.nav("dbnSavings", DBNavigator::Insert);
    QCOMPARE(m->dbdeSavings->text(), QStringLiteral("12/13/2026"));  // the date edit fills in today
    f.type(m->dbeSAmount, "12,x");
    QCOMPARE(f.prompts.shown, QStringList({"error: '12,x' is not a valid floating point value"}));
    QVERIFY(m->dbeSAmount->hasFocus());
    f.prompts.shown.clear();
    // A bad value still in the box when Post is pressed stops the post.
    f.type(m->dbeSAmount, "abc", false);
    f.nav("dbnSavings", DBNavigator::Post);
    QCOMPARE(f.prompts.shown, QStringList({"error: 'abc' is not a valid floating point value"}));
    QCOMPARE(f.text("lblSavMode"), QStringLiteral("Inserting"));
    QCOMPARE(qf::dmQVL->tblSavings->recordCount(), 0);
    // Not numbers, and amounts beyond what a money field holds, are refused alike.
    for (const char* bad : {"nan", "inf", "-inf", "1e300", "922337203685478"}) {
        // The list is compared whole in each round, so the message of the round before has to go
        // first. The last value, 922337203685478, is the first whole number above
        // 922337203685477.5807, the most that a 64-bit count of ten-thousandths can reach.
        f.prompts.shown.clear();
        f.type(m->dbeSAmount, bad);
        QCOMPARE(f.prompts.shown, QStringList({QStringLiteral("error: '%1' is not a valid floating point value").arg(bad)}));
    }
    f.prompts.shown.clear();
    // The money format the program shows is also accepted as input: dollar sign and thousands
    // comma are dropped, and 1250.75 is stored. The refused values before it left the insert open,
    // so no new Insert is needed.
    f.type(m->dbeSAmount, "$1,250.75");
    f.nav("dbnSavings", DBNavigator::Post);
    QCOMPARE(f.prompts.shown, QStringList());
    QCOMPARE(qf::dmQVL->tblSavings->value("SAmount").toDouble(), 1250.75);
    QCOMPARE(m->dbtTotDeposits->text(), QStringLiteral("$1,250.75"));
}

// Posts straight through the table, without the entry controls, to show that the total label
// follows the data and not the typing: 10.00 and 2.50 give $12.50.
void MainWindowTest::totalFollowsPostsAndDeletes()
{
    UiFixture f;
    auto* m = f.start();
    auto* t = qf::dmQVL->tblExpenses;
    for (double amount : {10.0, 2.5}) {
        t->insert();
        t->setValue("PaidTo", "Shop");
        t->setValue("Catagory", "Food");
        t->setValue("EAmount", amount);
        t->setValue("TypeOfPayment", "Cash");
        t->post();
    }
    QCOMPARE(m->dbtTotExp->text(), QStringLiteral("$12.50"));
    // The answer is queued before the button is pressed because the question is asked and answered
    // inside the click. Cancel comes first, so that the same two records are still there for the
    // deletion that goes through.
    f.prompts.answers.enqueue(qf::Answer::Cancel);
    f.nav("dbnExpenses", DBNavigator::Delete);
    QCOMPARE(f.prompts.shown, QStringList({"confirm: Delete record?"}));
    QCOMPARE(t->recordCount(), 2);
    f.prompts.answers.enqueue(qf::Answer::Ok);
    m->dbgExpenses->setFocus();
    // Ctrl+Delete in the grid asks the same question as the navigator's Delete. The record that
    // goes is the current one, the 2.50 posted last, which is why $10.00 remains.
    QTest::keyClick(m->dbgExpenses, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(t->recordCount(), 1);
    QCOMPARE(m->dbtTotExp->text(), QStringLiteral("$10.00"));
    QCOMPARE(f.text("lblERecNo"), QStringLiteral("Record 1 of 1"));

    // After the navigator's Edit, a move posts; the colours and tool buttons
    // wait for Post, Cancel or Refresh.
    t->insert();
    t->setValue("PaidTo", "Shop");
    t->setValue("Catagory", "Food");
    t->setValue("EAmount", 1.0);
    t->setValue("TypeOfPayment", "Cash");
    t->post();
    f.nav("dbnExpenses", DBNavigator::Edit);
    // The 2 is still only text in the box when Next is pressed, so the move has to fetch it and
    // then post. The total shows that it did: 10.00 and the changed 2.00 make $12.00, where the
    // stored 1.00 would have given $11.00.
    f.type(m->dbeEAmount, "2", false);
    f.nav("dbnExpenses", DBNavigator::Next);
    QCOMPARE(f.text("lblExpMode"), QString());
    QCOMPARE(m->dbtTotExp->text(), QStringLiteral("$12.00"));
    QVERIFY(isWhite(m->dbeEAmount));
    QVERIFY(!m->sbExpQuery->isEnabled());
    f.nav("dbnExpenses", DBNavigator::Refresh);
    QVERIFY(!isWhite(m->dbeEAmount));
    QVERIFY(m->sbExpQuery->isEnabled());
}

// Typing into a box puts the record into edit by itself. The mode label then says so, but the
// white boxes and the locked tool buttons belong to the navigator's Insert and Edit, so here they
// must not appear.
void MainWindowTest::typingWithoutEditSaysEditingButKeepsColours()
{
    UiFixture f;
    auto* m = f.start();
    auto* t = qf::dmQVL->tblExpenses;
    t->insert();
    t->setValue("PaidTo", "Shop");
    t->setValue("Catagory", "Food");
    t->setValue("EAmount", 4.0);
    t->setValue("TypeOfPayment", "Cash");
    t->post();
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    f.type(m->dbeEAmount, "9", false);
    // Escape has to undo the first typing completely: the box shows the stored 4 again. Only then
    // does the second typing prove that a box can start an edit afresh.
    QTest::keyClick(m->dbeEAmount, Qt::Key_Escape);  // back to the field's value
    QCOMPARE(m->dbeEAmount->text(), QStringLiteral("4"));
    f.type(m->dbeEAmount, "6", false);
    QCOMPARE(f.text("lblExpMode"), QStringLiteral("Editing"));
    QVERIFY(!isWhite(m->dbeEAmount));
    QVERIFY(m->sbExpQuery->isEnabled());
    f.nav("dbnExpenses", DBNavigator::Post);  // what was typed reaches the record
    QCOMPARE(t->value("EAmount").toDouble(), 6.0);
    QCOMPARE(m->dbtTotExp->text(), QStringLiteral("$6.00"));
}

// The transaction totals are worked out from the record being typed, while the year totals wait
// for Post.
void MainWindowTest::incomeTotalsShowWhileTyping()
{
    UiFixture f;
    auto* m = f.start();
    f.nav("dbnIncome", DBNavigator::Insert);
    f.type(m->dbeIGrossAmt, "1000.00");
    f.type(m->dbeFICA, "76.50");
    f.type(m->dbeMedicade, "14.50");
    f.type(m->dbeFedTax, "120");
    f.type(m->dbeStateTax, "40");
    f.type(m->dbeLocalTax, "10");
    // The five deductions are 76.50 + 14.50 + 120 + 40 + 10 = 261.00, and the net is 1000.00 -
    // 261.00 = 739.00.
    QCOMPARE(m->dbtCTotDed->text(), QStringLiteral("$261.00"));
    QCOMPARE(m->dbtTranTotNetAmt->text(), QStringLiteral("$739.00"));
    QCOMPARE(m->dbtYTDNetAmt->text(), QString());  // year totals: posted records only
    f.nav("dbnIncome", DBNavigator::Post);
    QCOMPARE(m->dbtYTDNetAmt->text(), QStringLiteral("$739.00"));
    QCOMPARE(m->dbtYTDTotDed->text(), QStringLiteral("$261.00"));
    QCOMPARE(m->dbeIGrossAmt->text(), QStringLiteral("$1,000.00"));
}

// Ends the program and starts it again on the same fixture, so the second window reads what the
// first one left in the files.
void MainWindowTest::recordsAreKeptAcrossRestarts()
{
    UiFixture f;
    auto* m = f.start();
    m->PageControl1->setCurrentWidget(m->tsSavings);
    f.nav("dbnSavings", DBNavigator::Insert);
    f.type(m->dbeSAmount, "50");
    f.type(m->dbeSInterestRate, "3");
    f.nav("dbnSavings", DBNavigator::Post);
    // An insert left unposted at the end is lost, without a question.
    f.nav("dbnSavings", DBNavigator::Insert);
    f.type(m->dbeSAmount, "999");
    // endProgram() drops the open insert without asking, unlike closing the window, which asks
    // about a record with typed values. The window pointer is taken anew from the second start()
    // and the old one isn't used again.
    qf::endProgram();
    m = f.start();
    QCOMPARE(f.text("lblSRecNo"), QStringLiteral("Record 1 of 1"));
    QCOMPARE(m->dbeSInterestRate->text(), QStringLiteral("3"));
    // The list was never cleared, so it covers both runs: the dropped 999 caused no question at
    // the end of the first and no message at the start of the second.
    QCOMPARE(f.prompts.shown, QStringList());
}

// The one button works on the grid of the tab in front. isVisible() is also false for a widget on
// a tab that isn't in front, so each check first brings the grid's own tab forward.
void MainWindowTest::showHideGrid()
{
    UiFixture f;
    auto* m = f.start();
    QVERIFY(m->dbgIncome->isVisible());
    m->sbGridHide->click();
    QVERIFY(!m->dbgIncome->isVisible());
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    QVERIFY(m->dbgExpenses->isVisible());  // each grid keeps its own state
    m->PageControl1->setCurrentWidget(m->tsCharts);
    m->sbGridHide->click();  // nothing on the Charts tab
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    QVERIFY(m->dbgExpenses->isVisible());
    m->PageControl1->setCurrentWidget(m->tsIncome);
    m->sbGridHide->click();
    QVERIFY(m->dbgIncome->isVisible());
}

// F2 opens a modal window, so the key press doesn't return until that window closes. All looking
// and clicking is therefore done from inside its event loop.
void MainWindowTest::aboutWindowOpensWithF2AndClosesWithOk()
{
    UiFixture f;
    auto* m = f.start();
    bool seen = false;
    // Started before the key is sent, so that it fires once the window's own event loop runs. The
    // QVERIFY calls in here only leave the lambda, and the flag seen lets the test itself notice
    // when the lambda never got as far as the window.
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<qf::TfrmAbout*>(QApplication::activeModalWidget());
        QVERIFY(about);
        seen = true;
        QCOMPARE(about->windowTitle(), QStringLiteral("About Quillfen"));
        QVERIFY(!(about->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(about->windowFlags() & Qt::WindowSystemMenuHint));
        QStringList texts;
        for (auto* l : about->findChildren<QLabel*>()) texts << l->text();
        // The whole list is compared, so an extra label, a missing one or another order of
        // creation fails here too. The folder is shown with the platform's separators, hence the
        // conversion of the expected text.
        QCOMPARE(texts, QStringList({"Quillfen", "Version 1.0", "Data folder:\n" + QDir::toNativeSeparators(qf::programFolder())}));
        about->findChild<QPushButton*>("OKButton")->click();
    });
    QTest::keyClick(m, Qt::Key_F2);
    QVERIFY(seen);
    QVERIFY(!qf::frmAbout);  // freed as soon as it closed
}

// Opens help twice, first without and then with a help file in the program folder. The viewer
// isn't modal, so it can be looked up as a child of the main window right after the key press.
void MainWindowTest::helpShowsTopicsOrItsOwnMessage()
{
    UiFixture f;
    auto* m = f.start();
    QTest::keyClick(m, Qt::Key_F1);
    auto* viewer = m->findChild<qf::HelpViewer*>();
    QVERIFY(viewer);
    QVERIFY(viewer->topics().isEmpty());  // no help file in this program folder
    QVERIFY(viewer->currentText().startsWith("Cannot find the help file"));
    QCOMPARE(f.prompts.shown, QStringList());
    viewer->close();

    // HELP_FILE is the path of the real help text, given by the build. It is copied in under the
    // name the program looks for, which makes the checks below run on the text users get and not
    // on a sample.
    QVERIFY(QFile::copy(QStringLiteral(HELP_FILE), f.file("qvl.hlp")));
    m->sbHelp->click();
    viewer = m->findChild<qf::HelpViewer*>();
    for (const char* topic : {"ERRORS", "Expenses tab", "Import a statement", "Export", "Backups and restore",
                              "Recurring records", "Budgets", "Command line"})
        QVERIFY2(viewer->topics().contains(topic), topic);
    // Paragraphs wrap to the viewer; blank lines and list items keep their breaks.
    QCOMPARE(qf::HelpViewer::reflow("one\ntwo\n\n- item a\n- item b\n  goes on\n1. first\nthree"),
             QStringLiteral("one two\n\n- item a\n- item b goes on\n1. first three"));
    // The loop below reads currentText(), so the topic has to be shown first. The messages are
    // given as fragments because the running program puts field names, values and file names into
    // them; wording changed in the program must be changed in the help text and here as well.
    viewer->showTopic("ERRORS");
    // Every message the main window shows is explained there.
    for (const char* msg : {"Field 'X' must have a value", "A needed text file is missing, see ERRORS in Help file",
                            "Delete record?", "is not a valid floating point value", "is not a valid integer value",
                            "Save changes to the record being edited?", "is shown read-only", "has been repaired",
                            "had damaged indexes", "There is no room on the disk for a backup", "is damaged beyond repair",
                            "was deleted by another program", "cannot hold control characters",
                            "are not ones the importer knows", "The import was cancelled: nothing was imported.",
                            "Nothing was exported.", "Are you sure you want to CLOSE the year?", "Password Invalid"})
        QVERIFY2(viewer->currentText().contains(msg), msg);
    viewer->close();
}

// Compares positions at the design size first, where no scaling comes in, then enlarges the window
// and checks that the controls have moved and grown in proportion.
void MainWindowTest::layoutFollowsTheDesignAndScales()
{
    UiFixture f;
    auto* m = f.start();
    QCOMPARE(m->pnlIncome->size(), qf::TfrmMain::designPageSize());
    QCOMPARE(m->dbnIncome->geometry(), QRect(143, 8, 240, 25));
    QCOMPARE(m->dbgExpenses->geometry(), QRect(1, 168, 524, 173));
    QCOMPARE(m->dbgIncome->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Gross Amount"));
    QCOMPARE(m->dbnIncome->button(DBNavigator::First)->toolTip(), QStringLiteral("First record"));
    QCOMPARE(m->dbnIncome->button(DBNavigator::Refresh)->toolTip(), QStringLiteral("Refresh data"));
    QCOMPARE(m->sbPrintRpt->toolTip(), QStringLiteral("Print Reports"));
    QCOMPARE(m->Exit1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_X));
    QCOMPARE(m->Contents1->shortcut(), QKeySequence(Qt::Key_F1));
    QCOMPARE(m->lblSGrdCtrls->text(), QStringLiteral("Manulipate Data:"));
    m->resize(m->width() * 2, m->height() + 100);
    // The resize has to be worked through before positions are read; without this the old geometry
    // could still be in place.
    QApplication::processEvents();
    // The factor comes from the page's real width and not from the doubled window, since frames
    // and margins need not double with it. For a factor of 2 the navigator would stand at x = 286
    // and be 480 wide, give or take one pixel for rounding.
    const double sx = double(m->pnlIncome->width()) / qf::TfrmMain::designPageSize().width();
    QVERIFY(qAbs(m->dbnIncome->x() - 143 * sx) <= 1.0);
    QVERIFY(qAbs(m->dbnIncome->width() - 240 * sx) <= 1.0);
    QVERIFY(m->dbgIncome->height() > 107);
}

// Grabs each ledger tab with a few records; with QF_SCREENSHOT_DIR set the
// pictures are saved there (scripts/screenshots puts them in docs/).
void MainWindowTest::screenshotsOfEachLedgerTab()
{
    // Works as a test without the environment variable too: the grabs, sizes, labels and totals
    // are checked in either case, and only the saving depends on it.
    UiFixture f;
    auto* m = f.start();
    auto* dm = qf::dmQVL;
    // Plain rows of literals keep the pictures the same from run to run. Dates are ISO text and
    // are converted when the records are posted below.
    const struct { const char* date; const char* src; double gross, ss, med, fed, st; } pay[] = {
        {"2026-11-13", "Harbor Clinic", 2150.00, 133.30, 31.18, 215.00, 86.00},
        {"2026-11-27", "Harbor Clinic", 2150.00, 133.30, 31.18, 215.00, 86.00},
        {"2026-12-11", "Harbor Clinic", 2150.00, 133.30, 31.18, 215.00, 86.00}};
    for (const auto& p : pay) {
        dm->tblIncome->insert();
        dm->tblIncome->setValue("IDate", QDate::fromString(p.date, Qt::ISODate));
        dm->tblIncome->setValue("ISource", p.src);
        dm->tblIncome->setValue("IGAmount", p.gross);
        dm->tblIncome->setValue("ISSTax", p.ss);
        dm->tblIncome->setValue("IMEDTax", p.med);
        dm->tblIncome->setValue("IFEDTax", p.fed);
        dm->tblIncome->setValue("IStateTax", p.st);
        dm->tblIncome->post();
    }
    const struct { const char* date; const char* to; const char* cat; double amt; const char* type; const char* notes; } exp[] = {
        {"2026-12-01", "Corner Market", "Groceries", 84.17, "Credit", "weekly shop"},
        {"2026-12-03", "City Power", "Utilities", 112.40, "Check", ""},
        {"2026-12-05", "Fuel Stop", "Car", 46.90, "Cash", ""},
        {"2026-12-08", "Corner Market", "Groceries", 63.05, "Credit", "party food"},
        {"2026-12-10", "Book Nook", "Gifts", 27.99, "Cash", "for Sam"}};
    for (const auto& e : exp) {
        dm->tblExpenses->insert();
        dm->tblExpenses->setValue("EDate", QDate::fromString(e.date, Qt::ISODate));
        dm->tblExpenses->setValue("PaidTo", e.to);
        dm->tblExpenses->setValue("Catagory", e.cat);
        dm->tblExpenses->setValue("EAmount", e.amt);
        dm->tblExpenses->setValue("TypeOfPayment", e.type);
        dm->tblExpenses->setValue("Notes", e.notes);
        dm->tblExpenses->post();
    }
    for (int i = 0; i < 3; ++i) {
        dm->tblSavings->insert();
        // Gives the first of October, November and December, since i runs from 0 to 2.
        dm->tblSavings->setValue("SDate", QDate(2026, 10 + i, 1));
        dm->tblSavings->setValue("SSource", "Paycheck");
        dm->tblSavings->setValue("SAmount", 250.0);
        dm->tblSavings->setValue("SInstitution", "Lakeside CU");
        dm->tblSavings->setValue("SInterestRate", 3);
        dm->tblSavings->post();
    }
    const QString out = qEnvironmentVariable("QF_SCREENSHOT_DIR");
    const struct { QWidget* tab; const char* file; } shots[] = {
        {m->tsIncome, "screenshot-income.png"}, {m->tsExpenses, "screenshot-expenses.png"},
        {m->tsSavings, "screenshot-savings.png"}};
    for (const auto& s : shots) {
        m->PageControl1->setCurrentWidget(s.tab);
        QApplication::processEvents();
        const QImage img = m->grab().toImage();
        // A grab is measured in device pixels and the window in logical ones. On a screen with a
        // ratio of 2, a window of 600 by 400 gives an image of 1200 by 800.
        QCOMPARE(img.size(), m->size() * img.devicePixelRatio());
        if (!out.isEmpty()) QVERIFY(img.save(QDir(out).filePath(s.file)));
    }
    // The record posted last, which also has the latest date, is the current one and stands first
    // of the five.
    QCOMPARE(f.text("lblERecNo"), QStringLiteral("Record 1 of 5"));
    // 84.17 + 112.40 + 46.90 + 63.05 + 27.99 = 334.51.
    QCOMPARE(m->dbtTotExp->text(), QStringLiteral("$334.51"));
    // A window made bigger reads bigger.
    const QSize designed = m->size();
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    m->resize(designed * 3 / 2);
    QApplication::processEvents();
    if (!out.isEmpty()) QVERIFY(m->grab().save(QDir(out).filePath("screenshot-expenses-larger.png")));
    // Back to the starting size, so that the chart picture matches the first three and not the
    // enlarged one.
    m->resize(designed);
    // And the Charts tab with the category chart.
    m->PageControl1->setCurrentWidget(m->tsCharts);
    m->findChild<qf::ChartsTab*>()->choose(0);
    QApplication::processEvents();
    const QImage chart = m->grab().toImage();
    QVERIFY(!chart.isNull());
    if (!out.isEmpty()) QVERIFY(chart.save(QDir(out).filePath("screenshot-charts.png")));
}

// Runs six rounds, three ledgers left by Refresh and by Next. Next posts a record that has been
// edited, so this pins the exception: an insert nobody typed into is dropped, with no record
// stored and no complaint about empty required fields.
void MainWindowTest::untouchedNewRecordIsCancelledOnEveryLedger()
{
    UiFixture f;
    auto* m = f.start();
    const struct {
        QWidget* page;
        const char* navigator;
        qf::Table* table;
        const char* modeLabel;
    } ledgers[] = {{m->tsIncome, "dbnIncome", qf::dmQVL->tblIncome, "lblIncMode"},
                   {m->tsExpenses, "dbnExpenses", qf::dmQVL->tblExpenses, "lblExpMode"},
                   {m->tsSavings, "dbnSavings", qf::dmQVL->tblSavings, "lblSavMode"}};
    for (const auto& l : ledgers) {
        m->PageControl1->setCurrentWidget(l.page);
        for (int leave : {int(DBNavigator::Refresh), int(DBNavigator::Next)}) {
            f.nav(l.navigator, DBNavigator::Insert);
            QCOMPARE(f.text(l.modeLabel), QStringLiteral("Inserting"));
            f.nav(l.navigator, leave);
            QCOMPARE(l.table->recordCount(), 0);
            QCOMPARE(f.text(l.modeLabel), QString());
        }
    }
    QCOMPARE(f.prompts.shown, QStringList());
}

// Goes through three spellings of a date and three places to click, nine rounds in all, and
// compares the stored field each time. Typing must replace the whole date wherever the click put
// the cursor.
void MainWindowTest::typedDatesReplaceTheWholeDate()
{
    UiFixture f;
    auto* m = f.start();
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    // Only the fields a test cares about are named. The payee is required, as
    // emptyPayeeRefusesThePost shows, so seed::post must fill in what is left out for this post to
    // succeed.
    seed::post(qf::dmQVL->tblExpenses, {.date = QDate(2026, 12, 13), .amount = 1});
    auto* box = m->dbdeExpense;
    // However the box is entered (a click anywhere in it, or Tab), a typed
    // date is the date stored.
    for (const char* typed : {"01/01/2026", "06/30/2026", "1/2/2026"}) {
        for (int clickAt : {2, 40, box->width() - 30}) {
            m->PageControl1->setCurrentWidget(m->tsExpenses);
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(clickAt, box->height() / 2));
            QTest::keyClicks(box, typed);
            f.nav("dbnExpenses", DBNavigator::Post);
            // The single-letter pattern reads one or two digits, so it covers all three spellings;
            // 1/2/2026 is January 2.
            QCOMPARE(qf::dmQVL->tblExpenses->value("EDate").toDate(), QDate::fromString(typed, "M/d/yyyy"));
        }
    }
    // An impossible date is refused with the usual message; the record stays in edit.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(2, box->height() / 2));
    QTest::keyClicks(box, "02/30/2026");
    f.nav("dbnExpenses", DBNavigator::Post);
    // Filtering and counting asks for exactly one such message. The record keeps January 2, the
    // last date the loop stored, which shows that the refused text never reached the field.
    QCOMPARE(f.prompts.shown.filter("is not a valid date").size(), 1);
    QCOMPARE(qf::dmQVL->tblExpenses->value("EDate").toDate(), QDate(2026, 1, 2));
}

// The entry forms, the range windows and the query windows take a date
// typed in full, with or without slashes; a selected part of a date is
// replaced as in any box.
void MainWindowTest::everyDateBoxTakesADateTypedInFull()
{
    // Takes the same typing through the entry form, both boxes of the range window and the query
    // window, as each of them has to accept a full date on its own.
    UiFixture f;
    auto* m = f.start();
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    seed::post(qf::dmQVL->tblExpenses, {.date = QDate(2026, 12, 13), .amount = 1});
    const QDate june30(2026, 6, 30);
    auto* box = m->dbdeExpense;
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(2, box->height() / 2));
    QTest::keyClicks(box, "06302026");
    f.nav("dbnExpenses", DBNavigator::Post);
    QCOMPARE(qf::dmQVL->tblExpenses->value("EDate").toDate(), june30);
    box->setFocus();
    // In 06/30/2026 the characters 0 and 1 are the month, 2 is the slash, and 3 and 4 are the day.
    // Replacing two characters from position 3 must leave month and year alone, where typing
    // without a selection replaces everything.
    box->setSelection(3, 2);  // the day, "30"
    QTest::keyClicks(box, "15");
    QCOMPARE(box->text(), "06/15/2026");
    f.nav("dbnExpenses", DBNavigator::Post);
    QCOMPARE(qf::dmQVL->tblExpenses->value("EDate").toDate(), QDate(2026, 6, 15));

    for (const char* typed : {"06/30/2026", "6/30/2026", "06302026"}) {
        // The window is shown and not run modally, so the test keeps control without a timer. It
        // lives on the stack and is gone at the end of the round, which gives each spelling fresh
        // date boxes.
        qf::TfrmExpRange range(m);
        range.show();
        for (qf::DateBox* picker : {range.beginPicker(), range.endPicker()}) {
            QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(picker->width() / 2, picker->height() / 2));
            QTest::keyClicks(picker, typed);
            QCOMPARE(picker->date(), june30);
        }
        qf::TfrmISearch query(m);
        query.show();
        QTest::mouseClick(query.dtpIncSrchEd, Qt::LeftButton, {}, QPoint(4, query.dtpIncSrchEd->height() / 2));
        QTest::keyClicks(query.dtpIncSrchEd, typed);
        QCOMPARE(query.dtpIncSrchEd->date(), june30);
    }
    // A date that is none: said, and the window stays to put it right.
    f.prompts.shown.clear();
    qf::TfrmExpRange range(m);
    range.show();
    range.endPicker()->setText("02/30/2026");
    range.okButton()->click();
    QCOMPARE(f.prompts.shown, QStringList{"error: '02/30/2026' is not a valid date. Type it as mm/dd/yyyy."});
    QVERIFY(range.isVisible());
    // The range label stays hidden, so the refused date didn't set a range halfway.
    QVERIFY(!m->lblExpRange->isVisible());
}

// What a box takes is what its field can hold: whole characters within the
// field's size (the box's own limit counts halves of an emoji), no control
// characters in a one-line field, no number beyond 32 bits.
void MainWindowTest::typedTextIsStoredAsAFieldCanHoldIt()
{
    // Works on the payee, whose field holds 25 characters, and on the interest rate, a whole
    // number.
    UiFixture f;
    auto* m = f.start();
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    seed::post(qf::dmQVL->tblExpenses, {.date = QDate(2026, 12, 13), .paidTo = "Shop", .amount = 1});
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");  // two UTF-16 units
    // For a refused text, stored is the value from before, so the cases depend on their order: the
    // third expects the 24 x that the second one left. A null said means that Post must go
    // through.
    struct Case { QString typed; QVariant stored; const char* said; };
    // 24 x and a two-unit character make 26 units, one more than the field holds. Cutting at 25
    // would leave half a character, so the whole of it is dropped and 24 remain.
    const Case cases[] = {
        {QString(24, 'x') + emoji, QString(24, 'x'), nullptr},                  // the pair would not fit whole
        {QString(24, 'x') + "e" + QChar(0x301), QString(24, 'x'), nullptr},     // nor e with its accent
        {"Corner" + QString(QChar(0)) + "Shop", QString(24, 'x'), "PaidTo cannot hold control characters"},  // refused: as it was
    };
    auto* payee = m->dbcbEPaidTo;
    for (const Case& c : cases) {
        f.prompts.shown.clear();
        payee->setFocus();
        payee->lineEdit()->selectAll();
        // One real key press puts the record into edit; the text is then set in one go, since a
        // null character or an accent can't well be typed key by key. Setting the text alone
        // wouldn't be the typing that starts an edit.
        QTest::keyClicks(payee->lineEdit(), "y");  // into edit, as typing does
        payee->setEditText(c.typed);
        f.nav("dbnExpenses", DBNavigator::Post);
        if (c.said) {
            QVERIFY2(f.prompts.shown.join('|').contains(c.said), qPrintable(f.prompts.shown.join('|')));
            f.nav("dbnExpenses", DBNavigator::Cancel);
        }
        QCOMPARE(qf::dmQVL->tblExpenses->value("PaidTo"), c.stored);
    }

    f.nav("dbnExpenses", DBNavigator::First);  // a long payee shows from its start, not its tail
    QCOMPARE(payee->lineEdit()->cursorPosition(), 0);
    payee->setFocus();
    payee->lineEdit()->selectAll();
    // Thirty keys are sent and 25 characters arrive, so here the box itself stops the typing,
    // without a message.
    QTest::keyClicks(payee->lineEdit(), QString(30, 'z'));  // typing stops at the field's size
    QCOMPARE(payee->currentText(), QString(25, 'z'));
    f.nav("dbnExpenses", DBNavigator::Cancel);

    m->PageControl1->setCurrentWidget(m->tsSavings);
    qf::Table* s = qf::dmQVL->tblSavings;
    s->insert();
    s->setValue("SDate", QDate(2026, 12, 13));
    s->setValue("SSource", "Pay");
    s->setValue("SAmount", 1.0);
    s->post();
    // 2147483647 is the largest signed 32-bit number and is stored. The second value is refused,
    // so its expected result is what the first round left in the field.
    for (const auto& [typed, stored] : {std::pair{"2147483647", QVariant(2147483647LL)}, std::pair{"99999999999", QVariant(2147483647LL)}}) {
        f.prompts.shown.clear();
        m->dbeSInterestRate->setFocus();
        m->dbeSInterestRate->selectAll();
        QTest::keyClicks(m->dbeSInterestRate, typed);
        f.nav("dbnSavings", DBNavigator::Post);
        // Tells the rounds apart by length: the accepted number has 10 digits, the refused one 11.
        // The refused edit is cancelled so that the value read next is the stored one.
        if (QByteArray(typed).size() > 10) {
            QCOMPARE(f.prompts.shown.value(0), "error: '99999999999' is not a valid integer value");
            f.nav("dbnSavings", DBNavigator::Cancel);
        }
        QCOMPARE(qf::dmQVL->tblSavings->value("SInterestRate").toLongLong(), stored.toLongLong());
    }
}

// Two backups of a ledger made in one minute show their seconds; others
// show the minute.
void MainWindowTest::restoreListTellsBackupsOfOneMinuteApart()
{
    // The window is built but never shown, as its list is filled on construction.
    UiFixture f;
    f.start();
    // Starting the program makes backups too. They have to be finished before the folder is
    // emptied, or one could turn up afterwards and add a row to the list.
    qf::backups::settle();
    QDir(f.file("backups")).removeRecursively();
    const QString expenses = qf::dmQVL->tblExpenses->fullPath();
    for (const QTime& t : {QTime(10, 0, 5), QTime(10, 0, 40), QTime(11, 30, 0)})
        qf::backups::make(f.file(""), expenses, "EAmount", QDateTime(QDate(2026, 12, 13), t));
    qf::TfrmRestore w(nullptr, *qf::dmQVL);
    QStringList times;
    // Column 2 holds the time. The texts are sorted before the comparison, so the test doesn't
    // depend on the order in which the window lists the backups.
    for (int i = 0; i < w.lvBackups->topLevelItemCount(); ++i) times << w.lvBackups->topLevelItem(i)->text(2);
    times.sort();
    QCOMPARE(times, QStringList({"10:00:05 AM", "10:00:40 AM", "11:30 AM"}));
}

// Switches between mm/dd/yyyy and the system's short date and checks that boxes, grid, range label
// and windows already open follow, while the ledger file keeps one form throughout. The locale is
// set before the fixture so that the program starts under it.
void MainWindowTest::datesInTheSystemsShortFormat()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));  // short format dd.MM.yy
    UiFixture f;
    auto* m = f.start();
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    seed::post(qf::dmQVL->tblExpenses, {.date = QDate(2026, 12, 3), .amount = 1});
    auto* dates = m->findChild<QAction*>("SystemDates1");
    QVERIFY(!dates->isChecked());  // mm/dd/yyyy until chosen
    QCOMPARE(m->dbdeExpense->text(), QStringLiteral("12/03/2026"));

    dates->trigger();
    // Shown with the year in full: a two-digit year could not be typed back.
    QCOMPARE(m->dbdeExpense->text(), QStringLiteral("03.12.2026"));
    QCOMPARE(m->dbgExpenses->model()->index(0, 0).data().toString(), QStringLiteral("03.12.2026"));
    auto* box = m->dbdeExpense;
    // In the German form the day comes first, so 1.2.2026 is February 1. The second date, February
    // 28, is the one still stored at the end.
    for (const auto& [typed, date] : {std::pair{"1.2.2026", QDate(2026, 2, 1)}, std::pair{"28.02.2026", QDate(2026, 2, 28)}}) {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(2, box->height() / 2));
        QTest::keyClicks(box, typed);
        f.nav("dbnExpenses", DBNavigator::Post);
        QCOMPARE(qf::dmQVL->tblExpenses->value("EDate").toDate(), date);
    }
    {
        qf::TfrmExpRange range(m);
        QCOMPARE(range.beginPicker()->displayFormat(), QStringLiteral("dd.MM.yyyy"));
        range.beginPicker()->setDate(QDate(2026, 1, 1));
        // Only the begin was set. The end keeps the date the window opened with, December 13,
        // 2026, and this is why the label below ends there.
        range.okButton()->click();
    }
    QCOMPARE(m->lblExpRange->text(), QStringLiteral("Range: 01.01.2026-13.12.2026"));
    {
        qf::TfrmExpRange open(m);  // a date box open meanwhile follows too
        open.beginPicker()->setText("02.01.2026");
        // The first trigger turned the system form on, so this one turns it off. The text
        // 02.01.2026 in the open box has to become 01/02/2026: the same day, January 2, written
        // the other way round and not read afresh.
        dates->trigger();  // the label follows the date form, both ways
        QCOMPARE(m->lblExpRange->text(), QStringLiteral("Range: 01/01/2026-12/13/2026"));
        QCOMPARE(open.beginPicker()->text(), QStringLiteral("01/02/2026"));
        // Its calendar drops down at its date; a day chosen there is its date.
        open.show();
        QTest::keyClick(open.beginPicker(), Qt::Key_Down, Qt::AltModifier);
        QCalendarWidget* calendar = open.beginPicker()->calendar();
        QVERIFY(calendar->isVisible());
        QCOMPARE(calendar->selectedDate(), QDate(2026, 1, 2));
        // Stands in for the user's double click or Return on a day, which Qt reports with this
        // signal. The box has to take the day and close the calendar itself.
        emit calendar->activated(QDate(2026, 1, 9));
        QCOMPARE(open.beginPicker()->date(), QDate(2026, 1, 9));
        QVERIFY(!calendar->isVisible());
    }
    // Turns the system form on again, since this is the state the restart below must find
    // remembered.
    dates->trigger();
    m->sbExpReset->click();

    // Remembered for the next start; the files never change their dates' form.
    qf::endProgram();
    m = f.start();
    QVERIFY(m->findChild<QAction*>("SystemDates1")->isChecked());
    QCOMPARE(m->dbdeExpense->text(), QStringLiteral("28.02.2026"));
    m->findChild<QAction*>("SystemDates1")->trigger();
    QCOMPARE(m->dbdeExpense->text(), QStringLiteral("02/28/2026"));
    qf::endProgram();
    qf::sql::Connection file;
    file.open(f.file("expense.dat"), false, true);
    // Reads the column straight from the file, past the program's own formatting. The record was
    // typed and shown as 28.02.2026 and still has to be stored as ISO text.
    qf::sql::Statement q(file, "SELECT EDate FROM records ORDER BY EDate");
    QStringList kept;
    while (q.step()) kept << q.columnText(0);
    QCOMPARE(kept, QStringList({"2026-02-28"}));  // the record typed into, twice
    // The default locale outlives the test, so it is put back for the ones that run later and
    // expect US dates and dollars.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(f.prompts.shown, QStringList());
}

// The export takes the ledger of the tab in front, so the same action first gets a refusal on the
// Charts tab and then writes a file from the Savings tab.
void MainWindowTest::exportWritesTheActiveTabAsShown()
{
    UiFixture f;
    auto* m = f.start();
    for (int month : {3, 4}) {
        qf::Table* s = qf::dmQVL->tblSavings;
        s->insert();
        s->setValue("SDate", QDate(2026, month, 1));
        s->setValue("SSource", "Paycheck");
        s->setValue("SAmount", 20.0 + month);
        s->setValue("SInstitution", "Lakeside CU");
        s->post();
    }
    auto* exportAction = m->findChild<QAction*>("Export1");
    m->PageControl1->setCurrentWidget(m->tsCharts);  // no ledger there
    exportAction->trigger();
    QCOMPARE(f.prompts.shown.size(), 1);
    QVERIFY(f.prompts.shown[0].startsWith("message: Choose the Income, Expenses or Savings tab"));

    f.prompts.shown.clear();
    m->PageControl1->setCurrentWidget(m->tsSavings);
    f.prompts.files.enqueue(f.file("savings"));  // typed without an extension
    exportAction->trigger();
    QCOMPARE(f.prompts.shown, QStringList({"save: Export Records", "message: 2 records exported to " + f.file("savings.csv")}));
    // The file ends its lines with CR LF, and the empty piece after the last break is skipped.
    // That leaves three lines, the header and two records.
    const QStringList lines = QString::fromUtf8(f.bytes("savings.csv")).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    // Either record may come first, as only the form of the date matters here: ISO in the file,
    // whatever the screen shows.
    QVERIFY(lines[1].startsWith("2026-04-01") || lines[1].startsWith("2026-03-01"));
}

// Goes through three statements in turn: one that is imported after changes, one that can't be
// read, and a long one that is stopped and then read again.
void MainWindowTest::importShowsTheStatementThenStoresTheTickedRows()
{
    UiFixture f;
    auto* m = f.start();
    // Dated April 3 so that the first line of the statement, 03/04/2026, is a duplicate only when
    // it is read day first. A wrong reading of the dates would therefore show up as a missing
    // duplicate.
    seed::post(qf::dmQVL->tblExpenses, {.date = QDate(2026, 4, 3), .paidTo = "Corner Market", .category = "Food", .amount = 12.5});
    {
        QFile csv(f.file("april.csv"));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write("Date,Description,Amount,Category\n"
                  "03/04/2026,Corner Market,-12.50,Food\n"        // already in the ledger (April 3)
                  "04/04/2026,\"Fuel, Stop\",-40.00,\n"           // the default category
                  "05/04/2026,Acme Payroll,1500.00,\n"
                  "06/04/2026,Bookshop,-9.99,Gifts\n");
    }
    {
        // Writes the category pick list by hand, one entry a line, so that the window's category
        // box has something to offer.
        QFile cats(f.file("ECat.txt"));
        QVERIFY(cats.open(QIODevice::WriteOnly));
        cats.write("Groceries\r\nAuto\r\n");
    }
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<qf::TfrmImport*>(QApplication::activeModalWidget());
        QVERIFY(w);
        shown = true;
        auto* grid = w->findChild<QTableView*>("dbgImport");
        QVERIFY(grid && !w->btnImport->isEnabled());
        QVERIFY(w->cbCategory->count() > 0);  // categories offered, none chosen for the user
        QCOMPARE(w->cbCategory->currentText(), QString());
        w->cbCategory->setEditText("Car");
        // The file name and the answer must both be queued before the click, because the file
        // dialog and the date question run inside it. No number in the file's day and month places
        // is above 12, so the program can't settle the order alone and asks.
        f.prompts.files.enqueue(f.file("april.csv"));
        f.prompts.answers.enqueue(qf::Answer::No);  // day first
        w->btnBrowse->click();
        QAbstractItemModel* rows = grid->model();
        QCOMPARE(rows->rowCount(), 3);  // money in is left out until asked for
        QCOMPARE(rows->index(0, 7).data().toString(), "Already in the ledger");
        QCOMPARE(rows->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(rows->index(1, 3).data().toString(), "Fuel, Stop");
        QCOMPARE(rows->index(1, 4).data().toString(), "Car");
        // Of the four lines, Fuel, Stop and Bookshop are ticked, Corner Market is a duplicate, and
        // the payroll is the one left out.
        QCOMPARE(w->lblSummary->text(), "2 records to import, 1 duplicates unticked, 1 left out.");

        w->cbCredits->setCurrentIndex(0);
        // Setting the index from code doesn't send activated(), which Qt keeps for the user's own
        // choice, so the signal is sent by hand to have the rows planned again. Index 0 takes
        // money in as income, index 2 leaves it out.
        emit w->cbCredits->activated(0);
        QCOMPARE(rows->rowCount(), 4);
        QCOMPARE(rows->index(2, 1).data().toString(), "Income");
        // With the payroll now in row 2, the bookshop has moved from row 2 to row 3. Space then
        // takes its tick off, which leaves Fuel, Stop and the payroll as the two to import.
        grid->setCurrentIndex(rows->index(3, 2));
        QTest::keyClick(grid, Qt::Key_Space);  // not the book
        QCOMPARE(rows->index(3, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(w->lblSummary->text(), "2 records to import, 1 duplicates unticked.");
        // Return in the category box plans the rows again and imports
        // nothing; the tick the user took off stays off.
        w->cbCategory->setEditText("Auto");
        // Return in a dialog commonly presses the default button. The checks that follow show that
        // here it doesn't: the window is still open and the ledger still has its one record.
        QTest::keyClick(w->cbCategory->lineEdit(), Qt::Key_Return);
        QCOMPARE(QApplication::activeModalWidget(), w);
        QCOMPARE(qf::dmQVL->tblExpenses->recordCount(), 1);
        QCOMPARE(rows->index(1, 4).data().toString(), "Auto");
        QCOMPARE(rows->index(3, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        w->cbCredits->setCurrentIndex(2);  // money in left out, then taken again: still the user's ticks
        emit w->cbCredits->activated(2);
        w->cbCredits->setCurrentIndex(0);
        emit w->cbCredits->activated(0);
        QCOMPARE(rows->index(3, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(w->lblSummary->text(), "2 records to import, 1 duplicates unticked.");
        if (const QString out = qEnvironmentVariable("QF_SCREENSHOT_DIR"); !out.isEmpty())
            w->grab().save(QDir(out).filePath("import.png"));
        // Ends the window as well, which lets the trigger() below return.
        w->btnImport->click();
    });
    m->ImportStatement1->trigger();
    QVERIFY(shown);
    QVERIFY2(f.prompts.shown.contains("message: 2 records imported, 1 duplicates skipped"), qPrintable(f.prompts.shown.join('|')));
    // Entry 0 is the request for the file, so the date question is entry 1.
    QVERIFY(f.prompts.shown[1].startsWith("confirm: The dates in this file can be read month first or day first"));
    QCOMPARE(f.text("lblERecNo").endsWith("of 2"), true);
    QCOMPARE(qf::dmQVL->tblIncome->recordCount(), 1);
    // 12.50 from before and 40.00 for the fuel make 52.50. The unticked book of 9.99 and the
    // duplicate 12.50 must not be in it.
    QCOMPARE(m->dbtTotExp->text(), QLocale().toCurrencyString(52.5));
    // Importing also adds new payees and income sources to their pick list files. The comma inside
    // the quoted name must come through as part of one entry.
    QVERIFY(qf::PickListFile(f.file("PdToItms.txt")).load().contains("Fuel, Stop"));
    QVERIFY(qf::PickListFile(f.file("IncSrc.txt")).load().contains("Acme Payroll"));

    // A statement that cannot be read: which line and why, and nothing shown to import.
    {
        QFile csv(f.file("bad.csv"));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write("Date,Description,Amount\n06/04/2026,Shop,-1\n07/04/2026,Shop,ten\n");
    }
    f.prompts.shown.clear();
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<qf::TfrmImport*>(QApplication::activeModalWidget());
        QVERIFY(w);
        f.prompts.files.enqueue(f.file("bad.csv"));
        w->btnBrowse->click();
        QCOMPARE(w->model()->rowCount(), 0);
        QVERIFY(!w->btnImport->isEnabled());
        w->btnClose->click();
    });
    m->ImportStatement1->trigger();
    QCOMPARE(f.prompts.shown.value(1), "error: Line 3: \"ten\" is not an amount.\nNothing was imported.");
    QCOMPARE(qf::dmQVL->tblExpenses->recordCount(), 2);

    // A long statement shows how far its reading is, with Cancel; stopped,
    // nothing is read and the window is as before, ready for another file.
    {
        QFile csv(f.file("long.csv"));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write("Date,Description,Amount,Category\n");
        // The days run from 01 to 28 over and over, so each date is valid in any month. There are
        // enough rows for the reading to still be under way when the inner timer fires.
        for (int i = 0; i < 9000; ++i) csv.write(QStringLiteral("2026-05-%1,Shop %2,-1.00,Food\n").arg(1 + i % 28, 2, 10, QChar('0')).arg(i).toUtf8());
    }
    f.prompts.shown.clear();
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<qf::TfrmImport*>(QApplication::activeModalWidget());
        QVERIFY(w);
        bool seen = false;
        // Started just before the click, so it can only run while the reading lets events through.
        // It notes the state of the controls first and cancels after that, since cancelling
        // changes them.
        QTimer::singleShot(0, [&] {  // comes while the file is being read
            seen = w->btnCancel->isVisible() && w->pbImport->isVisible() && !w->btnBrowse->isEnabled()
                   && !w->cbCategory->isEnabled();
            w->btnCancel->click();
        });
        f.prompts.files.enqueue(f.file("long.csv"));
        w->btnBrowse->click();
        QVERIFY(seen);
        QCOMPARE(w->model()->rowCount(), 0);
        QCOMPARE(w->lblSummary->text(), "Reading was stopped: nothing was read.");
        QVERIFY(!w->btnCancel->isVisible() && w->btnBrowse->isEnabled() && !w->btnImport->isEnabled());
        // load() reads a file by its path without the file dialog, which is why only one prompt is
        // on the list at the end. It also proves that the stopped reading left nothing behind to
        // hinder the next.
        QVERIFY(w->load(f.file("long.csv")));  // read whole when not stopped
        QCOMPARE(w->model()->rowCount(), 9000);
        w->btnClose->click();
    });
    m->ImportStatement1->trigger();
    QCOMPARE(f.prompts.shown.size(), 1);  // the file asked for, and nothing said
    QCOMPARE(qf::dmQVL->tblExpenses->recordCount(), 2);
}

// Rows without a category show so and must get one before Import; a payee
// known from before brings its category; payee, category and notes are
// changed in place, and the changes survive another choice.
void MainWindowTest::importRowsArePutRightBeforeImporting()
{
    UiFixture f;
    auto* m = f.start();
    // This earlier record is what ties the payee to Groceries. The statement writes the name in
    // capitals, so the match has to ignore case.
    seed::post(qf::dmQVL->tblExpenses, {.date = QDate(2026, 2, 1), .paidTo = "Corner Market", .category = "Groceries", .amount = 3});
    {
        QFile ofx(f.file("card.csv"));
        QVERIFY(ofx.open(QIODevice::WriteOnly));
        // The employer's 900 is money in and is left out at first, so the window starts with two
        // rows, one with a known payee and one without a category.
        ofx.write("Date,Description,Amount\n2026-04-03,CORNER MARKET,-12.50\n2026-04-04,FUEL STOP 221,-40.00\n2026-04-05,Employer,900\n");
    }
    {
        QFile cats(f.file("ECat.txt"));
        QVERIFY(cats.open(QIODevice::WriteOnly));
        cats.write("Groceries\r\nAuto\r\n");
    }
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<qf::TfrmImport*>(QApplication::activeModalWidget());
        QVERIFY(w);
        shown = true;
        const auto closed = qScopeGuard([w] { if (w->isVisible()) w->reject(); });  // a failed check leaves no window open
        QVERIFY(w->load(f.file("card.csv")));
        QAbstractItemModel* rows = w->dbgImport->model();
        QCOMPARE(rows->rowCount(), 2);
        QCOMPARE(rows->index(0, 4).data().toString(), "Groceries");  // the payee's habit
        QCOMPARE(rows->index(1, 4).data().toString(), "(no category)");
        QCOMPARE(w->lblSummary->text(), "2 records to import, 0 duplicates unticked, 1 left out, 1 without a category.");
        f.prompts.shown.clear();
        w->btnImport->click();  // asks for the category; imports nothing
        QVERIFY(f.prompts.shown.value(0).startsWith("error: 1 of the records to import has no category."));
        // After the refusal the current cell is the one that needs filling, so F2 in the next step
        // opens exactly this cell without any selecting.
        QCOMPARE(w->dbgImport->currentIndex(), rows->index(1, 4));

        // The category chosen in the row's own box, the payee typed over.
        QTest::keyClick(w->dbgImport, Qt::Key_F2);
        auto* box = w->dbgImport->findChild<QComboBox*>("cbRowCategory");
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->findText("Auto"), 0);  // the category list, in order
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), "Auto");
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        QCOMPARE(rows->index(1, 4).data().toString(), "Auto");
        w->dbgImport->setCurrentIndex(rows->index(1, 3));
        QTest::keyClick(w->dbgImport, Qt::Key_F2);
        QLineEdit* line = nullptr;
        // An item view's cell editors are direct children of its viewport. Looking no deeper skips
        // the line edit inside the category box, and the visibility check skips an editor that is
        // already closed but not yet deleted.
        for (auto* e : w->dbgImport->viewport()->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly))
            if (e->isVisible()) line = e;
        QVERIFY(line);
        line->selectAll();
        QTest::keyClicks(line, "Fuel Stop");
        QTest::keyClick(line, Qt::Key_Return);
        QCOMPARE(QApplication::activeModalWidget(), w);  // Return ends the edit, never imports
        QTRY_COMPARE(rows->index(1, 3).data().toString(), "Fuel Stop");  // the view settles an edit once back in the event loop
        QVERIFY(!(rows->flags(rows->index(1, 5)) & Qt::ItemIsEditable));  // the amount is the bank's

        // Choosing again plans the rows afresh, so payee and category typed in place have to be
        // carried over to the new rows.
        w->cbCredits->setCurrentIndex(0);  // money in as well: the changes stay
        emit w->cbCredits->activated(0);
        QCOMPARE(rows->rowCount(), 3);
        QCOMPARE(rows->index(1, 3).data().toString(), "Fuel Stop");
        QCOMPARE(rows->index(1, 4).data().toString(), "Auto");
        QVERIFY(!(rows->flags(rows->index(2, 4)) & Qt::ItemIsEditable));  // income has no category
        w->btnImport->click();
    });
    m->ImportStatement1->trigger();
    QVERIFY(shown);
    // The three are Corner Market, Fuel Stop and the employer's payment, which goes in as income.
    QVERIFY2(f.prompts.shown.contains("message: 3 records imported, 0 duplicates skipped"), qPrintable(f.prompts.shown.join('|')));
    qf::sql::Connection c;
    c.open(f.file("expense.dat"), false);
    // Finds the row by the bank's date, which can't have been touched, and reads payee and
    // category in one text. It uses a connection of its own, so the result comes from the file and
    // not from the window.
    qf::sql::Statement q(c, "SELECT PaidTo || '/' || Catagory FROM records WHERE EDate = '2026-04-04'");
    QVERIFY(q.step());
    QCOMPARE(q.columnText(0), "Fuel Stop/Auto");
}

// A CSV whose columns are not known: the window asks which is which, and
// remembers it for the next file with the same header.
void MainWindowTest::importAsksWhichColumnIsWhich()
{
    // Reads two files with the same header. Only the first may bring up the chooser, and the
    // counter asked keeps track of this across the lambdas.
    UiFixture f;
    auto* m = f.start();
    auto write = [&](const char* name, const QByteArray& text) {
        QFile csv(f.file(name));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write(text);
    };
    write("one.csv", "Valuta;Text;Betrag CHF\n13.03.2026;Baeckerei;-3,50\n");
    write("two.csv", "Valuta;Text;Betrag CHF\n14.03.2026;Metzgerei;-12,00\n");
    int asked = 0;
    // Answers the chooser once it shows (the file is read aside first).
    auto answer = [&](bool choose) {
        // Looks again every 5 ms, because the chooser comes up only after the file has been read
        // and a single shot could come too early. The timer stops itself once it has found the
        // chooser, so each call of answer() serves one appearance.
        auto* poll = new QTimer(m);
        poll->start(5);
        // choose and poll are captured by value because answer() has returned by the time the
        // timer fires. The variables of the test itself outlive the timer and can go by reference.
        QObject::connect(poll, &QTimer::timeout, [&, choose, poll] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!d || d->objectName() != "frmColumns") return;
            poll->deleteLater();
            poll->stop();
            ++asked;
            // Closes the chooser if it is still open when the lambda ends. For answer(false) this
            // is the way it gets cancelled, and after a failed check it keeps the test from
            // hanging in the dialog.
            const auto closed = qScopeGuard([d] { if (d->isVisible()) d->reject(); });
            auto box = [&](const char* name) { return d->findChild<QComboBox*>(name); };
            auto* ok = d->findChild<QPushButton*>("btnOk");
            if (!choose) {
                QCOMPARE(box("cbColumn_amount")->currentText(), "Betrag CHF");  // as chosen before
                return;
            }
            // The file's first column is item 1, so the indexes below are column numbers counted
            // from one: Valuta 1, Text 2, Betrag CHF 3.
            QCOMPARE(box("cbColumn_date")->itemText(1), "Valuta");
            QVERIFY(!ok->isEnabled());  // the date and an amount are needed
            box("cbColumn_date")->setCurrentIndex(1);
            box("cbColumn_payee")->setCurrentIndex(2);
            box("cbColumn_amount")->setCurrentIndex(3);
            // Index 2 in both boxes gives day first and the decimal comma, as the rows read
            // afterwards show: 13.03.2026 is accepted and -3,50 becomes 3.50.
            box("cbDateOrder")->setCurrentIndex(2);
            box("cbDecimalMark")->setCurrentIndex(2);
            QVERIFY(ok->isEnabled());
            ok->click();
        });
    };
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<qf::TfrmImport*>(QApplication::activeModalWidget());
        QVERIFY(w);
        const auto closed = qScopeGuard([w] { if (w->isVisible()) w->reject(); });
        answer(true);
        QVERIFY(w->load(f.file("one.csv")));
        QCOMPARE(asked, 1);
        QCOMPARE(w->model()->rowCount(), 1);
        QCOMPARE(w->model()->index(0, 3).data().toString(), "Baeckerei");
        QCOMPARE(w->model()->index(0, 5).data().toString(), QLocale().toCurrencyString(3.5));
        QVERIFY(w->load(f.file("two.csv")));  // the same header: not asked again
        QCOMPARE(asked, 1);
        // The second file's -12,00 comes out as 12.00 without a question, so the decimal mark was
        // remembered along with the columns.
        QCOMPARE(w->model()->index(0, 5).data().toString(), QLocale().toCurrencyString(12.0));
        answer(false);  // shown as chosen; cancelled, the rows stay
        w->btnColumns->click();
        QCOMPARE(asked, 2);
        QCOMPARE(w->model()->rowCount(), 1);
    });
    m->ImportStatement1->trigger();
    QCOMPARE(asked, 2);
}

// Makes a good record on one day and a mistake on the next, then goes back to the backup taken in
// between. The clock is moved by hand, as only a day's first change makes a backup.
void MainWindowTest::restoreFromBackupPutsALedgerBack()
{
    UiFixture f;
    auto* m = f.start();
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    // The backups made at start have to be finished before they can be counted, and before the
    // folder is removed to get an empty list.
    qf::backups::settle();
    QCOMPARE(qf::backups::list(f.file("")).size(), 3);  // each ledger's first of the day, made at start
    QDir(f.file("backups")).removeRecursively();
    m->RestoreBackup1->trigger();
    QCOMPARE(f.prompts.shown.value(0), "message: There are no backups yet: one is made before the first change of each day.");
    // Leaves no backup, since this ledger had its one for the day at start. The window below
    // therefore lists a single entry, dated 12/14/2026.
    seed::post(qf::dmQVL->tblExpenses, {.date = QDate(2026, 3, 1), .paidTo = "Kept", .amount = 5});
    qf::clock::setToday(QDate(2026, 12, 14));  // the next day's first change is backed up too
    // The backup is made just before this change, so it holds the one record Kept with a total of
    // 5.00. These are the figures the window has to show in columns 3 and 4.
    seed::post(qf::dmQVL->tblExpenses, {.date = QDate(2026, 3, 2), .paidTo = "Mistake", .amount = 500});
    QCOMPARE(f.text("lblERecNo"), "Record 1 of 2");

    f.prompts.shown.clear();
    f.prompts.answers.enqueue(qf::Answer::Yes);
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<qf::TfrmRestore*>(QApplication::activeModalWidget());
        QVERIFY(w);
        QCOMPARE(w->lvBackups->topLevelItemCount(), 1);
        QTreeWidgetItem* newest = w->lvBackups->topLevelItem(0);
        QCOMPARE(newest->text(0), "Expenses");
        QCOMPARE(newest->text(1), "12/14/2026");
        QCOMPARE(newest->text(3), "1");
        QCOMPARE(newest->text(4), QLocale().toCurrencyString(5.0));
        w->lvBackups->setCurrentItem(newest);
        w->btnRestore->click();
    });
    m->RestoreBackup1->trigger();
    // Exactly two prompts: the question, answered with the queued Yes, and the report.
    QCOMPARE(f.prompts.shown.size(), 2);
    QVERIFY(f.prompts.shown[0].startsWith("confirm: Put expense.dat back as it was on 12/14/2026"));
    QVERIFY(f.prompts.shown[1].startsWith("message: expense.dat was restored as it was on 12/14/2026"));
    QCOMPARE(f.text("lblERecNo"), "Record 1 of 1");
    QCOMPARE(m->dbtTotExp->text(), QLocale().toCurrencyString(5.0));
    QCOMPARE(qf::dmQVL->tblExpenses->value("PaidTo").toString(), "Kept");
    // The ledger as it was before, with the mistake, is a backup of its own.
    const auto all = qf::backups::list(f.file(""));
    // One backup is the one restored from, the other was made by restoring. The newest stands
    // first and has 2 records, so a restore can itself be undone.
    QCOMPARE(all.size(), 2);
    QCOMPARE(all[0].records, 2);
}

// A grid on a tab that isn't in front reads no rows until it is shown, and then it has to catch up
// with both the number of rows and the current record.
void MainWindowTest::aHiddenGridGathersItsRowsWhenShown()
{
    UiFixture f;
    auto* m = f.start();
    QCOMPARE(m->PageControl1->currentWidget(), m->tsIncome);
    for (int day : {1, 2, 3}) seed::post(qf::dmQVL->tblExpenses, {.date = QDate(2026, 3, day), .paidTo = "Shop", .amount = double(day)});
    QCOMPARE(m->dbgExpenses->model()->rowCount(), 0);  // on a hidden tab: nothing read for it yet
    QCOMPARE(f.text("lblERecNo"), "Record 1 of 3");     // the tab's own figures are kept current
    // Moves the current record while the grid is hidden. Shown later, the grid has to stand on row
    // 2, the last of three counted from zero.
    qf::dmQVL->tblExpenses->last();
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    QCOMPARE(m->dbgExpenses->model()->rowCount(), 3);
    QCOMPARE(m->dbgExpenses->currentIndex().row(), 2);
    m->PageControl1->setCurrentWidget(m->tsSavings);
    qf::dmQVL->tblExpenses->first();
    // Deletes through the table itself, so no answer is queued as it would be for the navigator's
    // Delete. The grid learns of it only when its tab is shown again.
    qf::dmQVL->tblExpenses->del();
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    QCOMPARE(m->dbgExpenses->model()->rowCount(), 2);
    // recNo() counts from one and grid rows from zero, hence the difference of one.
    QCOMPARE(m->dbgExpenses->currentIndex().row(), qf::dmQVL->tblExpenses->recNo() - 1);
}

// An open insert takes a row of its own in the grid and counts in the record label, and both are
// given back on Cancel.
void MainWindowTest::recordBeingInsertedHasItsOwnRow()
{
    UiFixture f;
    auto* m = f.start();
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    seed::post(qf::dmQVL->tblExpenses, {.date = QDate(2026, 3, 1), .paidTo = "Acme", .amount = 5});
    seed::post(qf::dmQVL->tblExpenses, {.date = QDate(2026, 3, 2), .paidTo = "Bolt", .amount = 7});
    auto* grid = m->dbgExpenses->model();
    auto cell = [&](int row, int col) { return grid->index(row, col).data().toString(); };
    qf::dmQVL->tblExpenses->first();
    // The payees are read from the grid and not spelled out, so the test holds in whichever order
    // the ledger shows them. What matters is that both move down one row unchanged.
    const QString firstPayee = cell(0, 1), secondPayee = cell(1, 1);
    f.nav("dbnExpenses", DBNavigator::Insert);
    QCOMPARE(grid->rowCount(), 3);
    QCOMPARE(f.text("lblERecNo"), QStringLiteral("Record 1 of 3"));
    QCOMPARE(cell(0, 0), QStringLiteral("12/13/2026"));  // the new record, above the one that was current
    QCOMPARE(cell(0, 1), QString());
    QCOMPARE(cell(1, 1), firstPayee);                    // nothing painted over
    QCOMPARE(cell(2, 1), secondPayee);
    QCOMPARE(m->dbgExpenses->currentIndex().row(), 0);
    f.type(m->dbcbEPaidTo, "Corner Shop");
    // The cell shows the typed payee before any Post, so the new row follows the record being
    // edited and not the file.
    QCOMPARE(cell(0, 1), QStringLiteral("Corner Shop"));
    f.nav("dbnExpenses", DBNavigator::Cancel);
    QCOMPARE(grid->rowCount(), 2);
    QCOMPARE(f.text("lblERecNo"), QStringLiteral("Record 1 of 2"));
    QCOMPARE(cell(0, 1), firstPayee);

    m->PageControl1->setCurrentWidget(m->tsSavings);  // an empty ledger: its first row
    f.nav("dbnSavings", DBNavigator::Insert);
    QCOMPARE(m->dbgSavings->model()->rowCount(), 1);
    QCOMPARE(f.text("lblSRecNo"), QStringLiteral("Record 1 of 1"));
    f.nav("dbnSavings", DBNavigator::Cancel);
    QCOMPARE(m->dbgSavings->model()->rowCount(), 0);
    QCOMPARE(f.text("lblSRecNo"), QStringLiteral("Record 0 of 0"));
}

// Takes the same unsaved record through the ways of leaving it and tries Cancel, No and Yes on
// each. Single cases follow for the query window, an impossible date, an untouched record and Open
// Table.
void MainWindowTest::unsavedRecordIsAskedAboutOnEveryPath()
{
    UiFixture f;
    auto* m = f.start();
    qf::Table* t = qf::dmQVL->tblExpenses;
    const QString question = QStringLiteral("ask: Save changes to the record being edited?");
    // Brings the window back first, since the round before may have closed it. Without complete
    // the required payee, category and type stay empty, so a later Yes has to fail. The prompts
    // are cleared last, so that a test sees only what its own action brings up.
    auto startExpense = [&](bool complete) {
        m->show();
        m->PageControl1->setCurrentWidget(m->tsExpenses);
        f.nav("dbnExpenses", DBNavigator::Insert);
        if (complete) {
            f.type(m->dbcbECatagory, "Food");
            f.type(m->dbcbEPaidTo, "Shop");
            f.type(m->dbcbType, "Cash");
        }
        f.type(m->dbeEAmount, "12.50", false);  // still in its box, not handed over
        f.prompts.shown.clear();
    };
    const QString areYouSure = QStringLiteral("confirm: Are you sure you want to CLOSE the year?");
    const struct {
        const char* name;
        std::function<void()> run;
        // Each path tells in its own way whether it went ahead: three of them by the window being
        // closed, the year's close by its own question having been reached.
        std::function<bool()> wentOn;  // the action went ahead
    } paths[] = {
        {"close box", [&] { m->close(); }, [&] { return !m->isVisible(); }},
        {"File > Exit", [&] { m->Exit1->trigger(); }, [&] { return !m->isVisible(); }},
        {"Ctrl+X outside a text box",
         [&] {
             // In a text box Ctrl+X is Cut, so the focus goes to the navigator to let the key
             // reach the menu's shortcut.
             m->dbnExpenses->setFocus();
             QTest::keyClick(m->dbnExpenses, Qt::Key_X, Qt::ControlModifier);
         },
         [&] { return !m->isVisible(); }},
        {"Close Out The Year",
         [&] {
             // This No is for the second question and is queued at the end. The answer to the save
             // question therefore has to be put in front of it, which is why the loop uses
             // prepend() from the second step on.
             f.prompts.answers.enqueue(Answer::No);  // then: not sure after all
             m->CloseOutTheYear1->trigger();
         },
         [&] { return f.prompts.shown.contains(areYouSure); }},
    };
    for (const auto& p : paths) {
        const int stored = t->recordCount();
        // Cancel: nothing happens, the record stays on screen with what was typed.
        startExpense(true);
        // Answers left over from the path before would otherwise be taken for this one's question.
        f.prompts.answers.clear();
        f.prompts.answers.enqueue(Answer::Cancel);
        p.run();
        QVERIFY2(!p.wentOn(), p.name);
        QCOMPARE(f.prompts.shown.first(), question);
        QVERIFY2(t->state() == qf::Dataset::State::Insert, p.name);
        // The amount was only text in its box when the action began. It is in the record now, so
        // the text is fetched before the question is asked, and Cancel doesn't throw it away.
        QVERIFY2(t->value("EAmount").toDouble() == 12.5, p.name);
        // No: the record is dropped and the action goes on.
        f.prompts.shown.clear();
        // The record is still open from the cancelled try, so no new one is started. After Cancel
        // on the year's close an unused No is still queued, and this one goes before it.
        f.prompts.answers.prepend(Answer::No);
        p.run();
        QVERIFY2(p.wentOn(), p.name);
        QCOMPARE(t->recordCount(), stored);
        // Yes with a required field empty: the post fails, the action stops.
        startExpense(false);
        f.prompts.answers.prepend(Answer::Yes);
        p.run();
        QVERIFY2(!p.wentOn(), p.name);
        QVERIFY(!f.prompts.shown.filter("must have a value").isEmpty());
        QCOMPARE(t->state(), qf::Dataset::State::Insert);
        // The failed post leaves the half-filled insert open. It has to go before the next round
        // starts a complete one.
        f.nav("dbnExpenses", DBNavigator::Cancel);
        // Yes: posted, then the action goes on.
        startExpense(true);
        f.prompts.answers.prepend(Answer::Yes);
        p.run();
        QVERIFY2(p.wentOn(), qPrintable(QString(p.name) + ": " + f.prompts.shown.join(" | ")));
        QCOMPARE(t->recordCount(), stored + 1);
    }
    // A value typed into a record without pressing Edit, the cursor still
    // in its box, then Query: asked first; Cancel keeps it, No drops it and
    // the query window opens over the ledger as stored.
    {
        startExpense(true);
        f.prompts.answers.clear();
        f.prompts.answers.enqueue(Answer::Yes);
        m->close();  // stored, and the window closed: shown again
        m->show();
        m->PageControl1->setCurrentWidget(m->tsExpenses);
        // Kept for the end of the block, where the payee must be this one again after the typed
        // change has been dropped.
        const QString stored = t->value("PaidTo").toString();
        f.type(m->dbcbEPaidTo, "Typed but not saved", false);
        QCOMPARE(t->state(), qf::Dataset::State::Edit);
        QVERIFY(m->sbExpQuery->isEnabled());
        // Cancel has to come first, because it leaves the record in edit for the second round.
        // After No the change is gone and there would be nothing to ask about.
        for (Answer a : {Answer::Cancel, Answer::No}) {
            bool queryShown = false;
            QTimer::singleShot(0, [&] {
                if (auto* w = QApplication::activeModalWidget(); w && w->objectName() == "frmSearch") {
                    queryShown = true;
                    w->close();
                }
            });
            f.prompts.shown.clear();
            f.prompts.answers.enqueue(a);
            m->sbExpQuery->click();
            QCOMPARE(f.prompts.shown.value(0), question);
            QCOMPARE(queryShown, a == Answer::No);
            qWarning("after %d: state %d shown %s modified %d", int(a), int(t->state()), qPrintable(f.prompts.shown.join("|")), int(t->modified()));
            QCOMPARE(t->state(), a == Answer::No ? qf::Dataset::State::Browse : qf::Dataset::State::Edit);
        }
        QCOMPARE(t->value("PaidTo").toString(), stored);
        QVERIFY(f.text("lblExpMode") != "Editing");
    }
    // A date that is none still in its box: Yes says why it cannot be
    // saved and stays; No drops the record and leaves.
    startExpense(true);
    // Only typed and not handed over, so the bad date is first met when closing tries to save the
    // record.
    f.type(m->dbdeExpense, "02/30/2026", false);
    f.prompts.shown.clear();
    f.prompts.answers.clear();
    f.prompts.answers.enqueue(Answer::Yes);
    m->close();
    QVERIFY(m->isVisible());
    QCOMPARE(f.prompts.shown.value(0), question);
    // The question comes first and the reason second: Yes tries the save, the date is refused, and
    // the window stays open.
    QVERIFY2(f.prompts.shown.value(1).contains("is not a valid date"), qPrintable(f.prompts.shown.join(" | ")));
    const int before = t->recordCount();
    f.prompts.answers.enqueue(Answer::No);
    m->close();
    QVERIFY(!m->isVisible());
    QCOMPARE(t->recordCount(), before);
    // A new record nobody typed into goes without a question.
    startExpense(false);
    // startExpense() has typed an amount, so that record is dropped and a fresh one inserted. It
    // is in Insert but unchanged, and such a record is let go without a question.
    f.nav("dbnExpenses", DBNavigator::Cancel);
    f.nav("dbnExpenses", DBNavigator::Insert);
    f.prompts.shown.clear();
    m->close();
    QVERIFY(!m->isVisible());
    QVERIFY(!f.prompts.shown.contains(question));
    // Open Table asks before it closes the ledgers.
    startExpense(true);
    f.prompts.answers.clear();
        f.prompts.answers.enqueue(Answer::Cancel);
    m->OpenTable1->trigger();
    // The question is the only entry, so after Cancel the file dialog didn't come up at all.
    QCOMPARE(f.prompts.shown, QStringList({question}));
    QVERIFY(t->active());
    f.prompts.answers.clear();
        f.prompts.answers.enqueue(Answer::Yes);
    const int stored = t->recordCount();
    // No file name is queued, so the dialog counts as cancelled. The record had been posted before
    // it opened, which accounts for the extra one below.
    m->OpenTable1->trigger();  // its file dialog is cancelled: the ledgers stay open
    QVERIFY(f.prompts.shown.contains("open: Open"));
    QVERIFY(t->active());
    QCOMPARE(t->recordCount(), stored + 1);
}

// A text editor works with one kind of line break inside, so the breaks a note was stored with
// have to be put back on Post. Each check compares the stored text character by character.
void MainWindowTest::notesKeepTheirLineBreaks()
{
    UiFixture f;
    auto* m = f.start();
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    qf::Table* t = qf::dmQVL->tblExpenses;
    // Seeds a note, puts the cursor at its end, runs the given typing, posts, and returns what is
    // stored. It relies on the record just seeded being the first of the ledger, since first() is
    // how it gets there.
    auto noteAfter = [&](const QString& stored, const std::function<void()>& typing) {
        seed::post(t, {.amount = 1, .notes = stored});
        t->first();
        f.focus(m->dbmExpense);
        m->dbmExpense->moveCursor(QTextCursor::End);
        typing();
        f.nav("dbnExpenses", DBNavigator::Post);
        return t->value("Notes").toString();
    };
    const auto typeLine = [&] {
        QTest::keyClick(m->dbmExpense, Qt::Key_Return);
        QTest::keyClicks(m->dbmExpense, "more");
    };
    // The new break takes the style the note already has: CR LF here, CR alone and LF alone in the
    // next two.
    QCOMPARE(noteAfter("a\r\nb", typeLine), QStringLiteral("a\r\nb\r\nmore"));
    QCOMPARE(noteAfter("a\rb", typeLine), QStringLiteral("a\rb\rmore"));
    QCOMPARE(noteAfter("a\nb", typeLine), QStringLiteral("a\nb\nmore"));
    // Mixed breaks each stay what they were; a new one takes the first's style.
    QCOMPARE(noteAfter(QStringLiteral("a\r\nb\rc\u2029d\ne"), typeLine), QStringLiteral("a\r\nb\rc\u2029d\ne\r\nmore"));
    // Shift+Return makes a line break within the paragraph. It is stored as U+2028 and must not be
    // turned into an ordinary break.
    QCOMPARE(noteAfter("a", [&] {
                 QTest::keyClick(m->dbmExpense, Qt::Key_Return, Qt::ShiftModifier);
                 QTest::keyClicks(m->dbmExpense, "b");
             }),
             QStringLiteral("a\u2028b"));
    // An empty note has no style to follow, so the pasted text must keep its own CR LF.
    QCOMPARE(noteAfter("", [&] {
                 QApplication::clipboard()->setText("x\r\ny");
                 m->dbmExpense->paste();
             }),
             QStringLiteral("x\r\ny"));
}

// Needs no window: it calls the choice of folder directly with two temporary folders, one standing
// for the program's place and one for the user's.
void MainWindowTest::ledgersBesideTheProgramAreUsedEvenUnwritable()
{
    QTemporaryDir exe, perUser;
    const QString perUserFolder = perUser.filePath("data");
    // Replaces the write test, so the program's folder counts as unwritable without any change to
    // its permissions, which would work differently from one system or account to another.
    qf::setFolderWriteProbe([&](const QString& folder) { return folder != QDir(exe.path()).absolutePath(); });
    // A system-wide install (nothing to write, no ledgers): the per-user folder.
    QCOMPARE(qf::chooseProgramFolder(exe.path(), perUserFolder), QDir(perUserFolder).absolutePath() + "/");
    // Ledgers beside the program are the user's, writable or not.
    QFile ledger(QDir(exe.path()).filePath("EXPENSE.DAT"));
    // An empty file is enough, as only its presence counts. It is named in capitals, while the
    // program's own file is expense.dat, so the search must not depend on case.
    QVERIFY(ledger.open(QIODevice::WriteOnly));
    ledger.close();
    QCOMPARE(qf::chooseProgramFolder(exe.path(), perUserFolder), QDir(exe.path()).absolutePath() + "/");
    // An empty function brings the real write test back. With the ledger removed as well, the
    // folder is now chosen only because it can be written to, which is the third way the choice
    // can go.
    qf::setFolderWriteProbe({});
    QFile::remove(ledger.fileName());
    QCOMPARE(qf::chooseProgramFolder(exe.path(), perUserFolder), QDir(exe.path()).absolutePath() + "/");
}

// Works on the default locale itself, with no window. setupApplication() is called after each
// change of locale, since it looks at the default that is set at that moment.
void MainWindowTest::aLocaleWithoutCurrencyShowsDollars()
{
    const QLocale before;
    QLocale::setDefault(QLocale::c());  // a bare install: no currency at all
    qf::setupApplication(*qApp);
    QCOMPARE(QLocale().toCurrencyString(12.5), QStringLiteral("$12.50"));  // as the reports print
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));  // a locale with its own stays
    qf::setupApplication(*qApp);
    QCOMPARE(QLocale().currencySymbol(), QStringLiteral("€"));
    // The calendar pop-up starts its weeks where the locale does.
    qf::DBDateEdit german;
    QCOMPARE(german.findChild<QCalendarWidget*>("calendar")->firstDayOfWeek(), Qt::Monday);
    // The default is shared by the whole test program, so the one found at the start is put back.
    QLocale::setDefault(before);
}

void MainWindowTest::gridColumnsFillTheGrid()
{
    UiFixture f;
    auto* m = f.start();
    m->PageControl1->setCurrentWidget(m->tsSavings);
    qf::DbGrid* g = m->dbgSavings;
    // Lets the tab change and the layout finish, as column widths are shared out for the width the
    // grid then has.
    QApplication::processEvents();
    int used = 0;
    for (int c = 0; c < g->model()->columnCount(); ++c) used += g->columnWidth(c);
    // One pixel of slack allows for rounding when the width is divided among the columns. On
    // failure both widths are printed.
    QVERIFY2(used >= g->viewport()->width() - 1, qPrintable(QString("%1 of %2").arg(used).arg(g->viewport()->width())));
    // The notes column has the room that is left, enough for a short note.
    const int notes = g->model()->columnCount() - 1;
    // The notes are the last column. The width of a sample text in the grid's own font, with 8
    // pixels for the margins, keeps the check valid under other fonts and scales.
    QVERIFY(g->columnWidth(notes) >= g->fontMetrics().horizontalAdvance("emergency fund") + 8);
}

// Another program holding the ledger: a lock that clears within the wait is
// waited for without a word; one that does not is told, with the record kept
// on screen to post again.
void MainWindowTest::anotherProgramsLockIsWaitedForOrTold()
{
    // A second connection to the same file plays the other program. It goes through a short lock
    // first and then one that outlasts the wait.
    UiFixture f;
    auto* m = f.start();
    qf::backups::settle();
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    qf::sql::Connection other;
    other.open(f.file("expense.dat"), false);
    const auto typeRecord = [&](const QString& payee) {
        f.nav("dbnExpenses", DBNavigator::Insert);
        f.type(m->dbcbECatagory, "Food");
        f.type(m->dbcbEPaidTo, payee);
        f.type(m->dbeEAmount, "4.25");
        f.type(m->dbcbType, "Cash");
    };
    typeRecord("Brief");
    other.exec("BEGIN EXCLUSIVE");
    // Post blocks this thread while it waits for the lock, so the lock has to be released from
    // another one. The 400 ms are long enough to make Post wait and well within the time it is
    // ready to.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        other.exec("COMMIT");
    });
    f.nav("dbnExpenses", DBNavigator::Post);
    // Joined before anything is checked, because the connection is used again from this thread
    // further down.
    release.join();
    QCOMPARE(f.prompts.shown, QStringList());
    QCOMPARE(f.text("lblERecNo"), QStringLiteral("Record 1 of 1"));

    typeRecord("Held");
    other.exec("BEGIN EXCLUSIVE");
    // The wait is shortened only around this one Post, so that giving up doesn't hold up the test,
    // and set back to the longer value at once for whatever runs later.
    qf::sql::setLockWait(1000);
    f.nav("dbnExpenses", DBNavigator::Post);
    qf::sql::setLockWait(10000);
    QCOMPARE(f.prompts.shown.size(), 1);
    QVERIFY2(f.prompts.shown[0].startsWith("error: ") && f.prompts.shown[0].contains("locked"), qPrintable(f.prompts.shown[0]));
    QCOMPARE(f.text("lblExpMode"), QStringLiteral("Inserting"));
    QCOMPARE(m->dbcbEPaidTo->currentText(), QStringLiteral("Held"));
    other.exec("COMMIT");
    // Nothing is typed again: the record kept on screen is posted as it stands once the lock is
    // gone. The size checked next is still 1, so this second try added no message.
    f.nav("dbnExpenses", DBNavigator::Post);
    QCOMPARE(f.prompts.shown.size(), 1);
    QVERIFY(f.text("lblERecNo").endsWith(" of 2"));
    QCOMPARE(qf::dmQVL->tblExpenses->recordCount(), 2);
}

// A tool window opens centred over the main window, and wholly on the
// screen however near an edge the main window stands.
void MainWindowTest::toolWindowsOpenOverTheMainWindowAndOnScreen()
{
    // Tries two places: the main window in the middle of the screen, and pushed so far to the
    // lower right that about two thirds of its width and height lie outside.
    UiFixture f;
    auto* m = f.start();
    const QRect room = m->screen()->availableGeometry();
    // At most half the screen each way, so that the window placed in the middle is sure to lie
    // wholly on it and the centring gets checked at least there.
    m->resize(qMin(700, room.width() / 2), qMin(500, room.height() / 2));
    for (const QPoint at : {room.center() - QPoint(m->width() / 2, m->height() / 2), room.bottomRight() - QPoint(m->width() / 3, m->height() / 3)}) {
        m->move(at);
        QApplication::processEvents();
        // The windows are built but not shown, so their place has to be settled on construction.
        // They are gone again before the main window moves on.
        const std::unique_ptr<QWidget> windows[] = {std::make_unique<qf::TfrmImport>(m, qf::dmQVL),
                                                    std::make_unique<qf::TfrmRestore>(m, *qf::dmQVL)};
        for (const auto& w : windows) {
            QVERIFY2(room.contains(w->geometry()), qPrintable(w->objectName()));
            // Centring can only be asked for where there is room. Near the edge staying on the
            // screen comes first, so only that is checked. Two pixels of difference are allowed
            // for halves lost in rounding.
            if (room.contains(m->frameGeometry()))
                QVERIFY((w->geometry().center() - m->frameGeometry().center()).manhattanLength() <= 2);
        }
    }
}

// Supplies the entry point that runs the class. The .moc file has to be included below because a
// class with Q_OBJECT is defined in this source and not in a header.
QF_WINDOW_TEST_MAIN(MainWindowTest)

#include "test_mainwindow.moc"
