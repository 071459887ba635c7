/*
 * Works the averages window and the charts tab through their own widgets and checks what they then
 * show. Each test starts a UiFixture, takes the main window from its start(), and puts records
 * into the tables of dmQVL. Prompts are not shown but recorded in f.prompts, so a test can compare
 * the wording or prove that nothing was said. The averages window is modal and blocks the click
 * that opens it, so its checks are queued beforehand and run inside its event loop. The chart
 * tests read back titles, bar marks, legend entries and ticks as text, and change records while a
 * chart is active to see it follow.
 */
#include <cmath>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "analysis/chartstab.h"
#include "analysis/expavgfrm.h"
#include <QChartView>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include "store/bulkread.h"
#include "ui/dbcontrols.h"
#include "query/filterfrm.h"
#include "seed.h"
#include "ui_fixture.h"
#include "window_test_main.h"

using namespace qf;

namespace {
// Replaces the whole content of a file in the fixture's folder. Without the Text flag the bytes go
// out as given, so the "\r\n" line ends in a pick list stay exactly that on disk.
void writeFile(const UiFixture& f, const char* name, const QByteArray& text)
{
    QFile h(f.file(name));
    h.open(QIODevice::WriteOnly);
    h.write(text);
}

// Stands in for a user's pick from the list. setCurrentIndex() alone never emits activated(),
// which Qt keeps for choices made by the user, so the signal is sent by hand.
void choose(QComboBox* c, int index)
{
    c->setCurrentIndex(index);
    emit c->activated(index);
}
}  // namespace

class AnalysisTest : public QObject {
    Q_OBJECT
private slots:
    void averagesWindowStates();
    void averagesNeedExpensesAndAWayOut();
    void chartsPageThroughBarsAndClose();
    void legendShowsWholeLabelsAndBarsStandOut();
    void chartFollowsSavesAndPrintsOrSaves();
    void negativeBarsAndSmallValuesReadTrue();
    void barsCountedAsideSayTheyAreBeingWorkedOut();
};

