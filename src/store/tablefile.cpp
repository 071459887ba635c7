/*
 * Creates, reads, upgrades and replaces SQLite table files that describe themselves: createIn
 * writes the records table along with qf_fields, qf_indexes and qf_props, and read rebuilds the
 * definition from those three rather than from the declared columns. A new file goes from create
 * through writeWhole to writeWholeFile, which builds it under a temporary name and renames it;
 * finishInterrupted later settles what a crash left under two of those names. Two version numbers
 * are kept apart: user_version for the metadata format, and userMajor for the table's own layout.
 * createLatest and upgrade run the same steps, so a new file and an upgraded one reach the same
 * userMajor.
 */
#include "tablefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <QScopeGuard>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace qf::tablefile {

using sql::quoteIdent;

// SQLite picks a column's affinity from words inside the declared type, so the second word does
// the work: DATE TEXT and MEMO TEXT get text affinity, CURRENCY REAL gets real. The first word is
// what fieldFromDeclType recognises. VARCHAR(20) has text affinity through CHAR, and SQLite does
// not enforce the 20.
QString declType(const FieldDef& f)
{
    switch (f.type) {
    case FieldType::Date: return QStringLiteral("DATE TEXT");
    case FieldType::String: return QStringLiteral("VARCHAR(%1)").arg(f.size);
    case FieldType::Currency: return QStringLiteral("CURRENCY REAL");
    case FieldType::Memo: return QStringLiteral("MEMO TEXT");
    case FieldType::Integer: return QStringLiteral("INTEGER");
    // Exactly this declaration makes the column an alias of the rowid, which isRowidKey and
    // orderBy depend on.
    case FieldType::AutoInc: return QStringLiteral("INTEGER PRIMARY KEY");
    }
    return {};
}

// Matches by prefix, except for VARCHAR, whose length is captured. An AutoInc column comes back as
// Integer, since both declarations start with INTEGER. f->size is set for strings alone, and f is
// left untouched when the result is false.
bool fieldFromDeclType(const QString& decl, FieldDef* f)
{
    const QString d = decl.toUpper();
    static const QRegularExpression varchar(QStringLiteral("^VARCHAR\\((\\d+)\\)$"));
    if (d.startsWith(QLatin1String("DATE"))) f->type = FieldType::Date;
    else if (d.startsWith(QLatin1String("CURRENCY"))) f->type = FieldType::Currency;
    else if (d.startsWith(QLatin1String("MEMO"))) f->type = FieldType::Memo;
    else if (d.startsWith(QLatin1String("INTEGER"))) f->type = FieldType::Integer;
    else if (auto m = varchar.match(d); m.hasMatch()) {
        f->type = FieldType::String;
        f->size = m.captured(1).toInt();
    } else
        return false;
    return true;
}

static QString q(const QString& schema, const QString& name)
{
    return quoteIdent(schema) + QLatin1Char('.') + quoteIdent(name);
}

// True when the primary index is on an AutoInc field, which SQLite already keeps in rowid order.
// An index naming an unknown field gives false.
static bool isRowidKey(const TableDef& def, const IndexDef& ix)
{
    int fi = def.fieldIndex(ix.field);
    return (ix.options & ixPrimary) && fi >= 0 && def.fields[fi].type == FieldType::AutoInc;
}

