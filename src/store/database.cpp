/*
 * Finds table files, attaches them to one shared in-memory query connection, and keeps exact
 * column sums that outlive a single query. Attachments and sums are both keyed by a file's
 * canonical path, so different spellings of a path share them. A sum is stored with the token of
 * the file state it was read from and is handed out only while the file still has that token. A
 * commit made here carries the sums forward: conditionsMet is asked before and after the change,
 * then applyDeltas adjusts the totals and moves their token on.
 */
#include "database.h"

#include <QTemporaryFile>

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "dataset.h"
#include "engine_error.h"

#include <memory>

#include <sys/stat.h>

namespace qf {

// canonicalFilePath resolves symbolic links but gives an empty string for a missing file; the
// cleaned absolute path then serves as the key.
QString canonicalTablePath(const QString& path)
{
    QFileInfo fi(path);
    QString c = fi.canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(fi.absoluteFilePath()) : c;
}

static std::function<bool(const QString&)> g_folderProbe;

void setFolderWriteProbe(std::function<bool(const QString&)> probe) { g_folderProbe = std::move(probe); }

QString whyNotWritable(const QString& path)
{
    const QFileInfo fi(path);
    const QString folder = fi.absolutePath();
    bool folderOk;
    if (g_folderProbe) {
        folderOk = g_folderProbe(folder);
    } else {
        // Opening replaces the XXXXXX with a unique ending, and the file is deleted when probe
        // goes out of scope.
        QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".quillfen-probe-XXXXXX")));
        folderOk = probe.open();
    }
    if (!folderOk) return QStringLiteral("the folder %1 cannot be written").arg(QDir::toNativeSeparators(folder));
    if (fi.exists() && !fi.isWritable()) return QStringLiteral("the file cannot be written");
    return {};
}

// An exact match wins, since a folder may hold both Ledger.dat and ledger.dat. With no match at
// all the path is still built from the name as given, so the result does not prove that the file
// exists.
QString resolveInFolder(const QString& folder, const QString& fileName)
{
    QDir dir(folder);
    if (dir.exists(fileName))
        return dir.filePath(fileName);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& e : entries)
        if (e.compare(fileName, Qt::CaseInsensitive) == 0)
            return dir.filePath(e);
    return dir.filePath(fileName);
}

FileToken fileToken(const QString& path)
{
    // Read through SQLite's own file layer, never by opening the file here:
    // on POSIX, closing any descriptor of a file drops every lock this
    // process holds on it, the locks of SQLite's connections included. The
    // layer keeps such a descriptor open until those locks are released.
    FileToken t;
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0) return t;
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    if (!vfs) return t;
    // Zeroed, so that pMethods stays null unless xOpen sets it. A failed xOpen may have set it,
    // and the file must then still be closed.
    std::unique_ptr<char[]> mem(new char[size_t(vfs->szOsFile)]());
    auto* f = reinterpret_cast<sqlite3_file*>(mem.get());
    int outFlags = 0;
    if (vfs->xOpen(vfs, name.constData(), f, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &outFlags) != SQLITE_OK) {
        if (f->pMethods) f->pMethods->xClose(f);
        return t;
    }
    unsigned char b[4];
    int moved = 0;
    // SQLite keeps the change counter in the database header at offset 24, four bytes with the
    // highest first: 0, 0, 1, 5 is 261.
    const bool read = f->pMethods->xRead(f, b, 4, 24) == SQLITE_OK;
    f->pMethods->xFileControl(f, SQLITE_FCNTL_HAS_MOVED, &moved);
    f->pMethods->xClose(f);
    struct stat again;
    // The file read must be the one the path names, before and after.
    if (!read || moved || ::stat(name.constData(), &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino)
        return t;
    t.dev = quint64(st.st_dev);
    t.ino = quint64(st.st_ino);
    t.counter = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | b[3];
    t.valid = true;
    return t;
}

