#pragma once
// Reading a whole table's order of records, or a long stretch of its rows,
// as fast as the file allows: one pass, or two halves of the row ids at once
// on two connections whose reads begin while the file is in one state.
// Table's open, its column reads, groupings and sums, and the read-ahead
// at start (prefetch) use these.

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <future>
#include <optional>
#include <string_view>
#include <vector>

#include "database.h"
#include "exactsum.h"
#include "sqlite_util.h"

namespace qf {

// Hashes text keys byte for byte (as SQLite's GROUP BY compares them),
// looked up by a view of the text without making a string of it.
struct LabelBytes {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// A list of row ids whose new places are left unset, not zeroed: room for
// ten million (80 MB) costs nothing until each is written, and then on the
// thread that writes it (zeroing it first took 125-165 ms where the kernel
// had no huge pages to give).
template <class T>
struct LeftUnset : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = LeftUnset<U>;
    };
    LeftUnset() = default;
    template <class U>
    LeftUnset(const LeftUnset<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
using RowIds = std::vector<qint64, LeftUnset<qint64>>;

// The rows of an order query: their row ids, and the exact sums of the
// money columns it also selects (after the row id).
struct OrderScan {
    RowIds ids;
    QVector<ExactSum> sums;
};
OrderScan scanOrder(sql::Statement& st, int moneyColumns, size_t room);
// Asks for a big block about to be filled to be held in huge pages: a few
// page faults, not one per 4 KiB. Smaller blocks are left as they are.
void preferHugePages(const void* data, size_t bytes);
// Room for every record of a table at once: its largest row id bounds their
// number, and is found in the tree's last leaf.
size_t roomForAll(sql::Connection& c);

// A file whose row ids span this many or more is read in two halves at once
// (here, and by Table's column reads and groupings).
constexpr qint64 kHalvesFrom = 100000;
// The smallest and largest row id of a table (each end of its tree; in one
// query SQLite would scan a whole index). `table` may name a schema too.
std::pair<qint64, qint64> rowidEnds(sql::Connection& c, const QString& table = QStringLiteral("records"));

// The list `orderQuery(money, where, order)` gives, read in two halves of the
// row ids at once when the file spans many of them and the order is theirs:
// `c` reads the half that comes first, inside a read transaction the caller
// began while the file was in state `at`; a second connection on `path`
// reads the other half, its read begun while the file is still so. bind
// binds the where clause's values from 1 and gives the next place. Nothing
// when that cannot be done: the caller reads in one pass.
std::optional<OrderScan> scanOrderInHalves(sql::Connection& c, const QString& path, const FileToken& at, const QStringList& money,
                                           const QString& where, const std::function<int(sql::Statement&)>& bind,
                                           const QString& order, size_t room);

// The query that reads a whole table in its primary order with its money
// columns: what Table::rebuild runs when a table opens.
QString orderQuery(const QStringList& moneyColumns, const QString& where, const QString& order);

// Reads two halves at once: `upper(c2)` on a connection of its own on
// `path`, whose read transaction begins while the file is still in state
// `at`, beside `lower()` on the caller's connection. Both are over before it
// returns, also when one throws. False, having read nothing, when the file
// had changed by then: the caller reads in one pass instead.
template <class Lower, class Upper>
bool readInHalves(const QString& path, const FileToken& at, Lower&& lower, Upper&& upper)
{
    sql::Connection c2;
    c2.open(path, false, true);
    sql::beginRead(c2);
    if (!at.valid || !(fileToken(path) == at)) {
        c2.exec(QStringLiteral("COMMIT"));
        return false;
    }
    auto later = std::async(std::launch::async, [&] { upper(c2); });
    try {
        lower();
    } catch (...) {
        later.wait();  // it may write into what is about to go
        throw;
    }
    later.get();
    c2.exec(QStringLiteral("COMMIT"));
    return true;
}

}  // namespace qf
