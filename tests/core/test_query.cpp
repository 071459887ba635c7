/*
 * Tests queries from SQL text to saved result. The QueryText cases need no database: they check
 * column naming, the rewriting of table names in braces and the SQL built for kept totals. The
 * others run on a started data module, where parameters and table paths are bound, results are
 * opened, and one result is saved as a table that a second query then totals.
 */
#include <QFileInfo>

#include "fixture.h"
#include "store/engine_error.h"

using namespace qf;

TEST(QueryText, AggregateColumnsAreNamedSumOf)
{
    const struct { const char* in; const char* out; } cases[] = {
        {"SUM(EAmount)", "Sum Of EAmount"},
        {"sum( ITotDed )", "Sum Of ITotDed"},
        {"SUM(EAmount/37)", "Sum Of Expr"},
        {"COUNT(*)", "Count Of Expr"},
        {"Total", "Total"},
        {"ISource", "ISource"},
    };
    // Spacing and case inside the call don't matter. An argument that isn't a plain column, such
    // as EAmount/37 or *, is named Expr, and text that is no aggregate comes back unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(Query::aggregateName(c.in), c.out) << c.in;
}

TEST(QueryText, OnlyMarkedTablesAreRewritten)
{
    // Lowercasing here makes visible which part of the output comes from this function. The alias
    // keeps the spelling used in the braces, so a qualified column such as Expense.EAmount still
    // resolves.
    auto schema = [](const QString& name) { return "s_" + name.toLower(); };
    const struct { const char* in; const char* out; } cases[] = {
        {"SELECT SUM(EAmount) FROM {Expense}",
         "SELECT SUM(EAmount) FROM \"s_expense\".records AS \"Expense\""},
        {"SELECT * FROM {Expense} WHERE (Catagory = :Cat) AND (PaidTo = 'from x')",
         "SELECT * FROM \"s_expense\".records AS \"Expense\" WHERE (Catagory = :Cat) AND (PaidTo = 'from x')"},
        {"SELECT ISource,\nSUM(IGAmount)\nFROM {income}\nGROUP BY ISource",
         "SELECT ISource,\nSUM(IGAmount)\nFROM \"s_income\".records AS \"income\"\nGROUP BY ISource"},
        {"SELECT Expense.EAmount FROM {Expense} WHERE Expense.Notes = 'FROM Income'",
         "SELECT Expense.EAmount FROM \"s_expense\".records AS \"Expense\" WHERE Expense.Notes = 'FROM Income'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Query::translate(c.in, schema), c.out) << c.in;
}

// A kept total's SQL follows from what it declares.
TEST(QueryText, AKeptTotalWritesItsOwnSql)
{
    Query q(nullptr, "q");
    q.setKeptTotal("Ledger", {.columns = {"ITotNetAmt", "ITotDed"}, .filterField = "ISource", .filterParam = "Isrc",
                              .rangeField = "IDate", .fromParam = "d1", .toParam = "d2"});
    EXPECT_EQ(q.sqlText(), "SELECT SUM(ITotNetAmt), SUM(ITotDed) FROM {Ledger} WHERE (ISource = :Isrc) AND "
                           "(IDate BETWEEN (:d1) AND (:d2))");
    // Setting the total again replaces the earlier declaration whole: with no filter or range
    // field there is no WHERE left over.
    q.setKeptTotal("Expense", {.columns = {"EAmount"}});
    EXPECT_EQ(q.sqlText(), "SELECT SUM(EAmount) FROM {Expense}");
}

TEST_F(DataModuleTest, QueryBindsStringAndDateParametersAsData)
{
    auto& d = start();
    addExpense(d.tblExpenses, "2026-01-05", "O'Brien", "Food", 5);
    addExpense(d.tblExpenses, "2026-02-05", "O'Brien", "Food", 7);
    addExpense(d.tblExpenses, "2026-02-06", "Shop", "Food", 11);
    Query q(nullptr, "q");
    q.setDatabase(d.DB1);
    q.setSQL("SELECT * FROM {Expense} WHERE (Catagory = :Cat) AND (PaidTo = :PdTo)");
    q.setParam("Cat", "Food");
    // Bound as data, the apostrophe can't end a string literal. Two of the three records match.
    q.setParam("PdTo", "O'Brien");
    q.open();
    EXPECT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.fields()[0].name, "EDate");
    EXPECT_EQ(q.fields()[0].type, FieldType::Date);
    EXPECT_EQ(q.value("EDate").typeId(), QMetaType::QDate);
    EXPECT_THROW(q.edit(), EngineError);  // results are copies

    Query s(nullptr, "s");
    s.setDatabase(d.DB1);
    s.setSQL("SELECT SUM(EAmount) FROM {expense} WHERE (EDate BETWEEN (:d1) AND (:d2))");
    s.setParam("d1", QDate(2026, 2, 1));
    s.setParam("d2", QDate(2026, 2, 5));  // a date compares as a day: the 5th is included
    s.open();
    // Only the 7 of February 5th counts: the 5 lies before the range and the 11 falls a day after
    // it.
    EXPECT_DOUBLE_EQ(s.value("Sum Of EAmount").toDouble(), 7.0);
    // The sum keeps the money type of the column it adds up.
    EXPECT_EQ(s.fields()[0].type, FieldType::Currency);
}

TEST_F(DataModuleTest, BoundTablePathsWorkWithAwkwardNames)
{
    auto& d = start();
    addExpense(d.tblExpenses, "2026-01-05", "A", "Food", 5);
    // The name holds a quote of each kind, a semicolon, spaces and a non-ASCII letter, any of
    // which could break a path pasted into SQL.
    const QString odd = file("it's; \"odd\" ñame.dat");
    d.tblExpenses->copyTo(odd);
    Query q(nullptr, "q");
    q.setDatabase(d.DB1);
    q.setSQL("SELECT SUM(EAmount) FROM {Expense}");
    q.bindTable("Expense", odd);
    q.open();
    EXPECT_DOUBLE_EQ(q.value(0).toDouble(), 5.0);
}

TEST_F(DataModuleTest, SavedResultReplacesTheTableWhole)
{
    auto& d = start();
    addExpense(d.tblExpenses, "2026-01-05", "A", "Food", 5);
    addExpense(d.tblExpenses, "2026-01-06", "B", "Food", 6);
    auto* q = d.qEPdTo;
    q->setSQL("SELECT * FROM {Expense} WHERE (Catagory = :Cat)");
    q->setParam("Cat", "Food");
    q->open();
    const QString path = q->saveAsTable("results");
    EXPECT_EQ(QFileInfo(path).fileName(), "results.DAT");
    d.qTmpEResults->open();
    EXPECT_DOUBLE_EQ(d.qTmpEResults->value("Sum Of EAmount").toDouble(), 11.0);
    d.qTmpEResults->close();
    // The total lets go of the first results here, so the open below reads the table as saved the
    // second time.
    d.qTmpEResults->unprepare();

    q->setParam("Cat", "None");
    q->close();
    // Reopening runs the query with the new value, which matches no record.
    q->open();
    q->saveAsTable("results.dat");  // same file, whatever the case
    d.qTmpEResults->open();
    // SQL's SUM over no rows is NULL, not 0, hence the empty value. Had the second save added to
    // the table instead of replacing it, the total would still be 11.
    EXPECT_EQ(d.qTmpEResults->value("Sum Of EAmount"), QVariant());
}
