// Recurring records in the real window: the templates' window, and what
// falls due offered at the start.

#include <QCheckBox>
#include <QLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>

#include "planning/budgets.h"
#include "planning/budgetsfrm.h"
#include "planning/duefrm.h"
#include "planning/planningcommands.h"
#include "planning/recurringfrm.h"
#include "seed.h"
#include "store/qvldm.h"
#include "ui/dialogkit.h"
#include "ui_fixture.h"
#include "window_test_main.h"

using namespace qf;

namespace {
// Runs `work` on the modal window of type W once it shows (within 10 s);
// closes it after.
template <class W> void onModal(const std::function<void(W*)>& work, bool* ran)
{
    auto* poll = new QTimer;
    auto* waited = new QElapsedTimer;
    waited->start();
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, waited, work, ran] {
        auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
        if (!w && waited->elapsed() < 10000) return;
        poll->stop();
        poll->deleteLater();
        delete waited;
        QVERIFY(w);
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

class PlanningTest : public QObject {
    Q_OBJECT
private slots:
    void recurringWindowChecksSavesAndDeletes();
    void dueRecordsAreOfferedPostedOrSkipped();
    void budgetsWindowKeepsAMonthlyAmountAndAMonthsOwn();
};

void PlanningTest::recurringWindowChecksSavesAndDeletes()
{
    UiFixture f;
    auto* m = f.start();
    bool ran = false;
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
            QCOMPARE(f.prompts.shown.last(), QStringLiteral("error: Field 'Catagory' must have a value"));
            w->edCategory->setText("Housing");
            w->edType->setText("Check");
            w->btnSave->click();
            QCOMPARE(f.prompts.shown.last(), QStringLiteral("error: '12,x' is not a valid floating point value"));
            QCOMPARE(w->focusWidget(), w->edAmount);
            w->edAmount->setText("950");
            w->cbUnit->setCurrentIndex(int(recurring::Unit::Months));
            w->spDay->setValue(31);
            w->deFirst->setDate(QDate(2026, 10, 31));
            w->deEnd->setDate(QDate(2026, 9, 1));
            w->btnSave->click();
            QCOMPARE(f.prompts.shown.last(), QStringLiteral("error: The end date comes before the first date."));
            w->deEnd->setDate({});
            w->btnSave->click();
            QCOMPARE(w->lbTemplates->count(), 1);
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
            QCOMPARE(w->lblNet->text(), QStringLiteral("Net amount: %1").arg(QLocale().toCurrencyString(2513.5)));
            w->cbUnit->setCurrentIndex(int(recurring::Unit::Weeks));
            w->spEvery->setValue(2);
            w->deFirst->setDate(QDate(2026, 12, 4));
            w->chkAutoPost->setChecked(true);
            w->btnSave->click();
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
            f.prompts.answers.enqueue(Answer::Cancel);
            w->lbTemplates->setCurrentRow(0);
            QCOMPARE(f.prompts.shown.last(), QStringLiteral("ask: Save changes to the recurring record?"));
            QCOMPARE(w->lbTemplates->currentRow(), 1);
            QCOMPARE(w->edPayee->text(), QStringLiteral("Employer Inc"));
            f.prompts.answers.enqueue(Answer::No);
            w->lbTemplates->setCurrentRow(0);
            QCOMPARE(w->edPayee->text(), QStringLiteral("Landlord"));
            QCOMPARE(recurring::load(f.dir.path())[1].payee, QStringLiteral("Employer"));

            // Delete asks first; No keeps it.
            w->lbTemplates->setCurrentRow(0);
            f.prompts.answers.enqueue(Answer::No);
            w->btnDelete->click();
            QCOMPARE(w->lbTemplates->count(), 2);
            f.prompts.answers.enqueue(Answer::Yes);
            w->btnDelete->click();
            QCOMPARE(w->lbTemplates->count(), 1);
            QCOMPARE(w->edPayee->text(), QStringLiteral("Employer"));
            w->btnClose->click();
        },
        &ran);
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
        TdmQVL first(f.dir.path() + "/");
        first.dmQVLCreate();
    }
    recurring::save(f.dir.path(), {.ledger = Ledger::Expenses, .payee = "Landlord", .category = "Housing", .type = "Check",
                                   .amount = 950, .rule = {.every = 1, .unit = recurring::Unit::Months, .day = 1,
                                                           .first = QDate(2026, 11, 1)}});
    recurring::save(f.dir.path(), {.ledger = Ledger::Savings, .payee = "Pay", .category = "Bank", .amount = 100,
                                   .rule = {.every = 1, .unit = recurring::Unit::Weeks, .first = QDate(2026, 12, 7)}});
    bool ran = false;
    onModal<TfrmDue>(
        [&](TfrmDue* w) {
            QCOMPARE(w->lvDue->topLevelItemCount(), 3);
            QCOMPARE(w->lvDue->topLevelItem(0)->text(2), QStringLiteral("Landlord"));
            QCOMPARE(w->lvDue->topLevelItem(2)->text(1), QStringLiteral("Savings"));
            if (const QString pictures = qEnvironmentVariable("QF_SCREENSHOT_DIR"); !pictures.isEmpty())
                QVERIFY(w->grab().save(pictures + "/recurring-due.png"));
            // December's rent and the savings are left for later.
            w->lvDue->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
            w->lvDue->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
            w->btnPost->click();
        },
        &ran);
    auto* m = f.start();
    QTRY_VERIFY(ran);
    QCOMPARE(dmQVL->tblExpenses->recordCount(), 1);  // November's rent
    QCOMPARE(dmQVL->tblSavings->recordCount(), 0);
    QCOMPARE(m->dbtTotExp->text(), QLocale().toCurrencyString(950.0));
    // What was left unticked is still due, and Skip passes over it.
    ran = false;
    onModal<TfrmDue>(
        [&](TfrmDue* w) {
            QCOMPARE(w->lvDue->topLevelItemCount(), 2);
            w->btnSkip->click();
        },
        &ran);
    m->findChild<PlanningCommands*>()->offerDue();
    QVERIFY(ran);
    QVERIFY(recurring::dueBy(recurring::load(f.dir.path()), QDate(2026, 12, 13)).isEmpty());
    QCOMPARE(dmQVL->tblExpenses->recordCount(), 1);
}

