// Budgets: the amount of each month, kept and read back, and what was spent
// against them as SQL's own sums say.

#include <QCoreApplication>
#include <QElapsedTimer>

#include "backup/backups.h"
#include "fixture.h"
#include "planning/budgets.h"
#include "store/sqlite_util.h"

using namespace qf;

TEST(BudgetAmounts, AMonthsOwnAmountOrTheMonthly)
{
    budgets::Budget b{.category = "Food", .monthly = 400};
    b.months[11] = 650;  // December
    b.months[0] = 0;     // January: nothing
    EXPECT_DOUBLE_EQ(budgets::amountFor(b, 12), 650);
    EXPECT_DOUBLE_EQ(budgets::amountFor(b, 1), 0);
    EXPECT_DOUBLE_EQ(budgets::amountFor(b, 6), 400);
    EXPECT_DOUBLE_EQ(budgets::amountFor(b, 13), 0);
    EXPECT_DOUBLE_EQ(budgets::yearTotal(b), 400 * 10 + 650);
}

TEST_F(DataModuleTest, BudgetsAreKeptAndSpendingMatchesTheLedgersSums)
{
    auto& d = start();
    budgets::Budget food{.category = "Food", .monthly = 400.5};
    food.months[11] = 650;
    budgets::save(folder(), {food, {.category = "Fuel", .monthly = 120}, {.category = "food", .monthly = 1}, {.category = "  "}});
    auto all = budgets::load(folder());
    ASSERT_EQ(all.size(), 2);  // one budget a category, whatever its case; no nameless one
    EXPECT_EQ(all[0].category, "Food");
    EXPECT_DOUBLE_EQ(all[0].monthly, 400.5);
    EXPECT_EQ(all[0].months[11], 650.0);
    EXPECT_FALSE(all[0].months[10].has_value());
    // Backed up with the ledgers, and put back from there.
    backups::makeAll(d);
    QList<backups::Backup> made;
    for (const backups::Backup& b : backups::list(folder()))
        if (b.ledgerFile == "budgets.dat") made << b;
    ASSERT_EQ(made.size(), 1);
    budgets::save(folder(), {all[1]});  // saved anew: the others go
    EXPECT_EQ(budgets::load(folder()).size(), 1);
    backups::restore(d, made[0]);
    EXPECT_EQ(budgets::load(folder()).size(), 2);
    budgets::save(folder(), {all[1]});

    addExpense(d.tblExpenses, "2026-12-01", "Grocer", "Food", 10.10);
    addExpense(d.tblExpenses, "2026-12-13", "Market", "FOOD", 20.20);
    addExpense(d.tblExpenses, "2026-11-30", "Grocer", "Food", 99);
    addExpense(d.tblExpenses, "2026-12-05", "Station", "Fuel", 45.5);
    const auto spent = budgets::spent(file("expense.dat"), QDate(2026, 12, 1), QDate(2026, 12, 31));
    // As SQLite's own sums of the same records.
    sql::Connection c;
    c.open(file("expense.dat"), false, true);
    sql::Statement st(c, "SELECT lower(Catagory), total(EAmount) FROM records WHERE EDate BETWEEN '2026-12-01' AND '2026-12-31' "
                         "GROUP BY lower(Catagory)");
    int groups = 0;
    while (st.step()) {
        ++groups;
        EXPECT_DOUBLE_EQ(spent.value(st.columnText(0)).amount, st.columnDouble(1)) << st.columnText(0).toStdString();
    }
    EXPECT_EQ(groups, 2);
    EXPECT_DOUBLE_EQ(spent.value("food").amount, 30.30);

    // A budgets file of a later layout is refused, not misread.
    {
        sql::Connection w;
        w.open(budgets::fileIn(folder()), false);
        tablefile::setLayoutVersion(w, "main", 2);
    }
    try {
        budgets::load(folder());
        ADD_FAILURE() << "read a file of a later layout";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Version);
    }
}

