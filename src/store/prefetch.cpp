/*
 * Scans table files on background threads and hands each result over at most once. Starting a read
 * stores a future in a map shared under a mutex; taking it removes the future, waits for the
 * thread, then accepts the result only if the query text and the file's state still match. Failed
 * reads come back as nothing, leaving the caller to read the file.
 */
#include "prefetch.h"

#include <QFileInfo>
#include <future>
#include <map>
#include <mutex>

#include "keptlist.h"
#include "sqlite_util.h"
#include "tablefile.h"

namespace qf {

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
        // Kept with the result because take compares it as text: another set of money columns or
        // another order makes the scan useless to that open.
        r.query = orderQuery(money, QString(), order);
        // Must come before the kept list is loaded, since load expects a connection already inside
        // a read transaction.
        sql::beginRead(c);
        // Unchanged since the program last left it: its list was kept.
        if (const auto kept = keptlist::orderOf(order)) {
            if (auto list = keptlist::load(c, path, *kept, money, &r.taken.at, &r.taken.keptWith)) {
                r.taken.scan = std::move(*list);
                r.taken.fromKept = true;
                c.exec(QStringLiteral("COMMIT"));
                r.ok = true;
                return r;
            }
        }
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
        // Looked at before the COMMIT, while the read transaction is still open; a difference from
        // the first look leaves ok false.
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
        // Without the async policy the read could be deferred until take asks for it, gaining
        // nothing.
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
        // Removed under the lock so that no second caller gets it, but waited for after the lock
        // is released, so a slow read doesn't block other callers.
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
    // Waiting with the lock held cannot deadlock, as readAhead never takes it.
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
