#include <QFileInfo>
#include <QCoreApplication>
#include <QThread>

#include "fixture.h"
#include "query/querytools.h"
#include "store/exactsum.h"
#include "store/sqlite_util.h"
#include "store/tablefile.h"

using namespace qf;
namespace qt = qf::querytools;

namespace {
QStringList resultColumns(const QString& path)
{
    sql::Connection c;
    c.open(path, false, true);
    QStringList out;
    for (const auto& f : tablefile::read(c).fields) out << f.name;
    return out;
}

// The money of the expenses meeting `where` (with its values bound in
// order), read straight from the file and summed exactly, as the program sums.
double freshTotal(const QString& path, const QString& where, const QVariantList& binds = {})
{
    sql::Connection c;
    c.open(path, false, true);
    sql::Statement st(c, "SELECT EAmount FROM records WHERE " + where);
    for (int i = 0; i < binds.size(); ++i) st.bind(i + 1, binds[i]);
    ExactSum sum;
    while (st.step()) sum.addReal(st.columnDouble(0));
    return sum.value();
}
}  // namespace

TEST_F(DataModuleTest, ExpenseQueryIsSavedAndTotalled)
{
    auto& d = start();
    addExpense(d.tblExpenses, "2026-01-01", "Shop", "Food", 10.00);
    addExpense(d.tblExpenses, "2026-01-02", "Shop", "Food", 20.50);
    addExpense(d.tblExpenses, "2026-01-03", "Shop", "Fuel", 99.00);
    addExpense(d.tblExpenses, "2026-01-04", "Shop", "Food", 5.25);
    addExpense(d.tblExpenses, "2026-01-05", "Other", "Food", 1.00);
    qt::find(d, Ledger::Expenses, "Food", "Shop", {}, {});
    EXPECT_EQ(d.qEPdTo->recordCount(), 3);
    qt::fireTotals(d, Ledger::Expenses);
    EXPECT_DOUBLE_EQ(d.qTmpEResults->value("Sum Of EAmount").toDouble(), 35.75);
    EXPECT_EQ(resultColumns(file("results.dat")).first(), "EDate");

    // A second query while the first one's total still reads the results table.
    qt::find(d, Ledger::Expenses, "Nothing", "Shop", {}, {});
    EXPECT_EQ(d.qEPdTo->recordCount(), 0);
    qt::fireTotals(d, Ledger::Expenses);
    EXPECT_EQ(d.qTmpEResults->value("Sum Of EAmount"), QVariant());
}

TEST_F(DataModuleTest, IncomeAndSavingsQueriesIncludeBothEndDays)
{
    auto& d = start();
    for (auto [day, amt] : {std::pair{QDate(2026, 2, 28), 1.0}, {QDate(2026, 3, 1), 10.0},
                            {QDate(2026, 3, 31), 100.0}, {QDate(2026, 4, 1), 1000.0}})
        seed::post(d.tblIncome, seed::Income{day, "Job", amt, 0.5});
    qt::find(d, Ledger::Income, "Job", {}, QDate(2026, 3, 1), QDate(2026, 3, 31));
    EXPECT_EQ(d.qITmp2->recordCount(), 2);
    qt::fireTotals(d, Ledger::Income);
    EXPECT_DOUBLE_EQ(d.qTmpIResults->value("Sum Of ITotNetAmt").toDouble(), 109.0);
    EXPECT_DOUBLE_EQ(d.qTmpIResults->value("Sum Of ITotDed").toDouble(), 1.0);
    EXPECT_EQ(resultColumns(file("results.dat")).first(), "IDate");

    qt::find(d, Ledger::Income, "Job", {}, QDate(2026, 3, 31), QDate(2026, 3, 1));  // reversed
    EXPECT_EQ(d.qITmp2->recordCount(), 0);

    seed::postSaving(d.tblSavings, {.date = QDate(2026, 3, 5), .amount = 7.0, .institution = "Bank A"});
    qt::find(d, Ledger::Savings, "Bank A", {}, QDate(2026, 3, 5), QDate(2026, 3, 5));
    EXPECT_EQ(d.qSavTmp->recordCount(), 1);
    EXPECT_EQ(resultColumns(file("results.dat")).first(), "SDate");  // follows the last ledger queried
}

