#include "importer.h"

#include <QRegularExpression>

#include <QFileInfo>
#include <QSet>
#include <memory>

#include "picklists/picklist.h"
#include "store/qvldm.h"
#include "store/schemas.h"
#include "store/sqlite_util.h"
#include "store/tablefile.h"

namespace qf::exchange {

namespace {

QString S(const char* n) { return QString::fromLatin1(n); }

qint64 centsOf(const QVariant& v) { return qRound64(v.toDouble() * 100.0); }

// Text fields longer than the ledger stores are cut at a character
// boundary; the whole text is kept in the record's notes.
void fitToFields(Ledger l, QHash<QString, QVariant>& values)
{
    const QString notesField = S(shapeOf(l).notes);
    QStringList kept;
    for (const FieldDef& f : ledgerLayout(l)) {
        if (f.type != FieldType::String || f.size <= 0) continue;
        const auto it = values.find(f.name);
        if (it == values.end() || it->isNull()) continue;
        const QString whole = it->toString();
        const QString cut = cutToSize(whole, f.size);
        if (cut == whole) continue;
        *it = cut;
        kept << whole;
    }
    if (kept.isEmpty()) return;
    QString notes = values.value(notesField).toString();
    for (const QString& k : kept)
        if (!notes.contains(k)) notes += (notes.isEmpty() ? QString() : QStringLiteral("\n")) + k;
    values.insert(notesField, notes);
}

// The check number a record's notes begin with ("Check 1045"), as an
// import writes it; empty when none.
QString checkNumberIn(const QString& notes)
{
    static const QRegularExpression re(QStringLiteral("^Check (\\d+)(?:\n|$)"));
    const QRegularExpressionMatch m = re.match(notes);
    return m.hasMatch() ? m.captured(1) : QString();
}

// Looks records up in a ledger file, read-only. Each ledger record answers
// for one statement line at most: the lines it has answered are remembered.
class Probe {
public:
    Probe(Ledger l, const QString& path)
    {
        if (path.isEmpty() || !QFileInfo::exists(path)) return;
        c_.open(path, false, true);
        const LedgerShape s = shapeOf(l);
        same_.prepare(c_, QStringLiteral("SELECT rowid, %4 FROM records WHERE %1 = ? AND round(%2 * 100) = ? AND ifnull(%3, '') = ? COLLATE NOCASE")
                              .arg(sql::quoteIdent(S(s.date)), sql::quoteIdent(S(s.amount)), sql::quoteIdent(S(s.payee)),
                                   s.notes ? sql::quoteIdent(S(s.notes)) : QStringLiteral("NULL")));
        sql::Statement has(c_, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'qf_imported'"));
        has.step();
        if (has.columnInt64(0) > 0) seen_.prepare(c_, QStringLiteral("SELECT 1 FROM qf_imported WHERE id = ?"));
        // One read transaction for every look-up: the file is locked once,
        // not once a line.
        has.finalize();
        sql::beginRead(c_);
    }
    ~Probe()
    {
        if (!c_.isOpen()) return;
        same_.finalize();
        seen_.finalize();
        try {
            c_.exec(QStringLiteral("COMMIT"));
        } catch (...) {
        }
    }

    // A ledger record not matched yet with this date, amount and payee, and
    // no other check number than the line's (a record with none, typed by
    // hand, may be the line); the one with the same number first. Taken.
    bool takes(const QDate& date, qint64 cents, const QString& payee, const QString& number)
    {
        if (!same_.isPrepared()) return false;
        same_.reset();
        same_.bind(1, date);
        same_.bind(2, cents);
        same_.bind(3, payee);
        std::optional<qint64> best;
        bool exact = false;
        while (same_.step()) {
            const qint64 rowid = same_.columnInt64(0);
            if (used_.contains(rowid)) continue;
            const QString theirs = checkNumberIn(same_.columnText(1));
            if (!number.isEmpty() && !theirs.isEmpty() && theirs != number) continue;  // another check
            const bool same = !number.isEmpty() && theirs == number;
            if (!best || (same && !exact)) {
                best = rowid;
                exact = same;
            }
        }
        same_.reset();
        if (!best) return false;
        used_.insert(*best);
        return true;
    }

    bool imported(const QString& id)
    {
        if (!seen_.isPrepared() || id.isEmpty()) return false;
        seen_.reset();
        seen_.bind(1, id);
        return seen_.step();
    }

private:
    sql::Connection c_;
    sql::Statement same_, seen_;
    QSet<qint64> used_;
};

// How a statement line is stored in the ledger its money goes to.
PlannedRecord recordFor(const StatementLine& line, Ledger l, const ImportChoices& how)
{
    PlannedRecord r{l, {}, true, {}, line.line, line.id};
    const double amount = double(qAbs(line.cents)) / 100.0;
    QString notes = line.memo;
    switch (l) {
    case Ledger::Expenses: {
        QString category = line.category.isEmpty() ? how.category : line.category;
        if (category.trimmed().isEmpty())
            throw StatementError(line.line, QStringLiteral("The row has no category: choose a default category."));
        // A number names a check; a reference may name how it was paid.
        QString type = how.type;
        bool numeric = false;
        const qint64 checkNo = line.number.toLongLong(&numeric);
        if (numeric && checkNo > 0) {  // a card payment's "0" is no check
            type = QStringLiteral("Check");
            notes = QStringLiteral("Check %1").arg(line.number) + (notes.isEmpty() ? QString() : QStringLiteral("\n") + notes);
        } else {
            for (const char* t : {"Cash", "Check", "Credit"})
                if (line.number.compare(S(t), Qt::CaseInsensitive) == 0) type = S(t);
        }
        r.values = {{S("EDate"), line.date}, {S("PaidTo"), !line.payee.isEmpty() ? line.payee : !line.memo.isEmpty() ? line.memo : S("Unknown")},
                    {S("Catagory"), category}, {S("EAmount"), amount}, {S("TypeOfPayment"), type}, {S("Notes"), notes}};
        break;
    }
    case Ledger::Income:
        r.values = {{S("IDate"), line.date}, {S("ISource"), line.payee}, {S("IGAmount"), amount},
                    {S("ITotDed"), 0.0}, {S("ITotNetAmt"), amount}, {S("INotes"), notes}};
        break;
    case Ledger::Savings:
        // A statement's category is no institution: it is kept in the notes.
        if (!line.category.isEmpty()) notes = line.category + (notes.isEmpty() ? QString() : QStringLiteral("\n") + notes);
        r.values = {{S("SDate"), line.date}, {S("SSource"), line.payee}, {S("SAmount"), amount}, {S("SNotes"), notes}};
        break;
    }
    for (auto it = r.values.begin(); it != r.values.end(); ++it)
        if (it->typeId() == QMetaType::QString && it->toString().isEmpty()) *it = QVariant();
    fitToFields(l, r.values);
    return r;
}

QVariant storedValue(const FieldDef& f, const QVariant& v)
{
    if (v.isNull() || !v.isValid()) return {};
    switch (f.type) {
    case FieldType::Date: return v.toDate();
    case FieldType::Currency: return v.toDouble();
    case FieldType::Integer:
    case FieldType::AutoInc: return v.toLongLong();
    default: return v.toString();
    }
}

struct Cancelled {};

}  // namespace

LedgerShape shapeOf(Ledger l)
{
    switch (l) {
    case Ledger::Income: return {"IDate", "IGAmount", "ISource", nullptr, nullptr, "INotes"};
    case Ledger::Expenses: return {"EDate", "EAmount", "PaidTo", "Catagory", "TypeOfPayment", "Notes"};
    case Ledger::Savings: return {"SDate", "SAmount", "SSource", "SInstitution", nullptr, "SNotes"};
    }
    return {};
}

LedgerPaths ledgerPaths(const TdmQVL& dm)
{
    LedgerPaths p;
    for (Ledger l : kLedgers)
        if (dm.ledger(l).table->active()) p.insert(int(l), dm.ledger(l).table->fullPath());
    return p;
}

void showImported(TdmQVL& dm)
{
    for (Ledger l : kLedgers) {
        Table* t = dm.ledger(l).table;
        if (!t->active()) continue;
        dm.DB1->invalidateSums(t->fullPath());
        t->refresh();
    }
}

Plan plan(const Statement& s, const ImportChoices& how, const LedgerPaths& paths, const Progress& progress)
{
    Plan p;
    p.leftOutOfFile = s.leftOut;
    p.warnings = s.warnings;
    std::unique_ptr<Probe> probes[3];
    auto probe = [&](Ledger l) -> Probe& {
        auto& pr = probes[int(l)];
        if (!pr) pr = std::make_unique<Probe>(l, paths.value(int(l)));
        return *pr;
    };
    if (s.ledgerFile) {
        for (const auto& rec : s.records) {
            PlannedRecord r{*s.ledgerFile, rec, true, {}, rec.value(S("#line")).toInt(), {}};
            r.values.remove(S("#line"));
            // The export's record numbers tell its records apart; new ones
            // are given when they are stored.
            r.id = r.values.take(S("PIndex")).toString();
            fitToFields(r.ledger, r.values);
            p.rows << r;
        }
    } else {
        for (const StatementLine& line : s.lines) {
            std::optional<Ledger> to;
            if (line.cents < 0 || (line.cents == 0 && how.debits)) {
                if (how.debits) to = Ledger::Expenses;
            } else if (how.credits == Credits::Income) {
                to = Ledger::Income;
            } else if (how.credits == Credits::Savings) {
                to = Ledger::Savings;
            }
            if (!to) {
                ++p.leftOut;
                continue;
            }
            p.rows << recordFor(line, *to, how);
        }
    }
    // A duplicate is a record the ledger already holds, each matched once;
    // two equal lines of one file are two records (two coffees), unless they
    // carry the same bank id (the same transaction listed twice).
    QSet<QString> ids;
    for (qsizetype i = 0; i < p.rows.size(); ++i) {
        if (progress && (i % 4096 == 0) && !progress(int(i), int(p.rows.size()))) throw Stopped();
        PlannedRecord& r = p.rows[i];
        const LedgerShape sh = shapeOf(r.ledger);
        const QDate date = r.values.value(S(sh.date)).toDate();
        const qint64 cents = centsOf(r.values.value(S(sh.amount)));
        const QString payee = r.values.value(S(sh.payee)).toString();
        const QString number = sh.notes ? checkNumberIn(r.values.value(S(sh.notes)).toString()) : QString();
        if (!s.ledgerFile && probe(r.ledger).imported(r.id))
            r.duplicate = QStringLiteral("Imported before");
        else if (!r.id.isEmpty() && ids.contains(r.id))
            r.duplicate = QStringLiteral("Earlier in the file");
        else if (probe(r.ledger).takes(date, cents, payee, number))
            r.duplicate = QStringLiteral("Already in the ledger");
        if (!r.id.isEmpty()) ids.insert(r.id);
        r.tick = r.duplicate.isEmpty();
    }
    // Ids of our own export are its record numbers, not a bank's.
    if (s.ledgerFile)
        for (PlannedRecord& r : p.rows) r.id.clear();
    return p;
}

ImportResult commit(const Plan& p, const LedgerPaths& paths, const std::function<bool(int, int)>& progress)
{
    ImportResult result;
    result.leftOutOfFile = p.leftOutOfFile;
    result.warnings = p.warnings;
    QList<const PlannedRecord*> chosen;
    for (const PlannedRecord& r : p.rows) {
        if (r.tick) chosen << &r;
        else if (!r.duplicate.isEmpty()) ++result.skipped;
    }
    if (chosen.isEmpty()) return result;

    // One connection holds every ledger the records go to, so that one
    // commit stores them all or none (SQLite's commit across attached files).
    QList<Ledger> ledgers;
    for (const PlannedRecord* r : chosen)
        if (!ledgers.contains(r->ledger)) ledgers << r->ledger;
    for (Ledger l : ledgers)
        if (paths.value(int(l)).isEmpty() || !QFileInfo::exists(paths.value(int(l))))
            throw std::runtime_error(QStringLiteral("The ledger file %1 is missing: nothing was imported.").arg(paths.value(int(l))).toStdString());
    sql::Connection c;
    c.open(paths.value(int(ledgers[0])), false);
    QHash<int, QString> schema;
    for (int i = 0; i < ledgers.size(); ++i) {
        const QString name = i == 0 ? QStringLiteral("main") : QStringLiteral("x%1").arg(i);
        if (i > 0) {
            sql::Statement at(c, QStringLiteral("ATTACH DATABASE ? AS %1").arg(name));
            at.bind(1, paths.value(int(ledgers[i])));
            at.step();
        }
        c.exec(QStringLiteral("PRAGMA %1.journal_mode = DELETE").arg(name));
        c.exec(QStringLiteral("PRAGMA %1.synchronous = FULL").arg(name));
        // Room for the indexes a long statement grows, so pages are written once.
        c.exec(QStringLiteral("PRAGMA %1.cache_size = -32768").arg(name));
        schema.insert(int(ledgers[i]), name);
    }

    struct Target {
        QList<FieldDef> fields;
        int autoInc = -1;
        qint64 next = 0;
        sql::Statement insert, remember;
    };
    std::map<int, Target> targets;
    try {
        sql::Transaction t(c);
        for (Ledger l : ledgers) {
            const QString sc = schema.value(int(l));
            Target& tg = targets[int(l)];
            const TableDef def = tablefile::read(c, sc);
            QStringList cols, marks;
            for (int i = 0; i < def.fields.size(); ++i) {
                if (def.fields[i].calculated) continue;
                if (def.fields[i].type == FieldType::AutoInc) tg.autoInc = int(tg.fields.size());
                tg.fields << def.fields[i];
                cols << sql::quoteIdent(def.fields[i].name);
                marks << QStringLiteral("?");
            }
            if (tg.autoInc >= 0) {
                sql::Statement mx(c, QStringLiteral("SELECT max(rowid) FROM %1.records").arg(sc));
                mx.step();
                tg.next = qMax(tablefile::readLastAutoInc(c, sc), mx.columnInt64(0)) + 1;
            }
            tg.insert.prepare(c, QStringLiteral("INSERT INTO %1.records (%2) VALUES (%3)").arg(sc, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
            c.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1.qf_imported (id TEXT PRIMARY KEY) WITHOUT ROWID").arg(sc));
            tg.remember.prepare(c, QStringLiteral("INSERT OR IGNORE INTO %1.qf_imported (id) VALUES (?)").arg(sc));
        }
        const int total = int(chosen.size());
        for (int n = 0; n < total; ++n) {
            if (progress && n % 256 == 0 && !progress(n, total)) throw Cancelled{};
            const PlannedRecord& r = *chosen[n];
            Target& tg = targets[int(r.ledger)];
            tg.insert.reset();
            for (int i = 0; i < tg.fields.size(); ++i)
                tg.insert.bind(i + 1, i == tg.autoInc ? QVariant(tg.next++) : storedValue(tg.fields[i], r.values.value(tg.fields[i].name)));
            tg.insert.step();
            if (!r.id.isEmpty()) {
                tg.remember.reset();
                tg.remember.bind(1, r.id);
                tg.remember.step();
            }
        }
        for (Ledger l : ledgers) {
            Target& tg = targets[int(l)];
            if (tg.autoInc >= 0) tablefile::writeLastAutoInc(c, tg.next - 1, schema.value(int(l)));
        }
        if (progress && !progress(total, total)) throw Cancelled{};
        t.commit();
        result.imported = total;
    } catch (const Cancelled&) {
        result.cancelled = true;
        result.imported = 0;
    }
    return result;
}

QString summary(const ImportResult& r)
{
    QString text = QStringLiteral("%1 records imported, %2 duplicates skipped").arg(r.imported).arg(r.skipped);
    if (!r.leftOutOfFile.isEmpty()) text += QStringLiteral(". Left out: %1.").arg(r.leftOutOfFile.join(QStringLiteral("; ")));
    if (!r.warnings.isEmpty()) text += QStringLiteral(" Note: %1.").arg(r.warnings.join(QStringLiteral("; ")));
    return text;
}

void learnPickLists(const Plan& p, const QString& folder)
{
    struct List {
        Ledger ledger;
        const char* field;
        const char* file;
    };
    static const List lists[] = {{Ledger::Expenses, "PaidTo", "PdToItms.txt"},
                                 {Ledger::Expenses, "Catagory", "ECat.txt"},
                                 {Ledger::Income, "ISource", "IncSrc.txt"},
                                 {Ledger::Savings, "SSource", "SSource.txt"},
                                 {Ledger::Savings, "SInstitution", "SInst.txt"}};
    for (const List& list : lists) {
        int size = 0;
        for (const FieldDef& f : ledgerLayout(list.ledger))
            if (f.name == S(list.field)) size = f.size;
        PickListFile file(folder + S(list.file));
        QStringList entries = file.exists() ? file.load() : QStringList();
        // Compared as the field stores them, without regard to letter case.
        QSet<QString> known;
        for (const QString& e : entries) known.insert(cutToSize(e, size).toLower());
        bool added = false;
        for (const PlannedRecord& r : p.rows) {
            if (!r.tick || r.ledger != list.ledger) continue;
            const QString text = r.values.value(S(list.field)).toString();
            if (text.isEmpty() || known.contains(cutToSize(text, size).toLower())) continue;
            known.insert(cutToSize(text, size).toLower());
            entries << text;
            added = true;
        }
        if (added) file.save(entries);
    }
}

}  // namespace qf::exchange
