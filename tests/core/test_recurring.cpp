// Recurring records: when a rule falls, what is due, and posting it into
// the ledgers with the templates moving on in one transaction.

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>

#include "archive/archive.h"
#include "backup/backups.h"
#include "fixture.h"
#include "fulldisk.h"
#include "planning/recurring.h"
#include "store/sqlite_util.h"

using namespace qf;
using recurring::Rule;
using recurring::Unit;

namespace {

QStringList datesOf(const Rule& r, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i) {
        const auto d = recurring::occurrence(r, i);
        out << (d ? d->toString(Qt::ISODate) : QStringLiteral("-"));
    }
    return out;
}

QByteArray hashOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

}  // namespace

TEST(RecurringRule, DatesFallWhereTheRuleSays)
{
    const struct {
        const char* what;
        Rule rule;
        const char* dates;
    } cases[] = {
        {"monthly on the 31st: the month's last day", {.every = 1, .unit = Unit::Months, .day = 31, .first = QDate(2026, 1, 31)},
         "2026-01-31 2026-02-28 2026-03-31 2026-04-30 2026-05-31"},
        {"the first date is the first time; then the day", {.every = 1, .unit = Unit::Months, .day = 1, .first = QDate(2026, 1, 15)},
         "2026-01-15 2026-02-01 2026-03-01 2026-04-01 2026-05-01"},
        {"every two months across the year's end", {.every = 2, .unit = Unit::Months, .day = 30, .first = QDate(2026, 10, 30)},
         "2026-10-30 2026-12-30 2027-02-28 2027-04-30 2027-06-30"},
        {"every two weeks", {.every = 2, .unit = Unit::Weeks, .first = QDate(2026, 12, 25)},
         "2026-12-25 2027-01-08 2027-01-22 2027-02-05 2027-02-19"},
        {"every ten days", {.every = 10, .unit = Unit::Days, .first = QDate(2026, 2, 20)},
         "2026-02-20 2026-03-02 2026-03-12 2026-03-22 2026-04-01"},
        {"yearly from the 29th of February", {.every = 1, .unit = Unit::Years, .first = QDate(2028, 2, 29)},
         "2028-02-29 2029-02-28 2030-02-28 2031-02-28 2032-02-29"},
        {"three times", {.every = 1, .unit = Unit::Months, .day = 5, .first = QDate(2026, 1, 5), .count = 3},
         "2026-01-05 2026-02-05 2026-03-05 - -"},
        {"until an end date", {.every = 1, .unit = Unit::Weeks, .first = QDate(2026, 1, 1), .end = QDate(2026, 1, 15)},
         "2026-01-01 2026-01-08 2026-01-15 - -"},
    };
    for (const auto& c : cases) EXPECT_EQ(datesOf(c.rule, 5).join(' '), c.dates) << c.what;
    EXPECT_EQ(recurring::describe(cases[0].rule), "every month on its last day");
    EXPECT_EQ(recurring::describe(cases[3].rule), "every 2 weeks");
    EXPECT_EQ(recurring::describe({.every = 1, .unit = Unit::Months, .day = 2, .first = QDate(2026, 1, 2)}), "every month on the 2nd");
}

class RecurringTest : public DataModuleTest {
protected:
    recurring::Template rent()
    {
        return {.ledger = Ledger::Expenses, .payee = "Landlord", .category = "Housing", .type = "Check", .amount = 950,
                .notes = "rent", .rule = {.every = 1, .unit = Unit::Months, .day = 1, .first = QDate(2026, 10, 1)}};
    }
    recurring::Template pay()
    {
        return {.ledger = Ledger::Income, .payee = "Employer", .amount = 3000.10,
                .deductions = {186.01, 43.5, 300.2, 120, 15.05, 10},
                .rule = {.every = 2, .unit = Unit::Weeks, .first = QDate(2026, 11, 20)}};
    }
    PerLedger<QString> paths()
    {
        PerLedger<QString> p;
        for (Ledger l : kLedgers) p[l] = file(facts(l).file);
        return p;
    }
};