TEST_F(DataModuleTest, FiltersAndRangesShowAndTotalTheSameRecords)
{
    auto& d = start();
    Table* t = d.tblIncome;
    seed::post(t, seed::Income{QDate(2026, 3, 1), "O'Brien & Sons", 100, 0});
    seed::post(t, seed::Income{QDate(2026, 3, 15), "O'Brien & Sons", 200, 0});
    seed::post(t, seed::Income{QDate(2026, 3, 31), "Acme", 400, 0});
    seed::post(t, seed::Income{QDate(2026, 4, 1), "O'Brien & Sons", 800, 0});

    qt::filterTable(d, Ledger::Income, "O'Brien & Sons");
    qt::openFilterTotal(d, Ledger::Income, "O'Brien & Sons");
    EXPECT_EQ(t->recordCount(), 3);
    EXPECT_DOUBLE_EQ(d.qITmp->value("Sum Of ITotNetAmt").toDouble(), 1100.0);

    // A range while filtered keeps the filter, and the total honours both.
    qt::rangeTable(d, Ledger::Income, QDate(2026, 3, 1), QDate(2026, 3, 31));
    qt::openRangeTotal(d, Ledger::Income, QDate(2026, 3, 1), QDate(2026, 3, 31));
    EXPECT_EQ(t->recordCount(), 2);
    EXPECT_DOUBLE_EQ(d.qITmp->value("Sum Of ITotNetAmt").toDouble(), 300.0);
    // The total follows a change made while the range is on.
    t->edit();
    t->setValue("IGAmount", 150.0);
    t->post();
    EXPECT_DOUBLE_EQ(d.qITmp->value("Sum Of ITotNetAmt").toDouble(), 350.0);

    // A filter ends the range; filtering again replaces the value.
    qt::filterTable(d, Ledger::Income, "Acme");
    qt::openFilterTotal(d, Ledger::Income, "Acme");
    EXPECT_FALSE(t->hasRange());
    EXPECT_EQ(t->recordCount(), 1);
    EXPECT_DOUBLE_EQ(d.qITmp->value("Sum Of ITotNetAmt").toDouble(), 400.0);

    qt::resetTable(d, Ledger::Income);
    EXPECT_EQ(t->recordCount(), 4);

    qt::rangeTable(d, Ledger::Income, QDate(2026, 3, 31), QDate(2026, 3, 1));
    qt::openRangeTotal(d, Ledger::Income, QDate(2026, 3, 31), QDate(2026, 3, 1));
    EXPECT_EQ(t->recordCount(), 0);  // reversed dates: empty, not an error
    EXPECT_EQ(d.qITmp->value(0), QVariant());
    qt::resetTable(d, Ledger::Income);
    EXPECT_EQ(t->indexName(), "fbdate");  // Reset keeps the date index
    EXPECT_EQ(qt::rangeLabel(QDate(2026, 3, 1), QDate(2026, 3, 31)), "Range: 03/01/2026-03/31/2026");
}

TEST_F(DataModuleTest, TotalsSumTheFileTheLedgerShows)
{
    auto& d = start();
    addExpense(d.tblExpenses, "2026-01-01", "Shop", "Food", 10.00);
    const QString archive = file("e2025 'old'.dat");
    d.tblExpenses->copyTo(archive);
    addExpense(d.tblExpenses, "2026-01-02", "Shop", "Food", 20.00);
    d.tblExpenses->close();
    d.tblExpenses->setTableName(archive);
    d.tblExpenses->open();
    qt::filterTable(d, Ledger::Expenses, "Food");
    qt::openFilterTotal(d, Ledger::Expenses, "Food");
    EXPECT_DOUBLE_EQ(d.qETmp->value(0).toDouble(), 10.0);
    qt::rangeTable(d, Ledger::Expenses, QDate(2026, 1, 1), QDate(2026, 12, 31));
    qt::openRangeTotal(d, Ledger::Expenses, QDate(2026, 1, 1), QDate(2026, 12, 31));
    EXPECT_DOUBLE_EQ(d.qETmp2->value(0).toDouble(), 10.0);
}

