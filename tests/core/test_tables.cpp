#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <variant>

#include "fixture.h"
#include "store/engine_error.h"
#include "store/qvldm.h"
#include "store/exactsum.h"
#include "store/prefetch.h"
#include "query/querytools.h"
#include <future>
#include <mutex>
#include <thread>
#include "store/schemas.h"
#include "store/sqlite_util.h"
#include "store/tablefile.h"

using namespace qf;

namespace {
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

TableDef defOf(const QString& path)
{
    sql::Connection c;
    c.open(path, false, true);
    return tablefile::read(c);
}

QStringList column(Table* t, const QString& field)
{
    QStringList out;
    t->first();
    for (int i = 0; i < t->recordCount(); ++i) {
        t->moveTo(i);
        QVariant v = t->value(field);
        out << (v.typeId() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate) : v.toString());
    }
    return out;
}
}  // namespace

TEST_F(DataModuleTest, FirstStartCreatesTheFourTablesWithTheirLayout)
{
    auto& d = start();
    for (const char* f : {"expense.dat", "income.dat", "saving.dat", "tmpdat.dat"})
        EXPECT_TRUE(QFileInfo::exists(file(QString::fromLatin1(f)))) << f;
    EXPECT_FALSE(QFileInfo::exists(file("results.dat")));

    const TableDef e = defOf(file("expense.dat"));
    QStringList names;
    for (const auto& f : e.fields) names << f.name + (f.required ? "*" : "");
    EXPECT_EQ(names.join(','), "EDate*,PaidTo*,Catagory*,EAmount*,TypeOfPayment*,Notes,PIndex");
    EXPECT_EQ(e.fields[1].size, 25);
    EXPECT_EQ(e.fields[4].size, 6);
    ASSERT_NE(e.index("Cat"), nullptr);
    EXPECT_TRUE(e.index("Cat")->options & ixCaseInsensitive);
    EXPECT_EQ(e.index("fbedate")->options, 0u);
    EXPECT_EQ(e.primary()->options, unsigned(ixPrimary | ixUnique | ixDescending | ixCaseInsensitive));

    const TableDef i = defOf(file("income.dat"));
    EXPECT_EQ(i.fields.size(), 13);
    EXPECT_EQ(i.index("fbdate")->options, 0u);  // the final options, not the creation ones
    EXPECT_EQ(defOf(file("saving.dat")).props.languageId, 1033);
    EXPECT_FALSE(defOf(file("saving.dat")).primary()->fullCompression);

    // First keys: 49, 173, 13, and 1 for the scratch table.
    d.tblIncome->insert();
    d.tblIncome->post();
    addExpense(d.tblExpenses, "2026-01-02", "Grocer", "Food", 10);
    d.tblSavings->insert();
    d.tblSavings->setValue("SDate", QDate(2026, 1, 3));
    d.tblSavings->post();
    d.tblTmpDat->open();
    d.tblTmpDat->insert();
    d.tblTmpDat->setValue("IGAmount", 1.0);
    d.tblTmpDat->post();
    EXPECT_EQ(d.tblIncome->value("PIndex").toInt(), 49);
    EXPECT_EQ(d.tblExpenses->value("PIndex").toInt(), 173);
    EXPECT_EQ(d.tblSavings->value("PIndex").toInt(), 13);
    EXPECT_EQ(d.tblTmpDat->value("PKey").toInt(), 1);
}

TEST_F(DataModuleTest, StartWithFilesPresentChangesNothingAndKeepsRecords)
{
    auto& d = start();
    addExpense(d.tblExpenses, "2026-03-01", "Grocer", "Food", 12.5);
    dm.reset();
    QMap<QString, QByteArray> before;
    for (const char* f : {"expense.dat", "income.dat", "saving.dat", "tmpdat.dat"})
        before[f] = bytesOf(file(f));

    auto& d2 = start();
    EXPECT_EQ(d2.tblExpenses->recordCount(), 1);
    EXPECT_EQ(d2.tblExpenses->value("PaidTo").toString(), "Grocer");
    dm.reset();
    for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_EQ(bytesOf(file(it.key())), it.value()) << it.key().toStdString();
}

TEST_F(DataModuleTest, DeletedSavingsFileIsRecreatedEmptyOthersKeepTheirRecords)
{
    auto& d = start();
    addExpense(d.tblExpenses, "2026-03-01", "Grocer", "Food", 12.5);
    d.tblSavings->insert();
    d.tblSavings->setValue("SDate", QDate(2026, 1, 3));
    d.tblSavings->post();
    dm.reset();
    ASSERT_TRUE(QFile::remove(file("saving.dat")));
    auto& d2 = start();
    EXPECT_EQ(d2.tblSavings->recordCount(), 0);
    EXPECT_TRUE(d2.tblSavings->active());
    EXPECT_EQ(d2.tblExpenses->recordCount(), 1);
}