void AnalysisTest::averagesWindowStates()
{
    UiFixture f;
    auto* m = f.start();
    // A fixed day makes the divisors known: Food totals 730.00, and 730 / 365 days gives $2.00;
    // Fuel totals 53.00, and 53 / 53 weeks gives $1.00.
    qf::clock::setToday(QDate(2026, 12, 31));
    seed::addExpense(dmQVL->tblExpenses, "2026-03-01", "Shop", "Food", 365.0);
    seed::addExpense(dmQVL->tblExpenses, "2026-04-01", "Shop", "Food", 365.0);
    seed::addExpense(dmQVL->tblExpenses, "2026-04-01", "Shop", "Fuel", 53.0);
    writeFile(f, "ECat.txt", "Food\r\nFuel\r\n");
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    // A failed QVERIFY inside the lambda returns from the lambda only. This flag, set just before
    // the final Close, tells the outer function whether the checks ran to their end.
    bool checked = false;
    // Must be queued before the button is clicked: the click does not return while the modal
    // window is open, and the timer fires once that window's event loop turns.
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<TfrmExpAvg*>(QApplication::activeModalWidget());
        QVERIFY(w);
        // Whatever happens below, the modal window goes away at the end.
        struct Closer { QDialog* w; ~Closer() { if (w->isVisible()) w->done(QDialog::Rejected); } } closer{w};
        QApplication::setActiveWindow(w);
        // Focus events reach a widget only in the active window, and below it is focus, not a
        // click, that starts each calculation.
        QVERIFY(QTest::qWaitForWindowActive(w));
        QCOMPARE(w->windowTitle(), QStringLiteral("Averages"));
        QVERIFY(!(w->windowFlags() & Qt::WindowCloseButtonHint));
        // Start
        for (auto* r : {w->rbDay, w->rbWeek, w->rbMonth, w->rbYear}) QVERIFY(!r->isEnabled());
        QVERIFY(!w->sbEAClear->isEnabled());
        QVERIFY(!w->btnClose->isEnabled());
        QCOMPARE(w->focusWidget(), w->cbExpAvg);
        // Ready
        choose(w->cbExpAvg, 0);
        for (auto* r : {w->rbDay, w->rbWeek, w->rbMonth, w->rbYear}) QVERIFY(r->isEnabled());
        // Showing: daily average on 31 December 2026 divides by 365
        w->rbDay->setFocus();
        // Lets the work set off by the focus change finish before the labels are read.
        QApplication::processEvents();
        QCOMPARE(w->Label2->text(), QStringLiteral("Your average daily spending on Food is:"));
        QCOMPARE(w->DBText1->text(), QStringLiteral("$2.00"));
        QVERIFY(!w->rbWeek->isEnabled() && w->rbDay->isEnabled());
        QVERIFY(!w->btnClose->isEnabled());
        QVERIFY(w->sbEAClear->isEnabled());
        // While Close is disabled, Escape and the close box do nothing either.
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(w->isVisible());
        // close() returns false when the window refuses the close event, so this tests the refusal
        // itself and not only that the window is still visible.
        QVERIFY(!w->close());
        QVERIFY(w->isVisible());
        // Another category, then weekly: the new category, divided by 53
        choose(w->cbExpAvg, 1);
        QVERIFY(!w->btnClose->isEnabled());
        // rbWeek was disabled while the daily figure showed. A disabled widget cannot take focus,
        // so this step also relies on the new choice having enabled it again.
        w->rbWeek->setFocus();
        QApplication::processEvents();
        QCOMPARE(w->Label2->text(), QStringLiteral("Your average weekly spending on Fuel is:"));
        QCOMPARE(w->DBText1->text(), QStringLiteral("$1.00"));
        // Yearly shows the other pair
        choose(w->cbExpAvg, 0);
        w->rbYear->setFocus();
        QApplication::processEvents();
        // The yearly figure has its own label and amount, Label3 and DBText2; the shorter periods
        // share Label2 and DBText1.
        QVERIFY(!w->Label2->isVisible() && w->Label3->isVisible());
        QCOMPARE(w->Label3->text(), QStringLiteral("Your current annual spending on Food is:"));
        QCOMPARE(w->DBText2->text(), QStringLiteral("$730.00"));
        // Cleared: nothing shown, Close enabled; the focused button computes nothing again
        w->sbEAClear->click();
        QVERIFY(!w->DBText2->isVisible() && !w->Label3->isVisible());
        QVERIFY(w->btnClose->isEnabled());
        w->rbYear->click();
        QVERIFY(!w->Label3->isVisible());
        // A typed category that matches nothing gives an empty amount
        w->cbExpAvg->setEditText("Nothing");
        w->rbMonth->setFocus();
        QApplication::processEvents();
        QCOMPARE(w->DBText1->text(), QString());
        // Close is disabled while a result shows, and click() on a disabled button does nothing,
        // so the window has to be cleared before it can be left.
        w->sbEAClear->click();
        checked = true;
        w->btnClose->click();
    });
    m->sbExpAvg->click();
    QVERIFY(checked);
    QVERIFY(!frmExpAvg);
    QCOMPARE(f.prompts.shown, QStringList());
}

