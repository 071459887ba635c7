#include "prefetch.h"

#include <QFileInfo>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <sqlite3.h>
#include <sys/mman.h>

#include "sqlite_util.h"
#include "tablefile.h"

namespace qf {

namespace {
constexpr uintptr_t kHuge = uintptr_t(2) << 20;
}

void preferHugePages(const void* data, size_t bytes)
{
    if (bytes < (size_t(4) << 20)) return;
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
    return mx.step() ? size_t(std::clamp<qint64>(mx.columnInt64(0), 0, 50000000)) : 0;
}

QString orderQuery(const QStringList& moneyColumns, const QString& where, const QString& order)
{
    QString extra;
    for (const QString& m : moneyColumns) extra += QStringLiteral(", ") + sql::quoteIdent(m);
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
    const qint64 middle = first + (last - first) / 2;
    const qint64 below = std::numeric_limits<qint64>::min(), above = std::numeric_limits<qint64>::max();
    const QString half = orderQuery(money, (where.isEmpty() ? QStringLiteral(" WHERE ") : where + QStringLiteral(" AND "))
                                               + QStringLiteral("rowid BETWEEN ? AND ?"), order);
    // The half that comes second in the order is read on a second
    // connection at the same time, in a read transaction begun while the
    // file is still in the caller's state.
    sql::Connection c2;
    c2.open(path, false, true);
    sql::beginRead(c2);
    if (!(fileToken(path) == at)) return std::nullopt;  // changed meanwhile: one pass instead
    sql::Statement second(c2, half);
    int next = bind ? bind(second) : 1;
    second.bind(next, ascending ? middle + 1 : below);
    second.bind(next + 1, ascending ? above : middle);
    const int m = int(money.size());
    auto later = std::async(std::launch::async, [&] { return scanOrder(second, m, room - room / 2); });
    sql::Statement st(c, half);
    next = bind ? bind(st) : 1;
    st.bind(next, ascending ? below : middle + 1);
    st.bind(next + 1, ascending ? middle : above);
    OrderScan out = scanOrder(st, m, room);
    const OrderScan rest = later.get();
    out.ids.insert(out.ids.end(), rest.ids.begin(), rest.ids.end());
    for (int k = 0; k < m; ++k) out.sums[k].add(rest.sums[k]);
    second.finalize();
    c2.exec(QStringLiteral("COMMIT"));
    return out;
}

namespace prefetch {

namespace {

struct Read {
    QString query;
    Taken taken;
    bool ok = false;
};

std::mutex g_lock;
std::map<QString, std::future<Read>> g_reads;  // by canonical path

Read readAhead(const QString& path)
{
    Read r;
    try {
        sql::Connection c;
        c.open(path, false, true);
        const TableDef def = tablefile::read(c);
        QStringList money;
        for (const FieldDef& f : def.fields)
            if (!f.calculated && f.type == FieldType::Currency) money << f.name;
        const QString order = tablefile::orderBy(def, def.primary());
        r.query = orderQuery(money, QString(), order);
        sql::beginRead(c);
        const size_t room = roomForAll(c);
        // Read inside one read transaction, between two looks at the file's
        // state: equal, the list is exactly the file's at that state.
        const FileToken before = fileToken(path);
        std::optional<OrderScan> halves = scanOrderInHalves(c, path, before, money, QString(), {}, order, room);
        if (!halves) {
            sql::Statement st(c, r.query);
            halves = scanOrder(st, int(money.size()), room);
        }
        r.taken.scan = std::move(*halves);
        r.taken.at = fileToken(path);
        c.exec(QStringLiteral("COMMIT"));
        r.ok = before == r.taken.at;
    } catch (const std::exception&) {
        r.ok = false;  // the open reads the file itself, and says what is wrong
    }
    return r;
}

}  // namespace

void start(const QStringList& paths)
{
    std::lock_guard<std::mutex> hold(g_lock);
    for (const QString& p : paths) {
        if (!QFileInfo::exists(p)) continue;
        const QString key = canonicalTablePath(p);
        if (g_reads.count(key)) continue;
        g_reads.emplace(key, std::async(std::launch::async, readAhead, key));
    }
}

std::optional<Taken> take(const QString& path, const QString& query)
{
    std::future<Read> f;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_reads.empty()) return std::nullopt;
        const auto it = g_reads.find(canonicalTablePath(path));
        if (it == g_reads.end()) return std::nullopt;
        f = std::move(it->second);
        g_reads.erase(it);
    }
    Read r = f.get();
    if (!r.ok || r.query != query || !(fileToken(path) == r.taken.at)) return std::nullopt;
    return std::move(r.taken);
}

void wait()
{
    std::lock_guard<std::mutex> hold(g_lock);
    for (auto& [path, f] : g_reads)
        if (f.valid()) f.wait();
}

void discard()
{
    std::map<QString, std::future<Read>> reads;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        reads.swap(g_reads);
    }
    for (auto& [path, f] : reads)
        if (f.valid()) f.wait();
}

}  // namespace prefetch
}  // namespace qf
