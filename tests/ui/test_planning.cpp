// Recurring records in the real window: the templates' window, and what
// falls due offered at the start.

#include <QCheckBox>
#include <QLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>

#include "analysis/chartstab.h"
#include "archive/archive.h"
#include "planning/budgets.h"
#include "reports/reportfrm.h"
#include "planning/budgetsfrm.h"
#include "planning/duefrm.h"
#include "planning/planningcommands.h"
#include "planning/recurringfrm.h"
#include "seed.h"
#include "store/qvldm.h"
#include "store/sqlite_util.h"
#include "ui/dialogkit.h"
#include "ui_fixture.h"
#include "window_test_main.h"

using namespace qf;

namespace {
// Runs `work` on the modal window of type W once it shows (within 10 s);
// closes it after.
template <class W> void onModal(const std::function<void(W*)>& work, bool* ran)
{
    // Both objects are on the heap because this function returns before the window opens. Call it
    // before the action that shows the window: that action blocks, and the timer then fires from
    // the window's own event loop. The flag behind ran must outlive the wait.
    auto* poll = new QTimer;
    auto* waited = new QElapsedTimer;
    waited->start();
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, waited, work, ran] {
        auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
        // After 10 s without a window of type W the code goes on with a null w, so the check below
        // fails instead of the timer polling for ever.
        if (!w && waited->elapsed() < 10000) return;
        // Stopped before work runs, since work may spin the event loop and would otherwise be
        // entered again. The timer is deleted later because this code runs inside its own signal.
        poll->stop();
        poll->deleteLater();
        delete waited;
        QVERIFY(w);
        // Closes the window however work ends. A check that fails returns early from work, and a
        // window left open would keep the caller blocked. If work has closed the window itself,
        // there is nothing to do.
        struct Closer {
            QDialog* w;
            ~Closer()
            {
                if (w->isVisible()) w->done(QDialog::Rejected);
            }
        } closer{w};
        work(w);
        *ran = true;
    });
    poll->start();
}
}  // namespace

// The expected figures hold for a program date in mid December 2026: December is the current
// month, and the dues counted are those up to the 13th. New test data has to be dated to fit.
class PlanningTest : public QObject {
    Q_OBJECT
private slots:
    void recurringWindowChecksSavesAndDeletes();
    void dueRecordsAreOfferedPostedOrSkipped();
    void budgetsWindowKeepsAMonthlyAmountAndAMonthsOwn();
    void chartsShowBudgetsAndTheYearMonthByMonth();
    void budgetReportListsEachCategoryWithTotals();
};