// Opens no transaction of its own, so a caller that needs all or nothing wraps it, as writeWhole
// does. Calculated fields get neither a column nor a qf_fields row, so a definition read back
// lacks them.
void createIn(sql::Connection& c, const TableDef& def, const QString& schema)
{
    QStringList cols;
    for (const auto& f : def.fields)
        if (!f.calculated)
            cols << quoteIdent(f.name) + QLatin1Char(' ') + declType(f);
    c.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(q(schema, kRecords), cols.join(QStringLiteral(", "))));

    for (const auto& ix : def.indexes) {
        // Only the SQL index is skipped; the definition is still written to qf_indexes below, so
        // read returns it.
        if (isRowidKey(def, ix))
            continue;  // the rowid is the primary index
        QString col = quoteIdent(ix.field);
        if (ix.options & ixCaseInsensitive) col += QStringLiteral(" COLLATE NOCASE");
        if (ix.options & ixDescending) col += QStringLiteral(" DESC");
        // The primary index may have an empty name in the definition, so it gets a fixed one in
        // SQL. qf_indexes keeps the defined name.
        const QString name = (ix.options & ixPrimary) ? QStringLiteral("qf_primary") : ix.name;
        const bool unique = ix.options & (ixUnique | ixPrimary);
        // The schema goes on the index name alone: SQLite's grammar takes no schema on the table
        // after ON and looks for it in the index's own database.
        c.exec(QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                   .arg(unique ? QStringLiteral("UNIQUE ") : QString(), q(schema, name),
                        quoteIdent(kRecords), col));
    }

    c.exec(QStringLiteral("CREATE TABLE %1 (pos INTEGER, name TEXT, type TEXT, size INTEGER, required INTEGER)")
               .arg(q(schema, QStringLiteral("qf_fields"))));
    c.exec(QStringLiteral("CREATE TABLE %1 (name TEXT, field TEXT, options INTEGER, compression INTEGER)")
               .arg(q(schema, QStringLiteral("qf_indexes"))));
    // value has no declared type, so numbers stay numbers and the description stays text. The
    // primary key allows one row for each property.
    c.exec(QStringLiteral("CREATE TABLE %1 (key TEXT PRIMARY KEY, value)")
               .arg(q(schema, QStringLiteral("qf_props"))));

    sql::Statement fs(c, QStringLiteral("INSERT INTO %1 VALUES (?,?,?,?,?)").arg(q(schema, QStringLiteral("qf_fields"))));
    // Counts stored fields only: with A, a calculated B, and C, A gets 1 and C gets 2. read sorts
    // by this number, so it carries the field order.
    int pos = 1;
    for (const auto& f : def.fields) {
        if (f.calculated) continue;
        // A stepped SQLite statement must be reset before it takes new values.
        fs.reset();
        fs.bind(1, pos++);
        fs.bind(2, f.name);
        fs.bind(3, fieldTypeName(f.type));
        fs.bind(4, f.size);
        fs.bind(5, f.required ? 1 : 0);
        fs.step();
    }
    sql::Statement is(c, QStringLiteral("INSERT INTO %1 VALUES (?,?,?,?)").arg(q(schema, QStringLiteral("qf_indexes"))));
    for (const auto& ix : def.indexes) {
        is.reset();
        is.bind(1, ix.name);
        is.bind(2, ix.field);
        is.bind(3, int(ix.options));
        is.bind(4, ix.fullCompression ? 1 : 0);
        is.step();
    }
    sql::Statement ps(c, QStringLiteral("INSERT INTO %1 VALUES (?,?)").arg(q(schema, QStringLiteral("qf_props"))));
    const auto& p = def.props;
    const std::pair<const char*, QVariant> props[] = {
        {"languageId", p.languageId}, {"sortId", p.sortId},
        {"userMajor", p.userMajor},   {"userMinor", p.userMinor},
        {"memoBlockSize", p.memoBlockSize}, {"lastAutoInc", p.lastAutoInc},
        {"description", p.description}, {"encrypted", 0},
    };
    for (const auto& [k, v] : props) {
        ps.reset();
        ps.bind(1, QString::fromLatin1(k));
        ps.bind(2, v);
        ps.step();
    }
    c.exec(QStringLiteral("PRAGMA %1.user_version = %2").arg(quoteIdent(schema)).arg(kFormatVersion));
}

