/*
 * Sums a money field by month for one year. ofTable asks an open table for its day sums and falls
 * back on ofFile, which queries the database file directly and remembers the result. A Year holds
 * twelve totals and a flag, any, which tells a year without entries from one whose amounts cancel
 * to zero.
 */
#include "monthly.h"

#include <QDate>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include "store/database.h"
#include "store/sqlite_util.h"
#include "store/table.h"

namespace qf::monthly {

namespace {
QDate first(int year, int month) { return QDate(year, month, 1); }
// For February 2024 this is 1 March less a day, 29 February; December goes by way of 1 January of
// the next year.
QDate last(int year, int month) { return first(year, month).addMonths(1).addDays(-1); }
}  // namespace

std::optional<Year> ofTable(Table& t, const QString& dateField, const QString& money, int year)
{
    bool reading = false;
    if (t.wantDaySums(&reading)) {
        Year y;
        bool kept = true;
        for (int m = 1; m <= 12 && kept; ++m) {
            const auto sums = t.dayRangeSums({money}, dateField, first(year, m), last(year, m));
            if (!sums) kept = false;
            else {
                y.months[size_t(m - 1)] = (*sums)[0].value();
                y.any = y.any || (*sums)[0].count() > 0;
            }
        }
        if (kept) return y;
    } else if (reading) {
        // While the table reports that it is reading, the caller gets no year at all, and the file
        // is not queried instead.
        return std::nullopt;
    }
    return ofFile(t.fullPath(), dateField, money, year);
}

Year ofFile(const QString& path, const QString& dateField, const QString& money, int year)
{
    // A file read once is not read again while it is as it was (an archive
    // never changes; a ledger summed here changes only now and then).
    static QMutex guard;
    static QHash<QString, std::pair<FileToken, Year>> known;
    const QString key = QStringList{path, dateField, money, QString::number(year)}.join(QChar(0));
    // Taken before the read and compared again after it, so sums from a file that changed
    // meanwhile are not remembered.
    const FileToken now = fileToken(path);
    {
        QMutexLocker lock(&guard);
        const auto it = known.constFind(key);
        if (it != known.cend() && it->first == now) return it->second;
    }
    Year y;
    if (!QFileInfo(path).isFile()) return y;
    sql::Connection c;
    c.open(path, false, true);
    // Dates are stored as ISO text: the month is the text's sixth and seventh characters.
    sql::Statement st(c, QStringLiteral("SELECT CAST(substr(%1, 6, 2) AS INTEGER), total(%2), count(%2) FROM records "
                                        "WHERE %1 BETWEEN ? AND ? GROUP BY 1")
                             .arg(sql::quoteIdent(dateField), sql::quoteIdent(money)));
    st.bind(1, first(year, 1));
    st.bind(2, last(year, 12));
    while (st.step()) {
        const int m = int(st.columnInt64(0));
        // A stored 2024-07-15 gives 7 and goes to months[6]; a month outside 1 to 12 would index
        // beyond the array.
        if (m < 1 || m > 12) continue;
        y.months[size_t(m - 1)] += st.columnDouble(1);
        y.any = y.any || st.columnInt64(2) > 0;
    }
    if (now.valid && fileToken(path) == now) {
        QMutexLocker lock(&guard);
        // The whole store is emptied once it holds 65 results, which keeps it bounded.
        if (known.size() > 64) known.clear();
        known.insert(key, {now, y});
    }
    return y;
}

Year plus(const Year& a, const Year& b)
{
    Year y;
    for (size_t m = 0; m < 12; ++m) y.months[m] = a.months[m] + b.months[m];
    y.any = a.any || b.any;
    return y;
}

}  // namespace qf::monthly