// Spending per category from the money the ledger keeps per day agrees with
// SQLite's sums through the table's own posts, edits and deletes; a change by
// another writer is never summed from the kept figures.
TEST_F(DataModuleTest, SpendingFromTheMoneyKeptPerDayMatchesSql)
{
    auto& d = start();
    Table* t = d.tblExpenses;
    addExpense(t, "2026-12-01", "Grocer", "Food", 10.10);
    addExpense(t, "2026-12-13", "Market", "FOOD", 20.20);
    addExpense(t, "2026-11-30", "Grocer", "Food", 99);
    addExpense(t, "2026-12-05", "Station", "Fuel", 45.5);
    const QString path = file("expense.dat");
    const QDate from(2026, 12, 1), to(2026, 12, 31);
    auto same = [&](const char* when) {
        const auto kept = budgets::spent(t, path, from, to, true);
        ASSERT_TRUE(kept.has_value()) << when;
        const budgets::Spending sql = budgets::spent(path, from, to);
        EXPECT_EQ(kept->size(), sql.size()) << when;
        for (auto it = sql.cbegin(); it != sql.cend(); ++it)
            EXPECT_DOUBLE_EQ(kept->value(it.key()).amount, it.value().amount) << when << " " << it.key().toStdString();
    };
    // The first ask begins the read and gives nothing while it runs.
    EXPECT_FALSE(budgets::spent(t, path, from, to, true).has_value());
    ASSERT_TRUE(waitForDaySums(t));
    ASSERT_TRUE(t->dayLabelSums({"EAmount"}, "Catagory", "EDate", from, to).has_value());
    same("as read");

    addExpense(t, "2026-12-20", "Grocer", "Food", 5.05);
    same("after a post");
    t->first();
    t->edit();  // the 1 December record: another category and amount
    t->setValue("Catagory", "Fuel");
    t->setValue("EAmount", 1.25);
    t->post();
    same("after an edit");
    t->last();
    t->del();
    same("after a delete");
    EXPECT_TRUE(t->dayLabelSums({"EAmount"}, "Catagory", "EDate", from, to).has_value());  // carried over, not read again

    // Another writer: the kept figures no longer hold the file; SQL does.
    {
        sql::Connection other;
        other.open(path, false);
        other.exec("UPDATE records SET EAmount = EAmount + 1000 WHERE Catagory = 'Fuel'");
    }
    EXPECT_FALSE(t->dayLabelSums({"EAmount"}, "Catagory", "EDate", from, to).has_value());
    const auto after = budgets::spent(t, path, from, to, false);
    ASSERT_TRUE(after.has_value());
    EXPECT_DOUBLE_EQ(after->value("fuel").amount, budgets::spent(path, from, to).value("fuel").amount);
    EXPECT_GT(after->value("fuel").amount, 1000);
}

// A ledger holding a date written otherwise than as a plain day cannot keep
// its money per day: spending comes from SQL, and the read is not begun again
// and again while the file stays as it is.
TEST_F(DataModuleTest, SpendingOfALedgerWithAnOddDateComesFromSql)
{
    auto& d = start();
    Table* t = d.tblExpenses;
    addExpense(t, "2026-12-01", "Grocer", "Food", 10.10);
    const QString path = file("expense.dat");
    seed::writeExpenses(path, 1, [](qint64) { return seed::RawExpense{.key = 900, .date = "12/13/2026", .amount = 7.0, .category = "Food"}; });
    EXPECT_FALSE(budgets::spent(t, path, QDate(2026, 12, 1), QDate(2026, 12, 31), true).has_value());  // the read begins
    bool reading = true;
    QElapsedTimer waited;
    waited.start();
    while (reading && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_FALSE(t->wantDaySums(&reading));
    }
    EXPECT_FALSE(reading);  // it ended without keeping them, and no other began
    const auto spent = budgets::spent(t, path, QDate(2026, 12, 1), QDate(2026, 12, 31), true);
    ASSERT_TRUE(spent.has_value());
    EXPECT_DOUBLE_EQ(spent->value("food").amount, 10.10);  // the odd date is not in December as SQL compares text
}