void PlanningTest::recurringWindowChecksSavesAndDeletes()
{
    UiFixture f;
    auto* m = f.start();
    bool ran = false;
    // This only arms the timer; the body runs later, while trigger() further down is still inside
    // the modal window.
    onModal<TfrmRecurring>(
        [&](TfrmRecurring* w) {
            QCOMPARE(w->lbTemplates->count(), 0);
            QCOMPARE(w->focusWidget(), w->edPayee);  // a new one is ready to be typed
            // An expense needs its category and type; a typed amount is read as the tabs read it.
            w->cbLedger->setCurrentIndex(w->cbLedger->findText("Expenses"));
            QVERIFY(w->edType->isVisible());
            QVERIFY(!w->edDeductions[0]->isVisible());
            w->edPayee->setText("Landlord");
            w->edAmount->setText("12,x");
            w->btnSave->click();
            // Category and amount are both wrong at this point, and the missing category is
            // reported first. The bad amount comes up only once the required fields are filled.
            QCOMPARE(f.prompts.shown.last(), QStringLiteral("error: Field 'Catagory' must have a value"));
            w->edCategory->setText("Housing");
            w->edType->setText("Check");
            w->btnSave->click();
            QCOMPARE(f.prompts.shown.last(), QStringLiteral("error: '12,x' is not a valid floating point value"));
            // A refused amount also takes the focus to its field.
            QCOMPARE(w->focusWidget(), w->edAmount);
            w->edAmount->setText("950");
            w->cbUnit->setCurrentIndex(int(recurring::Unit::Months));
            w->spDay->setValue(31);
            w->deFirst->setDate(QDate(2026, 10, 31));
            // 1 September lies before the first date of 31 October, so the save must be refused.
            w->deEnd->setDate(QDate(2026, 9, 1));
            w->btnSave->click();
            QCOMPARE(f.prompts.shown.last(), QStringLiteral("error: The end date comes before the first date."));
            // A null date stands for no end date.
            w->deEnd->setDate({});
            w->btnSave->click();
            QCOMPARE(w->lbTemplates->count(), 1);
            // Day 31 of every month is described as the last day, as shorter months have no 31st.
            QCOMPARE(w->lbTemplates->item(0)->text(), QStringLiteral("Landlord (Expenses): every month on its last day"));

            // Income: the six deductions and the net worked out as on the Income tab.
            w->btnNew->click();
            w->cbLedger->setCurrentIndex(w->cbLedger->findText("Income"));
            QVERIFY(w->edDeductions[5]->isVisible());
            QVERIFY(!w->edType->isVisible());
            w->edPayee->setText("Employer");
            w->edAmount->setText("3000");
            w->edDeductions[0]->setText("186.00");
            w->edDeductions[2]->setText("300.50");
            // 3000 - 186.00 - 300.50 = 2513.50; the four deductions left empty count as nothing.
            QCOMPARE(w->lblNet->text(), QStringLiteral("Net amount: %1").arg(QLocale().toCurrencyString(2513.5)));
            w->cbUnit->setCurrentIndex(int(recurring::Unit::Weeks));
            w->spEvery->setValue(2);
            // Every two weeks from 4 December makes the next pay fall on the 18th, so one record
            // alone is due when the window closes.
            w->deFirst->setDate(QDate(2026, 12, 4));
            w->chkAutoPost->setChecked(true);
            w->btnSave->click();
            // Pictures are saved only when the variable names a folder; an ordinary run skips this
            // block.
            if (const QString pictures = qEnvironmentVariable("QF_SCREENSHOT_DIR"); !pictures.isEmpty()) {
                QCoreApplication::sendPostedEvents();  // laid out as it is painted
                w->layout()->activate();
                QVERIFY(w->grab().save(pictures + "/recurring-records.png"));
            }
            QCOMPARE(w->lbTemplates->count(), 2);

            // A record typed into is not left without the question:
            // Cancel keeps it on show, No drops the change.
            w->lbTemplates->setCurrentRow(1);
            QTest::keyClicks(w->edPayee, " Inc");
            // The answer is queued before the row changes, because the question is asked during
            // setCurrentRow().
            f.prompts.answers.enqueue(Answer::Cancel);
            w->lbTemplates->setCurrentRow(0);
            QCOMPARE(f.prompts.shown.last(), QStringLiteral("ask: Save changes to the recurring record?"));
            // The list has gone back to the row being edited, so the selection and the fields
            // still show the same record.
            QCOMPARE(w->lbTemplates->currentRow(), 1);
            QCOMPARE(w->edPayee->text(), QStringLiteral("Employer Inc"));
            f.prompts.answers.enqueue(Answer::No);
            w->lbTemplates->setCurrentRow(0);
            QCOMPARE(w->edPayee->text(), QStringLiteral("Landlord"));
            // The file still has the old payee: the typed change was dropped and not saved on the
            // way out.
            QCOMPARE(recurring::load(f.dir.path())[1].payee, QStringLiteral("Employer"));

            // Delete asks first; No keeps it.
            w->lbTemplates->setCurrentRow(0);
            f.prompts.answers.enqueue(Answer::No);
            w->btnDelete->click();
            QCOMPARE(w->lbTemplates->count(), 2);
            f.prompts.answers.enqueue(Answer::Yes);
            w->btnDelete->click();
            QCOMPARE(w->lbTemplates->count(), 1);
            // With the Landlord template gone, the window goes on to show the one that remains.
            QCOMPARE(w->edPayee->text(), QStringLiteral("Employer"));
            w->btnClose->click();
        },
        &ran);
    // Returns only when the window has closed. The check on ran matters, since without it a window
    // that never opened would skip every check in the body unnoticed.
    m->RecurringRecords1->trigger();
    QVERIFY(ran);
    const auto t = recurring::load(f.dir.path());
    QCOMPARE(t.size(), 1);
    QCOMPARE(t[0].ledger, Ledger::Income);
    QCOMPARE(t[0].deductions[2], 300.5);
    QVERIFY(t[0].autoPost);
    // Set to post without asking: its due pay (the 4th of December) went in
    // as the window closed, and the tab shows it.
    QCOMPARE(dmQVL->tblIncome->recordCount(), 1);
    QCOMPARE(f.text("lblIRecNo"), QStringLiteral("Record 1 of 1"));
}