TEST_F(DataModuleTest, LedgerThatCannotBeUsedStaysClosedAndSaysWhy)
{
    start();
    dm.reset();
    {   // a file from a newer version of the program
        sql::Connection c;
        c.open(file("income.dat"), false);
        c.exec("PRAGMA user_version = 99");
    }
    {   // an expense file lacking a declared field
        QFile::remove(file("expense.dat"));
        TableDef e = schemas::expense();
        e.fields.removeAt(1);
        e.indexes.removeAt(1);
        tablefile::create(file("expense.dat"), e);
    }
    {   // a savings file whose stored layout names a column its records lack
        sql::Connection c;
        c.open(file("saving.dat"), false);
        c.exec("ALTER TABLE records DROP COLUMN SNotes");
    }
    labels = Labels{};
    auto& d = start();  // must not throw
    EXPECT_FALSE(d.tblIncome->active());
    EXPECT_FALSE(d.tblExpenses->active());
    EXPECT_FALSE(d.tblSavings->active());
    EXPECT_EQ(labels.recNo[Ledger::Income], "Record 0 of 0");  // its tab shows nothing
    EXPECT_EQ(labels.recNo[Ledger::Savings], "Record 0 of 0");
    ASSERT_EQ(labels.notices.size(), 3);
    EXPECT_TRUE(labels.notices[2].contains("Field 'SNotes' not found in saving.dat")) << labels.notices[2].toStdString();
    EXPECT_TRUE(labels.notices[0].startsWith("The Income ledger (" + file("income.dat") + ") cannot be opened: "))
        << labels.notices[0].toStdString();
    EXPECT_TRUE(labels.notices[0].contains("newer version"));
    EXPECT_TRUE(labels.notices[1].contains("expense.dat") && labels.notices[1].contains("not found"))
        << labels.notices[1].toStdString();
}

TEST_F(DataModuleTest, OrderRangeAndFilterPresentTheRightRecords)
{
    auto& d = start();
    Table* t = d.tblExpenses;
    addExpense(t, "2026-02-10", "O'Brien", "Food", 5);
    addExpense(t, "2026-01-05", "Grocer; DROP TABLE records;--", "Food", 7);
    addExpense(t, "2026-03-15", "Garage", "Car", 40);
    addExpense(t, "2026-02-01", "Baker", "food", 3);
    addExpense(t, "2026-02-28", "Baker", "Food' OR '1'='1", 9);

    EXPECT_EQ(column(t, "PIndex"), QStringList({"177", "176", "175", "174", "173"}));  // newest first

    t->setIndexName("fbedate");
    EXPECT_EQ(column(t, "EDate"), QStringList({"2026-01-05", "2026-02-01", "2026-02-10", "2026-02-28", "2026-03-15"}));

    t->setRange(QDate(2026, 2, 1), QDate(2026, 2, 28));  // both ends included
    EXPECT_EQ(t->recordCount(), 3);
    EXPECT_EQ(t->recNo(), 1);
    EXPECT_EQ(t->value("EDate").toDate(), QDate(2026, 2, 1));
    t->next();
    EXPECT_EQ(recordNumberText(*t), "Record 2 of 3");

    t->setIndexName("");  // a new index ends the range
    EXPECT_EQ(t->recordCount(), 5);

    const struct { QString value; int expected; } filters[] = {
        {"Food", 2}, {"food", 1}, {"Food' OR '1'='1", 1}, {"Car", 1}, {"'; DELETE FROM records; --", 0},
    };
    t->setFiltered(true);
    for (const auto& f : filters) {
        t->setFilter("Catagory", f.value);
        EXPECT_EQ(t->recordCount(), f.expected) << f.value.toStdString();
    }
    t->setFilter("PaidTo", "O'Brien");
    EXPECT_EQ(t->recordCount(), 1);
    EXPECT_EQ(t->value("PaidTo").toString(), "O'Brien");
    t->setFiltered(false);
    EXPECT_EQ(t->recordCount(), 5);

    // Case-insensitive index: payees differing in case sort together.
    t->setIndexName("PmtTo");
    EXPECT_EQ(column(t, "PaidTo").mid(0, 2), QStringList({"Baker", "Baker"}));
}

