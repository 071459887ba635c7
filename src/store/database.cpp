#include "database.h"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "dataset.h"
#include "engine_error.h"

namespace qf {

QString canonicalTablePath(const QString& path)
{
    QFileInfo fi(path);
    QString c = fi.canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(fi.absoluteFilePath()) : c;
}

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

sql::Connection& Database::queryConnection()
{
    if (!qconn_.isOpen()) {
        // An in-memory main database; table files are attached by URI.
        qconn_.open(QStringLiteral(":memory:"), true, false, true);
        qconn_.exec(QStringLiteral("PRAGMA cache_size = -16000"));
    }
    return qconn_;
}

QString Database::attach(const QString& path)
{
    const QString key = canonicalTablePath(path);
    auto it = attached_.find(key);
    if (it != attached_.end()) {
        ++it->refs;
        return it->schema;
    }
    if (!QFileInfo::exists(key))
        throw EngineError(ErrorKind::NotFound, QStringLiteral("Table %1 does not exist").arg(path));
    QString schema;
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

bool Database::forget(const QString& path)
{
    const QString key = canonicalTablePath(path);
    auto it = attached_.find(key);
    if (it == attached_.end()) return true;
    if (it->refs > 0) return false;
    try {
        qconn_.exec(QStringLiteral("DETACH DATABASE ") + sql::quoteIdent(it->schema));
    } catch (const EngineError&) {
        return false;
    }
    attached_.erase(it);
    return true;
}

}  // namespace qf