namespace {
// Version 1 of the layout, then every step on it, in the database open on c.
void createLatest(sql::Connection& c, const TableDef& first, const LayoutSteps& steps)
{
    // Works on a copy whose version is forced to 1, whatever the caller's definition says, because
    // the steps start from there. With two steps the file is stamped once, at the end, as version
    // 3.
    TableDef v1 = first;
    v1.props.userMajor = 1;
    createIn(c, v1);
    const QString main = QStringLiteral("main");
    for (const LayoutStep& step : steps) step(c, main);
    setLayoutVersion(c, main, layoutVersion(steps));
}
}  // namespace

// keepExisting stays false here, so a table already at path is replaced by the rename.
void create(const QString& path, const TableDef& def, const LayoutSteps& steps)
{
    writeWhole(path, {.suffix = QStringLiteral(".creating"), .failMessage = QStringLiteral("Cannot create table %1")},
               [&](sql::Connection& c) { createLatest(c, def, steps); });
}

namespace {
// A file with no userMajor row counts as version 1, the layout before any step.
int storedLayoutVersion(sql::Connection& c)
{
    sql::Statement v(c, QStringLiteral("SELECT value FROM qf_props WHERE key = 'userMajor'"));
    return v.step() ? int(v.columnInt64(0)) : 1;
}
}  // namespace

// Deletes and inserts rather than updating, so a file without the row gets one too. The two
// statements belong in the caller's transaction: between them the file has no version and would be
// taken for version 1.
void setLayoutVersion(sql::Connection& c, const QString& schema, int version)
{
    const QString props = quoteIdent(schema) + QStringLiteral(".qf_props");
    sql::Statement del(c, QStringLiteral("DELETE FROM %1 WHERE key = 'userMajor'").arg(props));
    del.step();
    sql::Statement ins(c, QStringLiteral("INSERT INTO %1 VALUES ('userMajor', ?)").arg(props));
    ins.bind(1, version);
    ins.step();
}

// An older layout is accepted and not upgraded here, so the caller may meet a definition without
// the later fields. The version is compared after read, which has first refused a newer format or
// a broken header. On success c stays open on the file.
void openToRead(sql::Connection& c, const QString& path, const LayoutSteps& steps)
{
    c.open(path, false, true);
    const TableDef def = read(c);
    if (def.props.userMajor > layoutVersion(steps))
        throw EngineError(ErrorKind::Version, newerLayoutMessage(QFileInfo(path).fileName(), def.props.userMajor, layoutVersion(steps)));
}

QString newerLayoutMessage(const QString& fileName, int fileVersion, int known)
{
    return QStringLiteral("%1 was written by a newer version of Quillfen (its layout is version %2; this version reads up to %3). "
                          "It was not opened, and nothing in it was changed.")
        .arg(fileName)
        .arg(fileVersion)
        .arg(known);
}

// Each pass makes one step and commits it. With two steps and a file at version 1, the passes
// reach 2, then 3, and a third finds nothing to do and returns.
void upgrade(sql::Connection& c, const LayoutSteps& steps, const QString& fileName)
{
    const int latest = layoutVersion(steps);
    for (;;) {
        // The write lock first, then the version: what another program did
        // before we got the lock is seen, and not done twice.
        sql::Transaction t(c, true);
        const int at = storedLayoutVersion(c);
        if (at > latest)
            throw EngineError(ErrorKind::Version, newerLayoutMessage(fileName, at, latest));
        if (at == latest) return;  // the transaction rolls back: nothing was written
        // Versions count from 1 and the vector from 0: a file at version 2 needs steps[1], which
        // takes it to 3.
        steps[size_t(at - 1)](c, QStringLiteral("main"));
        // The new number commits together with the step's changes; apart, a crash between them
        // would leave changes the number doesn't show.
        setLayoutVersion(c, QStringLiteral("main"), at + 1);
        t.commit();
    }
}

// Builds the table in memory and reads it back, so the result comes from the steps themselves and
// no second description of the latest layout has to be kept in line. Calculated fields of first
// are absent from the result.
TableDef latestLayout(const TableDef& first, const LayoutSteps& steps)
{
    sql::Connection c;
    c.open(QStringLiteral(":memory:"), true);
    createLatest(c, first, steps);
    return read(c);
}