// Reset brings back the order kept from before a filter or range, but never
// one a change has made stale: a post under the filter, or another program's.
TEST_F(DataModuleTest, ResetShowsEveryRecordAfterAnyChange)
{
    auto& d = start();
    Table* t = d.tblExpenses;
    for (int i = 0; i < 6; ++i) addExpense(t, "2026-01-01", "Shop", i % 2 ? "Food" : "Fuel", 1.0 + i);
    auto order = [t] {
        QList<qint64> keys;
        for (int i = 0; i < t->recordCount(); ++i) keys << t->rowValue(i, t->fieldIndex("PIndex")).toLongLong();
        return keys;
    };
    const QList<qint64> before = order();
    ASSERT_EQ(before.size(), 6);
    auto stored = [&](const char* by) {
        sql::Connection c;
        c.open(file("expense.dat"), false, true);
        sql::Statement st(c, QStringLiteral("SELECT PIndex FROM records ORDER BY %1").arg(by));
        QList<qint64> keys;
        while (st.step()) keys << st.columnInt64(0);
        return keys;
    };

    qt::filterTable(d, Ledger::Expenses, "Food");
    EXPECT_EQ(t->recordCount(), 3);
    qt::resetTable(d, Ledger::Expenses);
    EXPECT_EQ(order(), before);

    qt::filterTable(d, Ledger::Expenses, "Food");
    addExpense(t, "2026-01-02", "Shop", "Food", 50);  // posted under the filter
    t->last();
    t->del();  // and an older one deleted
    qt::resetTable(d, Ledger::Expenses);
    EXPECT_EQ(t->recordCount(), 6);
    EXPECT_EQ(order(), stored("rowid DESC"));  // newest first
    addExpense(t, "2026-01-02", "Shop", "Fuel", 51);

    qt::filterTable(d, Ledger::Expenses, "Fuel");
    {
        sql::Connection other;  // another program adds a record meanwhile
        other.open(file("expense.dat"), false);
        other.exec("INSERT INTO records (EDate, PaidTo, Catagory, EAmount, TypeOfPayment, PIndex) "
                   "VALUES ('2026-01-03', 'Other', 'Fun', 2.5, 'Cash', 9000)");
    }
    qt::resetTable(d, Ledger::Expenses);
    EXPECT_EQ(t->recordCount(), 8);
    EXPECT_TRUE(order().contains(9000));

    // After a range the whole ledger comes back in date order (read
    // meanwhile on another thread), with whatever changed since.
    for (int change = 0; change < 3; ++change) {
        qt::rangeTable(d, Ledger::Expenses, QDate(2026, 1, 2), QDate(2026, 1, 3));
        if (change == 1) addExpense(t, "2026-01-02", "Shop", "Food", 7);  // posted under the range
        if (change == 2) {
            sql::Connection other;
            other.open(file("expense.dat"), false);
            other.exec("INSERT INTO records (EDate, PaidTo, Catagory, EAmount, TypeOfPayment, PIndex) "
                       "VALUES ('2025-12-31', 'Other', 'Fun', 2.5, 'Cash', 9500)");
        }
        qt::resetTable(d, Ledger::Expenses);
        EXPECT_EQ(order(), stored("EDate, rowid")) << change;
        t->setIndexName(QString());
    }
}

