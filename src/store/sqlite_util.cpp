/*
 * Runs SQLite through owning wrappers: a Connection holds one database handle, and Statements
 * prepared on it bind values, step through rows and convert columns to Qt types. Failed opens,
 * prepares, binds and steps end in EngineError, with kindOf turning SQLite's code into the kind
 * callers branch on. Lock waits are handled by one busy handler set on each opened connection, its
 * limit shared by the program unless a thread overrides it. Transactions, read snapshots, copies
 * and stop flags are built on those pieces.
 */
#include "sqlite_util.h"

#include "exactsum.h"
#include "snapshot.h"

#include <sqlite3.h>

#include <QDate>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <thread>

namespace qf::sql {

ErrorKind kindOf(int rc)
{
    // The low byte is the primary code and the higher bits refine it. SQLITE_IOERR_WRITE is 778,
    // and 778 & 0xff is 10, SQLITE_IOERR, so the inner switch looks at the whole rc to tell writes
    // from reads.
    switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
        return ErrorKind::Corrupt;
    case SQLITE_IOERR:
        switch (rc) {
        case SQLITE_IOERR_WRITE:
        case SQLITE_IOERR_FSYNC:
        case SQLITE_IOERR_TRUNCATE:
            return ErrorKind::WriteError;
        default:
            return ErrorKind::ReadError;
        }
    case SQLITE_FULL:
        return ErrorKind::WriteError;
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_AUTH:
        return ErrorKind::AccessDenied;
    case SQLITE_READONLY:
        return ErrorKind::ReadOnly;
    default:
        return ErrorKind::Sql;
    }
}

void raise(sqlite3* db, int rc, const QString& context)
{
    // The handle's message describes its latest call, so raise must come before anything else uses
    // db. With a null db the text is SQLite's general one for rc.
    QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    if (!context.isEmpty())
        msg = context + QStringLiteral(": ") + msg;
    throw EngineError(kindOf(rc), msg, rc);
}

QString quoteIdent(const QString& name)
{
    QString q = name;
    // Doubling inner quotes keeps the name one identifier: a"b becomes "a""b".
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

namespace {
std::atomic<int> g_lockWaitMs{10000};
thread_local int t_lockWaitMs = -1;  // this thread's own limit while NoLockWait lives

// SQLite's own busy timeout sleeps ever longer between tries (up to 100 ms),
// so a writer that commits in a loop can take the lock again in every gap
// and starve us. Short sleeps of varying length catch those gaps.
int waitForLock(void*, int tries)
{
    using Clock = std::chrono::steady_clock;
    static thread_local Clock::time_point since;
    static thread_local unsigned seed = unsigned(Clock::now().time_since_epoch().count());
    // SQLite counts tries from 0 for each new wait, so the clock restarts there and the limit
    // covers one wait, not the thread's whole life.
    if (tries == 0) since = Clock::now();
    const int limit = t_lockWaitMs >= 0 ? t_lockWaitMs : g_lockWaitMs.load();
    // Returning 0 makes SQLite give up with SQLITE_BUSY. A limit of 0 ends here on the first call,
    // without a sleep.
    if (Clock::now() - since >= std::chrono::milliseconds(limit)) return 0;
    // The low bits of such a generator repeat quickly, so the sleep is drawn from bit 16 upwards.
    seed = seed * 1103515245u + 12345u;
    std::this_thread::sleep_for(std::chrono::microseconds(500 + int((seed >> 16) % 2000)));  // 0.5 to 2.5 ms
    return 1;
}
}  // namespace

void setLockWait(int ms) { g_lockWaitMs = ms; }

// Saving the old limit lets these nest: an inner one saves 0 and puts 0 back, and the outer one
// then restores -1. Each must end on the thread that made it, as the limit is thread-local.
NoLockWait::NoLockWait() : was_(t_lockWaitMs) { t_lockWaitMs = 0; }
NoLockWait::~NoLockWait() { t_lockWaitMs = was_; }

Connection::~Connection() { close(); }

Connection& Connection::operator=(Connection&& o) noexcept
{
    if (this != &o) {
        close();
        h_ = o.h_;
        o.h_ = nullptr;
    }
    return *this;
}

void Connection::open(const QString& path, bool create, bool readOnly, bool uri)
{
    // Whatever was open is closed first, so after a failed open the object is closed, not still on
    // the old file.
    close();
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (create && !readOnly)
        flags |= SQLITE_OPEN_CREATE;
    // SQLite then does no locking of its own on the connection, so two threads must not run calls
    // on it at once; interrupt() is the exception.
    flags |= SQLITE_OPEN_NOMUTEX;
    if (uri)
        flags |= SQLITE_OPEN_URI;
    snapshot::install();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. Its message has to be copied
        // before the handle is closed.
        QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw EngineError(kindOf(rc), QStringLiteral("Cannot open %1: %2").arg(path, msg), rc);
    }
    h_ = db;
    // Without extended codes a failed write would arrive as plain SQLITE_IOERR, and kindOf would
    // call it a ReadError.
    sqlite3_extended_result_codes(h_, 1);
    // Another program holding the file (a second copy, the sqlite3 shell) is
    // waited for rather than failed, on every statement of every connection.
    sqlite3_busy_handler(h_, waitForLock, nullptr);
}