void PlanningTest::dueRecordsAreOfferedPostedOrSkipped()
{
    UiFixture f;
    // Templates made before the start: what fell due is offered as it starts.
    QDir().mkpath(f.dir.path());
    {
        // The inner block destroys this data module before start() brings up the program's own on
        // the same folder.
        TdmQVL first(f.dir.path() + "/");
        first.dmQVLCreate();
    }
    // Monthly on the 1st from 1 November: by mid December two rents are due, those of 1 November
    // and 1 December.
    recurring::save(f.dir.path(), {.ledger = Ledger::Expenses, .payee = "Landlord", .category = "Housing", .type = "Check",
                                   .amount = 950, .rule = {.every = 1, .unit = recurring::Unit::Months, .day = 1,
                                                           .first = QDate(2026, 11, 1)}});
    // Weekly from 7 December: the next date is the 14th, so one is due. With the two rents that
    // makes the three rows expected below.
    recurring::save(f.dir.path(), {.ledger = Ledger::Savings, .payee = "Pay", .category = "Bank", .amount = 100,
                                   .rule = {.every = 1, .unit = recurring::Unit::Weeks, .first = QDate(2026, 12, 7)}});
    bool ran = false;
    // Armed before start(), because the offer comes up as the program starts.
    onModal<TfrmDue>(
        [&](TfrmDue* w) {
            QCOMPARE(w->lvDue->topLevelItemCount(), 3);
            QCOMPARE(w->lvDue->topLevelItem(0)->text(2), QStringLiteral("Landlord"));
            QCOMPARE(w->lvDue->topLevelItem(2)->text(1), QStringLiteral("Savings"));
            if (const QString pictures = qEnvironmentVariable("QF_SCREENSHOT_DIR"); !pictures.isEmpty())
                QVERIFY(w->grab().save(pictures + "/recurring-due.png"));
            // December's rent and the savings are left for later.
            w->lvDue->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
            // Rows arrive ticked, so unticking two of the three leaves just the first to be
            // posted.
            w->lvDue->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
            w->btnPost->click();
        },
        &ran);
    auto* m = f.start();
    // Waits, because the offer may be shown from the event loop after start() has returned.
    QTRY_VERIFY(ran);
    QCOMPARE(dmQVL->tblExpenses->recordCount(), 1);  // November's rent
    QCOMPARE(dmQVL->tblSavings->recordCount(), 0);
    // 950 and not 1900: one rent was posted.
    QCOMPARE(m->dbtTotExp->text(), QLocale().toCurrencyString(950.0));
    // What was left unticked is still due, and Skip passes over it.
    ran = false;
    onModal<TfrmDue>(
        [&](TfrmDue* w) {
            QCOMPARE(w->lvDue->topLevelItemCount(), 2);
            w->btnSkip->click();
        },
        &ran);
    // Asks again without a restart. The call returns once the window has closed, so ran can be
    // checked at once.
    m->findChild<PlanningCommands*>()->offerDue();
    QVERIFY(ran);
    // Skipping moves the templates on without posting: nothing is due up to the 13th, and the
    // expense count below is still one.
    QVERIFY(recurring::dueBy(recurring::load(f.dir.path()), QDate(2026, 12, 13)).isEmpty());
    QCOMPARE(dmQVL->tblExpenses->recordCount(), 1);
}