// Covers the cases where no average can be worked out: no expenses, an empty category list and a
// missing one. In the last two the window must not trap the user behind a disabled Close.
void AnalysisTest::averagesNeedExpensesAndAWayOut()
{
    UiFixture f;
    auto* m = f.start();
    QTimer guard;  // a window that should not open is closed, and noticed
    bool opened = false;
    // If the window opened after all, the click below would block for good. This timer also runs
    // inside a modal event loop, so it can close the window and let the test fail normally.
    connect(&guard, &QTimer::timeout, [&] {
        if (auto* w = QApplication::activeModalWidget()) {
            opened = true;
            w->close();
        }
    });
    guard.start(10);
    m->sbExpAvg->click();
    QCOMPARE(f.prompts.shown, QStringList({"message: Expenses table is empty"}));
    QVERIFY(!opened);
    guard.stop();

    seed::addExpense(dmQVL->tblExpenses, "2026-03-01", "Shop", "Food", 1.0);
    writeFile(f, "ECat.txt", "");  // no category can be chosen: Close still works
    // Built but never run as a dialog: the state of Close is already settled by the constructor.
    // With categories to choose from it starts disabled, as the previous test checks.
    TfrmExpAvg w(m, dmQVL);
    QVERIFY(w.btnClose->isEnabled());
    QFile::remove(f.file("ECat.txt"));  // a missing file: the error, then a window that can be left
    f.prompts.shown.clear();
    TfrmExpAvg w2(m, dmQVL);
    QCOMPARE(f.prompts.shown, QStringList({"error: Cannot open file " + f.file("ECat.txt")}));
    QVERIFY(w2.btnClose->isEnabled());
}

void AnalysisTest::chartsPageThroughBarsAndClose()
{
    UiFixture f;
    auto* m = f.start();
    // Nineteen categories fill two pages of eight and leave three for a third. The amounts, 1000
    // to 1018, all differ, so the largest-first order is definite and Cat18 leads.
    for (int i = 0; i < 19; ++i) seed::addExpense(dmQVL->tblExpenses, "2026-01-01", "Shop", QByteArray("Cat") + QByteArray::number(i), 1000.0 + i);
    m->PageControl1->setCurrentWidget(m->tsCharts);
    ChartsTab* c = m->findChild<ChartsTab*>();
    QCOMPARE(c->cbSeries->currentText(), QStringLiteral("Choose Chart"));
    QTest::keyClicks(c->cbSeries->lineEdit(), "Savings");  // typing chooses nothing
    QTest::keyClick(c->cbSeries->lineEdit(), Qt::Key_Return);
    QVERIFY(!c->isActive(3));
    choose(c->cbSeries, 0);
    QCOMPARE(c->titleLines(), QStringList({"Expenses by Catagory", "Year: 2026"}));
    QCOMPARE(c->axisTitle(), QStringLiteral("Dollar Value"));
    // The argument is the series, not the page: 0 stands for the chart chosen at index 0, and the
    // bars returned are those of the page now showing.
    QCOMPARE(c->barsOnPage(0).size(), 8);
    QCOMPARE(c->barsOnPage(0).first().label, QStringLiteral("Cat18"));  // largest first
    QCOMPARE(c->markTexts().first(), QStringLiteral("1,018.00"));
    QCOMPARE(c->legendTexts().size(), 8);
    QVERIFY(c->legendTexts().first().endsWith(" %"));
    QList<int> sizes;
    for (int k = 0; k < 3; ++k) {
        // The size is taken before each click, so the sizes are those of pages 1, 2 and 3; the
        // third click finds no further page.
        sizes << int(c->barsOnPage(0).size());
        c->sbMovFor1->click();
    }
    QCOMPARE(sizes, QList<int>({8, 8, 3}));
    QCOMPARE(c->page(), 3);  // forward on the last page does nothing
    // Three clicks from page 3 go to 2, then 1, and the last one must stay at 1.
    for (int k = 0; k < 3; ++k) c->sbMovBk1->click();
    QCOMPARE(c->page(), 1);

    choose(c->cbSeries, 2);  // a second chart joins the first
    QVERIFY(c->isActive(0) && c->isActive(2));
    QCOMPARE(c->titleLines().first(), QStringLiteral("Income by Source"));
    // With one chart active the legend has an entry for each bar; with two it names the charts
    // instead. The title follows the one chosen last.
    QCOMPARE(c->legendTexts(), QStringList({"Expenses - Catagory", "Income-Source"}));
    c->sbClearSeries->click();
    QVERIFY(!c->isActive(0) && !c->isActive(2));
    QCOMPARE(c->titleLines(), QStringList());
    QCOMPARE(c->axisTitle(), QString());
    // Clearing removes the charts but leaves the last choice standing in the box.
    QCOMPARE(c->cbSeries->currentText(), QStringLiteral("Income-Source"));
}