namespace {

// SUM and qf_sum_state on the query connection: exact sums, so that a total
// worked out from scratch and one kept current change by change agree to the
// last bit. SUM keeps SQLite's meaning: empty over no values, an integer when
// every value is one.
ExactSum* sumState(sqlite3_context* ctx, bool create)
{
    // SQLite frees this memory without running destructors, so it holds just a pointer, zeroed at
    // first, and the final functions delete the sum. Asking for 0 bytes there allocates nothing: a
    // group without rows gives null.
    auto** slot = static_cast<ExactSum**>(sqlite3_aggregate_context(ctx, create ? int(sizeof(ExactSum*)) : 0));
    if (!slot) return nullptr;
    if (!*slot && create) *slot = new ExactSum;
    return *slot;
}

void sumStep(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    ExactSum* s = sumState(ctx, true);  // a NULL too makes the state: SUM over it is empty, not absent
    if (!s) return sqlite3_result_error_nomem(ctx);
    sql::addAsSum(*s, argv[0]);
}

void sumFinal(sqlite3_context* ctx)
{
    ExactSum* s = sumState(ctx, false);
    if (!s || s->count() == 0) sqlite3_result_null(ctx);
    else if (s->isInteger() && s->overflow()) sqlite3_result_error(ctx, "integer overflow", -1);
    else if (s->isInteger()) sqlite3_result_int64(ctx, s->intValue());
    else sqlite3_result_double(ctx, s->value());
    delete s;
}

void stateFinal(sqlite3_context* ctx)
{
    ExactSum* s = sumState(ctx, false);
    // Over no rows this gives the saved form of an empty sum, not NULL as SUM does. SQLite is told
    // to copy the bytes, because b ends with this function.
    const QByteArray b = (s ? *s : ExactSum()).save();
    sqlite3_result_blob(ctx, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    delete s;
}

}  // namespace

Database::Database(QObject* parent, const QString& name) : QObject(parent), name_(name)
{
    setObjectName(QStringLiteral("DB1"));
}

Database::~Database()
{
    qconn_.close();
}

void Database::setDirectory(const QString& dir)
{
    dir_ = dir;
}

void Database::setConnected(bool on)
{
    if (on == connected_) return;
    if (on) {
        // The hook still sees the database as disconnected, and if it throws, the database stays
        // so.
        if (beforeConnect)
            beforeConnect(*this);
        connected_ = true;
    } else {
        // Disconnecting closes every dataset open through the database.
        const auto list = datasets_;
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            (*it)->close();
        connected_ = false;
    }
}

void Database::registerDataset(Dataset* ds)
{
    if (!datasets_.contains(ds))
        datasets_.append(ds);
}

void Database::unregisterDataset(Dataset* ds)
{
    datasets_.removeAll(ds);
}

// "Ledger" becomes "Ledger.dat", while "Ledger.old" keeps its ending. A relative name is looked up
// in the set directory, or in the current one when none is set.
QString Database::resolveTable(const QString& name) const
{
    QString file = name;
    if (QFileInfo(name).suffix().isEmpty())
        file += QStringLiteral(".dat");
    if (QDir::isAbsolutePath(file)) {
        QFileInfo fi(file);
        return resolveInFolder(fi.absolutePath(), fi.fileName());
    }
    return resolveInFolder(dir_.isEmpty() ? QDir::currentPath() : dir_, file);
}

// Opened on first use. Registering "sum" with one argument replaces SQLite's own on this
// connection, so queries run here add up exactly.
sql::Connection& Database::queryConnection()
{
    if (!qconn_.isOpen()) {
        // An in-memory main database; table files are attached by URI.
        qconn_.open(QStringLiteral(":memory:"), true, false, true);
        qconn_.exec(QStringLiteral("PRAGMA cache_size = -16000"));
        const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
        sqlite3_create_function_v2(qconn_.handle(), "sum", 1, flags, nullptr, nullptr, sumStep, sumFinal, nullptr);
        sqlite3_create_function_v2(qconn_.handle(), "qf_sum_state", 1, flags, nullptr, nullptr, sumStep, stateFinal, nullptr);
    }
    return qconn_;
}

QString Database::attach(const QString& path)
{
    const QString key = canonicalTablePath(path);
    auto it = attached_.find(key);
    // The entry may have a count of 0, when an earlier detach failed; it is simply taken into use
    // again.
    if (it != attached_.end()) {
        ++it->refs;
        return it->schema;
    }
    if (!QFileInfo::exists(key))
        throw EngineError(ErrorKind::NotFound, QStringLiteral("Table %1 does not exist").arg(path));
    QString schema;
    // Takes the first free name: with t1 and t3 in use, the next file becomes t2.
    for (int i = 1; i <= 64 && schema.isEmpty(); ++i) {
        QString s = QStringLiteral("t%1").arg(i);
        bool used = false;
        for (const auto& a : std::as_const(attached_))
            if (a.schema == s) used = true;
        if (!used) schema = s;
    }
    auto& c = queryConnection();
    // Read-only, by URI, the path bound as a parameter: it never becomes SQL.
    const QString uri = QStringLiteral("file:") + QString::fromLatin1(QUrl::toPercentEncoding(key, "/")) + QStringLiteral("?mode=ro");
    sql::Statement st(c, QStringLiteral("ATTACH DATABASE ? AS ") + sql::quoteIdent(schema));
    st.bind(1, uri);
    try {
        st.step();
    } catch (const EngineError& e) {
        if (e.code() == SQLITE_ERROR && e.text().contains(QLatin1String("too many attached")))
            throw EngineError(ErrorKind::Generic, QStringLiteral("Too many tables open at once"));
        throw;
    }
    // Recorded only once ATTACH has succeeded, so a failure leaves no entry for a schema that is
    // not there.
    attached_.insert(key, Attachment{schema, 1});
    return schema;
}

void Database::release(const QString& path)
{
    const QString key = canonicalTablePath(path);
    auto it = attached_.find(key);
    if (it == attached_.end()) return;
    if (--it->refs > 0) return;
    try {
        qconn_.exec(QStringLiteral("DETACH DATABASE ") + sql::quoteIdent(it->schema));
        attached_.erase(it);
    } catch (const EngineError&) {
        it->refs = 0;  // still busy; detached by a later release or forget
    }
}

// The key of a sum over all records is path and column; a condition adds its text and its bound
// values. Each value carries its type, so that the number 1 and the text "1" do not share a sum.
static QString sumKey(const QString& path, const QString& column, const QString& where, const Database::Binds& binds)
{
    QString key = canonicalTablePath(path) + QLatin1Char('\n') + column.toLower();
    if (where.isEmpty()) return key;
    key += QLatin1Char('\n') + where;
    for (const auto& [name, v] : binds)
        key += QLatin1Char('\n') + name + QLatin1Char('=') + QString::number(v.typeId()) + QLatin1Char(':')
            + (v.typeId() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate) : v.toString());
    return key;
}