void PlanningTest::budgetsWindowKeepsAMonthlyAmountAndAMonthsOwn()
{
    UiFixture f;
    auto* m = f.start();
    {
        // Written before the budgets window opens, as its rows come from this pick list.
        QFile ecat(f.file("ECat.txt"));
        QVERIFY(ecat.open(QIODevice::WriteOnly));
        ecat.write("Food\r\nFuel\r\n");
    }
    bool ran = false;
    onModal<TfrmBudgets>(
        [&](TfrmBudgets* w) {
            QTableWidget* t = w->twBudgets;
            QCOMPARE(t->rowCount(), 2);  // every category of the pick list
            QCOMPARE(t->item(0, 0)->text(), QStringLiteral("Food"));
            t->item(0, TfrmBudgets::kMonthly)->setText("400");
            // Months are counted from 0, so + 11 is December. Its own amount replaces the monthly
            // one for that month alone.
            t->item(0, TfrmBudgets::kFirstMonth + 11)->setText("650");
            // Eleven months at 400 and December at 650 make 5050, worked out again as the cells
            // change and before anything is saved.
            QCOMPARE(t->item(0, TfrmBudgets::kYear)->text(), QLocale().toCurrencyString(400.0 * 11 + 650));
            t->item(1, TfrmBudgets::kMonthly)->setText("12,x");
            w->btnSave->click();
            QCOMPARE(f.prompts.shown.last(), QStringLiteral("error: '12,x' is not a valid floating point value"));
            // The refused save moves to the row at fault, the second one.
            QCOMPARE(t->currentRow(), 1);
            t->item(1, TfrmBudgets::kMonthly)->setText("120");
            // Closing with changes asks; Yes saves them.
            f.prompts.answers.enqueue(Answer::Yes);
            w->btnClose->click();
            QCOMPARE(f.prompts.shown.last(), QStringLiteral("ask: Save changes to the budgets?"));
        },
        &ran);
    m->Budgets1->trigger();
    QVERIFY(ran);
    const auto all = budgets::load(f.dir.path());
    QCOMPARE(all.size(), 2);
    QCOMPARE(all[0].monthly, 400.0);
    // The month's amount is optional: an empty one falls back on the monthly figure, which is how
    // Fuel comes to 12 x 120 = 1440 below.
    QCOMPARE(all[0].months[11], std::optional<double>(650.0));
    QCOMPARE(budgets::yearTotal(all[1]), 1440.0);

    // Under the Expenses total: the current record's category this month
    // (December: its own 650), red once it is over.
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    seed::addExpense(dmQVL->tblExpenses, "2026-12-02", "Grocer", "Food", 30.30);
    seed::addExpense(dmQVL->tblExpenses, "2026-11-30", "Grocer", "Food", 99);  // last month's: not counted
    // The loop that follows walks on to the record of 2 December, because the budget line goes by
    // the current record's category.
    dmQVL->tblExpenses->first();
    while (dmQVL->tblExpenses->value("EDate").toDate() != QDate(2026, 12, 2)) dmQVL->tblExpenses->next();
    const QLocale here;
    // 650 - 30.30 = 619.70; had the 99 of November been counted, the rest would be 520.70.
    QTRY_COMPARE(m->lblBudget->text(), QStringLiteral("Budget %1 \u00b7 spent %2 \u00b7 left %3")
                                           .arg(here.toCurrencyString(650.0), here.toCurrencyString(30.30), here.toCurrencyString(619.70)));
    QVERIFY(m->lblBudget->palette().color(QPalette::WindowText) != QColor(Qt::red));
    // Measured in the label's own font, so that a line too long for the label fails here instead
    // of being cut off on the tab.
    QVERIFY2(m->lblBudget->fontMetrics().horizontalAdvance(m->lblBudget->text()) <= m->lblBudget->width(),
             qPrintable(QString::number(m->lblBudget->width())));
    seed::addExpense(dmQVL->tblExpenses, "2026-12-12", "Market", "food", 700);
    // The category typed as "food" counts towards Food: 30.30 + 700 = 730.30 spent, and 650 -
    // 730.30 = -80.30.
    QTRY_VERIFY(m->lblBudget->text().endsWith("left " + here.toCurrencyString(-80.30)));
    QCOMPARE(m->lblBudget->palette().color(QPalette::WindowText), QColor(Qt::red));
    if (const QString pictures = qEnvironmentVariable("QF_SCREENSHOT_DIR"); !pictures.isEmpty())
        QVERIFY(m->tsExpenses->grab().save(pictures + "/budget-line.png"));
    seed::addExpense(dmQVL->tblExpenses, "2026-12-12", "Station", "Gifts", 5);  // no budget: no line
    QTRY_COMPARE(m->lblBudget->text(), QString());
}

namespace {
// One figure per key from SQLite itself, over the files given.
QHash<QString, double> sums(const QStringList& files, const QString& sql)
{
    // Amounts are added up across the files, so a key found in both the ledger and an archive gets
    // the sum of the two. A key not met before starts at 0.
    QHash<QString, double> out;
    for (const QString& file : files) {
        qf::sql::Connection c;
        c.open(file, false, true);
        // Declared after the connection and therefore destroyed before it: a statement has to be
        // finalized before its database closes.
        qf::sql::Statement st(c, sql);
        while (st.step()) out[st.columnText(0)] += st.columnDouble(1);
    }
    return out;
}

void choose(ChartsTab* c, const QString& item)
{
    const int index = c->cbSeries->findText(item);
    QVERIFY2(index >= 0, qPrintable(item));
    c->cbSeries->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the signal is sent by hand.
    emit c->cbSeries->activated(index);
}

const FigureSet* setNamed(const Figures& f, const QString& name)
{
    // The pointer leads into f.sets and is good only as long as those figures stay. Null means
    // that no set has the name.
    for (const FigureSet& s : f.sets)
        if (s.name == name) return &s;
    return nullptr;
}
}  // namespace