TEST_F(DataModuleTest, PostedRecordsLandWhereAFullReadWouldPutThem)
{
    auto& d = start();
    Table* t = d.tblExpenses;
    t->setIndexName("PmtTo");
    const char* payees[] = {"m", "B", "a", "Z", "b", "", "M", "a"};
    for (const char* p : payees) addExpense(t, "2026-01-01", p[0] ? p : "x", "C", 1);
    t->moveTo(3);
    t->setValue("PaidTo", "zz");  // an edit that moves the record
    t->post();
    EXPECT_EQ(t->value("PaidTo").toString(), "zz");
    const QStringList incremental = column(t, "PIndex");
    t->refresh();
    EXPECT_EQ(column(t, "PIndex"), incremental);

    t->setIndexName("fbedate");
    t->setRange(QDate(2026, 1, 1), QDate(2026, 1, 31));
    addExpense(t, "2026-06-01", "Later", "C", 1);  // outside the range: not shown
    EXPECT_EQ(t->recordCount(), 8);
}

TEST_F(DataModuleTest, RequiredFieldRefusesThePostAndKeepsInserting)
{
    auto& d = start();
    Table* t = d.tblExpenses;
    int focused = -1;
    QObject::connect(t, &Dataset::focusFieldRequested, [&](int f) { focused = f; });
    t->insert();
    EXPECT_EQ(t->value("EDate").toDate(), QDate(2026, 12, 13));  // dated today
    t->setValue("Catagory", "Food");
    t->setValue("EAmount", 4.0);
    t->setValue("TypeOfPayment", "Cash");
    try {
        t->post();
        FAIL() << "post succeeded";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.text(), "Field 'PaidTo' must have a value");
    }
    EXPECT_EQ(t->state(), Dataset::State::Insert);
    EXPECT_EQ(labels.mode[Ledger::Expenses], "Inserting");
    EXPECT_EQ(t->fields()[focused].name, "PaidTo");
    t->cancel();
    EXPECT_EQ(t->recordCount(), 0);
    EXPECT_EQ(labels.mode[Ledger::Expenses], "");

    // An empty required date fails the same way, before the before-post rule.
    d.tblIncome->insert();
    d.tblIncome->setValue("IDate", QVariant());
    EXPECT_THROW(d.tblIncome->post(), EngineError);
    EXPECT_EQ(d.tblIncome->value("ITotDed"), QVariant());
}