TEST_F(RecurringTest, DueRecordsArePostedOnceAndTheTemplatesMoveOn)
{
    auto& d = start();
    const qint64 rentId = recurring::save(folder(), rent());
    recurring::save(folder(), pay());
    auto t = recurring::load(folder());
    ASSERT_EQ(t.size(), 2);
    EXPECT_EQ(t[0].id, rentId);
    EXPECT_EQ(t[0].notes, "rent");
    EXPECT_DOUBLE_EQ(t[1].deductions[4], 15.05);

    // By the 13th of December: the rent of October, November and December,
    // the pay of November 20th and December 4th, in date order.
    const QList<recurring::Due> due = recurring::dueBy(t, QDate(2026, 12, 13));
    QStringList seen;
    for (const auto& x : due) seen << x.date.toString(Qt::ISODate) + ' ' + x.payee;
    EXPECT_EQ(seen.join(", "), "2026-10-01 Landlord, 2026-11-01 Landlord, 2026-11-20 Employer, 2026-12-01 Landlord, 2026-12-04 Employer");
    EXPECT_DOUBLE_EQ(due[2].amount, recurring::netOf(pay()));

    // October's rent is skipped, the rest posted.
    EXPECT_EQ(recurring::settle(folder(), paths(), due.mid(1), due.mid(0, 1)), 4);
    d.tblExpenses->refresh();
    d.tblIncome->refresh();
    EXPECT_EQ(d.tblExpenses->recordCount(), 2);
    EXPECT_EQ(d.tblIncome->recordCount(), 2);
    // As the tabs would have stored them: the net worked out as the Income tab does.
    d.tblIncome->first();
    EXPECT_DOUBLE_EQ(d.tblIncome->value("ITotDed").toDouble(), d.tblIncome->value("CITotDed").toDouble());
    EXPECT_DOUBLE_EQ(d.tblIncome->value("ITotNetAmt").toDouble(), d.tblIncome->value("CITotNetAmt").toDouble());
    d.tblExpenses->first();
    EXPECT_EQ(d.tblExpenses->value("Catagory").toString(), "Housing");
    EXPECT_EQ(d.tblExpenses->value("TypeOfPayment").toString(), "Check");
    // New keys continue after the ledger's own.
    addExpense(d.tblExpenses, "2026-12-13", "Shop", "Food", 5);
    EXPECT_EQ(d.tblExpenses->value("PIndex").toLongLong(), 175);

    // Nothing is due again, and posting the same list again stores nothing.
    t = recurring::load(folder());
    EXPECT_TRUE(recurring::dueBy(t, QDate(2026, 12, 13)).isEmpty());
    EXPECT_EQ(recurring::settle(folder(), paths(), due.mid(1), {}), 0);
    EXPECT_EQ(recurring::dueBy(t, QDate(2027, 1, 1)).size(), 3);  // the pay of the 18th and of New Year's Day, January's rent
}

TEST_F(RecurringTest, ARecordThatCannotBeStoredStoresNothing)
{
    start();
    recurring::save(folder(), rent());
    recurring::Template bad = rent();
    bad.category.clear();  // an expense needs its category
    bad.rule.first = QDate(2026, 12, 2);
    recurring::save(folder(), bad);
    const QByteArray before = hashOf(recurring::fileIn(folder())), ledger = hashOf(file("expense.dat"));
    const auto due = recurring::dueBy(recurring::load(folder()), QDate(2026, 12, 13));
    ASSERT_EQ(due.size(), 4);
    EXPECT_THROW(recurring::settle(folder(), paths(), due, {}), EngineError);
    EXPECT_EQ(hashOf(recurring::fileIn(folder())), before);
    EXPECT_EQ(hashOf(file("expense.dat")), ledger);
}

