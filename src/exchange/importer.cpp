#include "importer.h"

#include <QRegularExpression>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSettings>
#include <QSet>
#include <algorithm>
#include <map>
#include <memory>

#include "picklists/picklist.h"
#include "store/qvldm.h"
#include "store/schemas.h"
#include "store/sqlite_util.h"
#include "store/tablefile.h"

namespace qf::exchange {

namespace {

// A field's name: one shared text for each name, as every record of a long
// statement names the same few fields.
QString S(const char* n)
{
    thread_local QHash<const void*, QString> names;
    auto it = names.find(n);
    if (it == names.end()) it = names.insert(n, QString::fromLatin1(n));
    return *it;
}

qint64 centsOf(const QVariant& v) { return qRound64(v.toDouble() * 100.0); }

// Text fields longer than the ledger stores are cut at a character
// boundary; the whole text is kept in the record's notes.
void fitToFields(Ledger l, FieldValues& values)
{
    const QString notesField = S(shapeOf(l).notes);
    QStringList kept;
    for (const FieldDef& f : ledgerLayout(l)) {
        if (f.type != FieldType::String || f.size <= 0) continue;
        const QVariant v = values.value(f.name);
        if (v.isNull()) continue;
        const QString whole = v.toString();
        const QString cut = cutToSize(whole, f.size);
        if (cut == whole) continue;
        values.insert(f.name, cut);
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

// A ledger's records in a statement's dates, read once, in one pass, and
// looked up by day and amount; each ledger record answers for one
// statement line at most.
class Probe {
public:
    using DayAndCents = std::pair<qint64, qint64>;  // a Julian day, and cents

    // wanted: the days and amounts of the statement's lines; only ledger
    // records with one of them are kept.
    Probe(Ledger l, const QString& path, const QDate& from, const QDate& to, const QSet<DayAndCents>& wanted)
    {
        if (path.isEmpty() || !QFileInfo::exists(path) || !from.isValid()) return;
        c_.open(path, false, true);
        const LedgerShape s = shapeOf(l);
        category_ = s.category;
        payee_ = s.payee;
        auto col = [](const char* name) { return name ? sql::quoteIdent(S(name)) : QStringLiteral("NULL"); };
        // One read transaction for the pass and the id look-ups: the file
        // is locked once, not once a line.
        sql::beginRead(c_);
        // Through the date index when the dates hold a small part of the
        // ledger; a statement over most of its years is read in file order,
        // which is faster than a look-up per record.
        sql::Statement part(c_, QStringLiteral("SELECT (SELECT count(*) FROM records WHERE %1 BETWEEN ?1 AND ?2), "
                                               "(SELECT max(rowid) FROM records)").arg(col(s.date)));
        part.bind(1, from);
        part.bind(2, to);
        part.step();
        const bool most = part.columnInt64(0) * 4 > part.columnInt64(1);
        part.finalize();
        sql::Statement all(c_, QStringLiteral("SELECT rowid, %1, %2, %3, %4, %5 FROM records %6 WHERE %1 BETWEEN ? AND ?")
                                   .arg(col(s.date), col(s.amount), col(s.payee), col(s.notes), col(s.category),
                                        most ? QStringLiteral("NOT INDEXED") : QString()));
        all.bind(1, from);
        all.bind(2, to);
        while (all.step()) {
            const QDate day = QDate::fromString(all.columnText(1), Qt::ISODate);
            const DayAndCents key{day.toJulianDay(), qRound64(all.columnDouble(2) * 100.0)};
            if (!wanted.contains(key)) continue;
            const QString notes = all.columnText(4);
            records_[key] << Record{all.columnInt64(0), all.columnText(3),
                                                           notes.startsWith(QLatin1String("Check ")) ? checkNumberIn(notes) : QString(),
                                                           all.columnText(5), false};
        }
        all.finalize();
        sql::Statement has(c_, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'qf_imported'"));
        has.step();
        if (has.columnInt64(0) > 0) seen_.prepare(c_, QStringLiteral("SELECT 1 FROM qf_imported WHERE id = ?"));
    }
    ~Probe()
    {
        if (!c_.isOpen()) return;
        seen_.finalize();
        habit_.finalize();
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
        return take(date, cents, number, [&](const Record& r) { return r.payee.compare(payee, Qt::CaseInsensitive) == 0; }) != nullptr;
    }

    // A ledger record not matched yet with this date and amount but another
    // payee (the same purchase as another bank file names it): taken, and
    // described for the user to judge.
    QString resembles(const QDate& date, qint64 cents, const QString& number)
    {
        const Record* r = take(date, cents, number, [](const Record&) { return true; });
        if (!r) return {};
        return QStringLiteral("Possibly \"%1\"%2 in the ledger").arg(r->payee, r->category.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(r->category));
    }

    // The category of the payee's latest record; empty when it has none.
    QString lastCategoryOf(const QString& payee)
    {
        if (!c_.isOpen() || !category_) return {};
        if (const auto it = habits_.constFind(payee.toLower()); it != habits_.constEnd()) return *it;
        if (!habit_.isPrepared())
            habit_.prepare(c_, QStringLiteral("SELECT %1 FROM records WHERE %2 = ? COLLATE NOCASE ORDER BY rowid DESC LIMIT 1")
                                   .arg(sql::quoteIdent(S(category_)), sql::quoteIdent(S(payee_))));
        habit_.reset();
        habit_.bind(1, payee);
        const QString category = habit_.step() ? habit_.columnText(0) : QString();
        habit_.reset();
        habits_.insert(payee.toLower(), category);
        return category;
    }

    bool imported(const QString& id)
    {
        if (!seen_.isPrepared() || id.isEmpty()) return false;
        seen_.reset();
        seen_.bind(1, id);
        const bool found = seen_.step();
        seen_.reset();
        return found;
    }

private:
    struct Record {
        qint64 rowid;
        QString payee, number, category;
        bool used;
    };

    template <class Same>
    const Record* take(const QDate& date, qint64 cents, const QString& number, Same same)
    {
        const auto it = records_.find({date.toJulianDay(), cents});
        if (it == records_.end()) return nullptr;
        Record* best = nullptr;
        bool exact = false;
        for (Record& r : *it) {
            if (r.used || !same(r)) continue;
            if (!number.isEmpty() && !r.number.isEmpty() && r.number != number) continue;  // another check
            const bool sameNumber = !number.isEmpty() && r.number == number;
            if (!best || (sameNumber && !exact)) {
                best = &r;
                exact = sameNumber;
            }
        }
        if (best) best->used = true;
        return best;
    }

    sql::Connection c_;
    sql::Statement seen_, habit_;
    QHash<DayAndCents, QList<Record>> records_;
    const char* category_ = nullptr;
    const char* payee_ = nullptr;
    QHash<QString, QString> habits_;  // by payee, lower case
};

// How a statement line is stored in the ledger its money goes to.
PlannedRecord recordFor(const StatementLine& line, Ledger l, const ImportChoices& how)
{
    PlannedRecord r{l, {}, true, {}, line.line, line.id};
    r.transfer = line.categoryWasAccount;
    const double amount = double(qAbs(line.cents)) / 100.0;
    QString notes = line.memo;
    switch (l) {
    case Ledger::Expenses: {
        // Filled in by the plan when the file gives none.
        const QString category = line.category;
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
    for (auto& [name, value] : r.values)
        if (value.typeId() == QMetaType::QString && value.toString().isEmpty()) value = QVariant();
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
    // An import fills the gross amount (income's deductions are left at none).
    const LedgerFacts& f = facts(l);
    return {f.dateField, f.checkField, f.payeeField, f.categoryField, f.typeField, f.notesField};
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
    struct Key {
        QDate date;
        qint64 cents;
        QString payee, number;
    };
    auto keyOf = [](const PlannedRecord& r) {
        const LedgerShape sh = shapeOf(r.ledger);
        return Key{r.values.value(S(sh.date)).toDate(), centsOf(r.values.value(S(sh.amount))), r.values.value(S(sh.payee)).toString(),
                   sh.notes ? checkNumberIn(r.values.value(S(sh.notes)).toString()) : QString()};
    };
    // Each ledger is read once, over the statement's dates.
    std::map<int, std::pair<QDate, QDate>> spans;
    std::map<int, QSet<Probe::DayAndCents>> wanted;
    for (const PlannedRecord& r : p.rows) {
        const Key k = keyOf(r);
        auto [it, fresh] = spans.try_emplace(int(r.ledger), k.date, k.date);
        if (!fresh) it->second = {qMin(it->second.first, k.date), qMax(it->second.second, k.date)};
        wanted[int(r.ledger)].insert({k.date.toJulianDay(), k.cents});
    }
    std::map<int, std::unique_ptr<Probe>> probes;
    for (const auto& [l, span] : spans)
        probes[l] = std::make_unique<Probe>(Ledger(l), paths.value(l), span.first, span.second, wanted[l]);
    wanted.clear();
    // Money out without a category: its payee's habit, or the default.
    if (!s.ledgerFile) {
        for (PlannedRecord& r : p.rows) {
            if (!lacksCategory(r)) continue;
            QString category = probes[int(r.ledger)]->lastCategoryOf(r.values.value(S("PaidTo")).toString());
            if (category.isEmpty()) category = how.category.trimmed();
            if (category.isEmpty() && !how.uncategorised)
                throw MissingCategory(r.line, QStringLiteral("The row has no category, and its payee none from before: choose a default category."));
            r.values.insert(S("Catagory"), category.isEmpty() ? QVariant() : QVariant(category));
        }
    }
    QSet<QString> ids;
    for (qsizetype i = 0; i < p.rows.size(); ++i) {
        if (progress && (i % 4096 == 0) && !progress(int(i), int(p.rows.size()))) throw Stopped();
        PlannedRecord& r = p.rows[i];
        const Key k = keyOf(r);
        Probe& probe = *probes[int(r.ledger)];
        if (!s.ledgerFile && probe.imported(r.id))
            r.duplicate = QStringLiteral("Imported before");
        else if (!r.id.isEmpty() && ids.contains(r.id))
            r.duplicate = QStringLiteral("Earlier in the file");
        else if (probe.takes(k.date, k.cents, k.payee, k.number))
            r.duplicate = QStringLiteral("Already in the ledger");
        if (!r.id.isEmpty()) ids.insert(r.id);
    }
    // Then what only may be a duplicate: the same day and amount under
    // another payee, once every sure match has had its record. Left for
    // the user to judge, unticked.
    for (PlannedRecord& r : p.rows) {
        if (r.duplicate.isEmpty()) {
            const Key k = keyOf(r);
            r.duplicate = probes[int(r.ledger)]->resembles(k.date, k.cents, k.number);
        }
        r.tick = r.duplicate.isEmpty();
    }
    // Ids of our own export are its record numbers, not a bank's.
    if (s.ledgerFile)
        for (PlannedRecord& r : p.rows) r.id.clear();
    return p;
}

namespace {
// One settings key per header: its names as written, in order.
QString layoutKey(const QStringList& header)
{
    QStringList names;
    for (const QString& h : header) names << h.trimmed().toLower();
    const QByteArray hash = QCryptographicHash::hash(names.join(QChar(0x1F)).toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("ImportColumns/") + QString::fromLatin1(hash);
}
}  // namespace

std::optional<CsvColumns> rememberedColumns(const QStringList& header)
{
    if (header.isEmpty()) return std::nullopt;
    const std::optional<CsvColumns> c = CsvColumns::fromText(QSettings().value(layoutKey(header)).toString());
    // A remembered column the header no longer has is no layout for it.
    if (c)
        for (const auto& part : CsvColumns::parts())
            if ((*c).*(part.second) >= header.size()) return std::nullopt;
    return c;
}

void rememberColumns(const QStringList& header, const CsvColumns& columns)
{
    if (header.isEmpty()) return;
    QSettings settings;
    settings.setValue(layoutKey(header), columns.toText());
    settings.sync();
}

bool lacksCategory(const PlannedRecord& r)
{
    return r.ledger == Ledger::Expenses && r.values.value(S("Catagory")).toString().trimmed().isEmpty();
}

int uncategorised(const Plan& p)
{
    return int(std::count_if(p.rows.begin(), p.rows.end(), [](const PlannedRecord& r) { return r.tick && lacksCategory(r); }));
}

ImportResult commit(const Plan& p, const LedgerPaths& paths, const std::function<bool(int, int)>& progress)
{
    if (const int n = uncategorised(p))
        throw std::runtime_error(QStringLiteral("%1 expenses have no category: nothing was imported.").arg(n).toStdString());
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
            schemas::createImportedIds(c, sc);  // a ledger of the first layout opened read-only elsewhere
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
    QList<List> lists;
    for (Ledger l : kLedgers)
        for (const PickListFact& pick : facts(l).pickLists)
            if (pick.field) lists << List{l, pick.field, pick.file};
    for (const List& list : std::as_const(lists)) {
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