TEST_F(DataModuleTest, IncomeWorksOutDeductionsAndNetAndStoresThem)
{
    auto& d = start();
    Table* t = d.tblIncome;
    t->insert();
    EXPECT_EQ(t->value("IDate").toDate(), QDate(2026, 12, 13));
    t->setValue("IGAmount", 1000.00);
    const std::pair<const char*, double> deds[] = {{"ISSTax", 76.50}, {"IMEDTax", 14.50}, {"IFEDTax", 120.00},
                                                   {"IStateTax", 40.00}, {"ILocalTax", 10.00}};
    for (auto [f, v] : deds) t->setValue(f, v);
    EXPECT_DOUBLE_EQ(t->value("CITotDed").toDouble(), 261.00);  // live, before the post
    EXPECT_DOUBLE_EQ(t->value("CITotNetAmt").toDouble(), 739.00);
    EXPECT_EQ(d.qIDedTot->value("Sum Of ITotDed"), QVariant());  // totals count posted records only
    t->post();
    EXPECT_DOUBLE_EQ(t->value("ITotDed").toDouble(), 261.00);
    EXPECT_DOUBLE_EQ(t->value("ITotNetAmt").toDouble(), 739.00);
    EXPECT_DOUBLE_EQ(d.qIDedTot->value("Sum Of ITotDed").toDouble(), 261.00);
    EXPECT_DOUBLE_EQ(d.qTNetAmt->value("Sum Of ITotNetAmt").toDouble(), 739.00);

    t->insert();
    t->setValue("IGAmount", 500.0);
    EXPECT_DOUBLE_EQ(t->value("CITotDed").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(t->value("CITotNetAmt").toDouble(), 500.0);
    t->post();
    EXPECT_DOUBLE_EQ(d.qTNetAmt->value("Sum Of ITotNetAmt").toDouble(), 1239.00);

    // Editing a deduction changes the record's totals at once, the year's only on post.
    t->edit();
    t->setValue("IOtherDed", 100.0);
    EXPECT_DOUBLE_EQ(t->value("CITotNetAmt").toDouble(), 400.0);
    EXPECT_DOUBLE_EQ(d.qTNetAmt->value("Sum Of ITotNetAmt").toDouble(), 1239.00);
    t->post();
    EXPECT_DOUBLE_EQ(d.qTNetAmt->value("Sum Of ITotNetAmt").toDouble(), 1139.00);
    EXPECT_DOUBLE_EQ(d.qIDedTot->value("Sum Of ITotDed").toDouble(), 361.00);
    t->del();
    EXPECT_DOUBLE_EQ(d.qTNetAmt->value("Sum Of ITotNetAmt").toDouble(), 739.00);
}

TEST_F(DataModuleTest, RunningTotalsFollowPostsDeletesAndCancels)
{
    auto& d = start();
    EXPECT_EQ(labels.recNo[Ledger::Expenses], "Record 0 of 0");
    EXPECT_EQ(d.qSumExp->value("Sum Of EAmount"), QVariant());  // a sum over no rows is empty
    addExpense(d.tblExpenses, "2026-01-01", "A", "Food", 10.25);
    addExpense(d.tblExpenses, "2026-01-02", "B", "Food", 4.50);
    EXPECT_EQ(labels.recNo[Ledger::Expenses], "Record 1 of 2");
    EXPECT_DOUBLE_EQ(d.qSumExp->value("Sum Of EAmount").toDouble(), 14.75);

    d.tblExpenses->insert();
    EXPECT_EQ(labels.mode[Ledger::Expenses], "Inserting");
    d.tblExpenses->setValue("EAmount", 100.0);
    EXPECT_DOUBLE_EQ(d.qSumExp->value("Sum Of EAmount").toDouble(), 14.75);  // not posted yet
    d.tblExpenses->cancel();
    EXPECT_DOUBLE_EQ(d.qSumExp->value("Sum Of EAmount").toDouble(), 14.75);

    d.tblExpenses->edit();
    EXPECT_EQ(labels.mode[Ledger::Expenses], "Editing");
    d.tblExpenses->setValue("EAmount", 5.0);
    d.tblExpenses->post();
    EXPECT_DOUBLE_EQ(d.qSumExp->value("Sum Of EAmount").toDouble(), 15.25);
    d.tblExpenses->del();
    EXPECT_DOUBLE_EQ(d.qSumExp->value("Sum Of EAmount").toDouble(), 10.25);
    EXPECT_EQ(labels.recNo[Ledger::Expenses], "Record 1 of 1");

    seed::postSaving(d.tblSavings, {.date = QDate(2026, 5, 1), .amount = 250.0});
    EXPECT_DOUBLE_EQ(d.qSavings->value("Sum Of SAmount").toDouble(), 250.0);
}

TEST_F(DataModuleTest, MovingBetweenRecordsReusesTheTotal)
{
    auto& d = start();
    for (int i = 0; i < 5; ++i) addExpense(d.tblExpenses, "2026-01-01", "A", "Food", 1);
    const int runs = d.qSumExp->runCount();
    d.tblExpenses->first();
    d.tblExpenses->next();
    d.tblExpenses->last();
    EXPECT_EQ(d.qSumExp->runCount(), runs);
    EXPECT_DOUBLE_EQ(d.qSumExp->value("Sum Of EAmount").toDouble(), 5.0);
    addExpense(d.tblExpenses, "2026-01-01", "A", "Food", 1);
    EXPECT_GT(d.qSumExp->runCount(), runs);
    EXPECT_DOUBLE_EQ(d.qSumExp->value("Sum Of EAmount").toDouble(), 6.0);
}

TEST_F(DataModuleTest, TableNamesResolveWithoutRegardToCase)
{
    auto& d = start();
    EXPECT_EQ(QFileInfo(d.tblTmpDat->fullPath()).fileName(), "tmpdat.dat");
    EXPECT_EQ(QFileInfo(d.DB1->resolveTable("EXPENSE")).fileName(), "expense.dat");
    d.tblTmpDat->open();
    EXPECT_TRUE(d.tblTmpDat->active());
}

// Running totals kept change by change must equal a sum taken from scratch,
// exactly, through inserts, edits, deletes and a change by another program.
TEST_F(DataModuleTest, KeptTotalsEqualAFreshSumExactly)
{
    auto& d = start();
    Table* t = d.tblExpenses;
    QRandomGenerator rng(42);
    auto fresh = [&] {
        Database other(nullptr, "fresh");
        other.setDirectory(folder());
        Query q(nullptr, "q");
        q.setDatabase(&other);
        q.setKeptTotal("Expense", {.columns = {"EAmount"}});
        q.open();
        return q.value(0);
    };
    for (int i = 0; i < 300; ++i) {
        const int op = rng.bounded(10);
        if (op < 6 || t->isEmpty()) {
            addExpense(t, "2026-01-01", "P", "C", rng.bounded(100000) / 100.0 + (op == 0 ? 1e-7 : 0.0));
        } else if (op < 8) {
            t->moveTo(rng.bounded(t->recordCount()));
            t->edit();
            t->setValue("EAmount", rng.bounded(100000) / 7.0);
            t->post();
        } else {
            t->moveTo(rng.bounded(t->recordCount()));
            t->del();
        }
        if (i % 50 == 0) {
            const QVariant kept = d.qSumExp->value("Sum Of EAmount");
            ASSERT_EQ(kept.toDouble(), fresh().toDouble()) << "step " << i;  // bit for bit
        }
    }
    {   // a change made by another program is noticed
        sql::Connection c;
        c.open(file("expense.dat"), false);
        c.exec("UPDATE records SET EAmount = EAmount + 1");
    }
    t->refresh();
    d.qSumExp->close();
    d.qSumExp->open();
    EXPECT_EQ(d.qSumExp->value(0).toDouble(), fresh().toDouble());
    while (!t->isEmpty()) t->del();
    EXPECT_EQ(d.qSumExp->value(0), QVariant());  // back to a sum over no rows
}

TEST_F(DataModuleTest, LedgersThatCannotBeWrittenAreShownReadOnly)
{
    auto& first = start();
    addExpense(first.tblExpenses, "2026-03-01", "Shop", "Food", 12.5);
    dm.reset();
    labels = Labels{};
    setFolderWriteProbe([](const QString&) { return false; });  // as a folder the user may not write
    auto& d = start();
    setFolderWriteProbe({});
    for (Table* t : {d.tblIncome, d.tblExpenses, d.tblSavings}) {
        EXPECT_TRUE(t->active());
        EXPECT_TRUE(t->readOnly());
    }
    EXPECT_EQ(d.tblExpenses->recordCount(), 1);
    // One notice naming every ledger concerned, not one each.
    ASSERT_EQ(labels.notices.size(), 1);
    const QStringList lines = labels.notices[0].split('\n');
    ASSERT_EQ(lines.size(), 4) << labels.notices[0].toStdString();
    EXPECT_TRUE(lines[0].startsWith("These ledgers are shown read-only")) << lines[0].toStdString();
    EXPECT_TRUE(lines[2].startsWith("The Expenses ledger (" + file("expense.dat") + "): the folder ")) << lines[2].toStdString();
    try {
        d.tblExpenses->insert();
        FAIL() << "a read-only ledger took a change";
    } catch (const EngineError& e) {
        EXPECT_TRUE(e.text().contains("read-only") && e.text().contains("expense.dat")) << e.text().toStdString();
    }
    EXPECT_EQ(d.tblExpenses->recordCount(), 1);
}

TEST_F(DataModuleTest, EditOfARecordAnotherCopyDeletedIsKeptAsANewRecord)
{
    auto& d = start();
    addExpense(d.tblExpenses, "2026-03-01", "Shop", "Food", 12.5);
    Labels otherLabels;
    qf::TdmQVL other(folder(), &otherLabels);  // a second copy of the program
    other.dmQVLCreate();
    Table* mine = d.tblExpenses;
    mine->first();
    mine->edit();
    mine->setValue("EAmount", 99.0);
    other.tblExpenses->first();
    other.tblExpenses->del();
    try {
        mine->post();
        FAIL() << "the edit of a deleted record was taken as saved";
    } catch (const EngineError& e) {
        EXPECT_TRUE(e.text().startsWith("This record was deleted by another program")) << e.text().toStdString();
    }
    EXPECT_EQ(mine->state(), Dataset::State::Insert);  // what was typed is still there
    EXPECT_EQ(labels.mode[Ledger::Expenses], "Inserting");
    EXPECT_DOUBLE_EQ(d.qSumExp->value("Sum Of EAmount").toDouble(), 0.0) << "the total counts the deleted record";
    EXPECT_DOUBLE_EQ(mine->value("EAmount").toDouble(), 99.0);
    EXPECT_EQ(mine->value("PaidTo").toString(), "Shop");
    mine->post();  // stored as a new record
    other.tblExpenses->refresh();
    ASSERT_EQ(other.tblExpenses->recordCount(), 1);
    EXPECT_DOUBLE_EQ(other.tblExpenses->value("EAmount").toDouble(), 99.0);
}

TEST_F(DataModuleTest, TextIsCutToItsFieldOnlyBetweenCharacters)
{
    auto& d = start();
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
    const struct { QString typed, stored; } cases[] = {
        {QString(24, 'a') + emoji, QString(24, 'a')},            // the pair would straddle the 25th place: it goes whole
        {QString(23, 'a') + emoji + "b", QString(23, 'a') + emoji},
        {QString(25, 'a') + "b", QString(25, 'a')},
        {QString(24, 'a') + "e" + QChar(0x301), QString(24, 'a')},  // e and its accent are one character
    };
    for (const auto& c : cases) {
        addExpense(d.tblExpenses, "2026-03-01", c.typed, "Food", 1);  // PaidTo holds 25
        EXPECT_EQ(d.tblExpenses->value("PaidTo").toString(), c.stored) << c.typed.toStdString();
    }
}

// The order read ahead at start is taken by the open only while the file is
// exactly as it was read; either way the ledger shows every record and the
// right total.
TEST_F(DataModuleTest, OrderReadAheadIsTakenOnlyForTheFileAsItWas)
{
    std::vector<qint64> shown;  // the keys in the order the tab shows them
    {
        auto& d = start();
        for (int i = 1; i <= 5; ++i) seed::post(d.tblExpenses, {.date = QDate(2026, 3, i), .paidTo = "Shop", .amount = i * 1.1});
        for (int i = 0; i < d.tblExpenses->recordCount(); ++i)
            shown.push_back(d.tblExpenses->rowValue(i, d.tblExpenses->fieldIndex("PIndex")).toLongLong());
        dm.reset();
    }
    const QString path = folder() + "expense.dat";
    const QString query = qf::orderQuery({"EAmount"}, {}, "rowid DESC");
    qf::prefetch::start({path});
    const auto taken = qf::prefetch::take(path, query);
    ASSERT_TRUE(taken.has_value());
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(std::vector<qint64>(taken->scan.ids.begin(), taken->scan.ids.end()), shown);
    EXPECT_DOUBLE_EQ(taken->scan.sums[0].value(), 16.5);
    EXPECT_FALSE(qf::prefetch::take(path, query).has_value());  // taken once

    qf::prefetch::start({path});
    EXPECT_FALSE(qf::prefetch::take(path, qf::orderQuery({}, {}, "rowid DESC")).has_value());  // another query

    // Changed after it was read: the open reads the file itself.
    qf::prefetch::start({path});
    qf::prefetch::discard();  // (nothing to take after a discard)
    qf::prefetch::start({path});
    qf::prefetch::wait();
    {
        qf::sql::Connection c;
        c.open(path, false);
        c.exec("DELETE FROM records WHERE rowid = 177");
    }
    EXPECT_FALSE(qf::prefetch::take(path, query).has_value());
    qf::prefetch::start({path});
    auto& d = start();
    EXPECT_EQ(d.tblExpenses->recordCount(), 4);
    EXPECT_EQ(labels.recNo[qf::Ledger::Expenses], "Record 1 of 4");
    d.qSumExp->first();
    EXPECT_NEAR(d.qSumExp->value(0).toDouble(), 11.0, 1e-9);
    qf::prefetch::discard();
}

// A big file is read ahead in two halves at once: the same list and the same
// exact sums as one pass over it, newest first, with gaps in the row ids.
TEST(ReadAhead, BigFileInHalvesEqualsOnePass)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("expense.dat");
    {
        qf::TdmQVL first(dir.path() + "/");
        first.dmQVLCreate();
    }
    seed::writeExpenses(path, 230000, [](qint64 i) -> std::optional<seed::RawExpense> {
        if (i % 1000 == 7) return std::nullopt;  // deleted records leave gaps
        // Whole amounts are stored as integers too.
        return seed::RawExpense{.key = 1000 + i, .amount = i % 5 ? QVariant(0.01 * (i % 977) + 0.1) : QVariant(i % 13)};
    });
    const QString query = qf::orderQuery({"EAmount"}, {}, "rowid DESC");
    qf::prefetch::start({path});
    const auto taken = qf::prefetch::take(path, query);
    ASSERT_TRUE(taken.has_value());
    qf::sql::Connection c;
    c.open(path, false, true);
    qf::sql::Statement st(c, query);
    const qf::OrderScan once = qf::scanOrder(st, 1, 0);
    EXPECT_EQ(taken->scan.ids.size(), size_t(230000 - 230));
    EXPECT_TRUE(taken->scan.ids == once.ids);
    EXPECT_EQ(taken->scan.sums[0].count(), once.sums[0].count());
    EXPECT_EQ(taken->scan.sums[0].value(), once.sums[0].value());  // to the last bit
    EXPECT_FALSE(taken->scan.sums[0].isInteger());
}

