#pragma once
// Reading a ledger's order of records ahead, on a thread of its own, while
// the program builds its window: the first open of that table then takes
// the list instead of reading the file itself. It is taken only when the
// open would have run the very same query on the file in the very same
// state; otherwise the open reads as always.

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <optional>
#include <vector>

#include "database.h"
#include "exactsum.h"

namespace qf {

namespace sql {
class Connection;
class Statement;
}

// The rows of an order query: their row ids, and the exact sums of the
// money columns it also selects (after the row id).
struct OrderScan {
    std::vector<qint64> ids;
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

namespace prefetch {

// Starts reading each table file that exists, each on a thread of its own.
void start(const QStringList& paths);

struct Taken {
    OrderScan scan;
    FileToken at;  // the state of the file it was read from
};
// What was read ahead for this file by exactly this query, once; waits for
// it if it is still being read. Nothing when it was not read ahead, failed,
// or the file changed since.
std::optional<Taken> take(const QString& path, const QString& query);

// Waits until everything started has been read (kept for take).
void wait();

// Waits for whatever is still being read and forgets it all.
void discard();

}  // namespace prefetch
}  // namespace qf
