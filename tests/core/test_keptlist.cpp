// A ledger's list of records and totals kept from one run to the next: taken
// only for the file exactly as it was left, found out when it lies, and
// written whole or not at all beside another program and on a full disk.

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "fixture.h"
#include "fulldisk.h"
#include "store/keptlist.h"
#include "store/query.h"
#include "store/sqlite_util.h"

#include <sqlite3.h>

using namespace qf;

namespace {

// What the expense tab shows: its keys in order and its total.
struct Shown {
    std::vector<qint64> keys;
    double total = 0;
    bool operator==(const Shown&) const = default;
};

Shown shownBy(TdmQVL& d)
{
    Shown s;
    Table* t = d.tblExpenses;
    for (int i = 0; i < t->recordCount(); ++i) s.keys.push_back(t->rowValue(i, t->fieldIndex("PIndex")).toLongLong());
    d.qSumExp->first();
    s.total = d.qSumExp->value(0).toDouble();
    return s;
}

// What the file holds, asked of SQLite: its keys newest first and its total.
Shown inTheFile(const QString& path)
{
    Shown s;
    sql::Connection c;
    c.open(path, false, true);
    sql::Statement st(c, "SELECT rowid, EAmount FROM records ORDER BY rowid DESC");
    while (st.step()) {
        s.keys.push_back(st.columnInt64(0));
        s.total += st.columnDouble(1);
    }
    return s;
}

std::ostream& operator<<(std::ostream& os, const Shown& s) { return os << s.keys.size() << " records, " << s.total; }

}  // namespace

TEST_F(DataModuleTest, ALedgerLeftUnchangedOpensFromItsKeptListAndAnyChangeSendsItToTheFile)
{
    const QString path = folder() + "expense.dat";
    Shown before;
    {
        auto& d = start();
        for (int i = 1; i <= 6; ++i) seed::post(d.tblExpenses, {.date = QDate(2026, 3, 7 - i), .paidTo = "Shop", .amount = i * 1.25});
        d.tblExpenses->moveTo(2);
        d.tblExpenses->del();  // a gap in the keys
        before = shownBy(d);
        ASSERT_TRUE(waitForDaySums(d.tblExpenses));  // kept with the list too
        dm.reset();
    }
    ASSERT_TRUE(QFile::exists(keptlist::pathFor(path)));
    const auto marchInSql = [&] {
        ExactSum sum;
        sql::Connection c;
        c.open(path, false, true);
        sql::Statement st(c, "SELECT EAmount FROM records WHERE EDate BETWEEN '2026-03-01' AND '2026-03-31'");
        while (st.step()) sql::addAsSum(sum, sqlite3_column_value(st.handle(), 0));
        return sum.value();
    };
    {
        auto& d = start();
        EXPECT_TRUE(d.tblExpenses->listFromKept());
        EXPECT_EQ(shownBy(d), before);
        EXPECT_EQ(shownBy(d), inTheFile(path));
        // Asked for at once, with no turn of the event loop: taken back, not read.
        const auto march = d.tblExpenses->dayRangeSums({"EAmount"}, "EDate", QDate(2026, 3, 1), QDate(2026, 3, 31));
        ASSERT_TRUE(march.has_value());
        EXPECT_TRUE(d.tblExpenses->daySumsFromKept());
        EXPECT_EQ((*march)[0].value(), marchInSql());
        seed::post(d.tblExpenses, {.date = QDate(2026, 2, 1), .paidTo = "Shop", .amount = 10});
        EXPECT_EQ(shownBy(d), inTheFile(path));
        dm.reset();
    }
    {
        auto& d = start();  // what this run left is what the next takes
        EXPECT_TRUE(d.tblExpenses->listFromKept());
        EXPECT_EQ(shownBy(d), inTheFile(path));
        dm.reset();
    }

    const auto write = [&](const char* statement) {
        sql::Connection c;
        c.open(path, false);
        c.exec(statement);
    };
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"another program's change", [&] { write("UPDATE records SET EAmount = EAmount + 100 WHERE rowid = (SELECT max(rowid) FROM records)"); }},
        {"another program's delete and insert", [&] {
             write("DELETE FROM records WHERE rowid = (SELECT min(rowid) FROM records)");
             write("INSERT INTO records (PaidTo, EAmount, EDate) VALUES ('Other', 7, '2026-01-01')");
         }},
        {"the file put back from a copy", [&] {
             ASSERT_TRUE(QFile::copy(path, path + ".copy"));
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QFile::rename(path + ".copy", path));
         }},
        {"the kept list's own bytes damaged", [&] {
             QFile f(keptlist::pathFor(path));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             QByteArray b = f.readAll();
             b[b.size() / 2] = char(b[b.size() / 2] ^ 0x10);
             f.seek(0);
             f.write(b);
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        c.change();
        auto& d = start();
        EXPECT_FALSE(d.tblExpenses->listFromKept());
        EXPECT_EQ(shownBy(d), inTheFile(path));
        ASSERT_TRUE(waitForDaySums(d.tblExpenses));
        EXPECT_FALSE(d.tblExpenses->daySumsFromKept());  // read again, not taken
        dm.reset();  // keeps the list anew for the next case
        ASSERT_TRUE(QFile::exists(keptlist::pathFor(path)));
    }
}

