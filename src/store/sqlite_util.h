#pragma once
// Thin RAII wrappers over SQLite's C API. Only engine-layer sources include
// sqlite3.h; everything above them sees these classes.

#include <atomic>
#include <QString>
#include <QVariant>

#include "engine_error.h"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace qf {
class ExactSum;
}

namespace qf::sql {

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
    Connection& operator=(Connection&& o) noexcept;

    // Opens a table file (or ":memory:") with our standard settings: a wait
    // for locks others hold (setLockWait), full synchronous commits and secure delete. create=false fails
    // on a missing file instead of making an empty one.
    void open(const QString& path, bool create, bool readOnly = false, bool uri = false);
    void close();
    bool isOpen() const { return h_ != nullptr; }
    // Makes what runs on the connection stop with an error as soon as it
    // can; safe from another thread while the connection is open.
    void interrupt();
    sqlite3* handle() const { return h_; }

    void exec(const QString& sql);
    qint64 lastInsertRowid() const;
    int changes() const;

private:
    sqlite3* h_ = nullptr;
};

class Statement {
public:
    Statement() = default;
    Statement(Connection& c, const QString& sql) { prepare(c, sql); }
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& o) noexcept : s_(o.s_), db_(o.db_) { o.s_ = nullptr; }
    Statement& operator=(Statement&& o) noexcept;

    void prepare(Connection& c, const QString& sql);
    void prepare(sqlite3* db, const QString& sql);
    void finalize();
    bool isPrepared() const { return s_ != nullptr; }

    void bind(int index, const QVariant& v);  // 1-based
    void bind(const QString& name, const QVariant& v);  // ":name"
    bool hasParameter(const QString& name) const;
    void reset();
    bool step();  // true while there is a row
    void run() { reset(); step(); }

    int columnCount() const;
    QString columnName(int i) const;
    QString columnDeclType(int i) const;
    QVariant column(int i) const;  // by storage class
    double columnDouble(int i) const;
    qint64 columnInt64(int i) const;
    QString columnText(int i) const;
    bool columnIsNull(int i) const;
    sqlite3_stmt* handle() const { return s_; }

private:
    sqlite3_stmt* s_ = nullptr;
    sqlite3* db_ = nullptr;
};

// One write transaction; rolled back unless committed.
class Transaction {
public:
    explicit Transaction(Connection& c, bool immediate = true);
    ~Transaction();
    void commit();

private:
    Connection& c_;
    bool done_ = false;
};

// How long any statement waits for a lock another connection or program
// holds before it fails with "database is locked" (10 s unless set; tests
// set less).
void setLockWait(int ms);
// While it lives, this thread's statements do not wait for a lock another
// program holds: where waiting would only hold the window and the answer
// cannot change soon (a scratch table another copy keeps open), the
// "locked" error comes at once.
class NoLockWait {
public:
    NoLockWait();
    ~NoLockWait();
    NoLockWait(const NoLockWait&) = delete;
    NoLockWait& operator=(const NoLockWait&) = delete;

private:
    int was_;
};

[[noreturn]] void raise(sqlite3* db, int rc, const QString& context = {});

// Begins a read transaction and its first read, where SQLite takes the
// snapshot every later read of it sees (a plain BEGIN takes none yet).
void beginRead(Connection& c);

// SQLite's full check of a connection's file (up to 20 findings, one a
// line); empty when sound.
QString integrityProblem(Connection& c);

// Copies the whole of one open database into another with SQLite's backup
// API, in one step; with `stop`, a slice at a time, giving up (EngineError
// Interrupted, nothing of the copy kept by the caller) once it is set.
// `what` names the source in an error.
void backup(Connection& from, Connection& to, const QString& what, const std::atomic<bool>* stop = nullptr);

// Opens a table file read-only as it lies on the disk, taking no locks (so
// nobody's commit waits for the reader) and never rolling a journal back
// into it: what is read counts only if the file was the same before and
// after (fileToken).
void openAsItLies(Connection& c, const QString& path);
// The connection's statements give up (EngineError Interrupted) once `flag` is set.
void stopWhen(Connection& c, const std::atomic<bool>* flag);
// Adds a value to an exact sum as SQL's SUM takes it: integers as integers,
// text that reads as a number as that number, NULL and other text not at all.
void addAsSum(ExactSum& sum, sqlite3_value* value);
ErrorKind kindOf(int rc);
QString quoteIdent(const QString& name);

}  // namespace qf::sql