// Two copies post what is due at once, and one on a full disk: every
// occurrence is stored exactly once, or not at all.
TEST_F(RecurringTest, ASecondProgramAndAFullDiskPostNothingTwice)
{
    start();
    recurring::save(folder(), rent());
    recurring::save(folder(), pay());
    dm.reset();
    const auto run = [&](QProcess& p, rlim_t fileBytes) {
        limitFileSize(p, fileBytes);
        p.start(CRASH_WRITER, {dir.path(), "postdue", "2026-12-13"});
    };
    {
        QProcess full;
        run(full, 4096);  // no room past a file's first page, journals included
        ASSERT_TRUE(full.waitForFinished(30000));
        EXPECT_NE(full.exitCode(), 0);
    }
    {
        // As the next start finds them (SQLite rolls back what a cut-short
        // commit left): no record stored, no template moved.
        auto& d = start();
        EXPECT_EQ(d.tblExpenses->recordCount(), 0);
        EXPECT_EQ(d.tblIncome->recordCount(), 0);
        EXPECT_EQ(recurring::dueBy(recurring::load(folder()), QDate(2026, 12, 13)).size(), 5);
        dm.reset();
    }

    QProcess a, b;
    run(a, RLIM_INFINITY);
    run(b, RLIM_INFINITY);
    ASSERT_TRUE(a.waitForFinished(30000));
    ASSERT_TRUE(b.waitForFinished(30000));
    const int posted = a.readAllStandardOutput().trimmed().toInt() + b.readAllStandardOutput().trimmed().toInt();
    EXPECT_EQ(posted, 5);
    auto& d = start();
    EXPECT_EQ(d.tblExpenses->recordCount(), 3);
    EXPECT_EQ(d.tblIncome->recordCount(), 2);
    EXPECT_TRUE(recurring::dueBy(recurring::load(folder()), QDate(2026, 12, 13)).isEmpty());
}

// The templates are backed up with the ledgers, put back from a backup, and
// left in place by a close-out.
TEST_F(RecurringTest, TemplatesAreBackedUpRestoredAndKeptThroughACloseOut)
{
    auto& d = start();
    recurring::save(folder(), rent());
    backups::makeAll(d);
    QList<backups::Backup> made;
    for (const backups::Backup& b : backups::list(folder()))
        if (b.ledgerFile == "recurring.dat") made << b;
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(made[0].records, 1);

    const auto due = recurring::dueBy(recurring::load(folder()), QDate(2026, 12, 13));
    EXPECT_EQ(recurring::settle(folder(), paths(), due, {}), 3);
    // The templates put back alone, from before those posts: what they offer
    // again is known to be in the ledger already, and posted by nobody unasked.
    backups::restore(d, made[0]);
    auto again = recurring::dueBy(recurring::load(folder()), QDate(2026, 12, 13));
    ASSERT_EQ(again.size(), 3);
    again.append(again.first());  // and one not stored: another payee
    again.last().payee = "Landlady";
    recurring::markStored(paths(), again);
    EXPECT_EQ((QList<bool>{again[0].inLedger, again[1].inLedger, again[2].inLedger, again[3].inLedger}),
              (QList<bool>{true, true, true, false}));
    EXPECT_EQ(recurring::settle(folder(), paths(), {}, again.mid(0, 3)), 0);  // skipped, as the window's untouched rows are
    archive::closeOutYear(d, 2026);
    EXPECT_TRUE(QFileInfo::exists(recurring::fileIn(folder())));
    EXPECT_FALSE(QFileInfo::exists(file("2026/recurring.dat")));
    const auto kept = recurring::load(folder());
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].done, 3);
    EXPECT_EQ(recurring::dueBy(kept, QDate(2027, 1, 1)).size(), 1);  // January's rent, into the new ledger

    backups::restore(d, made[0]);
    EXPECT_EQ(recurring::load(folder())[0].done, 0);  // as it was when backed up
    EXPECT_TRUE(d.tblExpenses->active());
}
