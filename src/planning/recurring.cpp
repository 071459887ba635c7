/*
 * Keeps templates of recurring ledger records in a table file, works out the dates their rules
 * give, and turns due dates into ledger records. The usual path is load, then dueBy to list the
 * occurrences up to a day, markStored to flag those a ledger already has, and settle to store or
 * pass them. An occurrence is known by its template's id and its index from 0, and RDone holds the
 * first index still to be handled. settle reads RDone again inside its transaction, so a list made
 * earlier by dueBy cannot post what has been passed since.
 */
#include "recurring.h"

#include <QDir>
#include <QFileInfo>
#include <map>

#include "store/engine_error.h"
#include "store/sqlite_util.h"

namespace qf::recurring {

namespace {

// Indexed by Unit, so the order must match the enum. The words are also what RUnit stores, and
// unitNamed refuses any other.
const char* const kUnitNames[] = {"days", "weeks", "months", "years"};

FieldDef field(const char* name, FieldType type, int size = 0, bool required = false)
{
    return {QString::fromLatin1(name), type, size, required};
}

// A template's columns, in the order load() reads them.
const char* const kColumns[] = {"RLedger", "RPayee", "RCategory", "RType", "RAmount", "RSSTax", "RMEDTax", "RFEDTax",
                                "RStateTax", "RLocalTax", "ROtherDed", "RInterestRate", "RNotes", "REvery", "RUnit",
                                "RDay", "RFirst", "REnd", "RCount", "RDone", "RAutoPost"};

QString columnList()
{
    QStringList cols;
    for (const char* c : kColumns) cols << QString::fromLatin1(c);
    return cols.join(QLatin1Char(','));
}

// Compares exactly, case included. An unknown word throws, which ends load with no list at all
// instead of a template with a wrong rule.
Unit unitNamed(const QString& name)
{
    for (int i = 0; i < 4; ++i)
        if (name == QLatin1String(kUnitNames[i])) return Unit(i);
    throw EngineError(ErrorKind::Corrupt, QStringLiteral("Unknown repeat \"%1\" in the recurring records").arg(name));
}

Ledger ledgerNamed(const QString& name)
{
    for (Ledger l : kLedgers)
        if (name == QLatin1String(facts(l).commandName)) return l;
    throw EngineError(ErrorKind::Corrupt, QStringLiteral("Unknown ledger \"%1\" in the recurring records").arg(name));
}

// Fills parameters 1 to 21 in the order of kColumns. The statement's next parameter, 22, is the
// rowid, which save binds itself.
void bindTemplate(sql::Statement& st, const Template& t)
{
    const Rule& r = t.rule;
    const QVariant values[] = {
        QString::fromLatin1(facts(t.ledger).commandName), t.payee, t.category, t.type, t.amount,
        t.deductions[0], t.deductions[1], t.deductions[2], t.deductions[3], t.deductions[4], t.deductions[5],
        t.interestRate, t.notes, r.every, QString::fromLatin1(kUnitNames[int(r.unit)]), r.day, r.first,
        r.end.isValid() ? QVariant(r.end) : QVariant(), r.count, t.done, t.autoPost ? 1 : 0};
    for (int i = 0; i < int(std::size(values)); ++i) st.bind(i + 1, values[i]);
}

// The templates' file open for writing, made first if it is missing.
void openForWriting(sql::Connection& c, const QString& programFolder)
{
    const QString path = fileIn(programFolder);
    if (!QFileInfo::exists(path)) tablefile::create(path, layout(), steps());
    c.open(path, false);
    // A rollback journal, not a write-ahead log: settle commits to this file and the attached
    // ledgers together, and SQLite makes such a commit atomic across files only without the log.
    c.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
}

}  // namespace

// Counts each date from the first one and not from the date before, so a short month doesn't shift
// the later ones: from 31 January on day 31, n = 1 gives the end of February and n = 2 gives 31
// March.
std::optional<QDate> occurrence(const Rule& r, int n)
{
    // With a count of 3, n may be 0, 1 or 2. A count of 0 sets no limit.
    if (n < 0 || !r.first.isValid() || r.every < 1 || (r.count > 0 && n >= r.count)) return std::nullopt;
    QDate d;
    switch (r.unit) {
    case Unit::Days: d = r.first.addDays(qint64(n) * r.every); break;
    case Unit::Weeks: d = r.first.addDays(qint64(n) * r.every * 7); break;
    // Qt moves 29 February to the 28th in a common year; counted from the first date, a leap year
    // gets the 29th back.
    case Unit::Years: d = r.first.addYears(n * r.every); break;
    case Unit::Months: {
        if (n == 0) {
            d = r.first;  // the first date is the first time, whatever the day
            break;
        }
        // The target month is found from its 1st, then the day is cut to that month's length:
        // first date 20 January 2023, day 30, every 1 and n = 1 give 1 February and then the 28th.
        const QDate month = QDate(r.first.year(), r.first.month(), 1).addMonths(n * r.every);
        d = QDate(month.year(), month.month(), qBound(1, r.day, month.daysInMonth()));
        break;
    }
    }
    // An occurrence on the end date itself still counts.
    if (!d.isValid() || (r.end.isValid() && d > r.end)) return std::nullopt;
    return d;
}

QString describe(const Rule& r)
{
    const QString each = r.every == 1 ? QStringLiteral("every %1").arg(QString::fromLatin1(kUnitNames[int(r.unit)]).chopped(1))
                                      : QStringLiteral("every %1 %2").arg(r.every).arg(QString::fromLatin1(kUnitNames[int(r.unit)]));
    if (r.unit != Unit::Months) return each;
    if (r.day >= 31) return each + QStringLiteral(" on its last day");
    const int d = r.day;
    // 11, 12 and 13 take th despite their last digit: 1 gives 1st and 21 gives 21st, but 11 gives
    // 11th.
    const char* th = (d % 10 == 1 && d != 11) ? "st" : (d % 10 == 2 && d != 12) ? "nd" : (d % 10 == 3 && d != 13) ? "rd" : "th";
    return each + QStringLiteral(" on the %1%2").arg(d).arg(QLatin1String(th));
}

double deductionsOf(const Template& t)
{
    long double sum = 0;  // as the Income tab adds them
    for (double d : t.deductions) sum += d;
    return double(sum);
}

double netOf(const Template& t) { return t.amount - deductionsOf(t); }

QString fileIn(const QString& programFolder) { return QDir(programFolder).filePath(QString::fromLatin1(kRecurringFile.file)); }

// Names and types must agree with kColumns and with the reads in load. RIndex is left out of
// kColumns, since the queries here reach a template by rowid.
TableDef layout()
{
    TableDef d;
    d.fields = {field("RLedger", FieldType::String, 10, true), field("RPayee", FieldType::String, 25),
                field("RCategory", FieldType::String, 20),     field("RType", FieldType::String, 6),
                field("RAmount", FieldType::Currency),          field("RSSTax", FieldType::Currency),
                field("RMEDTax", FieldType::Currency),          field("RFEDTax", FieldType::Currency),
                field("RStateTax", FieldType::Currency),        field("RLocalTax", FieldType::Currency),
                field("ROtherDed", FieldType::Currency),        field("RInterestRate", FieldType::Integer),
                field("RNotes", FieldType::Memo),               field("REvery", FieldType::Integer),
                field("RUnit", FieldType::String, 6),           field("RDay", FieldType::Integer),
                field("RFirst", FieldType::Date, 0, true),      field("REnd", FieldType::Date),
                field("RCount", FieldType::Integer),            field("RDone", FieldType::Integer),
                field("RAutoPost", FieldType::Integer),         field("RIndex", FieldType::AutoInc)};
    d.indexes = {{QString(), QStringLiteral("RIndex"), ixPrimary | ixUnique}};
    return d;
}

tablefile::LayoutSteps steps() { return {}; }

QList<Template> load(const QString& programFolder)
{
    const QString path = fileIn(programFolder);
    QList<Template> out;
    if (!QFileInfo::exists(path)) return out;
    sql::Connection c;
    tablefile::openToRead(c, path, steps());
    sql::Statement st(c, QStringLiteral("SELECT rowid, %1 FROM records ORDER BY rowid").arg(columnList()));
    while (st.step()) {
        Template t;
        // Column 0 is the rowid and the rest follow kColumns. Because of the running index these
        // reads can't be reordered, and a new column needs its read at the same place.
        int i = 0;
        t.id = st.columnInt64(i++);
        t.ledger = ledgerNamed(st.columnText(i++));
        t.payee = st.columnText(i++);
        t.category = st.columnText(i++);
        t.type = st.columnText(i++);
        t.amount = st.column(i++).toDouble();
        for (double& d : t.deductions) d = st.column(i++).toDouble();
        t.interestRate = int(st.columnInt64(i++));
        t.notes = st.columnText(i++);
        t.rule.every = int(st.columnInt64(i++));
        t.rule.unit = unitNamed(st.columnText(i++));
        t.rule.day = int(st.columnInt64(i++));
        t.rule.first = QDate::fromString(st.columnText(i++), Qt::ISODate);
        t.rule.end = QDate::fromString(st.columnText(i++), Qt::ISODate);
        t.rule.count = int(st.columnInt64(i++));
        t.done = int(st.columnInt64(i++));
        t.autoPost = st.columnInt64(i++) != 0;
        out << t;
    }
    return out;
}

// An id of 0 inserts, any other updates. Either way all of kColumns is written, RDone included, so
// t.done must hold the template's present count.
qint64 save(const QString& programFolder, const Template& t)
{
    sql::Connection c;
    openForWriting(c, programFolder);
    sql::Transaction tr(c);
    qint64 id = t.id;
    QStringList marks;
    for (size_t i = 0; i < std::size(kColumns); ++i) marks << QStringLiteral("?");
    if (id == 0) {
        sql::Statement mx(c, QStringLiteral("SELECT max(rowid) FROM records"));
        mx.step();
        // Above both the last number handed out and the highest row present: last 7 with rows up
        // to 5 gives 8. The id of a deleted template isn't given again, so a due occurrence still
        // held for it can't match a newer one.
        id = qMax(tablefile::readLastAutoInc(c), mx.columnInt64(0)) + 1;
        sql::Statement ins(c, QStringLiteral("INSERT INTO records (%1, rowid) VALUES (%2, ?)").arg(columnList(), marks.join(QLatin1Char(','))));
        bindTemplate(ins, t);
        ins.bind(int(std::size(kColumns)) + 1, id);
        ins.step();
        tablefile::writeLastAutoInc(c, id);
    } else {
        QStringList sets;
        for (const char* col : kColumns) sets << QStringLiteral("%1 = ?").arg(QLatin1String(col));
        sql::Statement up(c, QStringLiteral("UPDATE records SET %1 WHERE rowid = ?").arg(sets.join(QLatin1Char(','))));
        bindTemplate(up, t);
        up.bind(int(std::size(kColumns)) + 1, id);
        up.step();
        // SQLite counts a matched row even if its values stay the same, so zero means that the row
        // is gone.
        if (c.changes() == 0)
            throw EngineError(ErrorKind::NotFound, QStringLiteral("The recurring record was deleted by another program"));
    }
    tr.commit();
    return id;
}

void remove(const QString& programFolder, qint64 id)
{
    sql::Connection c;
    openForWriting(c, programFolder);
    sql::Statement del(c, QStringLiteral("DELETE FROM records WHERE rowid = ?"));
    del.bind(1, id);
    del.step();
}

// Walks each template from its done count until a date is missing or later than today. Monthly
// from 10 January on day 10, with done 1 and today 12 March, gives index 1 (10 February) and index
// 2 (10 March).
QList<Due> dueBy(const QList<Template>& templates, const QDate& today)
{
    QList<Due> out;
    for (const Template& t : templates) {
        // At most ten years of daily records from one template at once.
        for (int n = t.done; n < t.done + 3660; ++n) {
            const std::optional<QDate> d = occurrence(t.rule, n);
            if (!d || *d > today) break;
            out << Due{t.id, n, *d, t.ledger, t.payee, t.ledger == Ledger::Income ? netOf(t) : t.amount, t.autoPost};
        }
    }
    // Stable, so occurrences of the same day stay in the order of their templates.
    std::stable_sort(out.begin(), out.end(), [](const Due& a, const Due& b) { return a.date < b.date; });
    return out;
}

// Looks for exact matches of date, payee and amount, so d.amount must be the figure the ledger
// keeps in its total field.
void markStored(const PerLedger<QString>& ledgerPaths, QList<Due>& due)
{
    for (Ledger l : kLedgers) {
        if (ledgerPaths[l].isEmpty() || !QFileInfo(ledgerPaths[l]).isFile()) continue;
        const LedgerFacts& f = facts(l);
        sql::Connection c;
        // Declared after the connection so that it is destroyed first: a statement must be
        // finished before its database closes.
        std::optional<sql::Statement> st;
        for (Due& d : due) {
            if (d.ledger != l) continue;
            if (!st) {
                c.open(ledgerPaths[l], false, true);
                // Through the date index: a day's records, however large the ledger.
                st.emplace(c, QStringLiteral("SELECT 1 FROM records WHERE %1 = ? AND %2 = ? AND %3 = ? LIMIT 1")
                                  .arg(sql::quoteIdent(QString::fromLatin1(f.dateField)), sql::quoteIdent(QString::fromLatin1(f.payeeField)),
                                       sql::quoteIdent(QString::fromLatin1(f.totalField))));
            }
            st->reset();
            st->bind(1, d.date);
            st->bind(2, d.payee);
            st->bind(3, d.amount);
            d.inLedger = st->step();
        }
    }
}

// Works in this order: load the templates, attach the ledgers, start the transaction, read RDone
// again, insert, move the templates on, commit. A record's payee, amounts and notes come from the
// template as loaded here; the Due gives its date, ledger and index.
int settle(const QString& programFolder, const PerLedger<QString>& ledgerPaths, const QList<Due>& post, const QList<Due>& skip)
{
    // Returns before openForWriting, which would otherwise make a missing templates' file just to
    // do nothing.
    if (post.isEmpty() && skip.isEmpty()) return 0;
    std::map<qint64, Template> byId;
    for (const Template& t : load(programFolder)) byId.emplace(t.id, t);
    sql::Connection c;
    openForWriting(c, programFolder);
    c.exec(QStringLiteral("PRAGMA synchronous = FULL"));
    // Every ledger a record goes to is attached, so that one commit stores
    // the records and moves the templates on, or nothing at all.
    PerLedger<QString> schema;
    // Each ledger is attached once, before the transaction, because SQLite doesn't change a file's
    // journal mode or synchronous setting inside one.
    for (const Due& d : post) {
        if (!schema[d.ledger].isEmpty()) continue;
        if (ledgerPaths[d.ledger].isEmpty())
            throw EngineError(ErrorKind::NotFound, QStringLiteral("The %1 ledger is not open: nothing was posted.").arg(QLatin1String(facts(d.ledger).title)));
        schema[d.ledger] = QStringLiteral("l%1").arg(int(d.ledger));
        sql::Statement at(c, QStringLiteral("ATTACH DATABASE ? AS %1").arg(schema[d.ledger]));
        at.bind(1, ledgerPaths[d.ledger]);
        at.step();
        c.exec(QStringLiteral("PRAGMA %1.journal_mode = DELETE").arg(schema[d.ledger]));
        c.exec(QStringLiteral("PRAGMA %1.synchronous = FULL").arg(schema[d.ledger]));
    }
    sql::Transaction tr(c);
    // Where each template stands now: another copy may have moved it on.
    std::map<qint64, int> done;
    {
        sql::Statement st(c, QStringLiteral("SELECT rowid, RDone FROM main.records"));
        while (st.step()) done.emplace(st.columnInt64(0), int(st.columnInt64(1)));
    }
    std::map<qint64, int> reached;
    int stored = 0;
    // The done map isn't updated as records are stored, so post must name an occurrence only once.
    for (const Due& d : post) {
        const auto t = byId.find(d.templateId);
        const auto now = done.find(d.templateId);
        if (t == byId.end() || now == done.end() || d.index < now->second) continue;  // deleted, or passed meanwhile
        const Template& tp = t->second;
        const LedgerFacts& f = facts(d.ledger);
        const QString sc = schema[d.ledger];
        // cols and vals run in step. For income the amount in checkField is the gross one; the net
        // is added further down.
        QStringList cols{QLatin1String(f.dateField), QLatin1String(f.payeeField), QLatin1String(f.checkField), QLatin1String(f.notesField)};
        QList<QVariant> vals{d.date, tp.payee, tp.amount, tp.notes.isEmpty() ? QVariant() : QVariant(tp.notes)};
        const auto add = [&](const QString& col, const QVariant& v) {
            cols << col;
            vals << v;
        };
        if (f.categoryField) add(QLatin1String(f.categoryField), tp.category);
        if (f.typeField) add(QLatin1String(f.typeField), tp.type);
        switch (d.ledger) {
        case Ledger::Income: {
            const char* const deductions[] = {"ISSTax", "IMEDTax", "IFEDTax", "IStateTax", "ILocalTax", "IOtherDed"};
            for (int i = 0; i < 6; ++i) add(QLatin1String(deductions[i]), tp.deductions[size_t(i)]);
            add(QStringLiteral("ITotDed"), deductionsOf(tp));
            add(QStringLiteral("ITotNetAmt"), netOf(tp));
            break;
        }
        case Ledger::Savings: add(QStringLiteral("SInterestRate"), tp.interestRate); break;
        case Ledger::Expenses: break;
        }
        // Checks the required fields among the columns set here, before the row is written. A
        // throw leaves the transaction uncommitted, so records already inserted in this call
        // aren't kept either.
        for (const FieldDef& req : f.layout().fields) {
            const int at = int(cols.indexOf(req.name));
            if (req.required && at >= 0 && (vals[at].isNull() || vals[at].toString().trimmed().isEmpty()))
                throw EngineError(ErrorKind::RequiredField,
                                  QStringLiteral("The recurring record for %1 has no %2: nothing was posted.").arg(tp.payee, req.name));
        }
        // Asked anew for each record, since the one before may have gone to the same ledger: after
        // key 41 comes 42.
        sql::Statement mx(c, QStringLiteral("SELECT max(rowid) FROM %1.records").arg(sc));
        mx.step();
        const qint64 key = qMax(tablefile::readLastAutoInc(c, sc), mx.columnInt64(0)) + 1;
        QStringList marks;
        // One mark more than the columns, for the rowid.
        for (qsizetype i = 0; i <= cols.size(); ++i) marks << QStringLiteral("?");
        sql::Statement ins(c, QStringLiteral("INSERT INTO %1.records (%2, rowid) VALUES (%3)").arg(sc, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
        for (int i = 0; i < vals.size(); ++i) ins.bind(i + 1, vals[i]);
        ins.bind(int(vals.size()) + 1, key);
        ins.step();
        tablefile::writeLastAutoInc(c, key, sc);
        ++stored;
        // RDone is a single number, so passing index 4 also passes any lower index left out of
        // both lists.
        reached[d.templateId] = qMax(reached[d.templateId], d.index + 1);
    }
    for (const Due& d : skip) {
        const auto now = done.find(d.templateId);
        if (now != done.end() && d.index >= now->second) reached[d.templateId] = qMax(reached[d.templateId], d.index + 1);
    }
    // The last condition lets the count rise but not fall.
    sql::Statement up(c, QStringLiteral("UPDATE main.records SET RDone = ? WHERE rowid = ? AND RDone < ?"));
    for (const auto& [id, n] : reached) {
        up.reset();
        up.bind(1, n);
        up.bind(2, id);
        up.bind(3, n);
        up.step();
    }
    tr.commit();
    return stored;
}

}  // namespace qf::recurring