void PlanningTest::chartsShowBudgetsAndTheYearMonthByMonth()
{
    UiFixture f;
    auto* m = f.start();
    // Last year was closed out: its expenses lie in the year's archive.
    for (int i = 0; i < 3; ++i)
        seed::post(dmQVL->tblExpenses, seed::Expense{.date = QDate(2025, 1 + i * 5, 3), .category = "Food", .amount = 100.0 + i});
    archive::closeOutYear(*dmQVL, 2025);
    const QString archive = f.file("2025/e2025.dat");
    QVERIFY(QFile::exists(archive));
    // The close-out has moved the records and not copied them, so last year's money is not counted
    // twice.
    QCOMPARE(dmQVL->tblExpenses->recordCount(), 0);
    budgets::Budget food{.category = "Food", .monthly = 400};
    food.months[11] = 650;
    budgets::save(f.dir.path(), {food, {.category = "Fuel", .monthly = 120}});
    Table* e = dmQVL->tblExpenses;
    seed::addExpense(e, "2025-12-30", "Grocer", "Food", 12.5);  // typed after the close-out: last year's all the same
    seed::addExpense(e, "2026-03-05", "Grocer", "Food", 100);
    seed::addExpense(e, "2026-12-02", "Grocer", "food", 30.30);
    seed::addExpense(e, "2026-12-05", "Station", "Fuel", 45.5);
    seed::addExpense(e, "2026-01-10", "Shop", "Gifts", 20);  // spent without a budget
    seed::post(dmQVL->tblIncome, seed::Income{.date = QDate(2026, 12, 1), .source = "Pay", .gross = 3000});

    m->PageControl1->setCurrentWidget(m->tsCharts);
    ChartsTab* c = m->findChild<ChartsTab*>();
    choose(c, "Budget vs Spent");
    // An index of 0 or more means a chart of figures; the earlier kinds of chart give -1, as
    // checked at the end.
    QCOMPARE(c->figureChart() >= 0, true);
    QTRY_VERIFY(c->figures().has_value());  // once the ledger's money per day is read
    // lower() puts "food" and "Food" in one group, as the chart does. Comparing dates as text
    // works because the ISO form sorts by date.
    const QString month = "SELECT lower(Catagory), total(EAmount) FROM records WHERE EDate BETWEEN '2026-12-01' AND '2026-12-31' GROUP BY 1";
    const QString year = "SELECT lower(Catagory), total(EAmount) FROM records WHERE EDate BETWEEN '2026-01-01' AND '2026-12-31' GROUP BY 1";
    // Kept as a lambda to be run again after the next post; each run takes the figures and the
    // file's sums afresh.
    auto checkBudgets = [&] {
        const Figures& b = *c->figures();
        // Largest first: Food's year (11 x 400 + 650), Fuel's (12 x 120), then Gifts, spent without a budget.
        QCOMPARE(b.groups, QStringList({"Food", "Fuel", "Gifts"}));
        // Sets 0 and 1 are the month's budget and spending, 2 and 3 the same for the year, in the
        // order of the legend.
        QCOMPARE(b.sets[0].values, QList<double>({650, 120, 0}));
        // In December the year to date takes in all twelve months: 5050 for Food and 1440 for
        // Fuel.
        QCOMPARE(b.sets[2].values, QList<double>({5050, 1440, 0}));
        const auto spentMonth = sums({f.file("expense.dat")}, month), spentYear = sums({f.file("expense.dat")}, year);
        for (int g = 0; g < b.groups.size(); ++g) {
            // value() gives 0 for a category with no row, such as Gifts in December.
            QCOMPARE(b.sets[1].values[g], spentMonth.value(b.groups[g].toLower()));
            QCOMPARE(b.sets[3].values[g], spentYear.value(b.groups[g].toLower()));
        }
    };
    checkBudgets();
    QCOMPARE(c->figures()->sets[1].values[0], 30.30);
    QVERIFY(c->titleLines().contains("Budget vs Spent"));
    QCOMPARE(c->legendTexts(), QStringList({"Budget, December", "Spent, December", "Budget, year to date", "Spent, year to date"}));
    if (const QString pictures = qEnvironmentVariable("QF_SCREENSHOT_DIR"); !pictures.isEmpty())
        QVERIFY(m->tsCharts->grab().save(pictures + "/budget-chart.png"));
    // A post moves the chart at once, from the money kept per day.
    seed::addExpense(e, "2026-12-12", "Market", "Food", 700);
    // 30.30 + 700 = 730.30; the chart follows the post without being asked to work itself out
    // again.
    QTRY_COMPARE(c->figures()->sets[1].values[0], 730.30);
    checkBudgets();
    QCOMPARE(c->pages(), 1);
    // Eight categories a page, as the other charts' bars.
    QList<budgets::Budget> many = budgets::load(f.dir.path());
    // Seven more budgets, from 10 to 70 a month, bring the three groups to ten: a page of eight
    // and a page of two.
    for (int i = 1; i <= 7; ++i) many << budgets::Budget{.category = QStringLiteral("Extra %1").arg(i), .monthly = 10.0 * i};
    budgets::save(f.dir.path(), many);
    // The budgets were saved from outside the window, so the chart is told to read them again.
    c->refigure();
    QTRY_COMPARE(c->figures()->groups.size(), 10);
    QCOMPARE(c->pages(), 2);
    QCOMPARE(c->groupsShown().size(), 8);
    c->nextPage();
    // Extra 1 has 12 x 10 = 120 for the year and Gifts has no budget, which puts them ninth and
    // tenth.
    QCOMPARE(c->groupsShown(), QStringList({"Extra 1", "Gifts"}));  // the smallest last
    c->priorPage();
    QCOMPARE(c->groupsShown().first(), QStringLiteral("Food"));

    choose(c, "Expenses by Month");
    QTRY_VERIFY(c->figures().has_value());
    const QString byMonth = "SELECT substr(EDate, 1, 7), total(EAmount) FROM records GROUP BY 1";
    // 2025 is spread over both files, so the expected sums have to read the archive as well as the
    // ledger.
    const auto months = sums({f.file("expense.dat"), archive}, byMonth);
    const Figures& x = *c->figures();
    QCOMPARE(x.groups.size(), 12);
    QCOMPARE(x.sets.size(), 2);
    const FigureSet* before = setNamed(x, "Expenses 2025");
    const FigureSet* now = setNamed(x, "Expenses 2026");
    // The earlier year is drawn faded, the current one in full.
    QVERIFY(before && now && before->faded && !now->faded);
    for (int mo = 1; mo <= 12; ++mo) {
        // The month is padded to two digits, so March gives "-03" and the key "2026-03", as
        // substr() cuts it from the date.
        const QString key = QStringLiteral("-%1").arg(mo, 2, 10, QChar('0'));
        QCOMPARE(now->values[mo - 1], months.value("2026" + key));
        QCOMPARE(before->values[mo - 1], months.value("2025" + key));  // the archive and the ledger's own
    }
    QCOMPARE(before->values[10], 102.0);  // from the archive
    QCOMPARE(before->values[11], 12.5);   // from the ledger
    if (const QString pictures = qEnvironmentVariable("QF_SCREENSHOT_DIR"); !pictures.isEmpty())
    {
        QTest::qWait(100);  // the chart's scene lays itself out from the event loop
        QVERIFY(m->tsCharts->grab().save(pictures + "/months-chart.png"));
    }

    choose(c, "Income and Expenses by Month");
    QTRY_VERIFY(c->figures().has_value());
    const Figures& ie = *c->figures();
    QCOMPARE(ie.sets.size(), 6);
    QCOMPARE(setNamed(ie, "Gross income 2026")->values[11], 3000.0);
    // December's spending in all categories is taken off: 3000 - 30.30 - 45.5 - 700 = 2224.20.
    QCOMPARE(setNamed(ie, "Difference 2026")->values[11], 3000.0 - 30.30 - 45.5 - 700);
    // November 2025 has no income, so the 102 from the archive shows as a negative difference.
    QCOMPARE(setNamed(ie, "Difference 2025")->values[10], -102.0);
    // While the ledgers are closed (a close-out, a restore) the chart reads
    // nothing of their files; it comes back with them.
    archive::closeEverything(*dmQVL);
    // The figures go away as well as the note appearing, so no old numbers stay behind while the
    // files are closed.
    QTRY_COMPARE(c->note(), QStringLiteral("The ledgers are not open."));
    QVERIFY(!c->figures().has_value());
    archive::openStandardLedgers(*dmQVL);
    QTRY_VERIFY(c->figures().has_value());
    QCOMPARE(setNamed(*c->figures(), "Gross income 2026")->values[11], 3000.0);

    // An earlier chart replaces a chart of figures.
    choose(c, "Expenses-Catagory");
    QCOMPARE(c->figureChart(), -1);
    QVERIFY(c->titleLines().contains("Expenses by Catagory"));
}