// Reads the file's token afresh, so a commit by another program is noticed too. When the file
// cannot be read its token is invalid and equals none; out is then left untouched.
bool Database::cachedSum(const QString& path, const QString& column, ExactSum* out, const QString& where, const Binds& binds)
{
    auto it = sums_.constFind(sumKey(path, column, where, binds));
    if (it == sums_.constEnd() || !(it->at == fileToken(path))) return false;
    *out = it->sum;
    return true;
}

// The token must name the state the sum was read from, not the state at the time of storing, or a
// commit in between would go unnoticed.
void Database::storeSum(const QString& path, const QString& column, const FileToken& at, const ExactSum& sum,
                        const QString& where, const Binds& binds)
{
    if (!at.valid) return;
    // Conditions are few (one filter, one range a ledger): drop the stale ones.
    const QString prefix = canonicalTablePath(path) + QLatin1Char('\n');
    for (auto it = sums_.begin(); it != sums_.end();)
        it = it.key().startsWith(prefix) && !it->where.isEmpty() && !(it->at == at) ? sums_.erase(it) : std::next(it);
    sums_.insert(sumKey(path, column, where, binds), CachedSum{at, sum, column.toLower(), where, binds});
}

// The brackets around the condition keep an OR inside it from reaching past the row id. A record
// that is not there meets no condition, which covers the time before an insert and after a delete.
QHash<QString, bool> Database::conditionsMet(const QString& path, sql::Connection& c, qint64 rowid)
{
    QHash<QString, bool> met;
    const QString prefix = canonicalTablePath(path) + QLatin1Char('\n');
    for (auto it = sums_.constBegin(); it != sums_.constEnd(); ++it) {
        if (it->where.isEmpty() || !it.key().startsWith(prefix)) continue;
        sql::Statement st(c, QStringLiteral("SELECT 1 FROM records WHERE rowid = :qf_rowid AND (%1)").arg(it->where));
        st.bind(QStringLiteral(":qf_rowid"), rowid);
        for (const auto& [name, v] : it->binds) st.bind(QLatin1Char(':') + name, v);
        met.insert(it.key(), st.step());
    }
    return met;
}