void Connection::close()
{
    if (h_) {
        // The v2 close lets a connection with unfinalized statements linger until the last is
        // finalized, so a Statement may be destroyed after its Connection.
        sqlite3_close_v2(h_);
        h_ = nullptr;
    }
}

void Connection::exec(const QString& sqlText)
{
    char* err = nullptr;
    int rc = sqlite3_exec(h_, sqlText.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        QString msg = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(err);
        throw EngineError(kindOf(rc), msg, rc);
    }
}

qint64 Connection::lastInsertRowid() const { return sqlite3_last_insert_rowid(h_); }
// Table::writeRow relies on this being 0 when its UPDATE matched no row.
int Connection::changes() const { return sqlite3_changes(h_); }

Statement::~Statement() { finalize(); }

Statement& Statement::operator=(Statement&& o) noexcept
{
    if (this != &o) {
        finalize();
        s_ = o.s_;
        db_ = o.db_;
        o.s_ = nullptr;
    }
    return *this;
}

void Statement::prepare(Connection& c, const QString& sqlText) { prepare(c.handle(), sqlText); }

void Statement::prepare(sqlite3* db, const QString& sqlText)
{
    finalize();
    db_ = db;
    QByteArray u = sqlText.toUtf8();
    // Only the first statement in the text is compiled; the null last argument drops any text
    // after it.
    int rc = sqlite3_prepare_v2(db, u.constData(), int(u.size()), &s_, nullptr);
    if (rc != SQLITE_OK) {
        s_ = nullptr;
        raise(db, rc);
    }
}

void Statement::finalize()
{
    if (s_) {
        sqlite3_finalize(s_);
        s_ = nullptr;
    }
}

