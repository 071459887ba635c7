/*
 * Reads a table's row ids in order and sums its money columns on the way, filling memory set aside
 * beforehand. A long table ordered by row id is split at the middle id and read on two connections
 * in parallel; the second half's ids are then appended and its sums added. Where that cannot be
 * done, the caller gets nothing and runs the query in one pass.
 */
#include "bulkread.h"

#include <limits>
#include <sqlite3.h>
#include <sys/mman.h>

#include "tablefile.h"

namespace qf {

namespace {
constexpr uintptr_t kHuge = uintptr_t(2) << 20;
}

void preferHugePages(const void* data, size_t bytes)
{
    if (bytes < (size_t(4) << 20)) return;
    // The start is rounded up and the end down, so that only whole 2 MiB pages inside the block
    // are advised: 5 MiB from address 3 MiB gives 4 to 8 MiB.
    const auto begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

OrderScan scanOrder(sql::Statement& st, int moneyColumns, size_t room)
{
    OrderScan out;
    out.ids.reserve(room);
    preferHugePages(out.ids.data(), room * sizeof(qint64));
    out.sums.resize(moneyColumns);
    while (st.step()) {
        out.ids.push_back(st.columnInt64(0));
        for (int k = 0; k < moneyColumns; ++k) sql::addAsSum(out.sums[k], sqlite3_column_value(st.handle(), k + 1));
    }
    return out;
}

size_t roomForAll(sql::Connection& c)
{
    sql::Statement mx(c, QStringLiteral("SELECT max(rowid) FROM records"));
    // Sparse row ids can far exceed the number of records; the cap keeps the reservation to 400 MB
    // of ids.
    return mx.step() ? size_t(std::clamp<qint64>(mx.columnInt64(0), 0, 50000000)) : 0;
}

QString orderQuery(const QStringList& moneyColumns, const QString& where, const QString& order)
{
    QString extra;
    for (const QString& m : moneyColumns) extra += QStringLiteral(", ") + sql::quoteIdent(m);
    // The three-argument arg fills all places at once, so a column name holding %2 is not filled
    // in again.
    return QStringLiteral("SELECT rowid%1 FROM records%2 ORDER BY %3").arg(extra, where, order);
}

std::pair<qint64, qint64> rowidEnds(sql::Connection& c, const QString& table)
{
    sql::Statement ends(c, QStringLiteral("SELECT (SELECT min(rowid) FROM %1), (SELECT max(rowid) FROM %1)").arg(table));
    return ends.step() ? std::pair<qint64, qint64>(ends.columnInt64(0), ends.columnInt64(1)) : std::pair<qint64, qint64>(0, 0);
}

std::optional<OrderScan> scanOrderInHalves(sql::Connection& c, const QString& path, const FileToken& at, const QStringList& money,
                                           const QString& where, const std::function<int(sql::Statement&)>& bind,
                                           const QString& order, size_t room)
{
    const bool ascending = order == QLatin1String("rowid"), descending = order == QLatin1String("rowid DESC");
    if (!at.valid || !(ascending || descending)) return std::nullopt;
    const auto [first, last] = rowidEnds(c);
    if (last - first < kHalvesFrom) return std::nullopt;
    // Ids 1 to 200001 split at 100001: one half ends there, the other starts at 100002. The outer
    // bounds are the limits of the type, so no row is left out.
    const qint64 middle = first + (last - first) / 2;
    const qint64 below = std::numeric_limits<qint64>::min(), above = std::numeric_limits<qint64>::max();
    const QString half = orderQuery(money, (where.isEmpty() ? QStringLiteral(" WHERE ") : where + QStringLiteral(" AND "))
                                               + QStringLiteral("rowid BETWEEN ? AND ?"), order);
    // The half that comes second in the order is read on a second
    // connection at the same time.
    const int m = int(money.size());
    OrderScan out, rest;
    // The two readers run at once, each filling its own scan, so bind must bear being called from
    // both threads. In descending order the first half holds the ids above the middle.
    const bool read = readInHalves(
        path, at,
        [&] {
            sql::Statement st(c, half);
            const int next = bind ? bind(st) : 1;
            st.bind(next, ascending ? below : middle + 1);
            st.bind(next + 1, ascending ? middle : above);
            out = scanOrder(st, m, room);
        },
        [&](sql::Connection& c2) {
            sql::Statement second(c2, half);
            const int next = bind ? bind(second) : 1;
            second.bind(next, ascending ? middle + 1 : below);
            second.bind(next + 1, ascending ? above : middle);
            rest = scanOrder(second, m, room - room / 2);
        });
    if (!read) return std::nullopt;  // changed meanwhile: one pass instead
    out.ids.insert(out.ids.end(), rest.ids.begin(), rest.ids.end());
    for (int k = 0; k < m; ++k) out.sums[k].add(rest.sums[k]);
    return out;
}

}  // namespace qf