// Sums of parts added together are the sum of the whole, whatever the split:
// exact, and integer (with its overflow) exactly when every value was.
TEST(ExactSumTest, PartsAddUpToTheWhole)
{
    using V = std::variant<qint64, double>;
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<V>> cases = {
        {0.1, 0.2, 0.3, 1e16, -1e16, 0.7, 1e-300, 3.0},
        {qint64(5), qint64(-7), qint64(40)},
        {std::numeric_limits<qint64>::max(), qint64(1), qint64(3)},  // overflows as integers
        {qint64(2), 0.5, qint64(3)},
        {1.0, inf, 2.0},
        {inf, -inf, 1.0},
        {},
    };
    auto addTo = [](qf::ExactSum& s, const V& v) {
        if (std::holds_alternative<qint64>(v)) s.addInt(std::get<qint64>(v));
        else s.addReal(std::get<double>(v));
    };
    for (const auto& values : cases) {
        qf::ExactSum whole;
        for (const V& v : values) addTo(whole, v);
        for (size_t cut = 0; cut <= values.size(); ++cut) {
            qf::ExactSum a, b;
            for (size_t i = 0; i < values.size(); ++i) addTo(i < cut ? a : b, values[i]);
            a.add(b);
            EXPECT_EQ(a.count(), whole.count());
            EXPECT_EQ(a.isInteger(), whole.isInteger());
            if (whole.isInteger()) {
                EXPECT_EQ(a.overflow(), whole.overflow());
                if (!whole.overflow()) {
                    EXPECT_EQ(a.intValue(), whole.intValue());
                }
            }
            const double got = a.value(), want = whole.value();
            EXPECT_TRUE(got == want || (std::isnan(got) && std::isnan(want))) << cut << ": " << got << " vs " << want;
        }
    }
}

