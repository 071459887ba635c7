/*
 * Keeps the budgets in a table file and sets spending against them. Stored rows, one per category
 * and month, are gathered into one Budget per category by load() and spread out again by save().
 * Spending comes either from the sums an open table holds or from SQL, in the same form both ways,
 * and standings() joins it to the budgets. Categories are matched by their lower-case text
 * throughout, while the spelling first met is kept for show.
 */
#include "budgets.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

#include "store/engine_error.h"
#include "store/ledgers.h"
#include "store/sqlite_util.h"
#include "store/table.h"

namespace qf::budgets {

// A month's own amount of 0 still counts as given: with 50 monthly and 0 for December, December's
// budget is 0, not 50. A month outside 1 to 12 gives 0.
double amountFor(const Budget& b, int month)
{
    if (month < 1 || month > 12) return 0;
    return b.months[size_t(month - 1)].value_or(b.monthly);
}

double yearTotal(const Budget& b)
{
    // Summed in long double and rounded to double once, at the end. With 100 monthly and 250 for
    // December the result is 1350.
    long double sum = 0;
    for (int m = 1; m <= 12; ++m) sum += amountFor(b, m);
    return double(sum);
}

QString fileIn(const QString& programFolder) { return QDir(programFolder).filePath(QString::fromLatin1(kBudgetsFile.file)); }

TableDef layout()
{
    TableDef d;
    // One row per category and month: month 0 is every month's amount.
    d.fields = {{QStringLiteral("BCategory"), FieldType::String, 20, true},
                {QStringLiteral("BMonth"), FieldType::Integer},
                {QStringLiteral("BAmount"), FieldType::Currency},
                {QStringLiteral("BIndex"), FieldType::AutoInc}};
    d.indexes = {{QString(), QStringLiteral("BIndex"), ixPrimary | ixUnique}};
    return d;
}

tablefile::LayoutSteps steps() { return {}; }

QList<Budget> load(const QString& programFolder)
{
    const QString path = fileIn(programFolder);
    QList<Budget> out;
    if (!QFileInfo::exists(path)) return out;
    sql::Connection c;
    tablefile::openToRead(c, path, steps());
    // Places are kept rather than pointers, because appending to out can move its elements.
    QHash<QString, qsizetype> at;  // lower-case category -> place in out
    sql::Statement st(c, QStringLiteral("SELECT BCategory, BMonth, BAmount FROM records ORDER BY rowid"));
    while (st.step()) {
        const QString category = st.columnText(0);
        const QString key = category.toLower();
        if (!at.contains(key)) {
            at.insert(key, out.size());
            out << Budget{category};
        }
        Budget& b = out[at.value(key)];
        const qint64 month = st.columnInt64(1);
        const double amount = st.column(2).toDouble();
        // Rows come in rowid order, so a later row for the same category and month replaces the
        // earlier one. Month numbers beyond 12 or below 0 are passed over.
        if (month == 0) b.monthly = amount;
        else if (month >= 1 && month <= 12) b.months[size_t(month - 1)] = amount;
    }
    // Sorting makes the places in `at` stale, so it waits until every row is read.
    std::sort(out.begin(), out.end(), [](const Budget& a, const Budget& b) { return a.category.compare(b.category, Qt::CaseInsensitive) < 0; });
    return out;
}

void save(const QString& programFolder, const QList<Budget>& all)
{
    const QString path = fileIn(programFolder);
    if (!QFileInfo::exists(path)) tablefile::create(path, layout(), steps());
    sql::Connection c;
    c.open(path, false);
    // Set before the transaction starts, since SQLite does not change into or out of WAL mode
    // inside one.
    c.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
    sql::Transaction t(c);
    c.exec(QStringLiteral("DELETE FROM records"));
    sql::Statement ins(c, QStringLiteral("INSERT INTO records (BCategory, BMonth, BAmount, rowid) VALUES (?, ?, ?, ?)"));
    // Numbering goes on from the last key used, so replaced rows do not give their keys to new
    // ones: after 40, the first row written gets 41. The counter is stored again before the
    // commit.
    qint64 key = tablefile::readLastAutoInc(c);
    QSet<QString> seen;
    const auto put = [&](const QString& category, int month, double amount) {
        // SQLite refuses new bindings on a statement that has been stepped until it is reset.
        ins.reset();
        ins.bind(1, category);
        ins.bind(2, month);
        ins.bind(3, amount);
        ins.bind(4, ++key);
        ins.step();
    };
    for (const Budget& b : all) {
        // Duplicates are looked for after trimming and cutting to the size of BCategory in
        // layout(), that is, among the names as stored. The first of them is kept.
        const QString category = cutToSize(b.category.trimmed(), 20);
        if (category.isEmpty() || seen.contains(category.toLower())) continue;
        seen.insert(category.toLower());
        // The month 0 row is written even for an amount of 0, so a category without amounts is
        // still there at the next load. Months get a row only where they have their own amount.
        put(category, 0, b.monthly);
        for (int m = 1; m <= 12; ++m)
            if (b.months[size_t(m - 1)]) put(category, m, *b.months[size_t(m - 1)]);
    }
    tablefile::writeLastAutoInc(c, key);
    t.commit();
}

Spending spent(const QString& expenseLedger, const QDate& from, const QDate& to)
{
    Spending out;
    sql::Connection c;
    c.open(expenseLedger, false, true);
    sql::Statement st(c, QStringLiteral("SELECT Catagory, total(EAmount) FROM records WHERE EDate BETWEEN ? AND ? GROUP BY Catagory"));
    st.bind(1, from);
    st.bind(2, to);
    while (st.step()) {
        // SQL may return "Food" and "food" as separate groups; both land on one key, so 30 and 12
        // become 42 under the spelling that came first.
        Spent& s = out[st.columnText(0).toLower()];
        if (s.category.isEmpty()) s.category = st.columnText(0);
        s.amount += st.columnDouble(1);
    }
    return out;
}

// Gives nullopt only when `ask` is true and the table is still reading its sums. With `ask` false
// there is always a value, which callers may take without checking.
std::optional<Spending> spent(Table* open, const QString& expenseLedger, const QDate& from, const QDate& to, bool ask)
{
    const QString category = QString::fromLatin1(facts(Ledger::Expenses).categoryField);
    const QString date = QString::fromLatin1(facts(Ledger::Expenses).dateField);
    const QString money = QString::fromLatin1(facts(Ledger::Expenses).checkField);
    if (open && open->active() && QFileInfo(open->fullPath()) == QFileInfo(expenseLedger)) {
        bool reading = false;
        // With `ask` false the test stops before wantDaySums, so no reading is begun. If
        // dayLabelSums then has nothing to give, control falls through to the SQL below.
        if (!ask || open->wantDaySums(&reading)) {
            if (const auto kept = open->dayLabelSums({money}, category, date, from, to)) {
                Spending out;
                for (auto it = kept->cbegin(); it != kept->cend(); ++it) {
                    if (it.value()[0].count() == 0) continue;  // every record of it has gone
                    Spent& s = out[it.key().toLower()];
                    if (s.category.isEmpty()) s.category = it.key();
                    s.amount += it.value()[0].value();
                }
                return out;
            }
        } else if (reading) {
            return std::nullopt;
        }
    }
    return spent(expenseLedger, from, to);
}

QList<Standing> standings(const QList<Budget>& all, const Spending& thisMonth, const Spending& thisYear, int month)
{
    QList<Standing> out;
    QSet<QString> budgeted;
    for (const Budget& b : all) {
        const QString key = b.category.toLower();
        budgeted.insert(key);
        // A category with nothing spent is missing from the hashes, and value() then gives a Spent
        // of 0. The year's budget is filled in just below.
        Standing s{b.category, amountFor(b, month), thisMonth.value(key).amount, 0, thisYear.value(key).amount};
        long double year = 0;
        // Only months up to the given one count: for March, with 100 monthly and 40 for February,
        // the year's budget so far is 240.
        for (int m = 1; m <= month; ++m) year += amountFor(b, m);
        s.yearBudget = double(year);
        out << s;
    }
    // Spending without a budget gets a row too, with budgets of 0, unless the year's sum is
    // exactly 0.
    for (auto it = thisYear.cbegin(); it != thisYear.cend(); ++it)
        if (!budgeted.contains(it.key()) && it.value().amount != 0)
            out << Standing{it.value().category, 0, thisMonth.value(it.key()).amount, 0, it.value().amount};
    auto size = [](const Standing& s) { return qMax(s.yearBudget, s.yearSpent); };
    std::stable_sort(out.begin(), out.end(), [&](const Standing& a, const Standing& b) {
        // Equal sizes fall back to the category name; without that, unbudgeted rows would follow
        // the hash's arbitrary order.
        return size(a) != size(b) ? size(a) > size(b) : a.category.compare(b.category, Qt::CaseInsensitive) < 0;
    });
    return out;
}

}  // namespace qf::budgets