void addField(sql::Connection& c, const QString& schema, const FieldDef& f)
{
    const QString s = quoteIdent(schema);
    {
        // The test looks at qf_fields, not at the table's real columns, so both must be changed
        // together. The block ends this statement before ALTER TABLE changes the schema.
        sql::Statement has(c, QStringLiteral("SELECT count(*) FROM %1.qf_fields WHERE name = ?").arg(s));
        has.bind(1, f.name);
        has.step();
        if (has.columnInt64(0) > 0) return;
    }
    // No default is given, so records already there read NULL in the new column. SQLite refuses to
    // add a PRIMARY KEY column, which rules out an AutoInc field here.
    c.exec(QStringLiteral("ALTER TABLE %1.records ADD COLUMN %2 %3").arg(s, quoteIdent(f.name), declType(f)));
    // The aggregate returns one row even from an empty table: a highest pos of 5 gives 6, and no
    // fields at all gives 0.
    sql::Statement ins(c, QStringLiteral("INSERT INTO %1.qf_fields (pos, name, type, size, required) "
                                         "SELECT coalesce(max(pos), -1) + 1, ?, ?, ?, ? FROM %1.qf_fields").arg(s));
    ins.bind(1, f.name);
    ins.bind(2, fieldTypeName(f.type));
    ins.bind(3, f.size);
    ins.bind(4, f.required ? 1 : 0);
    ins.step();
}

// A temporary file must pass three tests to count as complete: no journal, a clean quick check,
// and a definition that read accepts. Even then it is used only if path is gone. The repair is
// tried first, so once it is placed, a leftover creation finds path taken and is dropped.
bool finishInterrupted(const QString& path)
{
    bool placed = false;
    for (const char* suffix : {".repairing", ".creating"}) {  // the two ways a ledger file is made whole
        const QString tmp = path + QLatin1String(suffix);
        if (!QFileInfo::exists(tmp)) continue;
        // A journal still there means the last transaction did not finish. This is looked at
        // before opening, since SQLite may roll such a journal back and remove it, and with it the
        // sign.
        bool complete = !QFileInfo::exists(tmp + QStringLiteral("-journal"));
        if (complete) {
            try {
                sql::Connection c;
                c.open(tmp, false, true);
                // The argument stops the check at the first problem; a sound file gives the single
                // row "ok".
                sql::Statement qc(c, QStringLiteral("PRAGMA quick_check(1)"));
                complete = qc.step() && qc.columnText(0) == QLatin1String("ok");
                // The quick check alone is not enough: SQLite takes a zero-length file for a valid
                // empty database. read throws for it, as the four tables are missing.
                if (complete) read(c);
            } catch (const EngineError&) {
                complete = false;
            }
        }
        if (complete && !QFileInfo::exists(path)
            && ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) == 0) {
            syncFolderOf(path);
            placed = true;
            continue;
        }
        QFile::remove(tmp);
        QFile::remove(tmp + QStringLiteral("-journal"));
    }
    return placed;
}

// Up to the rename, path is not touched, so an exception from fill or beforeRename leaves the old
// file as it was. Only the folder is synced here: making the new file's content durable is up to
// fill.
void writeWholeFile(const QString& path, const WholeWrite& how, const std::function<void(const QString&)>& fill)
{
    const QString tmp = path + how.suffix;
    const auto discard = [&] {
        QFile::remove(tmp);
        QFile::remove(tmp + QStringLiteral("-journal"));
    };
    // Clears what an earlier crash left. A stale journal beside a new database of the same name
    // could be taken by SQLite for that database's own and played back into it.
    discard();
    try {
        fill(tmp);
    } catch (...) {
        discard();
        throw;
    }
    // The rename moves the database file alone, and a journal left under the building name would
    // make finishInterrupted judge a later file incomplete.
    QFile::remove(tmp + QStringLiteral("-journal"));
    try {
        if (how.beforeRename) how.beforeRename();
    } catch (...) {
        discard();
        throw;
    }
    // With keepExisting and a file at path, the rename is not attempted, and the error is the same
    // as for a failed one. Otherwise rename replaces an existing file in one step.
    if ((how.keepExisting && QFileInfo::exists(path))
        || ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
        if (!how.keepIfRenameFails) discard();
        throw EngineError(ErrorKind::WriteError, how.failMessage.arg(path));
    }
    syncFolderOf(path);
}

