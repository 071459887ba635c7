#pragma once
// The database: a folder of table files, a before-connect hook, the list of
// datasets open through it, and the connection that queries run on. Queries
// reach table files by ATTACH with the file's path bound as a parameter.

#include <QHash>
#include <QObject>
#include <optional>
#include <functional>

#include "exactsum.h"
#include "sqlite_util.h"

namespace qf {

class Dataset;

// Identifies one committed state of a table file: the file itself (device
// and inode, so that a replaced file never passes for the old one) and
// SQLite's change counter, which every commit to it increments.
struct FileToken {
    quint64 dev = 0, ino = 0;
    quint32 counter = 0;
    bool valid = false;
    bool operator==(const FileToken& o) const
    {
        return valid && o.valid && dev == o.dev && ino == o.ino && counter == o.counter;
    }
};
FileToken fileToken(const QString& path);

// What one committed change did to a money column.
struct ColumnDelta {
    QString column;
    std::optional<double> before, after;
};

class Database : public QObject {
    Q_OBJECT
public:
    explicit Database(QObject* parent = nullptr, const QString& name = {});
    ~Database() override;

    QString databaseName() const { return name_; }
    void setDatabaseName(const QString& n) { name_ = n; }
    QString directory() const { return dir_; }
    void setDirectory(const QString& dir);

    bool connected() const { return connected_; }
    void setConnected(bool on);  // connecting runs beforeConnect first
    std::function<void(Database&)> beforeConnect;

    // Datasets open or prepared through this database, in attach order.
    QList<Dataset*> datasets() const { return datasets_; }
    void registerDataset(Dataset* ds);
    void unregisterDataset(Dataset* ds);

    // A table name is a file in the folder, matched without regard to letter
    // case, ".dat" assumed when it has no extension; or a full path.
    QString resolveTable(const QString& name) const;

    sql::Connection& queryConnection();
    // Attaches a table file read-only to the query connection; returns the
    // schema name that refers to it. Attachments are counted and shared.
    QString attach(const QString& path);
    void release(const QString& path);
    // Drops every attachment of a file (before it is replaced or removed).
    // False when a query still holds it.
    bool forget(const QString& path);

    // Running totals: exact sums of money columns, kept current from each
    // change this program commits and trusted only while the file is in the
    // state they were taken from.
    // A sum may be over the records meeting a condition (a filter's or a
    // range's: `where` over the table's columns, with its parameters bound by
    // name); a commit then counts a record by whether it meets it, asked of
    // SQLite itself, before and after.
    using Binds = QList<QPair<QString, QVariant>>;
    bool cachedSum(const QString& path, const QString& column, ExactSum* out, const QString& where = {}, const Binds& binds = {});
    void storeSum(const QString& path, const QString& column, const FileToken& at, const ExactSum& sum,
                  const QString& where = {}, const Binds& binds = {});
    // For a record about to change, or just changed: which kept conditions it
    // meets, asked on the table's own connection (keyed as the kept sums are).
    QHash<QString, bool> conditionsMet(const QString& path, sql::Connection& c, qint64 rowid);
    void applyDeltas(const QString& path, const FileToken& before, const QList<ColumnDelta>& deltas,
                     const QHash<QString, bool>& metBefore = {}, const QHash<QString, bool>& metAfter = {});
    void invalidateSums(const QString& path);
    // Moves on each time kept sums are dropped: a total worked out from them
    // no longer stands, though no file changed.
    quint64 sumsDropped() const { return sumsDropped_; }

private:
    struct Attachment { QString schema; int refs = 0; };
    QString name_, dir_;
    bool connected_ = false;
    QList<Dataset*> datasets_;
    sql::Connection qconn_;
    QHash<QString, Attachment> attached_;
    struct CachedSum {
        FileToken at;
        ExactSum sum;
        QString column;  // lower case
        QString where;   // empty: every record
        Binds binds;
    };
    QHash<QString, CachedSum> sums_;
    quint64 sumsDropped_ = 0;  // canonical path + '\n' + lower-case column [+ '\n' + condition]
};

QString canonicalTablePath(const QString& path);
QString resolveInFolder(const QString& folder, const QString& fileName);

// Why a table file could not be changed where it lies (its folder, where
// journals and repaired copies are written, or the file itself cannot be
// written); empty when it can. Tested by writing, not by reading permissions.
QString whyNotWritable(const QString& path);
// For tests: decides whether a folder can be written, in place of trying it
// (an empty function goes back to trying).
void setFolderWriteProbe(std::function<bool(const QString& folder)> probe);

}  // namespace qf
