#include <QProgressDialog>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QPrinter>
#include <QPdfWriter>
#include <QProcess>
#include <QRadioButton>

#include "reports/bandreport.h"
#include "reports/layouts.h"
#include "reports/reportfrm.h"
#include "ui/dbcontrols.h"
#include "ui/kit.h"
#include "seed.h"
#include "store/sqlite_util.h"
#include "ui_fixture.h"
#include "window_test_main.h"

using namespace qf;

namespace {
QString pdfText(const report::Layout& l, const QString& path)
{
    {
        QPdfWriter w(path);
        w.setPageSize(QPageSize(QPageSize::Letter));
        w.setPageMargins(QMarginsF(0, 0, 0, 0));
        report::paint(l, &w);
    }
    QProcess p;
    p.start("pdftotext", {"-layout", path, "-"});
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A report laid out a page at a time, in any order, is the report laid out whole.
void samePages(std::unique_ptr<report::Pager> pager, const report::Layout& whole)
{
    QVERIFY(!pager->complete());
    QList<int> order;
    for (int n = whole.pages; n >= 1; --n) order << n;  // the last page first: pages are found on the way
    order << 1 << whole.pages / 2 + 1;
    for (int n : order) {
        const QList<report::Placed> one = pager->page(n), all = whole.onPage(n);
        QCOMPARE(one.size(), all.size());
        for (int i = 0; i < one.size(); ++i) {
            QCOMPARE(one[i].text, all[i].text);
            QCOMPARE(one[i].rect, all[i].rect);
            QCOMPARE(one[i].font, all[i].font);
        }
    }
    QCOMPARE(pager->pages(), whole.pages);
    QVERIFY(pager->page(whole.pages + 1).isEmpty());
    // Drawn page by page, telling how far it is; told to stop, it stops.
    QTemporaryDir out;
    QList<int> told;
    {
        QPdfWriter all(out.filePath("all.pdf"));
        QVERIFY(report::paint(*pager, &all, 1, 0, [&](int done, int of) { told << done; return of == whole.pages; }));
    }
    QCOMPARE(told.size(), whole.pages);
    QCOMPARE(told.last(), whole.pages);
    QPdfWriter some(out.filePath("some.pdf"));
    QVERIFY(!report::paint(*pager, &some, 1, 0, [](int done, int) { return done < 2; }));
}

QStringList texts(const QList<report::Placed>& items)
{
    QStringList out;
    for (const auto& p : items) out << p.text;
    return out;
}
}  // namespace

class ReportsTest : public QObject {
    Q_OBJECT
private slots:
    void incomeReportLayoutAndPrint();
    void expenseReportPagesFootersAndNotes();
    void blankedRepeatsCarryOverPages();
    void windowShowsEachReportOnce();
    void sumsOverNoRecordsPrintZero();
    void failuresAreReportedAndNameTheirFile();
    void reportPrintsStoredRecordsOnly();
    void longTextKeepsToItsColumn();
    void longJobsSayHowLongIsLeft();
    void notesWrapAtWordsWithinTheirWidth();
};

void ReportsTest::incomeReportLayoutAndPrint()
{
    UiFixture f;
    f.start();
    seed::post(dmQVL->tblIncome, seed::Income{.source = "Job", .gross = 1000});
    seed::post(dmQVL->tblIncome, seed::Income{.source = "Bonus", .gross = 200});
    seed::post(dmQVL->tblIncome, seed::Income{.source = "Job", .gross = 500});
    seed::post(dmQVL->tblExpenses, {.category = "Food", .amount = 2000});
    TfrmReport w(frmMain, dmQVL);  // refills the scratch table: 1,700 gross, 2,000 expenses
    const report::Layout l = w.build(1);
    QCOMPARE(l.pages, 1);
    const auto title = l.named("ppLabel1").first();
    QVERIFY(qAbs(title.rect.x() - (6.35 + 2.646)) < 1e-6 && qAbs(title.rect.y() - (6.35 + 1.323)) < 1e-6);
    const auto sources = l.named("ppDBText1");
    QCOMPARE(sources.size(), 2);
    QVERIFY(qAbs(sources[0].rect.y() - (6.35 + 8.996 + 2.117)) < 1e-6);
    QVERIFY(qAbs(sources[1].rect.y() - sources[0].rect.y() - 8.731) < 1e-6);
    QCOMPARE(texts(l.named("ppDBCalc1")), QStringList({"$1,700.00"}));
    QCOMPARE(texts(l.named("ppDBText3")), QStringList({"$2,000.00"}));
    QCOMPARE(texts(l.named("ppDBText4")), QStringList({"($300.00)"}));  // a deficit in parentheses
    QVERIFY(l.named("ppLabel4").first().rect.y() > l.named("ppLabel3").first().rect.y());

    const QString out = qEnvironmentVariable("QF_REPORT_DIR");  // keep the PDF to look at
    const QString text = pdfText(l, out.isEmpty() ? f.file("income.pdf") : out + "/income.pdf");
    for (const char* s : {"Income Report", "Bonus", "$200.00", "Job", "$1,500.00", "Total Gross Income",
                          "$1,700.00", "Total Expenses", "$2,000.00", "Surplus/Deficit", "($300.00)"})
        QVERIFY2(text.contains(s), s);
}

void ReportsTest::expenseReportPagesFootersAndNotes()
{
    UiFixture f;
    f.start();
    double total = 0;
    for (int i = 0; i < 40; ++i) {
        const double amount = 1.25 * (i + 1);
        total += amount;
        seed::post(dmQVL->tblExpenses, {.category = i % 2 ? "Food" : "Fuel", .amount = amount,
                                        .notes = i == 3 ? QString(60, 'w').replace("wwwwww", "words ") : QString()});
    }
    TfrmReport w(frmMain, dmQVL);
    report::Layout l = w.build(2);
    QCOMPARE(l.pages, 3);
    // Each footer holds the total of the records printed up to its page.
    auto checkFooters = [](const report::Layout& l) {
        const auto footers = l.named("ppDBCalc2");
        QCOMPARE(footers.size(), l.pages);
        for (int page = 1; page <= l.pages; ++page) {
            double upTo = 0;
            for (const auto& p : l.items)
                if (p.item == "ppDBText6" && p.page <= page) upTo += QLocale().toDouble(p.text.mid(1));
            QCOMPARE(footers[page - 1].text, QLocale().toCurrencyString(upTo));
        }
    };
    checkFooters(l);
    samePages(w.pager(2), l);
    // A page not found yet is asked for: the preview answers at once, says
    // what it is doing, and shows the page when found; a later request
    // takes the place of one still waiting.
    {
        ReportPreview p(frmMain, w.pager(2), false);
        p.show();
        p.findChild<QAction*>("actLast")->trigger();
        QCOMPARE(p.view()->pendingPage(), PageView::kLast);
        QCOMPARE(p.pageText(), QStringLiteral("Page 1 of 1 so far; finding the last page..."));
        QTRY_COMPARE(p.view()->pendingPage(), 0);
        QCOMPARE(p.view()->currentPage(), 3);
        QCOMPARE(p.pageText(), QStringLiteral("Page 3 of 3"));
    }
    {
        ReportPreview p(frmMain, w.pager(2), false);
        p.show();
        p.findChild<QAction*>("actLast")->trigger();
        p.findChild<QAction*>("actFirst")->trigger();
        QCOMPARE(p.view()->pendingPage(), 0);
        QTRY_VERIFY(p.view()->allPagesFound());
        QCOMPARE(p.view()->currentPage(), 1);
        QCOMPARE(p.pageText(), QStringLiteral("Page 1 of 3"));
    }
    QCOMPARE(l.named("ppDBCalc2").last().text, QLocale().toCurrencyString(total));
    // Only the last page's figure is the grand total; the others say they run on.
    QCOMPARE(texts(l.named("ppLabel7")), QStringList({"Total so far", "Total so far", "Total Expenses"}));
    // A note of several lines pushes the next record down: the 4th record
    // (i == 3) prints as the 37th line, newest first.
    const auto memo = l.named("ppDBMemo1");
    QVERIFY(memo.size() > 1);
    const auto cats = l.named("ppDBText5");
    QCOMPARE(cats.size(), 40);
    QVERIFY(cats[37].page > memo.last().page || cats[37].rect.top() > memo.last().rect.bottom());

    if (!qEnvironmentVariableIsEmpty("QF_REPORT_DIR")) pdfText(l, qEnvironmentVariable("QF_REPORT_DIR") + "/expenses.pdf");
    // One long word runs on over pages, and never over a footer.
    seed::post(dmQVL->tblExpenses, {.paidTo = QString(25, 'W'), .category = "Food", .amount = 7, .notes = QString(3000, 'x')});
    l = w.build(2);
    // Its wrapped payee stays beside its amount, on the page the line starts on.
    int payeeLines = 0, notePage = 0;
    for (const auto& p : l.named("ppDBMemo1"))
        if (!notePage && p.text.startsWith("xxx")) notePage = p.page;
    for (const auto& p : l.named("ppDBText7"))
        if (p.text.startsWith('W')) {
            ++payeeLines;
            QCOMPARE(p.page, notePage);
            QVERIFY(p.rect.bottom() <= 279.401 - 6.35 - 7.673 + 1e-6);
        }
    QVERIFY(payeeLines > 1);
    QVERIFY(l.pages > 3);
    samePages(w.pager(2), l);  // pages that begin inside the long note too
    QCOMPARE(l.named("ppDBCalc2").size(), l.pages);
    for (const auto& p : l.named("ppDBMemo1")) QVERIFY(p.rect.bottom() <= 279.401 - 6.35 - 7.673 + 1e-6);
    QCOMPARE(l.named("ppDBCalc2").last().text, QLocale().toCurrencyString(total + 7));
    checkFooters(l);  // the page that prints the $7.00 line counts it, though its note runs on
    dmQVL->tblExpenses->first();
    dmQVL->tblExpenses->del();

    // A filter on the Expenses tab limits the report; its last footer is that category's total.
    dmQVL->tblExpenses->setFilter("Catagory", "Fuel");
    dmQVL->tblExpenses->setFiltered(true);
    l = w.build(2);
    QVERIFY(!texts(l.named("ppDBText5")).contains("Food"));
    double fuel = 0;
    for (int i = 0; i < 40; i += 2) fuel += 1.25 * (i + 1);
    QCOMPARE(l.named("ppDBCalc2").last().text, QLocale().toCurrencyString(fuel));
}

// A value left blank when it repeats the line above stays blank at the top
// of a page laid out on its own, as in the report laid out whole.
void ReportsTest::blankedRepeatsCarryOverPages()
{
    report::Report r;
    r.data.count = [] { return 200; };
    r.data.value = [](int row, const QString& field) -> QVariant {
        return field == "Who" ? QVariant(QString("Payer %1").arg(row / 7)) : QVariant(row * 1.5);
    };
    r.data.type = [](const QString& field) { return field == "Who" ? FieldType::String : FieldType::Currency; };
    r.detail.present = true;
    r.detail.height = 8.731;
    report::Item amount;
    amount.kind = report::Kind::DBText;
    amount.name = "amount";
    amount.field = "Amount";
    amount.x = 60;
    amount.w = 30;
    amount.h = 4.233;
    report::Item who = amount;
    who.name = "who";
    who.field = "Who";
    who.x = 2;
    who.blankRepeats = true;
    r.detail.items << amount << who;  // the blanked one after another item
    const report::Layout whole = report::layout(r);
    QVERIFY(whole.pages > 3);
    QCOMPARE(whole.named("who").size(), 200);
    QCOMPARE(int(std::count_if(whole.items.begin(), whole.items.end(), [](const report::Placed& p) { return p.item == "who" && !p.text.isEmpty(); })),
             (200 + 6) / 7);
    samePages(std::make_unique<report::Pager>(r), whole);
}

void ReportsTest::windowShowsEachReportOnce()
{
    UiFixture f;
    auto* m = f.start();
    seed::post(dmQVL->tblExpenses, {.category = "Food", .amount = 3});
    QCOMPARE(m->dbtTotExp->text(), QStringLiteral("$3.00"));
    QList<ReportPreview*> shown;
    TfrmReport::setPreviewHook([&](ReportPreview* p) {
        shown << p;
        QVERIFY(p->windowState() & Qt::WindowMaximized);
        p->show();
        QApplication::processEvents();
        QVERIFY(p->width() >= p->screen()->availableGeometry().width() * 9 / 10);
        QVERIFY(p->view()->fitsWidth());
        QVERIFY(p->view()->pixelsPerMm() * 215.9 >= p->width() * 0.8);  // a page across the screen
        if (!qEnvironmentVariableIsEmpty("QF_SCREENSHOT_DIR"))
            p->grab().save(QDir(qEnvironmentVariable("QF_SCREENSHOT_DIR")).filePath(QStringLiteral("preview-%1.png").arg(shown.size())));
        p->hide();
        // Printer or not, the report can be kept as a PDF (the extension added).
        const QString name = f.file(QStringLiteral("report %1").arg(shown.size()));
        f.prompts.files.enqueue(name);
        p->findChild<QAction*>("actSavePdf")->trigger();
        QVERIFY(QFile::exists(name + ".pdf"));
        QVERIFY(f.prompts.shown.removeAll("save: Save Report") == 1);
    });
    {
        TfrmReport w(m, dmQVL);
        QCOMPARE(w.windowTitle(), QStringLiteral("Reports"));
        QCOMPARE(m->dbtTotExp->text(), QString());  // blank until the expense ledger changes again
        QCOMPARE(dmQVL->tblTmpDat->active(), false);
        w.RadioButton1->click();
        w.RadioButton1->click();  // already checked: nothing more
        QCOMPARE(shown.size(), 1);
        w.RadioButton2->click();
        QCOMPARE(shown.size(), 2);
    }
    TfrmReport::setPreviewHook(nullptr);
    QCOMPARE(m->dbtTotExp->text(), QStringLiteral("$3.00"));  // back with the window gone
    dmQVL->tblExpenses->first();
    m->dbnExpenses->click(DBNavigator::Refresh);
    QCOMPARE(m->dbtTotExp->text(), QStringLiteral("$3.00"));
    QCOMPARE(f.prompts.shown, QStringList());
}

void ReportsTest::sumsOverNoRecordsPrintZero()
{
    UiFixture f;
    f.start();
    seed::post(dmQVL->tblIncome, seed::Income{.source = "Job", .gross = 100});
    TfrmReport w(frmMain, dmQVL);
    const report::Layout l = w.build(1);
    QCOMPARE(texts(l.named("ppDBCalc1")), QStringList({"$100.00"}));
    QCOMPARE(texts(l.named("ppDBText3")), QStringList({"$0.00"}));  // no expenses at all
    QCOMPARE(texts(l.named("ppDBText4")), QStringList({"$100.00"}));
}

void ReportsTest::failuresAreReportedAndNameTheirFile()
{
    UiFixture f;
    f.start();
    seed::post(dmQVL->tblExpenses, {.category = "Food", .amount = 3});
    {
        // A print the printer refuses is reported, not lost.
        TfrmReport w(frmMain, dmQVL);
        const report::Layout l = w.build(2);
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(f.file("no such folder/out.pdf"));
        QString error;
        try {
            report::paint(l, &printer);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        QVERIFY2(error.contains("could not be printed") && error.contains("out.pdf"), qPrintable(error));
    }
    // Another program holds the scratch table: the message names it, and the
    // busy cursor shown meanwhile is gone afterwards.
    qf::sql::Connection other;
    other.open(dmQVL->tblTmpDat->fullPath(), false);
    try {
        other.exec("BEGIN EXCLUSIVE");
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
    f.prompts.shown.clear();
    QElapsedTimer waited;
    waited.start();
    TfrmReport w(frmMain, dmQVL);
    // Said at once: the usual wait for a lock (10 s) would only hold the window.
    QVERIFY2(waited.elapsed() < 5000, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(f.prompts.shown.size(), 1);
    const QString scratch = QFileInfo(dmQVL->tblTmpDat->fullPath()).fileName();
    QVERIFY2(f.prompts.shown.first().contains(scratch), qPrintable(f.prompts.shown.first()));
    QVERIFY(!QApplication::overrideCursor());
}

void ReportsTest::reportPrintsStoredRecordsOnly()
{
    UiFixture f;
    f.start();
    Table* t = dmQVL->tblExpenses;
    seed::post(t, {.category = "Food", .amount = 3});
    seed::post(t, {.category = "Fuel", .amount = 4});
    TfrmReport w(frmMain, dmQVL);
    for (bool inserting : {false, true}) {
        t->first();
        if (inserting) t->insert();
        else t->edit();
        t->setValue("EAmount", 500.0);  // half-typed, not posted
        const report::Layout l = w.build(2);
        QCOMPARE(texts(l.named("ppDBText6")).size(), 2);
        QVERIFY(!texts(l.named("ppDBText6")).contains("$500.00"));
        QCOMPARE(l.named("ppDBCalc2").last().text, QStringLiteral("$7.00"));
        t->cancel();
    }
}

void ReportsTest::longTextKeepsToItsColumn()
{
    UiFixture f;
    f.start();
    // Printed newest first: the long one, then the short one.
    seed::post(dmQVL->tblExpenses, {.paidTo = "Shop", .category = "Food", .amount = 3});
    seed::post(dmQVL->tblExpenses, {.paidTo = QString(25, 'W'), .category = QString(20, 'M'), .amount = 1234.5});
    TfrmReport w(frmMain, dmQVL);
    const report::Layout l = w.build(2);
    if (!qEnvironmentVariableIsEmpty("QF_REPORT_DIR")) pdfText(l, qEnvironmentVariable("QF_REPORT_DIR") + "/long-text.pdf");
    const struct { const char* item; double nextColumn; } columns[] = {
        {"ppDBText5", 37.042}, {"ppDBText6", 67.469}, {"ppDBText7", 101.865}, {"ppDBText8", 122.767}, {"ppDBText9", 148.167}};
    for (const auto& c : columns)
        for (const auto& p : l.named(c.item)) {
            QVERIFY2(p.rect.right() <= 6.35 + c.nextColumn + 1e-6, c.item);
            const double px = QFontMetricsF(p.font).horizontalAdvance(p.text);
            QVERIFY2(px <= p.rect.width() / 25.4 * QFontMetricsF(p.font).fontDpi() + 1, qPrintable(p.text));
        }
    // A long payee or category wraps within its column at full size, every
    // letter of it printed, and its line grows; amounts line up on the right.
    for (const char* item : {"ppDBText5", "ppDBText7"}) {
        const auto lines = l.named(item);
        QVERIFY2(lines.size() > 2, item);
        for (const auto& p : lines) QCOMPARE(p.font.pointSizeF(), 10.0);
        QStringList first;
        for (const auto& p : lines)
            if (p.rect.top() < l.named("ppDBText6").at(1).rect.top()) first << p.text;
        QCOMPARE(first.join(QString()), QString(item == QLatin1String("ppDBText7") ? QString(25, 'W') : QString(20, 'M')));
    }
    const double secondLine = l.named("ppDBText6").at(1).rect.top() - l.named("ppDBText6").at(0).rect.top();
    QVERIFY2(secondLine > 12.965 + 1, qPrintable(QString::number(secondLine)));  // the first line grew
    QCOMPARE(l.named("ppDBText7").last().text, QStringLiteral("Shop"));
    QCOMPARE(l.named("ppDBText6").first().align, Qt::Alignment(Qt::AlignRight));
}

void ReportsTest::longJobsSayHowLongIsLeft()
{
    const struct { int done, all; qint64 ms; const char* text; } cases[] = {
        {0, 58824, 5000, "Page 0 of 58,824"},                        // nothing done: no pace yet
        {10, 58824, 900, "Page 10 of 58,824"},                       // under a second: too early to say
        {120, 58824, 1200, "Page 120 of 58,824, about 9 min 47 s left"},
        {100, 58824, 60000, "Page 100 of 58,824, about 9 h 47 min left"},
        {50, 100, 30000, "Page 50 of 100, about 30 s left"},
        {99, 100, 99000, "Page 99 of 100, about 1 s left"},
        {100, 100, 99000, "Page 100 of 100"},
    };
    for (const auto& c : cases) QCOMPARE(qf::pagesLeftText(c.done, c.all, c.ms), QString::fromLatin1(c.text));
    // The window saving a report shows it under what it is doing.
    UiFixture f;
    f.start();
    seed::post(dmQVL->tblExpenses, {.category = "Food", .amount = 3});
    TfrmReport w(frmMain, dmQVL);
    ReportPreview preview(frmMain, w.pager(2), false);
    auto going = preview.progress(QStringLiteral("Saving the report..."));
    QVERIFY(going(3, 10));
    auto* dialog = preview.findChild<QProgressDialog*>(QStringLiteral("progressReport"));
    QVERIFY(dialog);
    QCOMPARE(dialog->labelText(), QStringLiteral("Saving the report...\nPage 3 of 10"));
}

QF_WINDOW_TEST_MAIN(ReportsTest)

void ReportsTest::notesWrapAtWordsWithinTheirWidth()
{
    const QFont font = kit::arialPt(10, false);
    const double widthMm = 53.181;  // the expense report's notes column
    const double widthPx = widthMm * QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 25.4;
    const QFontMetricsF fm(font);
    struct Case {
        QString text;
        QStringList expected;  // empty: only the rules below are checked
    };
    const QString longWord(300, QLatin1Char('m'));
    const QList<Case> cases = {
        {"", {""}},
        {"paid in cash", {"paid in cash"}},
        {"first\n\nthird", {"first", "", "third"}},
        {"trailing lines\n\n\n", {"trailing lines"}},
        {"   leading spaces", {"leading spaces"}},
        {"two  spaces kept", {"two  spaces kept"}},
        {"the receipt is in the blue folder in the drawer under the printer, with the warranty card and the "
         "manual for the new washing machine; return by the end of the month if it still leaks",
         {}},
        {"see " + longWord + " end", {}},
        {QString("receipt ").repeated(40).trimmed(), {}},
        {QString("x ").repeated(120), {}},
    };
    for (const Case& c : cases) {
        const QStringList lines = report::wrap(c.text, font, widthMm);
        if (!c.expected.isEmpty()) QCOMPARE(lines, c.expected);
        QVERIFY(!lines.isEmpty());
        // Every line fits; a line breaks only where the next word would not
        // fit; and the words come back in their order, none lost.
        QStringList words;
        for (int i = 0; i < lines.size(); ++i) {
            QVERIFY2(fm.horizontalAdvance(lines[i]) <= widthPx + 0.01, qPrintable(lines[i]));
            const QString next = i + 1 < lines.size() ? lines[i + 1].section(' ', 0, 0) : QString();
            if (!lines[i].isEmpty() && !next.isEmpty() && !longWord.contains(next))
                QVERIFY2(fm.horizontalAdvance(lines[i] + ' ' + next) > widthPx, qPrintable(lines[i] + " | " + next));
            words << lines[i].split(' ', Qt::SkipEmptyParts);
        }
        QStringList given = c.text.split(QRegularExpression("[ \n]"), Qt::SkipEmptyParts);
        if (c.text.contains(longWord)) {
            QCOMPARE(words.join(""), given.join(""));  // the one long word is cut, nothing else
            QVERIFY(lines.size() > 3);
        } else {
            QCOMPARE(words, given);
        }
    }
}

#include "test_reports.moc"