void writeWhole(const QString& path, const WholeWrite& how, const std::function<void(sql::Connection&)>& build)
{
    // The connection lives inside this lambda, so it is closed before writeWholeFile removes the
    // journal and renames, and also before a failed build is discarded.
    writeWholeFile(path, how, [&](const QString& tmp) {
        sql::Connection c;
        c.open(tmp, true);
        if (how.freshTable) {
            // The page size must be set before the first table is written, and the journal mode
            // cannot change inside a transaction, so both come before t.
            c.exec(QStringLiteral("PRAGMA page_size = %1").arg(kPageSize));
            c.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
            sql::Transaction t(c);
            build(c);
            t.commit();
        } else {
            // Here build handles its own transactions and page size. This setting has to precede
            // them, as SQLite does not change it within one.
            c.exec(QStringLiteral("PRAGMA synchronous = FULL"));
            build(c);
        }
    });
}

// Copies in pieces up to the size taken at the start. On an error or a stop, the partly written
// file stays at to, and removing it is the caller's part.
void copyThrough(sql::Connection& src, const QString& to, const std::atomic<bool>* stop)
{
    // Read through the connection's own file handle: a descriptor of our
    // own on the file, closed again, would let go of every lock this
    // process holds on it (POSIX locks belong to the process and the file),
    // the read lock that keeps writers off included.
    sqlite3_file* file = nullptr;
    // SQLite leaves pMethods null when no file is open behind the connection, so it is tested
    // before any call through it.
    if (sqlite3_file_control(src.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        throw EngineError(ErrorKind::ReadError, QStringLiteral("Cannot read the file to copy to %1").arg(to));
    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        throw EngineError(ErrorKind::ReadError, QStringLiteral("Cannot read the file to copy to %1").arg(to));
    const auto fail = [&](const char* what) {
        // errno is saved first, because building the message may overwrite it.
        const int e = errno;
        throw EngineError(ErrorKind::WriteError, QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(what), to, QString::fromLocal8Bit(std::strerror(e))));
    };
    // Mode 0600 lets only the owner read a newly made copy; a file already there is emptied and
    // keeps its mode.
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) fail("Cannot create");
    const auto closeOut = qScopeGuard([out] { ::close(out); });
    // 4 << 20 is 4,194,304 bytes, so a 10 MiB file goes in pieces of 4, 4 and 2 MiB. stop is
    // looked at once before each piece.
    constexpr int kPiece = 4 << 20;
    std::vector<char> buffer(static_cast<size_t>(kPiece));
    for (sqlite3_int64 at = 0; at < size;) {
        if (stop && stop->load()) throw EngineError(ErrorKind::Generic, QStringLiteral("Copy to %1 stopped").arg(to), SQLITE_INTERRUPT);
        const int n = int(qMin<sqlite3_int64>(kPiece, size - at));
        // A read that ends early returns its own error code, not SQLITE_OK, so a file that has
        // shrunk is reported instead of being padded.
        if (file->pMethods->xRead(file, buffer.data(), n, at) != SQLITE_OK)
            throw EngineError(ErrorKind::ReadError, QStringLiteral("Cannot read the file to copy to %1").arg(to));
        // write may take fewer bytes than asked, so done moves on by what was taken. A signal that
        // interrupts it before any byte was written just repeats the call.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                fail("Cannot write");
            }
            done += w;
        }
        at += n;
    }
}

