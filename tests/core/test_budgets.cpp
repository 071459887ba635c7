// Budgets: the amount of each month, kept and read back, and what was spent
// against them as SQL's own sums say.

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