void AnalysisTest::legendShowsWholeLabelsAndBarsStandOut()
{
    UiFixture f;
    auto* m = f.start();
    // Eight labels make exactly one full page of bars. They mix short names with ones over 20
    // characters, and one has no space to wrap at.
    const QStringList labels{"Cat", "Home Maintenance & Repair", "Groceries and Household", "Car",
                             "Subscriptions-Streaming-Services-And-Magazines", "Gifts", "Medical (co-pays)", "Pet"};
    for (int i = 0; i < labels.size(); ++i)
        seed::addExpense(dmQVL->tblExpenses, "2026-01-01", "Shop", labels[i].toUtf8(), 117.5 * (i + 1));
    m->PageControl1->setCurrentWidget(m->tsCharts);
    ChartsTab* c = m->findChild<ChartsTab*>();
    choose(c->cbSeries, 0);
    QApplication::processEvents();
    QCOMPARE(c->DBChart1->size(), QSize(526, 329));  // the designed size

    const QFontMetricsF fm(c->legendFont());
    const QList<QRectF> rects = c->legendLabelRects();
    QCOMPARE(rects.size(), labels.size());
    const QRectF chart(QPointF(0, 0), c->DBChart1->size());
    QSet<QString> seen;
    for (int i = 0; i < rects.size(); ++i) {
        // Rectangle 0 belongs to the last legend text, here index 7. Three spaces part the label
        // from its share, so "Shop   74.47 %" yields "Shop".
        const QString text = c->legendTexts()[labels.size() - 1 - i].section("   ", 0, 0);  // drawn in reverse
        seen << text;
        // The whole label fits where it is written, wrapped if need be...
        const QRectF need = fm.boundingRect(rects[i], Qt::AlignLeft | Qt::TextWrapAnywhere, text);
        // boundingRect() reports the room the text really takes, which may exceed the rectangle it
        // was given; that excess is what shows a cut label. The half pixel allows for rounding.
        QVERIFY2(need.width() <= rects[i].width() + 0.5 && need.height() <= rects[i].height() + 0.5, qPrintable(text));
        // ...inside the chart, under the bars, clear of every other entry.
        QVERIFY(chart.contains(rects[i]));
        QVERIFY(rects[i].top() >= c->plotArea().bottom());
        for (int j = 0; j < i; ++j) QVERIFY(!rects[i].intersects(rects[j]));
    }
    QSet<QString> stored;  // a category keeps 20 characters
    for (const QString& l : labels) stored << l.left(20);
    // Comparing sets leaves order aside but still catches a missing, altered or repeated entry.
    QCOMPARE(seen, stored);
    for (const QString& t : c->legendTexts()) QVERIFY(t.endsWith(" %"));

    // Each bar colour stands out against both ends of the background
    // (contrast of at least 3 to 1, the mark for graphics).
    auto luminance = [](QColor q) {
        // Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted.
        // Green comes to 0.7152, and (0.7152 + 0.05) / 3 - 0.05 leaves a bar at most about 0.205.
        // Yellow, at 0.9278, is the easier end.
        auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(q.redF()) + 0.7152 * lin(q.greenF()) + 0.0722 * lin(q.blueF());
    };
    for (const QColor& bar : ChartsTab::kPalette)
        for (const QColor bg : {QColor(Qt::green), QColor(Qt::yellow)})
            QVERIFY2((luminance(bg) + 0.05) / (luminance(bar) + 0.05) >= 3.0, qPrintable(bar.name()));
}