// Filter and range totals follow each change as it is committed (records
// moving into and out of the filter or range included) and always equal the
// same sum worked out afresh.
TEST_F(DataModuleTest, FilterAndRangeTotalsFollowEveryChange)
{
    auto& d = start();
    Table* t = d.tblExpenses;
    for (int i = 0; i < 6; ++i)
        addExpense(t, QString("2026-0%1-10").arg(1 + i % 3).toLatin1(), "Shop", i % 2 ? "Food" : "Fuel", 1.25 * (i + 1));
    auto fresh = [&](const QString& where) { return freshTotal(file("expense.dat"), where); };
    auto shown = [](Query* q) { return q->value("Sum Of EAmount").toDouble(); };

    qt::filterTable(d, Ledger::Expenses, "Food");
    qt::openFilterTotal(d, Ledger::Expenses, "Food");
    qt::openRangeTotal(d, Ledger::Expenses, QDate(2026, 2, 1), QDate(2026, 2, 28));  // over the filter too
    const QString food = "Catagory = 'Food'", febFood = "EDate BETWEEN '2026-02-01' AND '2026-02-28' AND Catagory = 'Food'";
    auto check = [&](const char* step) {
        d.qETmp->refresh();
        d.qETmp2->refresh();
        EXPECT_DOUBLE_EQ(shown(d.qETmp), fresh(food)) << step;
        EXPECT_DOUBLE_EQ(shown(d.qETmp2), fresh(febFood)) << step;
    };
    check("opened");
    addExpense(t, "2026-02-14", "Shop", "Food", 10);  // into both
    check("posted into the filter and range");
    addExpense(t, "2026-02-15", "Shop", "Fuel", 99);  // into neither
    check("posted outside the filter");
    // An edit that moves a record out of the filter, then one out of the range.
    t->first();
    while (t->value("EAmount").toDouble() != 10) t->next();
    t->edit();
    t->setValue("EDate", QDate(2026, 3, 1));
    t->post();
    check("moved out of the range");
    t->edit();
    t->setValue("Catagory", "Fuel");
    t->setValue("EDate", QDate(2026, 2, 2));
    t->post();
    check("moved out of the filter");
    t->first();
    t->del();
    check("deleted");
    {
        sql::Connection other;  // another program: the kept figures are not trusted
        other.open(file("expense.dat"), false);
        other.exec("UPDATE records SET EAmount = EAmount + 1000 WHERE Catagory = 'Food'");
    }
    check("changed by another program");
}

// A range's total is read from the range's own list of records, in file
// order: on a ledger whose dates lie in no order, with and without a filter,
// after posts (the list follows them) and after another program's change
// (the list is not trusted then), it always equals the sum worked out afresh.
TEST_F(DataModuleTest, RangeTotalsReadTheRangesOwnRecords)
{
    auto& d = start();
    Table* t = d.tblExpenses;
    const char* cats[] = {"Food", "Fuel", "Fun"};
    for (int i = 0; i < 90; ++i)  // days 1..28 of Jan to Mar, out of order
        addExpense(t, QDate(2026, 1 + (i * 7) % 3, 1 + (i * 11) % 28).toString(Qt::ISODate).toLatin1(), "Shop", cats[i % 3],
                   0.1 * (i % 17) + 0.07);
    auto fresh = [&](const QString& where) { return freshTotal(file("expense.dat"), where); };
    const QDate b(2026, 1, 15), e(2026, 2, 20);
    const QString range = "EDate BETWEEN '2026-01-15' AND '2026-02-20'";
    auto check = [&](const QString& where, const char* step) {
        d.DB1->invalidateSums(t->fullPath());  // worked out again, not followed
        d.qETmp2->refresh();
        EXPECT_DOUBLE_EQ(d.qETmp2->value("Sum Of EAmount").toDouble(), fresh(where)) << step;
    };
    qt::rangeTable(d, Ledger::Expenses, b, e);
    qt::openRangeTotal(d, Ledger::Expenses, b, e);
    EXPECT_DOUBLE_EQ(d.qETmp2->value("Sum Of EAmount").toDouble(), fresh(range));
    addExpense(t, "2026-02-01", "Shop", "Food", 1000);
    check(range, "after a post into the range");
    addExpense(t, "2026-03-01", "Shop", "Food", 2000);
    check(range, "after a post outside it");
    {
        sql::Connection other;
        other.open(file("expense.dat"), false);
        other.exec("INSERT INTO records (EDate, PaidTo, Catagory, EAmount, TypeOfPayment, PIndex) "
                   "VALUES ('2026-01-20', 'Other', 'Fun', 4000, 'Cash', 9000)");
    }
    check(range, "after another program's record in the range");

    qt::resetTable(d, Ledger::Expenses);
    qt::filterTable(d, Ledger::Expenses, "Fuel");
    qt::rangeTable(d, Ledger::Expenses, b, e);  // the filter stays on
    qt::openRangeTotal(d, Ledger::Expenses, b, e);
    EXPECT_TRUE(t->filtered() && t->hasRange());
    const QString fuel = range + " AND Catagory = 'Fuel'";
    EXPECT_DOUBLE_EQ(d.qETmp2->value("Sum Of EAmount").toDouble(), fresh(fuel));
    addExpense(t, "2026-02-02", "Shop", "Fuel", 300);
    check(fuel, "after a post into the filtered range");
}