// fsync works on the file, not on one descriptor's writes, so opening it again after the copy is
// enough. Since close drops this process's POSIX locks on the file, don't call this for a database
// it holds locked. A missing file is an error, as nothing is created.
void syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    // Saved before close, which may change errno.
    const int e = errno;
    if (fd >= 0) ::close(fd);
    if (!synced)
        throw EngineError(ErrorKind::WriteError, QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(e))));
}

// Checks run from general to particular: format version, presence of the tables, then each row. A
// SQLite file from elsewhere usually has user_version 0, passes the first check and is stopped by
// the second.
TableDef read(sql::Connection& c, const QString& schema)
{
    const QString s = quoteIdent(schema);
    {
        sql::Statement v(c, QStringLiteral("PRAGMA %1.user_version").arg(s));
        v.step();
        if (v.columnInt64(0) > kFormatVersion)
            throw EngineError(ErrorKind::Version, QStringLiteral("The table was written by a newer version of Quillfen"));
    }
    {
        sql::Statement m(c, QStringLiteral("SELECT count(*) FROM %1.sqlite_master WHERE type='table' AND name IN ('records','qf_fields','qf_indexes','qf_props')").arg(s));
        m.step();
        if (m.columnInt64(0) != 4)
            throw EngineError(ErrorKind::Corrupt, QStringLiteral("Table header information is corrupt"));
    }
    TableDef def;
    sql::Statement fs(c, QStringLiteral("SELECT name, type, size, required FROM %1.qf_fields ORDER BY pos").arg(s));
    while (fs.step()) {
        FieldDef f;
        f.name = fs.columnText(0);
        if (!fieldTypeFromName(fs.columnText(1), &f.type))
            throw EngineError(ErrorKind::Corrupt, QStringLiteral("Invalid field type in table header"));
        f.size = int(fs.columnInt64(2));
        f.required = fs.columnInt64(3) != 0;
        def.fields << f;
    }
    if (def.fields.isEmpty())
        throw EngineError(ErrorKind::Corrupt, QStringLiteral("Table header information is corrupt"));
    sql::Statement is(c, QStringLiteral("SELECT name, field, options, compression FROM %1.qf_indexes").arg(s));
    while (is.step()) {
        IndexDef ix{is.columnText(0), is.columnText(1), unsigned(is.columnInt64(2)), is.columnInt64(3) != 0};
        // Later code looks the field up by name to build ORDER BY text, so an index on an unknown
        // field is refused here.
        if (def.fieldIndex(ix.field) < 0)
            throw EngineError(ErrorKind::Corrupt, QStringLiteral("Invalid field number in an index"));
        def.indexes << ix;
    }
    sql::Statement ps(c, QStringLiteral("SELECT key, value FROM %1.qf_props").arg(s));
    while (ps.step()) {
        const QString k = ps.columnText(0);
        // Read for every key before its kind is known. For the description SQLite just converts
        // the text to a number, which goes unused.
        const qint64 n = ps.columnInt64(1);
        // Keys not listed, such as "encrypted", are passed over, and a property with no row keeps
        // the default it has in TableDef.
        if (k == QLatin1String("languageId")) def.props.languageId = int(n);
        else if (k == QLatin1String("sortId")) def.props.sortId = int(n);
        else if (k == QLatin1String("userMajor")) def.props.userMajor = int(n);
        else if (k == QLatin1String("userMinor")) def.props.userMinor = int(n);
        else if (k == QLatin1String("memoBlockSize")) def.props.memoBlockSize = int(n);
        else if (k == QLatin1String("lastAutoInc")) def.props.lastAutoInc = n;
        else if (k == QLatin1String("description")) def.props.description = ps.columnText(1);
    }
    return def;
}

// Changes an existing row only: without a lastAutoInc row nothing is stored, and readLastAutoInc
// goes on returning 0.
void writeLastAutoInc(sql::Connection& c, qint64 v, const QString& schema)
{
    sql::Statement st(c, QStringLiteral("UPDATE %1.qf_props SET value = ? WHERE key = 'lastAutoInc'").arg(quoteIdent(schema)));
    st.bind(1, v);
    st.step();
}