void Statement::bind(int index, const QVariant& v)
{
    int rc;
    if (!v.isValid() || v.isNull()) {
        rc = sqlite3_bind_null(s_, index);
    } else {
        switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(s_, index, v.toDouble());
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(s_, index, v.toLongLong());
            break;
        case QMetaType::QDate: {
            // ISO text sorts in date order, which the BETWEEN of a date range depends on.
            // SQLITE_TRANSIENT makes SQLite take its own copy, since iso is gone at the end of
            // this block.
            QByteArray iso = v.toDate().toString(Qt::ISODate).toUtf8();
            rc = sqlite3_bind_text(s_, index, iso.constData(), int(iso.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QByteArray: {
            QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob(s_, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            QByteArray t = v.toString().toUtf8();
            rc = sqlite3_bind_text(s_, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
        }
    }
    if (rc != SQLITE_OK)
        raise(db_, rc);
}

void Statement::bind(const QString& name, const QVariant& v)
{
    int idx = sqlite3_bind_parameter_index(s_, name.toUtf8().constData());
    if (idx == 0)
        throw EngineError(ErrorKind::Sql, QStringLiteral("Parameter %1 not found").arg(name));
    bind(idx, v);
}

bool Statement::hasParameter(const QString& name) const
{
    return sqlite3_bind_parameter_index(s_, name.toUtf8().constData()) != 0;
}

// Bound values survive a reset, so a statement run again needs only the changed ones bound. The
// returned code is ignored because it repeats the last step's error.
void Statement::reset() { sqlite3_reset(s_); }

bool Statement::step()
{
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Resetting ends the failed statement, so it does not stay active. SQLite keeps the step's
    // error through the reset, and raise can still read it.
    sqlite3_reset(s_);
    raise(db_, rc);
}

int Statement::columnCount() const { return sqlite3_column_count(s_); }

QString Statement::columnName(int i) const { return QString::fromUtf8(sqlite3_column_name(s_, i)); }

QString Statement::columnDeclType(int i) const
{
    // SQLite gives null for an expression such as count(*), which has no declared type.
    const char* t = sqlite3_column_decltype(s_, i);
    return t ? QString::fromUtf8(t) : QString();
}

QVariant Statement::column(int i) const
{
    // The type is that of the stored value, not of the declared column, so a date comes back as
    // text.
    switch (sqlite3_column_type(s_, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(s_, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(s_, i));
    case SQLITE_TEXT:
        return QVariant(columnText(i));
    case SQLITE_BLOB: {
        auto p = static_cast<const char*>(sqlite3_column_blob(s_, i));
        return QVariant(QByteArray(p, sqlite3_column_bytes(s_, i)));
    }
    default:
        return QVariant();
    }
}

double Statement::columnDouble(int i) const { return sqlite3_column_double(s_, i); }
qint64 Statement::columnInt64(int i) const { return sqlite3_column_int64(s_, i); }
bool Statement::columnIsNull(int i) const { return sqlite3_column_type(s_, i) == SQLITE_NULL; }

QString Statement::columnText(int i) const
{
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
    // The text must be fetched before its length: fetching may convert the value, and the byte
    // count then refers to the UTF-8 form.
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(s_, i)) : QString();
}

Transaction::Transaction(Connection& c, bool immediate) : c_(c)
{
    // BEGIN IMMEDIATE takes the write lock here, so waiting happens before any work, and what is
    // read inside cannot be changed by another writer before the commit.
    c_.exec(immediate ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
}

Transaction::~Transaction()
{
    if (!done_) {
        try {
            // SQLite may have rolled back by itself already, after a full disk for instance, and
            // ROLLBACK then fails. A destructor must not throw, so that error is dropped.
            c_.exec(QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
    }
}

void Transaction::commit()
{
    c_.exec(QStringLiteral("COMMIT"));
    // Set only after COMMIT succeeds; if it throws, the destructor still rolls back.
    done_ = true;
}

void beginRead(Connection& c)
{
    c.exec(QStringLiteral("BEGIN"));
    // Even with no tables, when step() returns false, the read has happened. The snapshot outlives
    // this statement because the BEGIN stays open until the caller ends it.
    Statement first(c, QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1"));
    first.step();
}

QString integrityProblem(Connection& c)
{
    Statement st(c, QStringLiteral("PRAGMA integrity_check(20)"));
    QStringList problems;
    while (st.step())
        if (st.columnText(0) != QLatin1String("ok")) problems << st.columnText(0);
    return problems.join(QLatin1Char('\n'));
}

void backup(Connection& from, Connection& to, const QString& what, const std::atomic<bool>* stop)
{
    sqlite3_backup* b = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
    // A failed init leaves its error on the destination connection.
    if (!b) raise(to.handle(), sqlite3_errcode(to.handle()), QStringLiteral("Copy"));
    int rc;
    do {
        if (stop && stop->load()) {
            sqlite3_backup_finish(b);
            raise(nullptr, SQLITE_INTERRUPT, QStringLiteral("Copy of %1").arg(what));
        }
        // With a stop flag each step copies up to 1024 pages, 4 MB at 4096 bytes a page, so the
        // flag is seen between slices. -1 copies all the remaining pages in one step.
        rc = sqlite3_backup_step(b, stop ? 1024 : -1);
    } while (rc == SQLITE_OK);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) raise(nullptr, rc, QStringLiteral("Copy of %1").arg(what));
}

void openAsItLies(Connection& c, const QString& path)
{
    // In a URI a bare ? would end the path, so a?b.dat is passed as a%3Fb.dat; slashes stay as
    // they are.
    c.open(QStringLiteral("file:") + QString::fromLatin1(QUrl::toPercentEncoding(path, "/")) + QStringLiteral("?immutable=1"), false,
           true, true);
}

void Connection::interrupt()
{
    if (h_) sqlite3_interrupt(h_);
}

void stopWhen(Connection& c, const std::atomic<bool>* flag)
{
    // SQLite calls this about every 10,000 virtual machine instructions, and a nonzero answer
    // interrupts the statement. Only the pointer is kept, so the flag must be non-null and outlive
    // the connection's use.
    sqlite3_progress_handler(c.handle(), 10000, [](void* f) { return static_cast<const std::atomic<bool>*>(f)->load() ? 1 : 0; },
                             const_cast<std::atomic<bool>*>(flag));
}

void addAsSum(ExactSum& sum, sqlite3_value* value)
{
    // Text is converted first where it reads as a number: '12' goes to addInt and '1.5' to
    // addReal.
    const int type = sqlite3_value_numeric_type(value);
    if (type == SQLITE_INTEGER) sum.addInt(sqlite3_value_int64(value));
    else if (type != SQLITE_NULL) sum.addReal(sqlite3_value_double(value));
}

}  // namespace qf::sql