// A list that does not describe the file (written by a fault, or for a file
// that came back to the same state by chance) is found out by the pass that
// confirms it: forgotten, and the list and total read from the file.
TEST_F(DataModuleTest, AKeptListThatLiesIsFoundOutAndTheFileIsReadInstead)
{
    const QString path = folder() + "expense.dat";
    {
        auto& d = start();
        for (int i = 1; i <= 3; ++i) seed::post(d.tblExpenses, {.date = QDate(2026, 3, i), .paidTo = "Shop", .amount = i * 2.5});
        dm.reset();
    }
    const Shown truth = inTheFile(path);
    ASSERT_EQ(truth.keys.size(), 3u);
    ExactSum wrong;
    wrong.addReal(99);
    ASSERT_TRUE(keptlist::save(path, fileToken(path), keptlist::Order::Down, {truth.keys[0], truth.keys[2]}, {"EAmount"}, {wrong}));

    const auto confirm = [&](Table* t) {
        std::optional<bool> agreed;
        QObject::connect(t, &Table::keptListConfirmed, t, [&](bool a) { agreed = a; });
        t->confirmKeptList();
        QElapsedTimer waited;
        waited.start();
        while (!agreed && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return agreed;
    };
    auto& d = start();
    ASSERT_TRUE(d.tblExpenses->listFromKept());
    EXPECT_EQ(d.tblExpenses->recordCount(), 2);  // what it was told, until confirmed
    EXPECT_EQ(confirm(d.tblExpenses), std::optional<bool>(false));
    EXPECT_EQ(shownBy(d), truth);
    EXPECT_FALSE(d.tblExpenses->listFromKept());
    EXPECT_FALSE(QFile::exists(keptlist::pathFor(path)));
    dm.reset();

    auto& again = start();  // the list this run kept is the true one, and says so
    ASSERT_TRUE(again.tblExpenses->listFromKept());
    EXPECT_EQ(confirm(again.tblExpenses), std::optional<bool>(true));
    EXPECT_EQ(shownBy(again), truth);
}

// Programs leaving while another keeps writing the ledger leave a list that
// is whole, and taken only if it is the file's as it is; a program leaving on
// a full disk leaves none, and no half-written file.
TEST_F(DataModuleTest, KeptListsBesideAnotherWriterAreWholeAndAFullDiskLeavesNone)
{
    const QString path = folder() + "expense.dat";
    {
        auto& d = start();
        for (int i = 0; i < 200; ++i) seed::post(d.tblExpenses, {.date = QDate(2026, 3, 1 + i % 28), .paidTo = "Shop", .amount = 1.5 + i});
        dm.reset();
    }
    const auto leftovers = [&] { return QDir(dir.path()).entryList({".*.saving"}, QDir::Files | QDir::Hidden); };
    QProcess poster;
    poster.start(CRASH_WRITER, {dir.path()});
    ASSERT_TRUE(poster.waitForStarted());
    ASSERT_TRUE(poster.waitForReadyRead(10000));
    int open = 0;
    for (int round = 0; round < 8; ++round) {
        QProcess leaving;
        leaving.start(CRASH_WRITER, {dir.path(), "open"});
        ASSERT_TRUE(leaving.waitForFinished(30000));
        open += leaving.readAllStandardOutput().startsWith("open open open");
    }
    EXPECT_EQ(open, 8);
    poster.kill();
    poster.waitForFinished();
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    {
        // A commit the kill cut short is rolled back by the next writer, as the program would.
        sql::Connection c;
        c.open(path, false);
        c.exec("SELECT count(*) FROM records");
    }
    {
        // Whatever list is left counts only if it is the file's as it is.
        sql::Connection c;
        c.open(path, false, true);
        sql::beginRead(c);
        if (auto kept = keptlist::load(c, path, keptlist::Order::Down, {"EAmount"})) {
            const Shown truth = inTheFile(path);
            EXPECT_EQ(std::vector<qint64>(kept->ids.begin(), kept->ids.end()), truth.keys);
            EXPECT_DOUBLE_EQ(kept->sums[0].value(), truth.total);
        }
        c.exec("COMMIT");
    }
    {
        auto& d = start();
        EXPECT_EQ(shownBy(d), inTheFile(path));
        dm.reset();
    }
    ASSERT_TRUE(QFile::exists(keptlist::pathFor(path)));

    // Changed since: the program on the full disk reads the file, and cannot keep its list.
    {
        sql::Connection c;
        c.open(path, false);
        c.exec("UPDATE records SET EAmount = 1 WHERE rowid = (SELECT max(rowid) FROM records)");
    }
    QProcess full;
    limitFileSize(full, 64);  // no list fits
    full.start(CRASH_WRITER, {dir.path(), "open"});
    ASSERT_TRUE(full.waitForFinished(30000));
    EXPECT_EQ(full.exitCode(), 0);
    EXPECT_TRUE(full.readAllStandardOutput().startsWith("open open open"));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    EXPECT_FALSE(QFile::exists(keptlist::pathFor(path)));  // the stale one went too
    auto& d = start();
    EXPECT_FALSE(d.tblExpenses->listFromKept());
    EXPECT_EQ(shownBy(d), inTheFile(path));
}

// A range or a filter whose records the money kept per day counts is shown
// at once and its list read in pieces: whatever is done while it is read
// (moving to the end, posting, deleting, another view, closing), the tab
// shows exactly the records SQLite finds, in its order, with their total.
TEST_F(DataModuleTest, ARangeOrFilterCountedFromTheDaysIsReadInPiecesAndShowsWhatSqlFinds)
{
    const QString path = folder() + "expense.dat";
    const QStringList categories{"Food", "food", "Fuel", "Rent", "Toys"};
    start();
    dm.reset();
    seed::writeExpenses(path, 60000, [&](qint64 i) -> std::optional<seed::RawExpense> {
        if (i % 97 == 5) return std::nullopt;  // gaps in the keys
        return seed::RawExpense{.key = i + 1, .date = QDate(2017, 1, 1).addDays((i * 7919) % 3650), .amount = 0.01 * double(i % 5000),
                                .category = categories[int((i * 31) % categories.size())]};
    });
    auto& d = start();
    Table* t = d.tblExpenses;
    ASSERT_TRUE(waitForDaySums(t));

    const auto keysShown = [&] {
        std::vector<qint64> keys;
        t->last();  // the far end first: it waits for the piece that holds it
        for (int i = 0; i < t->recordCount(); ++i) keys.push_back(t->rowValue(i, t->fieldIndex("PIndex")).toLongLong());
        return keys;
    };
    const auto inSql = [&](const QString& where, const QString& order, const QVariantList& values) {
        std::vector<qint64> keys;
        sql::Connection c;
        c.open(path, false, true);
        sql::Statement st(c, "SELECT rowid FROM records " + where + " ORDER BY " + order);
        for (int i = 0; i < values.size(); ++i) st.bind(i + 1, values[i]);
        while (st.step()) keys.push_back(st.columnInt64(0));
        return keys;
    };
    const auto totalInSql = [&](const QVariant& category) {
        sql::Connection c;
        c.open(path, false, true);
        sql::Statement st(c, "SELECT EAmount FROM records WHERE Catagory = ?");
        st.bind(1, category);
        ExactSum sum;
        while (st.step()) sql::addAsSum(sum, sqlite3_column_value(st.handle(), 0));
        return sum.value();
    };

    // Filters, newest first; an empty text and a text no record has.
    t->setFiltered(true);
    for (const QString& category : {QString("Food"), QString("food"), QString("Nothing"), QString()}) {
        SCOPED_TRACE(category.toStdString());
        t->setFilter("Catagory", category);
        EXPECT_EQ(t->listFilling(), category == "Food" || category == "food");
        EXPECT_EQ(keysShown(), inSql("WHERE Catagory = ?", "rowid DESC", {category}));
        const auto total = t->filterSum("EAmount", "Catagory", category);
        ASSERT_TRUE(total.has_value());
        EXPECT_EQ(total->value(), totalInSql(category));  // exact sums: to the last bit
    }

    // Changes while the list is read: each waits for the rest of it.
    t->setFilter("Catagory", "Fuel");
    ASSERT_TRUE(t->listFilling());
    seed::post(t, {.date = QDate(2019, 5, 5), .category = "Fuel", .amount = 12.5});
    EXPECT_EQ(keysShown(), inSql("WHERE Catagory = 'Fuel'", "rowid DESC", {}));
    t->setFilter("Catagory", "Rent");
    ASSERT_TRUE(t->listFilling());
    t->moveTo(3);
    t->del();
    EXPECT_EQ(keysShown(), inSql("WHERE Catagory = 'Rent'", "rowid DESC", {}));
    t->setFilter("Catagory", "Toys");
    t->setFilter("Catagory", "Food");  // another view before the first was read
    EXPECT_EQ(keysShown(), inSql("WHERE Catagory = 'Food'", "rowid DESC", {}));
    t->setFiltered(false);

    // Ranges of dates, in date order; an empty one, and one the other way round.
    t->setIndexName("fbedate");
    const struct {
        QDate lo, hi;
    } ranges[] = {{QDate(2020, 1, 1), QDate(2020, 11, 30)}, {QDate(2023, 6, 1), QDate(2023, 6, 30)}, {QDate(2030, 1, 1), QDate(2030, 2, 1)},
                  {QDate(2020, 2, 1), QDate(2020, 1, 1)}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.lo.toString(Qt::ISODate).toStdString());
        t->setRange(r.lo, r.hi);
        EXPECT_EQ(keysShown(), inSql("WHERE EDate BETWEEN ? AND ?", "EDate, rowid", {r.lo, r.hi}));
    }

    // Reset at once after a range and a post in it: every record in date
    // order, shown at once and read in two parts from the record it was on
    // (the part before it backward), which it stays on. Also when the way
    // back was already being read; and a range set while it is read, and
    // Reset once more.
    std::vector<qint64> byDate;
    const auto shownAt = [&](int pos) { return t->rowValue(pos, t->fieldIndex("PIndex")).toLongLong(); };
    const struct {
        QDate lo, hi;
        int at;
        bool wayBackBegun;
        int thenRange;  // 0: none; 1: another range before the list is whole; 2: and a post in it
    } resets[] = {{QDate(2020, 1, 1), QDate(2020, 11, 30), 700, true, 1},
                  {QDate(2023, 6, 1), QDate(2023, 6, 30), 0, false, 2},
                  {QDate(2016, 1, 1), QDate(2017, 1, 31), 0, false, 0}};  // the first record of all: one part
    for (const auto& r : resets) {
        SCOPED_TRACE(r.lo.toString(Qt::ISODate).toStdString());
        t->setRange(r.lo, r.hi);
        if (r.wayBackBegun) QCoreApplication::processEvents();
        seed::post(t, {.date = r.lo, .category = "Toys", .amount = 1});  // the way back from before no longer holds
        byDate = inSql("", "EDate, rowid", {});
        t->moveTo(r.at);
        const qint64 on = shownAt(r.at);
        t->cancelRange();
        ASSERT_TRUE(t->listFilling());
        EXPECT_EQ(size_t(t->recordCount()), byDate.size());
        const int p = t->recNo() - 1;
        EXPECT_EQ(shownAt(p), on);
        ASSERT_EQ(byDate[size_t(p)], on);
        for (int near : {p - 2, p - 1, p + 1}) {  // read before the list is whole
            if (near >= 0) {
                EXPECT_EQ(shownAt(near), byDate[size_t(near)]);
            }
        }
        EXPECT_TRUE(t->listFilling());
        if (r.thenRange == 0) continue;
        // A range while it is read: it reads on as the way back, and Reset
        // shows it again on the range's record (or reads anew after a post).
        t->setRange(QDate(2024, 1, 1), QDate(2024, 3, 1));
        if (r.thenRange == 2) {
            seed::post(t, {.date = QDate(2024, 2, 2), .category = "Toys", .amount = 2});
            byDate = inSql("", "EDate, rowid", {});
        }
        t->moveTo(5);
        const qint64 again = shownAt(5);
        t->cancelRange();
        EXPECT_EQ(shownAt(t->recNo() - 1), again);
        EXPECT_EQ(keysShown(), byDate);
    }
    EXPECT_EQ(keysShown(), byDate);

    t->setRange(QDate(2021, 1, 1), QDate(2021, 12, 31));
    ASSERT_TRUE(t->listFilling());
    dm.reset();  // leaving while it is read

    // Another program's change between the range and Reset: read from the file.
    t = start().tblExpenses;
    ASSERT_TRUE(waitForDaySums(t));
    t->setIndexName("fbedate");
    t->setRange(QDate(2020, 1, 1), QDate(2020, 11, 30));
    {
        sql::Connection c;
        c.open(path, false);
        c.exec("UPDATE records SET EDate = '2016-06-06' WHERE rowid = (SELECT max(rowid) FROM records)");
    }
    const qint64 on = shownAt(t->recNo() - 1);
    t->cancelRange();
    EXPECT_FALSE(t->listFilling());
    EXPECT_EQ(shownAt(t->recNo() - 1), on);
    EXPECT_EQ(keysShown(), inSql("", "EDate, rowid", {}));
}