// Carries each kept sum of the file across one commit. With a total of 100, a change from 10 to
// 12.5 takes off 10 and adds 12.5, giving 102.5; if the record meets the condition only
// afterwards, just 12.5 is added. An insert has no value before, a delete none after.
void Database::applyDeltas(const QString& path, const FileToken& before, const QList<ColumnDelta>& deltas,
                           const QHash<QString, bool>& metBefore, const QHash<QString, bool>& metAfter)
{
    const QString prefix = canonicalTablePath(path) + QLatin1Char('\n');
    FileToken after = before;
    // From counter 7 the sums move to 8. If another commit came in between, the file stands at 9,
    // the tokens differ and cachedSum refuses the sum.
    ++after.counter;  // one commit moves the counter on by exactly one
    for (auto it = sums_.begin(); it != sums_.end();) {
        if (!it.key().startsWith(prefix)) { ++it; continue; }
        // Taken from another state than the one this change started from, so the difference cannot
        // be applied to it.
        if (!(it->at == before)) { it = sums_.erase(it); continue; }
        bool counts[2] = {true, true};  // the record before, and after
        if (!it->where.isEmpty()) {
            // A condition not asked about cannot be followed: worked out afresh next time.
            if (!metBefore.contains(it.key()) || !metAfter.contains(it.key())) { it = sums_.erase(it); continue; }
            counts[0] = metBefore.value(it.key());
            counts[1] = metAfter.value(it.key());
        }
        for (const ColumnDelta& d : deltas) {
            if (d.column.toLower() != it->column) continue;
            if (d.before && counts[0]) it->sum.removeReal(*d.before);
            if (d.after && counts[1]) it->sum.addReal(*d.after);
        }
        it->at = after;
        ++it;
    }
}

void Database::invalidateSums(const QString& path)
{
    const QString prefix = canonicalTablePath(path) + QLatin1Char('\n');
    for (auto it = sums_.begin(); it != sums_.end();)
        it = it.key().startsWith(prefix) ? sums_.erase(it) : std::next(it);
    // Moves on even when no sum was kept for this file.
    ++sumsDropped_;
}

// The sums go first, and stay dropped even when the answer is false. A file that was not attached
// counts as forgotten.
bool Database::forget(const QString& path)
{
    invalidateSums(path);
    const QString key = canonicalTablePath(path);
    auto it = attached_.find(key);
    if (it == attached_.end()) return true;
    if (it->refs > 0) return false;
    try {
        qconn_.exec(QStringLiteral("DETACH DATABASE ") + sql::quoteIdent(it->schema));
    } catch (const EngineError&) {
        return false;
    }
    // Removed only after the detach worked; otherwise the entry stays, and a later call can try
    // again.
    attached_.erase(it);
    return true;
}

}  // namespace qf
