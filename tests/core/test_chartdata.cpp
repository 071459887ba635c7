#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>

#include "analysis/chartdata.h"
#include "fixture.h"
#include "store/bulkread.h"
#include "store/exactsum.h"
#include "store/sqlite_util.h"
#include "store/table.h"

#include <sqlite3.h>

using namespace qf;

namespace {
QStringList labelsOf(const QList<Bar>& bars)
{
    QStringList l;
    for (const Bar& b : bars) l << b.label + "=" + QString::number(b.value);
    return l;
}

// Turns the event loop until a count aside has been told (at most 10 s).
bool countedAside(const ChartSeriesData& c)
{
    QElapsedTimer waited;
    waited.start();
    while (c.counting() && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return !c.counting();
}
}  // namespace

TEST_F(DataModuleTest, BarsGroupTheWholeLedgerAndFollowEveryCommit)
{
    auto& d = start();
    ChartSeriesData cat(d.tblExpenses, "Catagory", "EAmount", "Expenses - Catagory");
    EXPECT_TRUE(cat.bars().isEmpty());  // an empty ledger: no bars, no error
    addExpense(d.tblExpenses, "2026-01-01", "A", "Food", 10);
    addExpense(d.tblExpenses, "2026-01-02", "B", "food", 30);
    addExpense(d.tblExpenses, "2026-01-03", "C", "Food", 5);
    addExpense(d.tblExpenses, "2026-01-04", "D", "Fuel", 12);
    EXPECT_EQ(labelsOf(cat.bars()), QStringList({"food=30", "Food=15", "Fuel=12"}));
    const int queries = cat.computations();

    addExpense(d.tblExpenses, "2026-01-05", "E", "Fuel", 8);  // kept current without a grouped query
    EXPECT_EQ(labelsOf(cat.bars()), QStringList({"food=30", "Fuel=20", "Food=15"}));
    EXPECT_EQ(cat.computations(), queries);

    d.tblExpenses->first();  // Fuel 8, the newest
    d.tblExpenses->del();
    EXPECT_EQ(labelsOf(cat.bars()), QStringList({"food=30", "Food=15", "Fuel=12"}));  // a delete counts at once
    EXPECT_EQ(cat.computations(), queries);

    // A filter changes what the tab shows, never the bars: they group the ledger.
    d.tblExpenses->setFilter("Catagory", "Food");
    d.tblExpenses->setFiltered(true);
    EXPECT_EQ(cat.bars().size(), 3);
    addExpense(d.tblExpenses, "2026-01-06", "F", "Food", 1);
    EXPECT_EQ(labelsOf(cat.bars()), QStringList({"food=30", "Food=16", "Fuel=12"}));
    d.tblExpenses->setFiltered(false);
    EXPECT_EQ(labelsOf(cat.bars()), QStringList({"food=30", "Food=16", "Fuel=12"}));
    EXPECT_EQ(cat.computations(), queries);

    // Another writer's records (an import, stored on a connection of its
    // own), once the ledger is read afresh: the chart hears of it and redraws.
    int told = 0;
    QObject::connect(&cat, &ChartSeriesData::barsChanged, [&] { ++told; });
    {
        sql::Connection c;
        c.open(d.tblExpenses->fullPath(), false);
        c.exec("INSERT INTO records (EDate, PaidTo, Catagory, EAmount, TypeOfPayment, PIndex) VALUES ('2026-01-07', 'G', 'Toys', 7, 'Cash', 999)");
    }
    d.tblExpenses->refresh();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(labelsOf(cat.bars()), QStringList({"food=30", "Food=16", "Fuel=12", "Toys=7"}));
    d.tblExpenses->refresh();  // nothing changed: nothing to redraw
    EXPECT_EQ(told, 1);

    d.tblExpenses->close();
    EXPECT_TRUE(cat.bars().isEmpty());  // a closed table has no bars
    d.tblExpenses->open();
    EXPECT_EQ(cat.bars().size(), 4);
}

TEST_F(DataModuleTest, EmptyLabelsFormOneBarAndPagesHoldEight)
{
    auto& d = start();
    ChartSeriesData src(d.tblIncome, "ISource", "IGAmount", "Income-Source");
    for (const char* s : {"", "Job", ""}) {
        d.tblIncome->insert();
        if (*s) d.tblIncome->setValue("ISource", s);
        d.tblIncome->setValue("IGAmount", 2.0);
        d.tblIncome->post();
    }
    d.tblIncome->insert();
    d.tblIncome->setValue("ISource", "");  // an empty text and no text are one group
    d.tblIncome->post();
    EXPECT_EQ(labelsOf(src.bars()), QStringList({"=4", "Job=2"}));

    QList<Bar> bars;
    for (int i = 0; i < 19; ++i) bars << Bar{QString::number(i), double(100 - i)};
    EXPECT_EQ(pageCount(19), 3);
    EXPECT_EQ(pageOf(bars, 1).size(), 8);
    EXPECT_EQ(pageOf(bars, 2).first().label, "8");
    EXPECT_EQ(pageOf(bars, 3).size(), 3);
    EXPECT_EQ(pageOf(bars, 9).size(), 3);  // past the end: the last page
    EXPECT_EQ(formatMark(6253750.0), "6,253,750.00");
    EXPECT_EQ(formatMark(117.5), "117.50");
    EXPECT_EQ(formatMark(-12.0), "-12.00");
    EXPECT_EQ(formatShare(1, 3), "33.33 %");
    EXPECT_EQ(formatShare(1, 2), "50 %");
}

// Row ids far apart: the records are grouped in two halves at once, and the
// bars are exactly the sums of their labels' amounts, as one pass would give.
TEST_F(DataModuleTest, BarsOfAFileGroupedInHalvesAreExact)
{
    auto& d = start();
    QHash<QString, ExactSum> want;
    QHash<QString, qint64> rows;
    {
        const char* labels[] = {"Food", "Fuel", "food", nullptr};
        seed::writeExpenses(file("expense.dat"), 3000, [&](qint64 i) -> std::optional<seed::RawExpense> {
            const char* label = labels[i % 4];
            const QString name = label ? QString::fromLatin1(label) : QString();
            ExactSum& sum = want[name];
            ++rows[name];
            QVariant amount;
            if (i % 3 == 0) {
                amount = qint64(i % 50);
                sum.addInt(i % 50);
            } else {
                amount = 0.1 * (i % 71) + 1e-3;
                sum.addReal(0.1 * (i % 71) + 1e-3);
            }
            return seed::RawExpense{.key = i < 1500 ? 200 + i : 400000 + i,  // two runs of ids, far apart
                                    .date = QDate(2026, 1, 1).addDays(i % 40),
                                    .amount = amount,
                                    .category = label ? QVariant(name) : QVariant()};
        });
    }
    d.tblExpenses->refresh();
    FileToken at;
    const QList<Table::Group> groups = d.tblExpenses->groupSums("Catagory", "EAmount", Table::View{}, &at);
    EXPECT_TRUE(at.valid);
    ASSERT_EQ(groups.size(), 4);
    for (const Table::Group& g : groups) {
        ASSERT_TRUE(want.contains(g.label)) << g.label.toStdString();
        EXPECT_EQ(g.rows, rows[g.label]);
        EXPECT_EQ(g.sum.count(), want[g.label].count());
        EXPECT_EQ(g.sum.value(), want[g.label].value()) << g.label.toStdString();  // to the last bit
    }

    // The chart counts such a file aside, in halves on connections of its
    // own, and comes to the very same bars.
    ChartSeriesData cat(d.tblExpenses, "Catagory", "EAmount", "Expenses - Catagory");
    EXPECT_TRUE(cat.bars().isEmpty());
    EXPECT_TRUE(cat.counting());
    ASSERT_TRUE(countedAside(cat));
    const QList<Bar> bars = cat.bars();
    ASSERT_EQ(bars.size(), 4);
    for (const Bar& b : bars) EXPECT_EQ(b.value, want[b.label].value()) << b.label.toStdString();
    EXPECT_EQ(cat.computations(), 1);

    // So is the money per day and category, read in two halves as well.
    ASSERT_TRUE(waitForDaySums(d.tblExpenses));
    const auto days = d.tblExpenses->wholeLabelSums({"EAmount"}, "Catagory");
    ASSERT_TRUE(days.has_value());
    ASSERT_EQ(days->size(), 4);
    for (auto it = days->cbegin(); it != days->cend(); ++it) {
        ASSERT_TRUE(want.contains(it.key())) << it.key().toStdString();
        EXPECT_EQ(it.value()[0].count(), want[it.key()].count());
        EXPECT_EQ(it.value()[0].value(), want[it.key()].value()) << it.key().toStdString();
    }
    // A stretch of days against SQLite's own sum of the same records.
    const auto stretch = d.tblExpenses->dayRangeSums({"EAmount"}, "EDate", QDate(2026, 1, 5), QDate(2026, 1, 20));
    ASSERT_TRUE(stretch.has_value());
    sql::Connection c;
    c.open(d.tblExpenses->fullPath(), false, true);
    sql::Statement st(c, "SELECT EAmount FROM records WHERE EDate BETWEEN '2026-01-05' AND '2026-01-20'");
    ExactSum inSql;
    while (st.step()) sql::addAsSum(inSql, sqlite3_column_value(st.handle(), 0));
    EXPECT_EQ((*stretch)[0].count(), inSql.count());
    EXPECT_EQ((*stretch)[0].value(), inSql.value());
}

// A big ledger's bars are counted on threads of their own (here every
// ledger's, to keep the fixture small): none while they are counted, then
// told; a count the file moved on from (a post of ours, another program's
// write) is not taken but made again; closing stops it.
TEST_F(DataModuleTest, BarsCountedAsideAreTakenOnlyForTheFileAsItIs)
{
    auto& d = start();
    Table* t = d.tblExpenses;
    ChartSeriesData::setCountAsideFrom(0);
    const auto restore = qScopeGuard([] {
        ChartSeriesData::setCountAsideFrom(kHalvesFrom);
        ChartSeriesData::setCountedHook({});
    });
    addExpense(t, "2026-01-01", "A", "Food", 10);
    addExpense(t, "2026-01-02", "B", "Fuel", 4);
    ChartSeriesData cat(t, "Catagory", "EAmount", "Expenses - Catagory");
    int told = 0;
    QObject::connect(&cat, &ChartSeriesData::barsChanged, [&] { ++told; });

    EXPECT_TRUE(cat.bars().isEmpty());
    EXPECT_TRUE(cat.counting());
    ASSERT_TRUE(countedAside(cat));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(labelsOf(cat.bars()), QStringList({"Food=10", "Fuel=4"}));
    addExpense(t, "2026-01-03", "C", "Fuel", 7);  // kept current from the commit, nothing counted
    EXPECT_EQ(labelsOf(cat.bars()), QStringList({"Fuel=11", "Food=10"}));
    EXPECT_FALSE(cat.counting());
    EXPECT_EQ(cat.computations(), 1);

    // A post of ours while the count runs: the count is of the file before it.
    t->refresh();
    ChartSeriesData posted(t, "Catagory", "EAmount", "Expenses - Catagory");
    EXPECT_TRUE(posted.bars().isEmpty());
    addExpense(t, "2026-01-04", "D", "Toys", 2);
    ASSERT_TRUE(countedAside(posted));
    EXPECT_TRUE(posted.bars().isEmpty());  // counted again
    ASSERT_TRUE(countedAside(posted));
    EXPECT_EQ(labelsOf(posted.bars()), QStringList({"Fuel=11", "Food=10", "Toys=2"}));

    // Another program writes once the count has read, before it is told.
    ChartSeriesData other(t, "Catagory", "EAmount", "Expenses - Catagory");
    ChartSeriesData::setCountedHook([path = t->fullPath()] {
        ChartSeriesData::setCountedHook({});
        sql::Connection c;
        c.open(path, false);
        c.exec("INSERT INTO records (EDate, PaidTo, Catagory, EAmount, TypeOfPayment, PIndex) VALUES ('2026-01-05', 'E', 'Food', 5, 'Cash', 999)");
    });
    EXPECT_TRUE(other.bars().isEmpty());
    ASSERT_TRUE(countedAside(other));
    EXPECT_TRUE(other.bars().isEmpty());
    ASSERT_TRUE(countedAside(other));
    EXPECT_EQ(labelsOf(other.bars()), QStringList({"Food=15", "Fuel=11", "Toys=2"}));

    // Closing while it counts stops it; nothing of it is taken afterwards.
    t->refresh();
    ChartSeriesData closed(t, "Catagory", "EAmount", "Expenses - Catagory");
    EXPECT_TRUE(closed.bars().isEmpty());
    t->close();
    EXPECT_FALSE(closed.counting());
    QCoreApplication::processEvents();
    EXPECT_TRUE(closed.bars().isEmpty());
    t->open();
    EXPECT_TRUE(closed.bars().isEmpty());
    ASSERT_TRUE(countedAside(closed));
    EXPECT_EQ(labelsOf(closed.bars()), QStringList({"Food=15", "Fuel=11", "Toys=2"}));
}

TEST(ChartAxis, TicksAreRoundAndReadApart)
{
    const struct {
        double lo, hi;
        double min, max;
        int ticks, decimals;
    } cases[] = {
        {0, 1.4145, 0, 1.5, 4, 1},      // one bar of 1.23: 0.0 0.5 1.0 1.5, not "0 0 1 1 1"
        {-23, 57.5, -40, 60, 6, 0},     // a refund below zero
        {0, 1150, 0, 1500, 4, 0},
        {0, 0, 0, 1, 6, 1},             // nothing to show
        {-0.0115, 0, -0.015, 0, 4, 3},
    };
    for (const auto& c : cases) {
        const AxisScale s = niceScale(c.lo, c.hi);
        EXPECT_NEAR(s.min, c.min, 1e-9) << c.lo << " " << c.hi;
        EXPECT_NEAR(s.max, c.max, 1e-9) << c.lo << " " << c.hi;
        EXPECT_EQ(s.ticks, c.ticks) << c.lo << " " << c.hi;
        EXPECT_EQ(s.decimals, c.decimals) << c.lo << " " << c.hi;
    }
}

// Once the ledger keeps its money per day and category, the category chart's
// bars come from there and match the grouped sums; a record without a date
// (which no day holds) sends them back to the grouped query.
TEST_F(DataModuleTest, BarsFromTheMoneyKeptPerDayMatchTheGroupedSums)
{
    auto& d = start();
    Table* t = d.tblExpenses;
    addExpense(t, "2026-01-01", "A", "Food", 10.10);
    addExpense(t, "2026-02-02", "B", "food", 30);
    addExpense(t, "2025-03-03", "C", "Fuel", 5.05);
    auto grouped = [&] {
        QStringList out;
        sql::Connection c;
        c.open(t->fullPath(), false, true);
        sql::Statement st(c, "SELECT Catagory, total(EAmount) FROM records GROUP BY Catagory ORDER BY 2 DESC, 1");
        while (st.step()) out << st.columnText(0) + "=" + QString::number(st.columnDouble(1));
        return out;
    };
    ASSERT_TRUE(waitForDaySums(t));
    ASSERT_TRUE(t->wholeLabelSums({"EAmount"}, "Catagory").has_value());
    ChartSeriesData cat(t, "Catagory", "EAmount", "Expenses - Catagory");
    EXPECT_EQ(labelsOf(cat.bars()), grouped());
    addExpense(t, "2026-04-04", "D", "Fuel", 40);
    EXPECT_EQ(labelsOf(cat.bars()), grouped());

    seed::writeExpenses(t->fullPath(), 1, [](qint64) { return seed::RawExpense{.key = 900, .date = QVariant(), .amount = 7.0, .category = "Toys"}; });
    t->refresh();
    ASSERT_TRUE(waitForDaySums(t));
    EXPECT_FALSE(t->wholeLabelSums({"EAmount"}, "Catagory").has_value());
    ChartSeriesData again(t, "Catagory", "EAmount", "Expenses - Catagory");
    EXPECT_EQ(labelsOf(again.bars()), grouped());
    EXPECT_TRUE(labelsOf(again.bars()).contains("Toys=7"));
}