// Reset at once after a range, before any money per day is held (the day's
// first start, or dates the days cannot keep): the records are counted
// through the date index from the number of every record kept from before
// the range, shown at once on the record Reset keeps, and read in two parts.
// The count from the nearer end of the dates either way. A date the index
// puts before every text (no date at all) leaves it to one read, as does
// another program's change.
TEST_F(DataModuleTest, ResetAtOnceAfterARangeWithoutTheMoneyPerDayIsCountedThroughTheIndex)
{
    const QString path = folder() + "expense.dat";
    const auto write = [&](const QVariant& oddDate) {
        start();
        dm.reset();
        QFile::remove(path);
        start();
        dm.reset();
        seed::writeExpenses(path, 20000, [&](qint64 i) -> std::optional<seed::RawExpense> {
            const QVariant date = i == 777 ? oddDate : QVariant(QDate(2017, 1, 1).addDays((i * 7919) % 3650));
            return seed::RawExpense{.key = i + 1, .date = date, .amount = 0.01 * double(i % 5000), .category = "Food"};
        });
    };
    const auto inSql = [&] {
        std::vector<qint64> keys;
        sql::Connection c;
        c.open(path, false, true);
        sql::Statement st(c, "SELECT rowid FROM records ORDER BY EDate, rowid");
        while (st.step()) keys.push_back(st.columnInt64(0));
        return keys;
    };
    const struct {
        QVariant oddDate;  // one record's date: text the days cannot keep, or none
        QDate lo, hi;
        int at;
        bool wayBackBegun, postInRange, otherProgram;
        bool atOnce;
    } cases[] = {
        {QString("2019-07-04 "), QDate(2018, 1, 1), QDate(2018, 3, 31), 10, false, false, false, true},  // counted from the start
        {QString("2019-07-04 "), QDate(2025, 1, 1), QDate(2025, 11, 30), 500, true, true, false, true},  // from the end
        {QString("2019-07-04 "), QDate(2016, 1, 1), QDate(2017, 1, 2), 0, false, false, false, true},     // the first record of all
        {QString("2019-07-04 "), QDate(2020, 1, 1), QDate(2020, 11, 30), 40, false, false, true, false},
        {QVariant(), QDate(2020, 1, 1), QDate(2020, 11, 30), 40, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lo.toString(Qt::ISODate).toStdString() + (c.oddDate.isNull() ? " no date" : ""));
        write(c.oddDate);
        Table* t = start().tblExpenses;
        // No money per day to count from: its read ends without it (or,
        // with a record of no date, with days that do not hold every record).
        bool reading = true;
        QElapsedTimer waited;
        waited.start();
        while (!t->wantDaySums(&reading) && reading && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_FALSE(reading);
        if (!c.oddDate.isNull()) {
            ASSERT_FALSE(t->wantDaySums());
        }
        t->batch([&] {
            t->setIndexName("fbedate");
            t->setRange(c.lo, c.hi);
        });
        if (c.wayBackBegun) QCoreApplication::processEvents();
        if (c.postInRange) seed::post(t, {.date = c.lo, .category = "Toys", .amount = 1});
        if (c.otherProgram) {
            sql::Connection w;
            w.open(path, false);
            w.exec("UPDATE records SET EDate = '2016-06-06' WHERE rowid = 3");
        }
        const std::vector<qint64> byDate = inSql();
        t->moveTo(c.at);
        const qint64 on = t->rowValue(c.at, t->fieldIndex("PIndex")).toLongLong();
        t->cancelRange();
        EXPECT_EQ(t->listFilling(), c.atOnce);
        ASSERT_EQ(size_t(t->recordCount()), byDate.size());
        const int p = t->recNo() - 1;
        ASSERT_EQ(byDate[size_t(p)], on);  // on the same record, in its place
        for (int near : {p - 1, p + 1}) {
            if (near >= 0) {
                EXPECT_EQ(t->rowValue(near, t->fieldIndex("PIndex")).toLongLong(), byDate[size_t(near)]);
            }
        }
        std::vector<qint64> shown;
        t->last();
        for (int i = 0; i < t->recordCount(); ++i) shown.push_back(t->rowValue(i, t->fieldIndex("PIndex")).toLongLong());
        EXPECT_EQ(shown, byDate);
        dm.reset();
    }
}