// The money kept per day (read on a thread of its own after the ledger's
// first range) gives every range's total exactly as SQL's BETWEEN does: over a
// table of ranges, and again after posts, edits and deletes carried into it,
// and after another program's change (not trusted then).
TEST_F(DataModuleTest, RangeTotalsFromTheMoneyKeptPerDay)
{
    auto& d = start();
    Table* t = d.tblExpenses;
    for (int i = 0; i < 120; ++i)
        addExpense(t, QDate(2026, 1 + (i * 5) % 4, 1 + (i * 13) % 28).toString(Qt::ISODate).toLatin1(), "Shop",
                   i % 2 ? "Food" : "Fuel", 0.1 * (i % 23) + 0.01);
    t->close();
    t->open();
    qt::rangeTable(d, Ledger::Expenses, QDate(2026, 3, 1), QDate(2026, 3, 31));  // the first range reads the money per day
    const QStringList money{"EAmount"};
    auto ready = [&] {
        for (int i = 0; i < 500 && !t->dayRangeSums(money, "EDate", QDate(2026, 1, 1), QDate(2026, 1, 1)); ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        return t->dayRangeSums(money, "EDate", QDate(2026, 1, 1), QDate(2026, 1, 1)).has_value();
    };
    auto fresh = [&](const QDate& b, const QDate& e) { return freshTotal(file("expense.dat"), "EDate BETWEEN ? AND ?", {b, e}); };
    const QList<std::pair<QDate, QDate>> ranges = {
        {QDate(2026, 1, 1), QDate(2026, 12, 31)}, {QDate(2026, 2, 14), QDate(2026, 3, 9)},
        {QDate(2026, 3, 5), QDate(2026, 3, 5)},   {QDate(2026, 4, 2), QDate(2026, 1, 1)},  // reversed: nothing
        {QDate(2025, 1, 1), QDate(2025, 12, 31)}};
    auto check = [&](const char* step) {
        ASSERT_TRUE(ready()) << step;
        for (const auto& [b, e] : ranges) {
            const auto s = t->dayRangeSums(money, "EDate", b, e);
            ASSERT_TRUE(s.has_value()) << step;
            EXPECT_EQ(s->at(0).value(), fresh(b, e)) << step << " " << b.toString(Qt::ISODate).toStdString();
        }
    };
    check("opened");
    addExpense(t, "2026-03-05", "Shop", "Food", 1000);
    check("after a post");
    t->first();
    t->edit();
    t->setValue("EDate", QDate(2026, 2, 20));
    t->setValue("EAmount", 77.77);
    t->post();
    check("after an edit that moves a record to another day");
    t->last();
    t->del();
    check("after a delete");
    {
        sql::Connection other;
        other.open(file("expense.dat"), false);
        other.exec("INSERT INTO records (EDate, PaidTo, Catagory, EAmount, TypeOfPayment, PIndex) "
                   "VALUES ('2026-03-20', 'Other', 'Fun', 4000, 'Cash', 9000)");
    }
    EXPECT_FALSE(t->dayRangeSums(money, "EDate", QDate(2026, 1, 1), QDate(2026, 12, 31)).has_value());
    // Through the window's total: the range's own records then, still exact.
    qt::rangeTable(d, Ledger::Expenses, QDate(2026, 3, 1), QDate(2026, 3, 31));
    qt::openRangeTotal(d, Ledger::Expenses, QDate(2026, 3, 1), QDate(2026, 3, 31));
    EXPECT_DOUBLE_EQ(d.qETmp2->value("Sum Of EAmount").toDouble(), fresh(QDate(2026, 3, 1), QDate(2026, 3, 31)));
}