// A file whose row ids span many is read in two halves at once when opened,
// reset or filtered in the order of its ids: every record in its place, and
// the totals (kept from that read) exact to the last bit.
TEST_F(DataModuleTest, WideFilesReadInHalvesKeepOrderAndTotals)
{
    auto& d = start();
    qf::Table* t = d.tblExpenses;
    qf::ExactSum all, food;
    std::vector<qint64> ids, foodIds;
    {
        seed::writeExpenses(file("expense.dat"), 3000, [&](qint64 i) -> std::optional<seed::RawExpense> {
            const qint64 id = i < 1500 ? 200 + i : 400000 + i;  // two runs of ids, far apart
            const bool isFood = i % 3 == 0;
            const double amount = 0.1 * (i % 89) + 0.01;
            all.addReal(amount);
            ids.push_back(id);
            if (isFood) {
                food.addReal(amount);
                foodIds.push_back(id);
            }
            return seed::RawExpense{.key = id, .amount = amount, .category = isFood ? "Food" : "Fuel"};
        });
    }
    auto shown = [t] {
        std::vector<qint64> keys;
        for (int i = 0; i < t->recordCount(); ++i) keys.push_back(t->rowValue(i, t->fieldIndex("PIndex")).toLongLong());
        return keys;
    };
    std::reverse(ids.begin(), ids.end());  // newest first
    std::reverse(foodIds.begin(), foodIds.end());
    t->refresh();  // another program changed it: read again
    EXPECT_TRUE(shown() == ids);
    d.qSumExp->first();
    EXPECT_EQ(d.qSumExp->value(0).toDouble(), all.value());

    qf::querytools::filterTable(d, qf::Ledger::Expenses, "Food");
    EXPECT_TRUE(shown() == foodIds);
    qf::querytools::openFilterTotal(d, qf::Ledger::Expenses, "Food");
    qf::Query* total = qf::querytools::parts(d, qf::Ledger::Expenses).filterTotal;
    total->first();
    EXPECT_EQ(total->value(0).toDouble(), food.value());
    qf::querytools::resetTable(d, qf::Ledger::Expenses);
    EXPECT_EQ(t->recordCount(), 3000);
}