qint64 readLastAutoInc(sql::Connection& c, const QString& schema)
{
    sql::Statement st(c, QStringLiteral("SELECT value FROM %1.qf_props WHERE key = 'lastAutoInc'").arg(quoteIdent(schema)));
    return st.step() ? st.columnInt64(0) : 0;
}

// Repeats the collation and direction createIn gave the index, so SQLite can walk that index
// instead of sorting. A descending, case-insensitive index on Name with alias r gives the quoted
// Name as r.Name COLLATE NOCASE DESC, r.rowid. The alias is inserted unquoted. A null ix means
// plain rowid order.
QString orderBy(const TableDef& def, const IndexDef* ix, const QString& alias)
{
    const QString pre = alias.isEmpty() ? QString() : alias + QLatin1Char('.');
    if (!ix)
        return pre + QStringLiteral("rowid");
    const bool desc = ix->options & ixDescending;
    const int fi = def.fieldIndex(ix->field);
    // An AutoInc field is the rowid itself, primary index or not, so its values are unique and
    // need no second sort term.
    if (fi >= 0 && def.fields[fi].type == FieldType::AutoInc)
        return pre + QStringLiteral("rowid") + (desc ? QStringLiteral(" DESC") : QString());
    QString col = pre + quoteIdent(ix->field);
    if (ix->options & ixCaseInsensitive) col += QStringLiteral(" COLLATE NOCASE");
    if (desc) col += QStringLiteral(" DESC");
    // The rowid settles ties, so records with equal keys keep one fixed order from query to query.
    return col + QStringLiteral(", ") + pre + QStringLiteral("rowid");
}

// With storedOnly false the list includes calculated fields, which have no column in records, so
// it does not fit a SELECT straight from that table.
QString columnList(const TableDef& def, bool storedOnly)
{
    QStringList cols;
    for (const auto& f : def.fields)
        if (!(storedOnly && f.calculated))
            cols << quoteIdent(f.name);
    return cols.join(QStringLiteral(", "));
}

// A rename changes the folder's entries, so it is the folder that has to be flushed. absolutePath
// gives a folder even for a bare file name. Failure is not reported; the rename has already been
// made by then.
void syncFolderOf(const QString& path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Opens its own connection, so the check sees what is committed in the file, not a caller's
// unfinished changes.
std::pair<qint64, double> checkedTally(const QString& path, const QString& moneyField, bool full, const std::atomic<bool>* stop)
{
    sql::Connection c;
    c.open(path, false, true);
    if (stop) sql::stopWhen(c, stop);
    // The full check visits pages again and again: room for them (a million
    // records: 17 s with the default cache, 6 s with 256 MB). The quick
    // check reads each page about once: 16 MB is as quick there (ten
    // million: 1.7 s with it, 2.0 s with 256 MB, 2.4 s with the default),
    // and the day's backup no longer holds 270 MB for it.
    c.exec(full ? QStringLiteral("PRAGMA cache_size = -262144") : QStringLiteral("PRAGMA cache_size = -16384"));
    sql::Statement ic(c, full ? QStringLiteral("PRAGMA integrity_check") : QStringLiteral("PRAGMA quick_check"));
    // A sound file gives one row, "ok"; otherwise the rows describe problems, so the first one is
    // enough to decide.
    if (!ic.step() || ic.columnText(0) != QLatin1String("ok"))
        throw EngineError(ErrorKind::Corrupt, QStringLiteral("%1 failed its integrity check").arg(QFileInfo(path).fileName()));
    // total gives 0.0 for a table without records, where sum would give NULL, so an empty table
    // returns {0, 0.0}.
    sql::Statement st(c, QStringLiteral("SELECT count(*), total(%1) FROM records").arg(sql::quoteIdent(moneyField)));
    st.step();
    return {st.columnInt64(0), st.columnDouble(1)};
}

}  // namespace qf::tablefile