void PlanningTest::budgetsWindowKeepsAMonthlyAmountAndAMonthsOwn()
{
    UiFixture f;
    auto* m = f.start();
    {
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
            t->item(0, TfrmBudgets::kFirstMonth + 11)->setText("650");
            QCOMPARE(t->item(0, TfrmBudgets::kYear)->text(), QLocale().toCurrencyString(400.0 * 11 + 650));
            t->item(1, TfrmBudgets::kMonthly)->setText("12,x");
            w->btnSave->click();
            QCOMPARE(f.prompts.shown.last(), QStringLiteral("error: '12,x' is not a valid floating point value"));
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
    QCOMPARE(all[0].months[11], std::optional<double>(650.0));
    QCOMPARE(budgets::yearTotal(all[1]), 1440.0);

    // Under the Expenses total: the current record's category this month
    // (December: its own 650), red once it is over.
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    seed::addExpense(dmQVL->tblExpenses, "2026-12-02", "Grocer", "Food", 30.30);
    seed::addExpense(dmQVL->tblExpenses, "2026-11-30", "Grocer", "Food", 99);  // last month's: not counted
    dmQVL->tblExpenses->first();
    while (dmQVL->tblExpenses->value("EDate").toDate() != QDate(2026, 12, 2)) dmQVL->tblExpenses->next();
    const QLocale here;
    QTRY_COMPARE(m->lblBudget->text(), QStringLiteral("Budget %1 \u00b7 spent %2 \u00b7 left %3")
                                           .arg(here.toCurrencyString(650.0), here.toCurrencyString(30.30), here.toCurrencyString(619.70)));
    QVERIFY(m->lblBudget->palette().color(QPalette::WindowText) != QColor(Qt::red));
    QVERIFY2(m->lblBudget->fontMetrics().horizontalAdvance(m->lblBudget->text()) <= m->lblBudget->width(),
             qPrintable(QString::number(m->lblBudget->width())));
    seed::addExpense(dmQVL->tblExpenses, "2026-12-12", "Market", "food", 700);
    QTRY_VERIFY(m->lblBudget->text().endsWith("left " + here.toCurrencyString(-80.30)));
    QCOMPARE(m->lblBudget->palette().color(QPalette::WindowText), QColor(Qt::red));
    if (const QString pictures = qEnvironmentVariable("QF_SCREENSHOT_DIR"); !pictures.isEmpty())
        QVERIFY(m->tsExpenses->grab().save(pictures + "/budget-line.png"));
    seed::addExpense(dmQVL->tblExpenses, "2026-12-12", "Station", "Gifts", 5);  // no budget: no line
    QTRY_COMPARE(m->lblBudget->text(), QString());
}

QF_WINDOW_TEST_MAIN(PlanningTest)
#include "test_planning.moc"