void PlanningTest::budgetReportListsEachCategoryWithTotals()
{
    UiFixture f;
    auto* m = f.start();
    budgets::Budget food{.category = "Food", .monthly = 400};
    food.months[11] = 650;
    budgets::save(f.dir.path(), {food, {.category = "Fuel", .monthly = 120}});
    Table* e = dmQVL->tblExpenses;
    seed::addExpense(e, "2026-03-05", "Grocer", "Food", 100);
    seed::addExpense(e, "2026-12-02", "Grocer", "Food", 700.25);
    seed::addExpense(e, "2026-12-05", "Station", "Fuel", 45.5);
    seed::addExpense(e, "2025-12-05", "Station", "Fuel", 99);  // last year's: not counted

    const QString pdf = f.file("budget report");
    // The hook has to be set before the report is asked for. It queues the file name first,
    // because the save action asks for it as soon as it is triggered.
    TfrmReport::setPreviewHook([&](ReportPreview* p) {
        f.prompts.files.enqueue(pdf);
        p->findChild<QAction*>("actSavePdf")->trigger();
    });
    bool ran = false;
    // The report is chosen by clicking its radio button in the modal window, which the print
    // button below opens.
    onModal<TfrmReport>([&](TfrmReport* w) { w->findChild<QRadioButton*>("RadioButton3")->click(); }, &ran);
    m->sbPrintRpt->click();
    // The hook holds references to locals of this test, so it is cleared before any check that
    // could return early.
    TfrmReport::setPreviewHook(nullptr);
    QVERIFY(ran);
    if (const QString keep = qEnvironmentVariable("QF_REPORT_DIR"); !keep.isEmpty())
        QVERIFY(QFile::copy(pdf + ".pdf", keep + "/budgets.pdf"));
    QProcess p;
    // -layout keeps the columns of a row on one text line, and "-" sends the text to standard
    // output. The name was given without an ending, and the saved file has .pdf.
    p.start("pdftotext", {"-layout", pdf + ".pdf", "-"});
    QVERIFY(p.waitForFinished());
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Finds the first line that starts with the given word and squeezes its runs of spaces to one,
    // so column widths do not matter. With no such line the result is empty and the comparison
    // fails.
    auto line = [&](const QString& start) {
        for (const QString& l : lines)
            if (l.trimmed().startsWith(start)) return l.simplified();
        return QString();
    };
    QVERIFY(line("Budget Report").startsWith("Budget Report"));
    QCOMPARE(line("December"), QStringLiteral("December 2026 Year to date"));
    QCOMPARE(line("Category"), QStringLiteral("Category Budget Spent Left Budget Spent Left"));
    // Food: 650 this month, 11 x 400 + 650 this year; over this month, under for the year.
    QCOMPARE(line("Food"), QStringLiteral("Food $650.00 $700.25 ($50.25) $5,050.00 $800.25 $4,249.75"));
    // Only the 45.50 of this December counts: 120 - 45.50 = 74.50, and 1440 - 45.50 = 1394.50 for
    // the year.
    QCOMPARE(line("Fuel"), QStringLiteral("Fuel $120.00 $45.50 $74.50 $1,440.00 $45.50 $1,394.50"));
    // The totals take in the overspent category with its sign: -50.25 + 74.50 = 24.25, the same as
    // 770.00 - 745.75.
    QCOMPARE(line("Total"), QStringLiteral("Total $770.00 $745.75 $24.25 $6,490.00 $845.75 $5,644.25"));
}

QF_WINDOW_TEST_MAIN(PlanningTest)
#include "test_planning.moc"
