#pragma once
// A query: SQL text whose tables, written {Name}, are table files (matched
// without regard to letter case in the database folder, or bound to a path
// by bindTable; the table goes by Name in the rest of the SQL),
// named parameters bound as values, and a result that is a copy. A query with
// a master data source re-runs when the master changes record; an unchanged
// table and unchanged parameters give the cached result at once.

#include <QHash>
#include <QPointer>
#include <optional>

#include "dataset.h"
#include "sqlite_util.h"

namespace qf {

class Database;
class DataSource;

// A running total the program keeps current change by change: the sums of
// money columns over one table's records, all of them, or those one filter
// (field = value) and one date range (field between two dates) show. The
// data module and the query tools declare it; the query's SQL follows.
struct KeptTotal {
    QStringList columns;  // money columns, in the order of the result
    QString filterField = {};
    QString filterParam = {};
    QString rangeField = {};
    QString fromParam = {};
    QString toParam = {};

    // "(F = :p) AND (D BETWEEN (:a) AND (:b))", each part only when declared.
    QString where() const;
    QStringList params() const;
};

class Query : public Dataset {
    Q_OBJECT
public:
    explicit Query(QObject* parent = nullptr, const QString& name = {});
    ~Query() override;

    void setDatabase(Database* db) { db_ = db; }
    Database* database() const { return db_; }
    // Setting the text closes and unprepares the query.
    void setSQL(const QString& text);
    void setSQL(const QStringList& lines) { setSQL(lines.join(QLatin1Char('\n'))); }
    // The query becomes that total of the table: its SQL, and the sums kept
    // for it (see Database::cachedSum) or read from the table showing it.
    void setKeptTotal(const QString& table, const KeptTotal& total);
    QString sqlText() const { return sql_; }
    // Refers the table name used in the SQL to a file by path; the path is
    // attached as a bound parameter, never spliced into the SQL.
    void bindTable(const QString& name, const QString& path);
    void clearTableBindings();

    void setParam(const QString& name, const QVariant& value);  // QString or QDate
    QVariant param(const QString& name) const { return params_.value(name.toLower()); }
    const QHash<QString, QVariant>& params() const { return params_; }  // by lower-case name

    void prepare();
    void unprepare();
    // Lets go of the files the query reads but keeps its result on show; it
    // reads them again only once prepared anew.
    void detach();
    bool prepared() const { return stmt_.isPrepared(); }
    void open() override;
    void close() override;
    bool readOnly() const override { return true; }

    void setMasterSource(DataSource* ds);
    DataSource* masterSource() const { return master_; }

    // Writes the open result into a new table file (".DAT" added when the
    // name has none), replacing any table of that name; returns its path.
    QString saveAsTable(const QString& name);

    int runCount() const { return runs_; }  // executions, cache hits excluded

    static QString aggregateName(const QString& columnName);
    // The SQL with each {Name} replaced by its schema's records, named Name.
    static QString translate(const QString& sql, const std::function<QString(const QString&)>& schemaFor);

protected:
    int count_() const override { return int(rows_.size()); }
    QVector<QVariant> fetch_(int pos) override { return rows_[pos]; }
    int write_(bool) override { throwReadOnly(); }
    void remove_(int) override { throwReadOnly(); }
    void reload_() override;

private:
    void execute();
    bool executeTotals();
    QString stateKey();

    QPointer<Database> db_;
    QPointer<DataSource> master_;
    QMetaObject::Connection masterLink_;
    QString sql_;
    QHash<QString, QString> tableBindings_;  // lower-case name -> path
    QHash<QString, QVariant> params_;        // lower-case name -> value
    QStringList attachedPaths_;
    QStringList schemas_;
    std::optional<KeptTotal> kept_;  // as declared
    QStringList totalColumns_;  // its columns as the file names them, once they are money columns
    QString totalWhere_;        // kept_->where() while totalColumns_ holds
    sql::Statement stmt_;
    QVector<QVector<QVariant>> rows_;
    QString cachedKey_;
    int runs_ = 0;
};

}  // namespace qf
