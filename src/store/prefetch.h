#pragma once
// Reading a ledger's order of records ahead, on a thread of its own, while
// the program builds its window: the first open of that table then takes
// the list instead of reading the file itself. It is taken only when the
// open would have run the very same query on the file in the very same
// state; otherwise the open reads as always.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "bulkread.h"

namespace qf {

namespace prefetch {

// Starts reading each table file that exists, each on a thread of its own.
void start(const QStringList& paths);

struct Taken {
    OrderScan scan;
    FileToken at;  // the state of the file it was read from
    bool fromKept = false;  // the list kept when the program last left it (keptlist.h)
    QByteArray keptWith;    // and what was kept with it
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
