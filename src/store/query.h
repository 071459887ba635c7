#pragma once
// A query: SQL text whose table names are table files (matched without regard
// to letter case in the database folder, or bound to a path by bindTable),
// named parameters bound as values, and a result that is a copy. A query with
// a master data source re-runs when the master changes record; an unchanged
// table and unchanged parameters give the cached result at once.

#include <QHash>
#include <QPointer>

#include "dataset.h"
#include "sqlite_util.h"

namespace qf {

class Database;
class DataSource;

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
    // The SQL with its table names replaced by schema-qualified references.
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
    QStringList totalColumns_;  // a plain "SELECT SUM(a), SUM(b) FROM t" over money columns
    QString totalWhere_;        // its WHERE: equalities and BETWEENs with parameters, or empty
    QStringList totalParams_;   // the parameters named there, as written
    sql::Statement stmt_;
    QVector<QVector<QVariant>> rows_;
    QString cachedKey_;
    int runs_ = 0;
};

}  // namespace qf