// Fields of every record read on another thread: the same as read at once,
// nothing once the file has changed since the work was made, or once stopped.
TEST_F(DataModuleTest, ColumnsReadElsewhereMatchOrSayNothing)
{
    auto& d = start();
    for (int i = 1; i <= 6; ++i)
        seed::post(d.tblExpenses, {.date = QDate(2026, 3, i), .paidTo = "Shop", .amount = i * 2.5, .notes = i % 2 ? "odd" : ""});
    qf::querytools::filterTable(d, qf::Ledger::Expenses, "Food");
    const QStringList fields{"Notes", "EAmount", "EDate", "PaidTo"};
    auto stop = std::make_shared<std::atomic<bool>>(false);
    qf::Dataset& ds = *d.tblExpenses;
    auto reader = ds.columnsReader(fields, stop);
    ASSERT_TRUE(bool(reader));
    const auto elsewhere = std::async(std::launch::async, reader).get();
    ASSERT_TRUE(elsewhere.has_value());
    EXPECT_EQ(*elsewhere, ds.columnsInOrder(fields));
    EXPECT_EQ(elsewhere->at(1).size(), 6);

    seed::post(d.tblExpenses, {.date = QDate(2026, 3, 9), .paidTo = "Late", .amount = 1});
    EXPECT_FALSE(reader().has_value());  // made before the change
    auto fresh = ds.columnsReader(fields, stop);
    stop->store(true);
    EXPECT_FALSE(fresh().has_value());

    // A big table is read in two halves at once: still every record, each in
    // its place in the order (here by date, which is not the order of the ids).
    seed::writeExpenses(file("expense.dat"), 150000, [](qint64 i) -> std::optional<seed::RawExpense> {
        return seed::RawExpense{.key = 1000 + i, .date = QDate(2020, 1, 1).addDays((i * 7919) % 2000), .amount = 0.01 * i,
                                .paidTo = QString("Payee %1").arg(i % 700), .notes = i % 3 ? QVariant() : QVariant(QString::number(i))};
    });
    qf::querytools::resetTable(d, qf::Ledger::Expenses);
    ASSERT_GT(ds.recordCount(), 150000);
    stop->store(false);
    const auto halves = std::async(std::launch::async, ds.columnsReader(fields, stop)).get();
    ASSERT_TRUE(halves.has_value());
    EXPECT_EQ(halves->at(0).size(), ds.recordCount());
    EXPECT_TRUE(*halves == ds.columnsInOrder(fields));
    // Each value as the table gives it, of its own kind, or nothing.
    for (int row = 0; row < ds.recordCount(); row += 97)
        for (int k = 0; k < fields.size(); ++k) {
            const QVariant v = halves->at(k).value(row), want = ds.rowValue(row, ds.fieldIndex(fields[k]));
            ASSERT_EQ(v.typeId(), want.typeId()) << row << " " << fields[k].toStdString();
            ASSERT_EQ(v, want) << row << " " << fields[k].toStdString();
            ASSERT_EQ(halves->at(k).isNull(row), want.isNull());
        }

    // Texts wanted only measured (how many lines a note takes): a byte a
    // record, each distinct text measured once by each half, each half's
    // measure made, used and let go on that half's own thread (a measure
    // holds fonts, which keep to their thread).
    struct Seen {
        std::mutex m;
        int made = 0, calls = 0;
        bool wrongThread = false;
    };
    auto seen = std::make_shared<Seen>();
    const qf::ValueColumn::Measurer byLength = [seen] {
        const std::thread::id home = std::this_thread::get_id();
        std::lock_guard l(seen->m);
        ++seen->made;
        // Told on the thread it is let go on.
        auto guard = std::shared_ptr<void>(nullptr, [seen, home](void*) {
            if (std::this_thread::get_id() != home) seen->wrongThread = true;
        });
        return qf::ValueColumn::Measure([seen, home, guard](const QString& text) {
            std::lock_guard l(seen->m);
            ++seen->calls;
            if (std::this_thread::get_id() != home) seen->wrongThread = true;
            return int(text.size());
        });
    };
    const QStringList measured{"Notes", "EAmount", "PaidTo"};
    auto read = std::async(std::launch::async, ds.columnsReader(measured, stop, {byLength, {}, byLength})).get();
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(seen->wrongThread);
    EXPECT_EQ(seen->made, 4);  // two halves, two fields
    EXPECT_LE(seen->calls, 2 * (700 + 150000 / 3 + 1));  // texts, not records
    EXPECT_TRUE(read->at(0).isMeasured() && !read->at(1).isMeasured() && read->at(2).isMeasured());
    EXPECT_TRUE(read->at(1) == halves->at(1));
    for (int row = 0; row < ds.recordCount(); row += 89)
        for (int k : {0, 2}) {
            const QString text = ds.rowValue(row, ds.fieldIndex(measured[k])).toString();
            ASSERT_EQ(read->at(k).measure(row), text.size()) << row << " " << measured[k].toStdString();
        }
    // Read at once (record by record where it must), the same measures.
    const auto atOnce = ds.columnsInOrder(measured, {byLength, {}, byLength});
    EXPECT_TRUE(atOnce[0] == read->at(0) && atOnce[2] == read->at(2));
}