void AnalysisTest::chartFollowsSavesAndPrintsOrSaves()
{
    UiFixture f;
    auto* m = f.start();
    seed::addExpense(dmQVL->tblExpenses, "2026-01-01", "Shop", "Food", 10);
    seed::addExpense(dmQVL->tblExpenses, "2026-01-02", "Shop", "food", 4);
    ChartsTab* c = m->findChild<ChartsTab*>();
    choose(c->cbSeries, 0);
    QCOMPARE(c->markTexts(), QStringList({"10.00", "4.00"}));  // Food and food: two bars
    // food rises from 4 to 11.50 and passes Food at 10, so the bars must change places as well as
    // grow.
    seed::addExpense(dmQVL->tblExpenses, "2026-01-03", "Shop", "food", 7.5);
    QCOMPARE(c->markTexts(), QStringList({"11.50", "10.00"}));
    dmQVL->tblExpenses->first();
    dmQVL->tblExpenses->del();
    QCOMPARE(c->markTexts(), QStringList({"10.00", "4.00"}));  // a delete (the newest, 7.5) shows at once
    // Post under a filter, Reset: the bars still group the whole ledger.
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    {
        TfrmExpFilter w(m);
        w.list()->setEditText("food");
        w.okButton()->click();
    }
    // Posted while the tab is filtered to "food". Bars built from the filtered rows would lose
    // Food's 10.00, and that is what the check after Reset would show.
    seed::addExpense(dmQVL->tblExpenses, "2026-01-04", "Shop", "Fuel", 1);
    m->sbExpReset->click();
    QCOMPARE(c->markTexts(), QStringList({"10.00", "4.00", "1.00"}));

    // A name typed without an extension gets the format's.
    f.prompts.shown.clear();
    for (int action : {0, 1}) {
        // Both rounds offer the same bare name; action 0 must add .png and action 1 .pdf, so two
        // separate files result.
        f.prompts.files.enqueue(f.file("no extension"));
        c->DBChart1->actions().at(action)->trigger();
    }
    QVERIFY(QFile::exists(f.file("no extension.png")));
    QVERIFY(QFile::exists(f.file("no extension.pdf")));
    QVERIFY2(f.prompts.shown.filter("error").isEmpty(), qPrintable(f.prompts.shown.join(" | ")));

    const QString pdf = f.file("chart.pdf");
    f.prompts.files.enqueue(pdf);
    c->DBChart1->actions().at(1)->trigger();  // the context menu's "Save Chart as PDF..."
    QVERIFY(QFile::exists(pdf));
    QProcess p;
    // Needs pdftotext on the path; "-" sends its result to standard output. It extracts text only,
    // so a title drawn into the PDF as a picture would not be found.
    p.start("pdftotext", {pdf, "-"});
    QVERIFY(p.waitForFinished());
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(text.contains("Expenses by Catagory") && text.contains("Year: 2026"), qPrintable(text));

    // The message checked below depends on there being no default printer. Where there is one the
    // test stops here, with the checks above already made.
    if (!QPrinterInfo::defaultPrinter().isNull()) QSKIP("a printer is installed here");
    f.prompts.shown.clear();
    c->sbPrintChart->click();
    QCOMPARE(f.prompts.shown.size(), 1);
    QVERIFY(f.prompts.shown.first().startsWith("error: There is no default printer."));
}

