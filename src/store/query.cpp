/*
 * Runs SQL over table files and keeps the result as an in-memory copy. Opening a query prepares
 * it, which attaches the files named in {braces}, then builds a key from the parameters and the
 * files' data versions and executes just when that key differs from the last one. Kept totals take
 * a shorter path through exact sums and fall back to the plain SQL when that path gives up. The
 * attached paths, schemas, statement and key belong together: preparing fills them, and
 * unpreparing or detaching lets them go.
 */
#include "query.h"
#include "table.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "database.h"
#include "datasource.h"
#include "engine_error.h"
#include "exactsum.h"
#include "tablefile.h"

namespace qf {

Query::Query(QObject* parent, const QString& name) : Dataset(parent)
{
    setObjectName(name);
}

Query::~Query()
{
    // Unpreparing calls into the database and may throw; an exception leaving a destructor would
    // end the program.
    try {
        unprepare();
    } catch (...) {
    }
}

// Clearing the key makes the next open execute even if parameters and files are the same, since
// the key doesn't contain the SQL text. The kept total goes too, as it described the old text.
void Query::setSQL(const QString& text)
{
    close();
    unprepare();
    sql_ = text;
    kept_.reset();
    cachedKey_.clear();
}

void Query::bindTable(const QString& name, const QString& path)
{
    close();
    unprepare();
    // Stored in lower case because prepare() looks names up that way: a binding for "Income" also
    // serves {INCOME}. The path is used at the next prepare, hence the unprepare above.
    tableBindings_.insert(name.toLower(), path);
}

void Query::clearTableBindings()
{
    close();
    unprepare();
    tableBindings_.clear();
}

// Accepts ":From" or "From"; both are stored as "from". An open result is left as it is: the new
// value counts when stateKey() is next built, at an open or a reload.
void Query::setParam(const QString& name, const QVariant& value)
{
    QString n = name.startsWith(QLatin1Char(':')) ? name.mid(1) : name;
    params_.insert(n.toLower(), value);
}

// Without filter and range this is empty, and callers then leave out WHERE altogether. The text
// also goes along with each stored sum, so totals over different conditions are told apart.
QString KeptTotal::where() const
{
    QStringList parts;
    if (!filterField.isEmpty()) parts << QStringLiteral("(%1 = :%2)").arg(filterField, filterParam);
    if (!rangeField.isEmpty()) parts << QStringLiteral("(%1 BETWEEN (:%2) AND (:%3))").arg(rangeField, fromParam, toParam);
    return parts.join(QStringLiteral(" AND "));
}

QStringList KeptTotal::params() const
{
    QStringList p;
    if (!filterField.isEmpty()) p << filterParam;
    if (!rangeField.isEmpty()) p << fromParam << toParam;
    return p;
}

// Builds ordinary SQL as well, so the query still works when the exact sums can't be used. With
// the column EAmount and the table Expense it reads "SELECT SUM(EAmount) FROM {Expense}".
void Query::setKeptTotal(const QString& table, const KeptTotal& total)
{
    QStringList sums;
    for (const QString& c : total.columns) sums << QStringLiteral("SUM(%1)").arg(c);
    const QString where = total.where();
    setSQL(QStringLiteral("SELECT %1 FROM {%2}%3")
               .arg(sums.join(QStringLiteral(", ")), table, where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where));
    // Must follow setSQL(), which resets kept_.
    kept_ = total;
}

// With a schema s1 for Income, "FROM {Income} WHERE x" turns into "FROM s1.records AS Income WHERE
// x", both names quoted. The alias lets the rest of the SQL go on using the name. schemaFor is
// called once per occurrence, so a table written twice is asked for twice.
QString Query::translate(const QString& sqlText, const std::function<QString(const QString&)>& schemaFor)
{
    static const QRegularExpression table(QStringLiteral("\\{(\\w+)\\}"));
    QString out;
    // End of the last match in sqlText; the text between there and the next match is copied
    // unchanged.
    qsizetype copied = 0;
    for (auto it = table.globalMatch(sqlText); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += sqlText.mid(copied, m.capturedStart() - copied);
        out += sql::quoteIdent(schemaFor(m.captured(1))) + QStringLiteral(".records AS ") + sql::quoteIdent(m.captured(1));
        copied = m.capturedEnd();
    }
    return out + sqlText.mid(copied);
}

// "SUM(EAmount)" gives "Sum Of EAmount", "sum(a + b)" gives "Sum Of Expr", and a plain name such
// as "Total" comes back untouched. execute() relies on that: a changed name tells it the column is
// an aggregate.
QString Query::aggregateName(const QString& columnName)
{
    static const QRegularExpression agg(QStringLiteral("^\\s*(sum|count|avg|min|max)\\s*\\((.*)\\)\\s*$"),
                                        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression ident(QStringLiteral("^\\s*\"?([A-Za-z_][A-Za-z0-9_]*)\"?\\s*$"));
    auto m = agg.match(columnName);
    if (!m.hasMatch())
        return columnName;
    QString fn = m.captured(1).toLower();
    fn[0] = fn[0].toUpper();
    auto im = ident.match(m.captured(2));
    return fn + QStringLiteral(" Of ") + (im.hasMatch() ? im.captured(1) : QStringLiteral("Expr"));
}

// Does nothing when already prepared. Otherwise it either completes with the files attached and
// the query registered, or throws with the attachments released.
void Query::prepare()
{
    if (stmt_.isPrepared()) return;
    if (!db_)
        throw EngineError(ErrorKind::InvalidState, QStringLiteral("Query %1 has no database").arg(objectName()));
    if (sql_.trimmed().isEmpty())
        throw EngineError(ErrorKind::Sql, QStringLiteral("Query %1 has no SQL").arg(objectName()));
    QStringList paths;
    schemas_.clear();
    auto schemaFor = [&](const QString& name) {
        const QString path = tableBindings_.contains(name.toLower()) ? tableBindings_.value(name.toLower())
                                                                     : db_->resolveTable(name);
        const QString schema = db_->attach(path);
        // Noted after attach() has succeeded, so a failed attach is not released later. A table
        // used twice is listed twice, giving one release for each attach.
        paths << path;
        schemas_ << schema;
        return schema;
    };
    try {
        const QString translated = translate(sql_, schemaFor);
        stmt_.prepare(db_->queryConnection(), translated);
    } catch (...) {
        // attachedPaths_ is not set yet at this point, so unprepare() would not release these.
        for (const auto& p : paths) db_->release(p);
        schemas_.clear();
        throw;
    }
    attachedPaths_ = paths;
    db_->registerDataset(this);

    // A kept total is served from the database's exact sums, kept current
    // change by change, when its columns are money columns.
    totalColumns_.clear();
    totalWhere_.clear();
    // A kept total is read from one file, so exactly one attachment is expected.
    if (kept_ && paths.size() == 1) {
        try {
            const TableDef def = tablefile::read(db_->queryConnection(), schemas_[0]);
            QStringList cols;
            bool money = true;
            for (const QString& c : std::as_const(kept_->columns)) {
                const int fi = def.fieldIndex(c);
                // One column that is missing or not Currency is enough to leave the whole total to
                // the plain SQL.
                money = money && fi >= 0 && def.fields[fi].type == FieldType::Currency;
                // Takes the file's own spelling, since the name becomes part of the result's field
                // name and of the stored sum's identity.
                cols << (fi >= 0 ? def.fields[fi].name : c);
            }
            if (money) {
                totalColumns_ = cols;
                totalWhere_ = kept_->where();
            }
        } catch (const EngineError&) {
        }
    }
}

// The statement is finalized before the paths are released, so that nothing still refers to their
// schemas. Unlike detach(), this closes the dataset and unregisters it.
void Query::unprepare()
{
    close();
    stmt_.finalize();
    if (db_) {
        for (const auto& p : std::as_const(attachedPaths_)) db_->release(p);
        db_->unregisterDataset(this);
    }
    attachedPaths_.clear();
    schemas_.clear();
    totalColumns_.clear();
    cachedKey_.clear();
}

// Leaves rows_, fields_ and the registration alone, so the result stays readable. With the
// statement gone, reload_() returns early until the query is prepared again.
void Query::detach()
{
    stmt_.finalize();
    if (db_)
        for (const auto& p : std::as_const(attachedPaths_)) db_->release(p);
    attachedPaths_.clear();
    schemas_.clear();
    totalColumns_.clear();
    cachedKey_.clear();
}

// What the result depends on: the parameters and each table's data version,
// which SQLite changes whenever any connection commits to that file.
QString Query::stateKey()
{
    // A total may come from kept sums: dropping them (no file changed) counts too.
    QString key = totalColumns_.isEmpty() ? QString() : QString::number(db_->sumsDropped()) + QLatin1Char('|');
    auto& c = db_->queryConnection();
    for (const auto& s : std::as_const(schemas_)) {
        sql::Statement v(c, QStringLiteral("PRAGMA %1.data_version").arg(sql::quoteIdent(s)));
        v.step();
        key += QString::number(v.columnInt64(0)) + QLatin1Char('|');
    }
    // A QHash has no fixed order; unsorted names could give different keys for the same parameters
    // and cause needless runs.
    QStringList names = params_.keys();
    names.sort();
    for (const auto& n : names) {
        const QVariant& v = params_[n];
        // The type id is included so that the text "5" and the number 5 give different keys.
        key += n + QLatin1Char('=') + QString::number(v.typeId()) + QLatin1Char(':')
            + (v.typeId() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate) : v.toString()) + QLatin1Char('|');
    }
    return key;
}

// Tries the cheapest source first: stored sums, then sums an open table can offer, then a full
// scan. Returning false leaves fields_ and rows_ untouched, and execute() goes on with the plain
// SQL.
bool Query::executeTotals()
{
    const QString path = attachedPaths_[0];
    QVector<ExactSum> sums(totalColumns_.size());
    Database::Binds binds;
    for (const QString& p : kept_->params()) {
        const auto v = params_.constFind(p.toLower());
        if (v == params_.constEnd()) return false;  // unbound: SQLite says what is wrong
        binds << qMakePair(p, v.value());
    }
    bool cached = true;
    // Stops at the first miss. The columns are taken from one source together, so a miss on the
    // second of two also discards the first.
    for (int i = 0; i < totalColumns_.size() && cached; ++i)
        cached = db_->cachedSum(path, totalColumns_[i], &sums[i], totalWhere_, binds);
    // The tables open on the file: the one showing the filter or range may
    // offer its sums, and any may keep the money per day.
    QList<Table*> owners;
    if (!cached)
        for (Dataset* ds : db_->datasets())
            if (auto* t = qobject_cast<Table*>(ds); t && t->active() && canonicalTablePath(t->fullPath()) == canonicalTablePath(path))
                owners << t;
    const QVariant filterValue = kept_->filterField.isEmpty() ? QVariant() : params_.value(kept_->filterParam.toLower());
    if (!cached && !kept_->filterField.isEmpty() && kept_->rangeField.isEmpty() && !owners.isEmpty()) {
        // A filter's total: the table that found the filter's records summed
        // them in the same pass, and offers the sums while they hold.
        Table* owner = owners.last();
        // Taken before the sums are read and compared afterwards: equal tokens mean the sums
        // belong to that state of the file and may be stored under it.
        const FileToken at = fileToken(path);
        bool offered = true;
        for (int i = 0; i < totalColumns_.size() && offered; ++i) {
            const std::optional<ExactSum> s = owner->filterSum(totalColumns_[i], kept_->filterField, filterValue);
            offered = s.has_value();
            if (offered) sums[i] = *s;
        }
        if (offered && at == fileToken(path)) {
            for (int i = 0; i < sums.size(); ++i) db_->storeSum(path, totalColumns_[i], at, sums[i], totalWhere_, binds);
            cached = true;
        }
    }
    if (!cached && !kept_->rangeField.isEmpty()) {
        // A range's total (and its filter's): the table showing that range
        // holds its records' row ids, and reads their money in file order.
        const QVariant lo = params_.value(kept_->fromParam.toLower()), hi = params_.value(kept_->toParam.toLower());
        for (Table* t : std::as_const(owners)) {
            if (cached) break;
            FileToken at;
            std::optional<QVector<ExactSum>> s;
            // Day sums are asked for when there is no filter. If they give nothing, or a filter is
            // set, the range's own records are summed instead.
            if (kept_->filterField.isEmpty()) s = t->dayRangeSums(totalColumns_, kept_->rangeField, lo, hi, &at);
            if (!s) s = t->rangeSums(totalColumns_, kept_->rangeField, lo, hi, kept_->filterField, filterValue, &at);
            if (s) {
                sums = *s;
                for (int i = 0; i < sums.size(); ++i) db_->storeSum(path, totalColumns_[i], at, sums[i], totalWhere_, binds);
                cached = true;
            }
        }
    }
    if (!cached) {
        // Work the sums out from scratch, keeping their exact state.
        QStringList exprs;
        for (const QString& c : std::as_const(totalColumns_))
            exprs << QStringLiteral("qf_sum_state(%1)").arg(sql::quoteIdent(c));
        sql::Statement st(db_->queryConnection(),
                          QStringLiteral("SELECT %1 FROM %2.records%3")
                              .arg(exprs.join(QLatin1Char(',')), sql::quoteIdent(schemas_[0]),
                                   totalWhere_.isEmpty() ? QString() : QStringLiteral(" WHERE ") + totalWhere_));
        for (const auto& [name, v] : std::as_const(binds)) st.bind(QLatin1Char(':') + name, v);
        // Read before the scan starts, so a commit during the scan shows up as a different token
        // below. The sums are then still shown, but not stored.
        const FileToken at = fileToken(path);
        // An aggregate without GROUP BY yields one row even for an empty table, so having no row
        // is treated as a failure.
        if (!st.step()) return false;
        for (int i = 0; i < sums.size(); ++i)
            if (!ExactSum::load(st.column(i).toByteArray(), &sums[i])) return false;
        st.finalize();
        if (at == fileToken(path))  // nothing committed meanwhile: keep them
            for (int i = 0; i < sums.size(); ++i) db_->storeSum(path, totalColumns_[i], at, sums[i], totalWhere_, binds);
    }
    QList<FieldDef> defs;
    QVector<QVariant> row;
    for (int i = 0; i < sums.size(); ++i) {
        defs << FieldDef{QStringLiteral("Sum Of ") + totalColumns_[i], FieldType::Currency};
        // No values summed gives null rather than 0, as SQL's SUM does.
        row << (sums[i].count() == 0 ? QVariant() : QVariant(sums[i].value()));
    }
    fields_ = defs;
    rows_ = {row};
    ++runs_;
    return true;
}

void Query::execute()
{
    if (!totalColumns_.isEmpty() && executeTotals())
        return;
    // SQLite refuses to bind values to a statement that is still running.
    stmt_.reset();
    // Bind names as written in the SQL, whatever their case.
    static const QRegularExpression pre(QStringLiteral(":([A-Za-z_][A-Za-z0-9_]*)"));
    auto mi = pre.globalMatch(sql_);
    while (mi.hasNext()) {
        auto m = mi.next();
        const QString written = m.captured(1);
        auto it = params_.constFind(written.toLower());
        // The pattern also matches a colon inside quoted text, such as ':abc' in a literal;
        // hasParameter() passes over those.
        if (it != params_.constEnd() && stmt_.hasParameter(QLatin1Char(':') + written))
            stmt_.bind(QLatin1Char(':') + written, it.value());
    }
    // Collected locally and moved into place at the end, so an error halfway leaves the previous
    // result whole.
    QVector<QVector<QVariant>> rows;
    const int nc = stmt_.columnCount();
    QList<FieldDef> defs;
    for (int i = 0; i < nc; ++i) {
        FieldDef f;
        const QString raw = stmt_.columnName(i);
        f.name = aggregateName(raw);
        if (!tablefile::fieldFromDeclType(stmt_.columnDeclType(i), &f))
            f.type = f.name != raw ? FieldType::Currency : FieldType::Memo;  // refined below
        defs << f;
    }
    std::vector<bool> typed(nc);
    // False for a column with neither a declared type nor an aggregate's name, such as
    // "SUM(IGAmount) AS Total". Its first non-null value decides: 12.5 makes it Currency, a whole
    // number Integer, text Memo. With nulls alone it stays Memo.
    for (int i = 0; i < nc; ++i) typed[i] = !stmt_.columnDeclType(i).isEmpty() || defs[i].name != stmt_.columnName(i);
    while (stmt_.step()) {
        QVector<QVariant> row(nc);
        for (int i = 0; i < nc; ++i) {
            QVariant v = stmt_.column(i);
            if (!typed[i] && !v.isNull()) {
                defs[i].type = v.typeId() == QMetaType::Double ? FieldType::Currency
                    : v.typeId() == QMetaType::LongLong ? FieldType::Integer : FieldType::Memo;
                typed[i] = true;
            }
            if (!v.isNull()) {
                if (defs[i].type == FieldType::Date) v = QDate::fromString(v.toString(), Qt::ISODate);
                else if (defs[i].type == FieldType::Currency) v = v.toDouble();
                else if (defs[i].type == FieldType::String || defs[i].type == FieldType::Memo) v = v.toString();
            }
            row[i] = v;
        }
        rows.push_back(std::move(row));
    }
    // Ends the read, so the statement doesn't go on holding a lock on the files.
    stmt_.reset();
    fields_ = defs;
    rows_ = std::move(rows);
    ++runs_;
}

void Query::open()
{
    if (active()) return;
    prepare();
    // Built before executing: if a file changes during the run, the key is already out of date and
    // the next open reads again.
    const QString key = stateKey();
    if (key != cachedKey_ || fields_.isEmpty()) {
        // If execute() throws, no key is left that would pass the old rows off as current.
        cachedKey_.clear();
        execute();
        cachedKey_ = key;
    }
    becomeActive(0);
}

void Query::close()
{
    Dataset::close();
}

void Query::reload_()
{
    if (!stmt_.isPrepared()) return;  // detached: the result stays as it was
    const QString key = stateKey();
    if (key != cachedKey_) {
        execute();
        cachedKey_ = key;
    }
}

void Query::setMasterSource(DataSource* ds)
{
    if (masterLink_) disconnect(masterLink_);
    master_ = ds;
    if (!ds) return;
    masterLink_ = connect(ds, &DataSource::recordEvent, this, [this](Dataset::Event e) {
        // Starting an edit or closing the master moves to no other record, and a closed query
        // isn't opened by its master.
        if (e == Dataset::Event::Edited || e == Dataset::Event::Closed || !active())
            return;
        // open() compares keys again, so a master event that changed nothing reuses the rows
        // without a run.
        close();
        open();
    });
}

QString Query::saveAsTable(const QString& name)
{
    if (!active())
        throw EngineError(ErrorKind::InvalidState, QStringLiteral("Query %1 is not open").arg(objectName()));
    QString file = name;
    if (QFileInfo(file).suffix().isEmpty()) file += QStringLiteral(".DAT");
    const QString path = db_->resolveTable(file);
    TableDef def;
    // Works on copies, leaving the open result's fields alone. Numbers from an AutoInc field are
    // saved as plain integers, nulls are allowed everywhere, and calculated fields become stored
    // ones.
    for (FieldDef f : std::as_const(fields_)) {
        if (f.type == FieldType::AutoInc) f.type = FieldType::Integer;
        f.required = false;
        f.calculated = false;
        def.fields << f;
    }
    db_->forget(path);
    tablefile::writeWhole(path, {.suffix = QStringLiteral(".saving"), .failMessage = QStringLiteral("Cannot write %1")},
                          [&](sql::Connection& c) {
                              tablefile::createIn(c, def);
                              QStringList marks;
                              for (int i = 0; i < def.fields.size(); ++i) marks << QStringLiteral("?");
                              // The column list and the marks both follow def.fields, which has
                              // the order of each row, so values can be bound by position.
                              sql::Statement ins(c, QStringLiteral("INSERT INTO records (%1) VALUES (%2)")
                                                        .arg(tablefile::columnList(def), marks.join(QLatin1Char(','))));
                              for (const auto& row : std::as_const(rows_)) {
                                  ins.reset();
                                  // SQLite counts parameters from 1, the row from 0.
                                  for (int i = 0; i < row.size(); ++i) ins.bind(i + 1, row[i]);
                                  ins.step();
                              }
                          });
    return path;
}

}  // namespace qf
