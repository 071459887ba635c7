#pragma once
// A ledger's list of records and its money totals, kept from one run of the
// program to the next, so that opening a big ledger reads nothing of it when
// nobody has changed it since: the row ids in the order of their numbers
// in the order of their numbers, either way
// (kept as stretches of consecutive ids, a few bytes for a ledger that has
// seldom lost a record) and the exact sums of its money columns.
//
// It is kept beside the ledger, hidden (".expense.dat.list"), and counts only
// for the file exactly as it was left: same device and inode, same size and
// time of last change, same change counter, a rollback journal, and the same
// first and last row id. Anything else, and the open reads the file as always.
// A file whose own checksum fails is ignored.

#include <QString>
#include <QStringList>
#include <optional>

#include "bulkread.h"
#include "database.h"
#include "sqlite_util.h"

namespace qf::keptlist {

// Where the list of a table file is kept.
QString pathFor(const QString& table);

// The order of row ids a list is kept in: the only orders it can hold.
enum class Order { Up, Down };
// The kept order an ORDER BY text stands for, if any ("rowid", "rowid DESC").
std::optional<Order> orderOf(const QString& orderBy);

// The list kept for `table` as it lies now, read by `c`, an open connection on
// it inside a read transaction (the file cannot change meanwhile), in this
// order and with these money columns in this order. `at` is the file's state
// it holds for.
// `extra`, when given, receives what was kept with the list (see save).
std::optional<OrderScan> load(sql::Connection& c, const QString& table, Order order, const QStringList& money,
                              FileToken* at = nullptr, QByteArray* extra = nullptr);

// Keeps `ids` (in that order) and `sums` for `table` in state `at`, replacing any
// list kept before. Nothing is kept when the file is no longer in that state,
// the ids are scattered into too many stretches to be worth it, or the list
// cannot be written (a full disk): the next open then reads the file.
// Returns whether it was kept.
// `extra` is kept with them as it is (the table's money per day).
bool save(const QString& table, const FileToken& at, Order order, const RowIds& ids, const QStringList& money,
          const QVector<ExactSum>& sums, const QByteArray& extra = {});

// Forgets what is kept for `table`.
void forget(const QString& table);

// Stretches of consecutive ids beyond which nothing is kept (16 bytes each).
constexpr qint64 kMaxStretches = 200000;

}  // namespace qf::keptlist