void AnalysisTest::negativeBarsAndSmallValuesReadTrue()
{
    UiFixture f;
    auto* m = f.start();
    seed::addExpense(dmQVL->tblExpenses, "2026-01-01", "Shop", "Food", 50);
    seed::addExpense(dmQVL->tblExpenses, "2026-01-02", "Shop", "Refund", -20);
    ChartsTab* c = m->findChild<ChartsTab*>();
    choose(c->cbSeries, 0);
    QStringList ticks = c->tickTexts();
    // The axis has to take in both bars, from -20 or lower up to 50 or higher, with a tick at zero
    // to tell the two directions apart.
    QVERIFY2(ticks.first().toDouble() <= -20 && ticks.last().toDouble() >= 50, qPrintable(ticks.join(' ')));
    QVERIFY(ticks.contains("0"));
    c->sbClearSeries->click();

    dmQVL->tblIncome->insert();
    dmQVL->tblIncome->setValue("ISource", "Interest");
    dmQVL->tblIncome->setValue("IGAmount", 1.23);
    dmQVL->tblIncome->post();
    choose(c->cbSeries, 2);
    ticks = c->tickTexts();
    // On so short an axis, ticks written with too few decimals would repeat; the set drops
    // repeats, so equal sizes mean that each text is different.
    QCOMPARE(QSet<QString>(ticks.begin(), ticks.end()).size(), ticks.size());  // no two ticks read alike
    QVERIFY2(ticks.last().toDouble() >= 1.23, qPrintable(ticks.join(' ')));
}

// A big ledger's bars are counted on threads of their own (here every
// ledger's): the chart says so meanwhile and draws them when they come.
void AnalysisTest::barsCountedAsideSayTheyAreBeingWorkedOut()
{
    UiFixture f;
    auto* m = f.start();
    seed::addExpense(dmQVL->tblExpenses, "2026-01-01", "Shop", "Food", 30.0);
    seed::addExpense(dmQVL->tblExpenses, "2026-01-02", "Fuel station", "Car", 12.0);
    seed::addExpense(dmQVL->tblExpenses, "2026-01-03", "Shop", "Food", 5.0);
    QSemaphore go;  // holds the count until the chart has been looked at
    // With the threshold at 0, even these three records are counted on another thread.
    ChartSeriesData::setCountAsideFrom(0);
    // The hook holds the count at the semaphore until a permit is released, which keeps the "being
    // worked out" state still long enough to examine.
    ChartSeriesData::setCountedHook([&go] { go.acquire(); });
    // Runs on an early return from a failed check too. The permits free a count still waiting, and
    // both settings are static, so they would otherwise carry over to later charts. The hook
    // refers to the local semaphore and must be gone before it is.
    const auto restore = qScopeGuard([&go] {
        go.release(100);
        ChartSeriesData::setCountAsideFrom(kHalvesFrom);
        ChartSeriesData::setCountedHook({});
    });
    m->PageControl1->setCurrentWidget(m->tsCharts);
    ChartsTab* c = m->findChild<ChartsTab*>();
    choose(c->cbSeries, 1);  // Paid To: no money is kept per payee, so it is counted
    QCOMPARE(c->note(), QStringLiteral("Working out the figures..."));
    QVERIFY(c->DBChart1->chart()->title().endsWith(QStringLiteral("Working out the figures...")));
    QVERIFY(c->series(1)->counting());
    QVERIFY(c->legendTexts().isEmpty());
    QVERIFY(c->markTexts().isEmpty());
    m->PageControl1->setCurrentWidget(m->tsExpenses);  // the window goes on meanwhile
    m->PageControl1->setCurrentWidget(m->tsCharts);
    go.release();
    // Keeps the event loop turning while it waits, so that the finished count can be delivered to
    // the window.
    QTRY_VERIFY(!c->series(1)->counting());
    QCOMPARE(c->note(), QString());
    QCOMPARE(c->titleLines(), QStringList({"Expenses by Paid To", "Year: 2026"}));
    // Shop has 30 + 5 = 35 and Fuel station 12, of 47 in all: 35 / 47 is 74.47 % and 12 / 47 is
    // 25.53 %.
    QCOMPARE(c->legendTexts(), QStringList({"Shop   74.47 %", "Fuel station   25.53 %"}));
    QCOMPARE(c->markTexts(), QStringList({"35.00", "12.00"}));
}

QF_WINDOW_TEST_MAIN(AnalysisTest)

#include "test_analysis.moc"