// The table of ledger facts is what every subsystem reads: each row is its
// ledger's, and every field it names is one of that ledger's layout.
TEST(LedgerFactsTest, EachRowNamesItsLedgersOwnFields)
{
    for (qf::Ledger l : qf::kLedgers) {
        const qf::LedgerFacts& f = qf::facts(l);
        EXPECT_EQ(f.ledger, l);
        const qf::TableDef def = latestLayoutOf(l);
        for (const char* field : {f.dateField, f.checkField, f.totalField, f.secondTotalField, f.filterField, f.payeeField,
                                  f.categoryField, f.typeField, f.notesField, f.pickLists[0].field, f.pickLists[1].field})
            if (field) {
                EXPECT_GE(def.fieldIndex(QString::fromLatin1(field)), 0) << f.file << " " << field;
            }
        ASSERT_NE(def.index(QString::fromLatin1(f.dateIndex)), nullptr) << f.file;
        EXPECT_EQ(def.index(QString::fromLatin1(f.dateIndex))->field, QString::fromLatin1(f.dateField));
        if (f.declared) {
            for (const qf::FieldDef& d : f.declared()) {
                EXPECT_TRUE(d.calculated || def.fieldIndex(d.name) >= 0) << f.file << " " << d.name.toStdString();
            }
        }
    }
}
