#pragma once
// A read that goes on seeing a table file as it was while this program
// changes it: the backup's copy of a ledger, so that the day's first change
// need not wait for the copy.
//
// Every connection of the program opens its files through a thin file
// layer over SQLite's own. While a Hold stands on a reader, the reader's
// read lock keeps other programs off the file, as any read does; when one
// of this program's own connections asks to write the file, the lock is
// let go for it, and each page that connection writes is first kept as it
// was. The reader is then served the kept pages in place of the new ones,
// so it sees the file exactly as it was when the hold began.
//
// What another program writes once the lock is let go is not kept: that is
// found out by SQLite's change counter (every commit to the file moves it,
// and page 1 is the first page a commit writes) and the hold is broken.

#include <memory>

namespace qf::sql {
class Connection;
}

namespace qf::snapshot {

// Puts the file layer in place as the default; once, before the first
// connection opens (sql::Connection::open calls it).
void install();

class Hold {
public:
    // `reader` must be inside a read transaction that has read its main
    // file, opened read-only with no memory map. The hold lasts until that
    // transaction ends, or this is destroyed. A file opened otherwise (the
    // layer not installed) gets an inert hold: its lock is never let go.
    explicit Hold(sql::Connection& reader);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    // Another program may have written the file since the lock was let go,
    // or more pages were changed than are kept: what the reader saw may be
    // mixed, and must not be trusted.
    bool broken() const;
    // The lock was let go for one of this program's own writes.
    bool letGo() const;

    // For tests: the most bytes kept for one hold before it is broken.
    static void setKeepLimit(long long bytes);

    struct State;

private:
    std::shared_ptr<State> s_;
};

}  // namespace qf::snapshot
