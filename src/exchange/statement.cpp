#include "statement.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QLocale>
#include <QStringDecoder>
#include <array>
#include <cmath>
#include <QDir>
#include <QSet>
#include <QTemporaryFile>
#include <libofx/libofx.h>

#include "store/clock.h"
#include "store/qvldm.h"
#include "store/schemas.h"

namespace qf::exchange {

QVariant FieldValues::value(const QString& name) const
{
    for (const Item& i : items_)
        if (i.first == name) return i.second;
    return {};
}

bool FieldValues::contains(const QString& name) const
{
    for (const Item& i : items_)
        if (i.first == name) return true;
    return false;
}

void FieldValues::insert(const QString& name, const QVariant& v)
{
    for (Item& i : items_)
        if (i.first == name) {
            i.second = v;
            return;
        }
    items_.append({name, v});
}

QVariant FieldValues::take(const QString& name)
{
    for (qsizetype k = 0; k < items_.size(); ++k)
        if (items_[k].first == name) {
            QVariant v = items_[k].second;
            items_.remove(k);
            return v;
        }
    return {};
}

StatementError::StatementError(int line, const QString& why)
    : std::runtime_error((line > 0 ? QStringLiteral("Line %1: %2").arg(line).arg(why) : why).toStdString()), line_(line)
{
}

namespace {

QString decode(const QByteArray& bytes)
{
    // A byte-order mark says UTF-16 (as some spreadsheets save "Unicode
    // text"); without one, UTF-8, or Latin-1 where it is not valid UTF-8.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        QString text = utf16(bytes.mid(2));
        if (utf16.hasError()) throw StatementError(0, QStringLiteral("The file says it is UTF-16 text but is not."));
        return text;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError()) text = QString::fromLatin1(bytes);  // older bank exports: Latin-1
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

// Dates are read in two passes: every date of a file is taken apart first,
// so that the order of day and month can be decided from every value, then
// each is made a date.
class DateReader {
public:
    // Takes a date's text apart; throws when it is none.
    int add(const QString& raw, int line)
    {
        static const QRegularExpression iso(QStringLiteral("^(\\d{4})[-/.](\\d{1,2})[-/.](\\d{1,2})(?:[T ].*)?$"));
        static const QRegularExpression local(QStringLiteral("^(\\d{1,2})[-/.](\\d{1,2})[-/.](\\d{2}|\\d{4})$"));
        static const QRegularExpression compact(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})$"));
        QString t = raw.trimmed();
        t.replace(QLatin1Char('\''), QLatin1Char('/'));
        t.remove(QLatin1Char(' '));
        if (auto m = iso.match(t); m.hasMatch()) {
            parts_ << Parts{m.captured(2).toInt(), m.captured(3).toInt(), m.captured(1).toInt(), true, line};
        } else if (auto c = compact.match(t); c.hasMatch()) {
            parts_ << Parts{c.captured(2).toInt(), c.captured(3).toInt(), c.captured(1).toInt(), true, line};
        } else if (auto l = local.match(t); l.hasMatch()) {
            Parts p{l.captured(1).toInt(), l.captured(2).toInt(), l.captured(3).toInt(), false, line};
            if (p.y < 100) {
                p.y += 2000;
                if (p.y > clock::today().year() + 1) p.y -= 100;
            }
            if (p.a > 12 && !dayFirstLine_) dayFirstLine_ = line;
            if (p.b > 12 && !monthFirstLine_) monthFirstLine_ = line;
            if (p.a != p.b && p.a <= 12 && p.b <= 12) ambiguous_ = true;
            parts_ << p;
        } else {
            throw StatementError(line, QStringLiteral("\"%1\" is not a date.").arg(raw.trimmed()));
        }
        return int(parts_.size()) - 1;
    }

    // Decides the order (or leaves it unsure) and reads every date; textOf
    // gives a date's text again for the message when it is no date.
    void decide(DateOrder asked, bool* unsure, const std::function<QString(int)>& textOf)
    {
        DateOrder order = asked;
        if (order == DateOrder::Unknown) {
            if (dayFirstLine_ && monthFirstLine_)
                throw StatementError(qMax(dayFirstLine_, monthFirstLine_),
                                     QStringLiteral("The dates mix day-first and month-first orders."));
            if (dayFirstLine_) order = DateOrder::DayFirst;
            else if (monthFirstLine_) order = DateOrder::MonthFirst;
            else {
                order = DateOrder::MonthFirst;
                *unsure = ambiguous_;
            }
        }
        dates_.clear();
        dates_.reserve(parts_.size());
        for (int i = 0; i < parts_.size(); ++i) {
            const Parts& p = parts_[i];
            const bool monthFirst = p.fixed || order == DateOrder::MonthFirst;
            const QDate d(p.y, monthFirst ? p.a : p.b, monthFirst ? p.b : p.a);
            if (!d.isValid()) throw StatementError(p.line, QStringLiteral("\"%1\" is not a date.").arg(textOf(i).trimmed()));
            dates_ << d;
        }
        parts_ = {};
    }

    QDate date(int i) const { return dates_.value(i); }

private:
    struct Parts { int a, b, y; bool fixed; int line; };
    QList<Parts> parts_;
    QList<QDate> dates_;
    int dayFirstLine_ = 0, monthFirstLine_ = 0;
    bool ambiguous_ = false;
};

// Whether a file's amounts use a decimal comma, seen one amount at a time:
// some value ends in a comma and one or two digits, and none in a point and
// one or two.
class DecimalMark {
public:
    void see(const QString& a)
    {
        static const QRegularExpression comma(QStringLiteral(",\\d{1,2}\\)?-?\\s*$"));
        static const QRegularExpression point(QStringLiteral("\\.\\d{1,2}\\)?-?\\s*$"));
        if (point_ || a.isEmpty()) return;
        if (point.match(a).hasMatch()) point_ = true;
        else if (!comma_ && comma.match(a).hasMatch()) comma_ = true;
    }
    bool comma() const { return comma_ && !point_; }

private:
    bool point_ = false, comma_ = false;
};

// One shared copy of each text that many lines repeat (payees, categories):
// a long statement holds a few hundred of them, not a copy a line.
class Texts {
public:
    QString shared(const QString& t)
    {
        if (t.isEmpty()) return {};
        const auto it = seen_.constFind(t);
        if (it != seen_.constEnd()) return *it;
        seen_.insert(t);
        return t;
    }

private:
    QSet<QString> seen_;
};

// RFC 4180 records, each with the line it starts on and where.
struct CsvRecord {
    int line = 1;
    QStringList fields;
    qsizetype at = 0;  // where in the text
};

// The delimiter is the one each line of the first thirty has the same
// number of (account lines above a header have none); of two such, the
// more frequent, since a decimal comma adds one a line as well.
QChar delimiterOf(const QString& text)
{
    const QChar candidates[] = {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t')};
    QList<std::array<int, 3>> perLine;
    std::array<int, 3> counts{};
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < text.size() && perLine.size() < 30; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"')) quoted = !quoted;
        if (quoted) continue;
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            if (any) perLine << counts;
            counts = {};
            any = false;
            continue;
        }
        any = any || !c.isSpace();
        for (int k = 0; k < 3; ++k)
            if (c == candidates[k]) ++counts[k];
    }
    if (any) perLine << counts;
    int best = 0, bestLines = -1, bestWidth = 0;
    for (int k = 0; k < 3; ++k) {
        // The count most lines share, and how many share it.
        QHash<int, int> lines;
        for (const auto& l : perLine)
            if (l[k] > 0) ++lines[l[k]];
        int width = 0, shared = 0;
        for (auto it = lines.constBegin(); it != lines.constEnd(); ++it)
            if (it.value() > shared || (it.value() == shared && it.key() > width)) {
                width = it.key();
                shared = it.value();
            }
        if (shared > bestLines || (shared == bestLines && width > bestWidth)) {
            best = k;
            bestLines = shared;
            bestWidth = width;
        }
    }
    return bestLines > 0 ? candidates[best] : QLatin1Char(',');
}

// Reads a CSV text record by record; can go back to where a record was.
class CsvReader {
public:
    explicit CsvReader(const QString& text);
    // The next record; false at the end of the text.
    bool next(CsvRecord& r);
    qsizetype at() const { return at_; }
    void seek(const CsvRecord& r)
    {
        at_ = r.at;
        line_ = r.line;
    }

private:
    const QString& text_;
    QChar delim_;
    qsizetype at_ = 0;
    int line_ = 1;
};

CsvReader::CsvReader(const QString& text) : text_(text), delim_(delimiterOf(text)) {}

bool CsvReader::next(CsvRecord& r)
{
    const qsizetype size = text_.size();
    if (at_ >= size) return false;
    r.line = line_;
    r.at = at_;
    r.fields.clear();
    QString field;
    bool quoted = false, wasQuoted = false;
    auto endField = [&] {
        r.fields << (wasQuoted ? field : field.trimmed());
        field.clear();
        wasQuoted = false;
    };
    for (; at_ < size; ++at_) {
        const QChar c = text_[at_];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (at_ + 1 < size && text_[at_ + 1] == QLatin1Char('"')) {
                    field += c;
                    ++at_;
                } else {
                    quoted = false;
                }
            } else {
                if (c == QLatin1Char('\n')) ++line_;
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char('"') && field.trimmed().isEmpty()) {
            quoted = wasQuoted = true;
            field.clear();
        } else if (c == delim_) {
            endField();
        } else if (c == QLatin1Char('\r') && at_ + 1 < size && text_[at_ + 1] == QLatin1Char('\n')) {
            // the first half of a CR LF line break
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {  // LF, or a CR alone, ends a line
            endField();
            ++at_;
            ++line_;
            return true;
        } else {
            field += c;
        }
    }
    if (quoted) throw StatementError(r.line, QStringLiteral("A quoted field is never closed."));
    if (field.isEmpty() && r.fields.isEmpty()) return false;
    endField();
    return true;
}

QList<CsvRecord> csvRecords(const QString& text)
{
    CsvReader reader(text);
    QList<CsvRecord> out;
    for (CsvRecord r; reader.next(r);) out << r;
    return out;
}

bool blank(const QStringList& fields)
{
    for (const QString& f : fields)
        if (!f.trimmed().isEmpty()) return false;
    return true;
}

// Which column holds what, found by the header's names.
struct Columns {
    int date = -1, payee = -1, amount = -1, debit = -1, credit = -1, category = -1, memo = -1, number = -1, id = -1;
    int indicator = -1;  // says whether an unsigned amount is money out or in: Debit/Credit, Af/Bij
    bool usable() const { return date >= 0 && (amount >= 0 || debit >= 0 || credit >= 0); }
};

// Column names as banks write them, in English, German, Dutch, French and
// Spanish, lower case.
Columns columnsOf(const QStringList& header)
{
    Columns c;
    auto is = [](const QString& name, std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (name == QString::fromUtf8(n)) return true;
        return false;
    };
    int details = -1;
    for (int i = 0; i < header.size(); ++i) {
        const QString h = header[i].trimmed().toLower();
        auto set = [&](int& at) { if (at < 0) at = i; };
        if (is(h, {"date", "posting date", "posted date", "transaction date", "booking date", "value date", "datum", "buchungstag",
                   "buchungsdatum", "valutadatum", "wertstellung", "transactiedatum", "boekdatum", "date de l'opération",
                   "date d'opération", "date opération", "date de valeur", "fecha", "fecha operación", "fecha valor"}))
            set(c.date);
        else if (is(h, {"description", "payee", "name", "merchant", "desc", "beschreibung", "empfänger", "auftraggeber / empfänger",
                        "beguenstigter/zahlungspflichtiger", "naam / omschrijving", "naam", "omschrijving", "tegenpartij", "libellé",
                        "libelle", "bénéficiaire", "concepto", "descripción", "beneficiario"}))
            set(c.payee);
        else if (is(h, {"amount", "transaction amount", "betrag", "umsatz", "bedrag", "bedrag (eur)", "montant", "importe", "cantidad"}))
            set(c.amount);
        else if (is(h, {"debit", "debits", "withdrawal", "withdrawals", "debit amount", "money out", "soll", "lastschrift", "débit",
                        "cargo", "cargos"}))
            set(c.debit);
        else if (is(h, {"credit", "credits", "deposit", "deposits", "credit amount", "money in", "haben", "gutschrift", "crédit",
                        "abono", "abonos"}))
            set(c.credit);
        else if (is(h, {"transaction type", "type", "debit/credit", "credit/debit", "dr/cr", "cr/dr", "af bij", "af/bij", "soll/haben",
                        "credit debit indicator", "débit/crédit", "sens"}))
            set(c.indicator);
        else if (is(h, {"details"}))
            details = i;  // a bank's kind of line (DEBIT, CREDIT, CHECK), never the payee
        else if (is(h, {"category", "kategorie", "categorie", "catégorie", "categoría"})) set(c.category);
        else if (is(h, {"memo", "notes", "note", "mededelingen", "verwendungszweck", "notiz", "commentaire", "observaciones"}))
            set(c.memo);
        else if (is(h, {"check number", "checknumber", "check no", "check no.", "check #", "check or slip #", "check", "cheque number",
                        "number", "num", "schecknummer", "chequenummer", "numéro de chèque", "número de cheque"}))
            set(c.number);
        else if (is(h, {"transaction id", "id", "fitid"})) set(c.id);
    }
    if (c.indicator < 0) c.indicator = details;
    return c;
}

// +1 money in, -1 money out, 0 when the indicator's word says neither
// (CHECK, a payment kind): then the amount keeps its own sign.
int directionOf(const QString& word)
{
    const QString w = word.trimmed().toLower();
    for (const char* out : {"debit", "dr", "d", "af", "withdrawal", "soll", "débit", "debe", "cargo"})
        if (w == QString::fromUtf8(out)) return -1;
    for (const char* in : {"credit", "cr", "c", "bij", "deposit", "haben", "crédit", "haber", "abono"})
        if (w == QString::fromUtf8(in)) return 1;
    return 0;
}

// Our own export names the ledger's fields: its date and payee or source.
std::optional<Ledger> ledgerOfHeader(const QStringList& header)
{
    auto has = [&](const char* n) { return header.contains(QString::fromLatin1(n)); };
    for (Ledger l : kLedgers)
        if (has(facts(l).dateField) && has(facts(l).payeeField) && has(facts(l).checkField)) return l;
    return std::nullopt;
}

Statement ledgerRecords(Ledger l, const QStringList& header, const QList<CsvRecord>& rows)
{
    Statement s;
    s.ledgerFile = l;
    const QList<FieldDef>& fields = ledgerLayout(l);
    for (const CsvRecord& r : rows) {
        if (blank(r.fields)) continue;
        FieldValues rec;
        rec.insert(QStringLiteral("#line"), r.line);
        for (int i = 0; i < header.size(); ++i) {
            const auto f = std::find_if(fields.begin(), fields.end(), [&](const FieldDef& d) { return d.name == header[i]; });
            if (f == fields.end()) continue;  // a calculated field: worked out again
            const QString v = r.fields.value(i);
            if (v.isEmpty()) {
                rec.insert(f->name, QVariant());
                continue;
            }
            bool ok = true;
            QVariant value;
            switch (f->type) {
            case FieldType::Date:
                value = QDate::fromString(v, Qt::ISODate);
                ok = value.toDate().isValid();
                break;
            case FieldType::Currency: {
                // As written: every decimal the ledger had.
                const double d = QLocale::c().toDouble(v, &ok);
                if (ok && std::isfinite(d)) {
                    value = d;
                    break;
                }
                const auto c = parseAmount(v, false);
                ok = c.has_value();
                if (ok) value = double(*c) / 100.0;
                break;
            }
            case FieldType::Integer:
            case FieldType::AutoInc: value = v.toLongLong(&ok); break;
            default:
                // A text our export set an apostrophe before, so that no
                // spreadsheet takes it for a formula: as it was typed.
                value = v.size() > 1 && v.front() == QLatin1Char('\'') && QStringLiteral("=+-@\t\r").contains(v[1]) ? v.mid(1) : v;
            }
            if (!ok) throw StatementError(r.line, QStringLiteral("\"%1\" is not a valid %2.").arg(v, f->name));
            rec.insert(f->name, value);
        }
        s.records << rec;
    }
    return s;
}

QString categoryText(QString l)
{
    // A transfer is written [Account]; a class follows a slash.
    l = l.trimmed();
    if (l.startsWith(QLatin1Char('[')) && l.endsWith(QLatin1Char(']'))) l = l.mid(1, l.size() - 2);
    return l;
}

}  // namespace

const QList<FieldDef>& ledgerLayout(Ledger l)
{
    static const PerLedger<QList<FieldDef>> layouts = [] {
        PerLedger<QList<FieldDef>> all;
        for (Ledger each : kLedgers) all[each] = facts(each).layout().fields;
        return all;
    }();
    return layouts[l];
}

std::optional<qint64> parseAmount(const QString& text, bool decimalComma)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('(')) && t.endsWith(QLatin1Char(')'))) {
        negative = true;
        t = t.mid(1, t.size() - 2).trimmed();
    }
    if (t.endsWith(QLatin1Char('-'))) {
        negative = !negative;
        t.chop(1);
    }
    // Currency signs and spaces go; what is left must be a number.
    QString n;
    for (QChar c : t) {
        if (c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char(',') || c == QLatin1Char('-') || c == QLatin1Char('+'))
            n += c;
        else if (!c.isSpace() && c.category() != QChar::Symbol_Currency && c != QChar(0x00A0) && c != QLatin1Char('\''))
            return std::nullopt;
    }
    if (n.startsWith(QLatin1Char('-'))) {
        negative = !negative;
        n.remove(0, 1);
    } else if (n.startsWith(QLatin1Char('+'))) {
        n.remove(0, 1);
    }
    const QChar point = decimalComma ? QLatin1Char(',') : QLatin1Char('.');
    const QChar group = decimalComma ? QLatin1Char('.') : QLatin1Char(',');
    n.remove(group);
    const QStringList halves = n.split(point);
    if (halves.size() > 2 || n.isEmpty()) return std::nullopt;
    const QString whole = halves[0], frac = halves.value(1);
    if (whole.isEmpty() && frac.isEmpty()) return std::nullopt;
    for (const QString& p : {whole, frac})
        for (QChar c : p)
            if (!c.isDigit()) return std::nullopt;
    if (whole.size() > 15) return std::nullopt;
    qint64 cents = whole.isEmpty() ? 0 : whole.toLongLong() * 100;
    if (!frac.isEmpty()) {
        // Cents exactly; a third decimal and beyond round half away from zero.
        const QString f = (frac + QStringLiteral("000")).left(3);
        cents += (f.left(2).toLongLong()) + (f[2].digitValue() >= 5 ? 1 : 0);
    }
    return negative ? -cents : cents;
}

StatementFormat statementFormatOf(const QString& path, const QByteArray& head)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("ofx") || ext == QLatin1String("qfx")) return StatementFormat::Ofx;
    if (ext == QLatin1String("qif")) return StatementFormat::Qif;
    if (ext == QLatin1String("csv") || ext == QLatin1String("txt")) return StatementFormat::Csv;
    const QByteArray h = head.trimmed().toUpper();
    if (h.startsWith("OFXHEADER") || h.contains("<OFX>")) return StatementFormat::Ofx;
    if (h.startsWith("!TYPE") || h.startsWith("!ACCOUNT") || h.startsWith("!OPTION")) return StatementFormat::Qif;
    return StatementFormat::Csv;
}

namespace {
// Every few thousand lines: how far, and whether to go on.
void step(const Progress& progress, qsizetype done, qsizetype total)
{
    if (progress && (done % 4096 == 0 || done == total) && !progress(int(done), int(total))) throw Stopped();
}
}  // namespace

Statement readStatement(const QString& path, DateOrder order, const Progress& progress, const std::optional<CsvColumns>& columns)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw StatementError(0, QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    if (f.size() > kLargestStatement)
        throw StatementError(0, QStringLiteral("%1 is %2 MB, far larger than any bank statement (at most %3 MB are read). "
                                               "Check that it is the statement you meant, or export a shorter period.")
                                    .arg(QFileInfo(path).fileName()).arg(f.size() / (1024 * 1024)).arg(kLargestStatement / (1024 * 1024)));
    Statement s;
    switch (statementFormatOf(path, f.peek(512))) {
    case StatementFormat::Ofx: s = readOfx(path, progress); break;
    case StatementFormat::Qif: s = parseQif(f.readAll(), order, progress); break;
    case StatementFormat::Csv: s = parseCsv(f.readAll(), order, progress, columns); break;
    }
    // Reading nothing is no success: an import of it would say "0 records
    // imported" of a file that may well hold transactions we failed to see.
    if (s.investmentLeftOut)
        s.leftOut << QStringLiteral("%1 investment transactions (the ledgers hold bank and card records only)").arg(s.investmentLeftOut);
    if (s.lines.isEmpty() && s.records.isEmpty()) {
        if (!s.leftOut.isEmpty())
            throw StatementError(0, QStringLiteral("Nothing in this file can be imported: it holds %1.").arg(s.leftOut.join(QStringLiteral(" and "))));
        throw StatementError(0, QStringLiteral("No transaction was found in this file."));
    }
    return s;
}

namespace {

// The row a CSV's columns are named in: the first (of the first thirty)
// naming a known layout; else the first with no amount in it that comes
// before a row as wide with one (account lines above it are passed over);
// -1 when there is none (the file is all transactions).
int headerIndex(const QList<CsvRecord>& all)
{
    for (int i = 0; i < all.size() && i < 30; ++i)
        if (ledgerOfHeader(all[i].fields) || columnsOf(all[i].fields).usable()) return i;
    auto hasAmount = [](const QStringList& fields) {
        for (const QString& f : fields)
            if (!f.trimmed().isEmpty() && parseAmount(f, false)) return true;
        return false;
    };
    for (int i = 0; i + 1 < all.size() && i < 30; ++i)
        if (all[i].fields.size() >= 2 && all[i + 1].fields.size() == all[i].fields.size() && !hasAmount(all[i].fields)
            && hasAmount(all[i + 1].fields))
            return i;
    return -1;
}

// The names of the columns: the header's, or "Column 1" ... for a file
// without one.
QStringList headerNames(const QList<CsvRecord>& all, int at)
{
    if (at >= 0) return all[at].fields;
    QStringList names;
    const int width = all.isEmpty() ? 0 : int(all.first().fields.size());
    for (int i = 0; i < width; ++i) names << QStringLiteral("Column %1").arg(i + 1);
    return names;
}

}  // namespace

const QList<std::pair<const char*, int CsvColumns::*>>& CsvColumns::parts()
{
    static const QList<std::pair<const char*, int CsvColumns::*>> list = {
        {"date", &CsvColumns::date},         {"payee", &CsvColumns::payee},   {"amount", &CsvColumns::amount},
        {"debit", &CsvColumns::debit},       {"credit", &CsvColumns::credit}, {"category", &CsvColumns::category},
        {"notes", &CsvColumns::memo},        {"number", &CsvColumns::number}};
    return list;
}

QString CsvColumns::toText() const
{
    QStringList out;
    for (const auto& [name, member] : parts())
        if (this->*member >= 0) out << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(this->*member);
    if (order != DateOrder::Unknown) out << (order == DateOrder::DayFirst ? QStringLiteral("order=dmy") : QStringLiteral("order=mdy"));
    if (decimalComma >= 0) out << QStringLiteral("comma=%1").arg(decimalComma);
    return out.join(QLatin1Char(';'));
}

std::optional<CsvColumns> CsvColumns::fromText(const QString& text)
{
    CsvColumns c;
    for (const QString& item : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString key = item.section(QLatin1Char('='), 0, 0), value = item.section(QLatin1Char('='), 1);
        bool ok = false;
        const int n = value.toInt(&ok);
        if (key == QLatin1String("order")) c.order = value == QLatin1String("dmy") ? DateOrder::DayFirst : DateOrder::MonthFirst;
        else if (key == QLatin1String("comma") && ok) c.decimalComma = n ? 1 : 0;
        else
            for (const auto& [name, member] : parts())
                if (key == QLatin1String(name) && ok && n >= 0) c.*member = n;
    }
    if (!c.usable()) return std::nullopt;
    return c;
}

CsvColumns CsvColumns::fromArguments(const QString& text, const QStringList& header)
{
    CsvColumns c;
    for (const QString& item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString key = item.section(QLatin1Char('='), 0, 0).trimmed().toLower(), value = item.section(QLatin1Char('='), 1).trimmed();
        const auto part = std::find_if(parts().begin(), parts().end(), [&](const auto& p) { return key == QLatin1String(p.first); });
        if (part == parts().end())
            throw std::invalid_argument(QStringLiteral("Unknown column \"%1\" in --columns: say date, payee, amount, debit, credit, "
                                                       "category, notes or number.").arg(key).toStdString());
        bool numbered = false;
        const int n = value.toInt(&numbered);
        int at = numbered ? n - 1 : -1;
        if (!numbered)
            for (int i = 0; i < header.size(); ++i)
                if (header[i].trimmed().compare(value, Qt::CaseInsensitive) == 0) at = i;
        if (at < 0 || at >= header.size())
            throw std::invalid_argument(QStringLiteral("The file has no column \"%1\"; its columns are: %2.")
                                            .arg(value, header.join(QStringLiteral(", "))).toStdString());
        c.*(part->second) = at;
    }
    if (!c.usable())
        throw std::invalid_argument("--columns must name the date and the amount (or debit and credit).");
    return c;
}

QStringList csvHeaderOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // The first lines are enough: a header stands within the first thirty.
    QByteArray head = f.read(256 * 1024);
    if (!f.atEnd() && head.lastIndexOf('\n') > 0) head.truncate(head.lastIndexOf('\n') + 1);
    try {
        const QList<CsvRecord> all = csvRecords(decode(head));
        return headerNames(all, headerIndex(all));
    } catch (const StatementError&) {
        return {};
    }
}

Statement parseCsv(QByteArray bytes, DateOrder order, const Progress& progress, const std::optional<CsvColumns>& columns)
{
    const QString text = decode(bytes);
    bytes = {};  // the text holds it now
    CsvReader reader(text);
    // The header stands within the first thirty records.
    QList<CsvRecord> first;
    for (CsvRecord r; first.size() < 31 && reader.next(r);) first << r;
    const int at = headerIndex(first);
    Columns cols;
    if (columns) {
        cols.date = columns->date;
        cols.payee = columns->payee;
        cols.amount = columns->amount;
        cols.debit = columns->debit;
        cols.credit = columns->credit;
        cols.category = columns->category;
        cols.memo = columns->memo;
        cols.number = columns->number;
        if (order == DateOrder::Unknown) order = columns->order;
    } else {
        if (at >= 0)
            if (const auto l = ledgerOfHeader(first[at].fields)) return ledgerRecords(*l, first[at].fields, csvRecords(text).mid(at + 1));
        if (at >= 0) cols = columnsOf(first[at].fields);
        if (!cols.usable())
            throw UnknownColumns(headerNames(first, at),
                                 QStringLiteral("The file's columns (%1) are not ones the importer knows. Say which column holds the date "
                                                "and the amount (or debit and credit): with Columns... in the Import window, or with "
                                                "--columns date=1,payee=2,amount=3 on the command line.")
                                     .arg(headerNames(first, at).join(QStringLiteral(", "))));
    }

    // Two passes, a record at a time, so that a long file is never held
    // as fields: the first takes the dates apart and looks at the amounts
    // (the date order and decimal mark are decided from all of them), the
    // second reads each transaction again from where it starts. How far:
    // the first pass is the first half of the way, told from the start so
    // that a long file can be stopped at once.
    const int half = int(text.size() / 1024) + 1;
    auto told = [&](int done) {
        if (progress && !progress(done, 2 * half)) throw Stopped();
    };
    // The transactions start after the header, or with the first record.
    reader.seek(first.value(qMax(at, 0)));
    if (at >= 0) reader.next(first[at]);
    first.clear();
    Statement s;
    DateReader dates;
    DecimalMark mark;
    QList<CsvRecord> kept;  // where each transaction starts (its fields let go)
    for (CsvRecord r; reader.next(r);) {
        if (kept.size() % 4096 == 0) told(int(reader.at() / 1024));
        if (blank(r.fields)) continue;
        // A balance line (Beginning balance, Ending balance) with no amount
        // is no transaction.
        bool noAmount = true;
        for (int c : {cols.amount, cols.debit, cols.credit})
            if (c >= 0 && !r.fields.value(c).trimmed().isEmpty()) noAmount = false;
        if (noAmount && r.fields.join(QLatin1Char(' ')).contains(QLatin1String("balance"), Qt::CaseInsensitive)) continue;
        dates.add(r.fields.value(cols.date), r.line);
        for (int c : {cols.amount, cols.debit, cols.credit})
            if (c >= 0) mark.see(r.fields.value(c));
        kept << CsvRecord{r.line, {}, r.at};
    }
    auto again = [&](int i) {
        CsvRecord r;
        reader.seek(kept[i]);
        reader.next(r);
        return r;
    };
    dates.decide(order, &s.datesUnsure, [&](int i) { return again(i).fields.value(cols.date); });
    const bool comma = columns && columns->decimalComma >= 0 ? columns->decimalComma == 1 : mark.comma();
    Texts texts;
    s.lines.reserve(kept.size());
    for (int i = 0; i < kept.size(); ++i) {
        if (i % 4096 == 0 || i + 1 == kept.size()) told(half + int(qint64(i + 1) * half / kept.size()));
        const CsvRecord r = again(i);
        auto cell = [&](int c) { return c >= 0 ? r.fields.value(c).trimmed() : QString(); };
        auto money = [&](int c) -> std::optional<qint64> {
            const QString v = cell(c);
            if (v.isEmpty()) return std::nullopt;
            const auto a = parseAmount(v, comma);
            if (!a) throw StatementError(r.line, QStringLiteral("\"%1\" is not an amount.").arg(v));
            return a;
        };
        StatementLine l;
        l.line = r.line;
        l.date = dates.date(i);
        const auto amount = money(cols.amount), debit = money(cols.debit), credit = money(cols.credit);
        if (!amount && !debit && !credit) throw StatementError(r.line, QStringLiteral("The row has no amount."));
        l.cents = amount ? *amount : (credit ? qAbs(*credit) : 0) - (debit ? qAbs(*debit) : 0);
        if (amount) {
            // One amount column and a column saying which way the money went.
            const int way = directionOf(cell(cols.indicator));
            if (way != 0) l.cents = way * qAbs(l.cents);
        }
        l.payee = texts.shared(cell(cols.payee));
        l.category = texts.shared(categoryText(cell(cols.category)));
        l.memo = cell(cols.memo);
        l.number = texts.shared(cell(cols.number));
        l.id = cell(cols.id);
        s.lines << l;
    }
    return s;
}

Statement parseQif(const QByteArray& bytes, DateOrder order, const Progress& progress)
{
    // Any of CR LF, LF or a CR alone ends a line.
    QString text = decode(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = text.split(QLatin1Char('\n'));
    Statement s;
    DateReader dates;
    bool bankSection = true;   // a file without a !Type line is taken as bank records
    bool skipping = false;     // inside an !Account block or a section of another kind
    bool investment = false;   // an investment account's section was met
    int openingBalances = 0;

    // A record as written; its splits (S, E, $ lines) each become a line
    // of their own once amounts can be read.
    struct Split {
        QString category, memo, amount;
        bool account = false;
    };
    struct Record {
        StatementLine line;
        int date = -1;
        QString amount, otherAmount, dateText;
        QList<Split> splits;
    };
    QList<Record> records;
    Record cur;
    QString dateText;
    bool any = false;
    auto finish = [&](bool atEnd) {
        if (!any) return;
        if (cur.amount.isEmpty()) cur.amount = cur.otherAmount;
        if (dateText.isEmpty() || cur.amount.isEmpty()) {
            const QString missing = dateText.isEmpty() ? QStringLiteral("no date (D line)") : QStringLiteral("no amount (T line)");
            if (atEnd)
                throw StatementError(cur.line.line, QStringLiteral("The file ends inside a record that has %1: it seems cut short. "
                                                                   "Save or download it again.").arg(missing));
            throw StatementError(cur.line.line, QStringLiteral("The record has %1.").arg(missing));
        }
        if (atEnd)
            s.warnings << QStringLiteral("the last record (line %1) is not closed by a ^ line; it was read whole, but check that the "
                                         "file is not cut short").arg(cur.line.line);
        // An account's opening balance is a balance, not money in or out.
        if (cur.line.payee.compare(QLatin1String("Opening Balance"), Qt::CaseInsensitive) == 0 && cur.line.categoryWasAccount) {
            ++openingBalances;
        } else {
            cur.date = dates.add(dateText, cur.line.line);
            cur.dateText = dateText;
            records << cur;
        }
        cur = Record{};
        dateText.clear();
        any = false;
    };
    for (int i = 0; i < lines.size(); ++i) {
        step(progress, i + 1, lines.size());
        const int no = i + 1;
        const QString& t = lines[i];
        if (t.trimmed().isEmpty()) continue;
        if (t.startsWith(QLatin1Char('!'))) {
            const QString head = t.trimmed().toLower();
            if (head.startsWith(QLatin1String("!type:"))) {
                finish(false);
                const QString kind = head.mid(6).trimmed();
                bankSection = kind == QLatin1String("bank") || kind == QLatin1String("ccard") || kind == QLatin1String("cash")
                              || kind == QLatin1String("oth a") || kind == QLatin1String("oth l");
                skipping = !bankSection;
                if (kind == QLatin1String("invst")) investment = true;
            } else if (head == QLatin1String("!account")) {
                finish(false);
                skipping = true;  // account details up to the next ^
            }
            // !Clear: and !Option: switches change nothing here
            continue;
        }
        if (t.startsWith(QLatin1Char('^'))) {
            if (skipping && bankSection) skipping = false;  // the end of an !Account block
            else if (!skipping) finish(false);
            continue;
        }
        if (skipping) continue;
        if (!any) {
            cur.line.line = no;
            any = true;
        }
        const QChar code = t[0].toUpper();
        const QString v = t.mid(1).trimmed();
        // A second date or amount in one record: the records are not
        // closed, and reading on would make one record of many.
        auto once = [&](const QString& have, const char* what) {
            if (!have.isEmpty())
                throw StatementError(no, QStringLiteral("A record has a second %1 before its end (a ^ line): the file's records are "
                                                        "not closed, and it cannot be read safely.").arg(QLatin1String(what)));
        };
        switch (code.unicode()) {
        case 'D': once(dateText, "date"); dateText = v; break;
        case 'T': once(cur.amount, "amount"); cur.amount = v; break;
        case 'U': cur.otherAmount = v; break;  // the same amount again, in programs that write both
        case 'P': cur.line.payee = v; break;
        case 'L':
            cur.line.category = categoryText(v);
            cur.line.categoryWasAccount = v.startsWith(QLatin1Char('[')) && v.endsWith(QLatin1Char(']'));
            break;
        case 'M': cur.line.memo = v; break;
        case 'N': cur.line.number = v; break;
        case 'S':
            cur.splits << Split{categoryText(v), {}, {}, v.startsWith(QLatin1Char('[')) && v.endsWith(QLatin1Char(']'))};
            break;
        case 'E': if (!cur.splits.isEmpty()) cur.splits.last().memo = v; break;
        case '$': if (!cur.splits.isEmpty()) cur.splits.last().amount = v; break;
        case 'C': case 'A': case '%': case 'I': case 'Q': case 'Y': case 'O': break;
        default: throw StatementError(no, QStringLiteral("\"%1\" is not a QIF line.").arg(t.trimmed()));
        }
    }
    finish(true);
    if (investment)
        s.leftOut << QStringLiteral("the investment account's transactions (the ledgers hold bank and card records only)");
    if (openingBalances)
        s.leftOut << QStringLiteral("the opening balance");
    dates.decide(order, &s.datesUnsure, [&](int i) { return records[i].dateText; });
    DecimalMark mark;
    for (const Record& r : records) {
        mark.see(r.amount);
        for (const Split& sp : r.splits) mark.see(sp.amount);
    }
    const bool comma = mark.comma();
    auto amountOf = [&](const QString& text, int line) {
        const auto a = parseAmount(text, comma);
        if (!a) throw StatementError(line, QStringLiteral("\"%1\" is not an amount.").arg(text));
        return *a;
    };
    for (const Record& r : records) {
        StatementLine whole = r.line;
        whole.date = dates.date(r.date);
        whole.cents = amountOf(r.amount, r.line.line);
        if (r.splits.isEmpty()) {
            s.lines << whole;
            continue;
        }
        // A split purchase is one line per category, so that each
        // category's totals count its own part; what the splits do not
        // account for stays under the record's own category.
        qint64 rest = whole.cents;
        for (const Split& sp : r.splits) {
            if (sp.amount.isEmpty()) continue;
            StatementLine part = whole;
            part.cents = amountOf(sp.amount, r.line.line);
            part.category = sp.category;
            part.categoryWasAccount = sp.account;
            if (!sp.memo.isEmpty()) part.memo = sp.memo + (whole.memo.isEmpty() ? QString() : QStringLiteral("\n") + whole.memo);
            rest -= part.cents;
            s.lines << part;
        }
        if (rest != 0) {
            whole.cents = rest;
            s.lines << whole;
        }
    }
    return s;
}

namespace {

// The day each transaction was posted as the bank wrote it (DTPOSTED's
// first eight digits), by its FITID: the library turns DTPOSTED into an
// instant, and that instant's day in this computer's zone can be the day
// before or after the bank's.
QHash<QString, QDate> bankDaysOf(const QByteArray& bytes)
{
    QHash<QString, QDate> days;
    static const QRegularExpression dt(QStringLiteral("<DTPOSTED>\\s*(\\d{8})"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression id(QStringLiteral("<FITID>\\s*([^<\\r\\n]+)"), QRegularExpression::CaseInsensitiveOption);
    for (qsizetype at = bytes.indexOf("<STMTTRN>"); at >= 0;) {
        const qsizetype next = bytes.indexOf("<STMTTRN>", at + 9);
        const QString block = QString::fromLatin1(bytes.mid(at, next < 0 ? -1 : next - at));
        const auto d = dt.match(block), f = id.match(block);
        if (d.hasMatch() && f.hasMatch()) {
            const QDate day = QDate::fromString(d.captured(1), QStringLiteral("yyyyMMdd"));
            if (day.isValid()) days.insert(f.captured(1).trimmed(), day);
        }
        at = next;
    }
    return days;
}

// What the library's callback fills.
struct OfxRead {
    Statement* s;
    const QHash<QString, QDate>* bankDays;
    int seen = 0;  // every transaction the library gave, read or not
};

int ofxTransaction(const OfxTransactionData data, void* user)
{
    auto* read = static_cast<OfxRead*>(user);
    Statement* s = read->s;
    ++read->seen;
    // A fund bought or sold is no household income or expense: an
    // investment account's transactions are left out, and counted.
    const bool investment = data.invtransactiontype_valid
                            || (data.account_ptr && data.account_ptr->account_type_valid
                                && data.account_ptr->account_type == OfxAccountData::OFX_INVESTMENT);
    if (investment) {
        ++s->investmentLeftOut;
        return 0;
    }
    if (!data.amount_valid || !data.date_posted_valid) return 0;
    StatementLine l;
    const QString fitid = data.fi_id_valid ? QString::fromUtf8(data.fi_id).trimmed() : QString();
    l.date = read->bankDays->contains(fitid) ? read->bankDays->value(fitid) : QDateTime::fromSecsSinceEpoch(qint64(data.date_posted)).date();
    l.cents = qRound64(data.amount * 100.0);
    if (data.name_valid) l.payee = QString::fromUtf8(data.name).trimmed();
    if (data.memo_valid) l.memo = QString::fromUtf8(data.memo).trimmed();
    if (l.payee.isEmpty()) l.payee = l.memo;
    if (data.check_number_valid) l.number = QString::fromUtf8(data.check_number).trimmed();
    if (data.fi_id_valid) {
        // A bank's ids are unique within one account.
        const QString account = data.account_id_valid ? QString::fromUtf8(data.account_id) : QString();
        l.id = account + QLatin1Char(':') + fitid;
    }
    s->lines << l;
    return 0;
}

int readOfxFile(const QString& path, OfxRead* read)
{
    LibofxContextPtr ctx = libofx_get_new_context();
    ofx_set_transaction_cb(ctx, ofxTransaction, read);
    const int rc = libofx_proc_file(ctx, QFile::encodeName(path).constData(), AUTODETECT);
    libofx_free_context(ctx);
    return rc;
}

// Where a tag (any letter case) starts, from a place on.
qsizetype tagAt(const QByteArray& upper, const char* tag, qsizetype from = 0) { return upper.indexOf(tag, from); }

int lineOf(const QByteArray& bytes, qsizetype at) { return int(bytes.left(at).count('\n')) + 1; }

}  // namespace

Statement readOfx(const QString& path, const Progress& progress)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw StatementError(0, QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    QByteArray bytes = f.readAll();
    const QString name = QFileInfo(path).fileName();
    // UTF-16 is read from a UTF-8 copy: the library reads bytes as 8-bit text.
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    if (utf16) {
        // ...and its header says so, or the library would take the bytes
        // for the code page the header names.
        QString text = decode(bytes);
        text.replace(QRegularExpression(QStringLiteral("^ENCODING:[^\\r\\n]*"), QRegularExpression::MultilineOption), QStringLiteral("ENCODING:UTF-8"));
        text.replace(QRegularExpression(QStringLiteral("^CHARSET:[^\\r\\n]*"), QRegularExpression::MultilineOption), QStringLiteral("CHARSET:NONE"));
        text.replace(QRegularExpression(QStringLiteral("encoding=\"UTF-16\""), QRegularExpression::CaseInsensitiveOption),
                     QStringLiteral("encoding=\"UTF-8\""));
        bytes = text.toUtf8();
    }
    const QByteArray upper = bytes.toUpper();
    const QByteArray head = upper.left(4096);
    if (!head.contains("OFXHEADER") && !head.contains("<OFX"))
        throw StatementError(0, QStringLiteral("%1 is not an OFX or QFX statement.").arg(name));
    // The library speaks on the console unless told not to.
    ofx_PARSER_msg = ofx_DEBUG_msg = ofx_DEBUG1_msg = ofx_DEBUG2_msg = ofx_DEBUG3_msg = ofx_DEBUG4_msg = ofx_DEBUG5_msg = 0;
    ofx_STATUS_msg = ofx_INFO_msg = ofx_WARNING_msg = ofx_ERROR_msg = 0;

    // A statement cut short (a download that stopped) must not pass for a
    // whole one: every transaction opened is closed, and the file's own
    // end is there, or the user is told.
    QList<qsizetype> starts;
    for (qsizetype at = tagAt(upper, "<STMTTRN>"); at >= 0; at = tagAt(upper, "<STMTTRN>", at + 9)) starts << at;
    int closed = 0;
    for (qsizetype at = tagAt(upper, "</STMTTRN>"); at >= 0; at = tagAt(upper, "</STMTTRN>", at + 10)) ++closed;
    const bool ended = upper.contains("</OFX>");
    if (closed < starts.size())
        throw StatementError(lineOf(bytes, bytes.size()),
                             QStringLiteral("The statement ends inside a transaction (%1 of %2 are whole): the file is cut short. "
                                            "Download it from the bank again.").arg(closed).arg(starts.size()));

    Statement s;
    const QHash<QString, QDate> days = bankDaysOf(bytes);
    OfxRead read{&s, &days};
    // The library's time grows with the square of a statement's length (a
    // minute and more for 100,000 lines), so a long statement is read in
    // parts of a few thousand transactions, each in the file's own envelope.
    constexpr int kPart = 2000;
    const qsizetype lastEnd = upper.lastIndexOf("</STMTTRN>");
    auto readPart = [&](const QByteArray& text) {
        QTemporaryFile part(QDir::temp().filePath(QStringLiteral("quillfen-XXXXXX.ofx")));
        if (!part.open() || part.write(text) != text.size() || !part.flush())
            throw StatementError(0, QStringLiteral("Cannot read %1: no room for a working copy").arg(name));
        return readOfxFile(part.fileName(), &read);
    };
    int rc = 0;
    if (starts.size() <= kPart) {
        rc = utf16 ? readPart(bytes) : readOfxFile(path, &read);
    } else {
        const QByteArray envelopeStart = bytes.left(starts.first());
        const QByteArray envelopeEnd = bytes.mid(lastEnd + 10);
        const int parts = int((starts.size() + kPart - 1) / kPart);
        for (int i = 0; i < starts.size(); i += kPart) {
            if (progress && !progress(i / kPart, parts)) throw Stopped();
            const qsizetype from = starts[i];
            const qsizetype to = i + kPart < starts.size() ? starts[i + kPart] : lastEnd + 10;
            const qsizetype before = s.lines.size();
            rc = readPart(envelopeStart + bytes.mid(from, to - from) + envelopeEnd);
            if (s.lines.size() == before && s.investmentLeftOut == 0)
                throw StatementError(0, QStringLiteral("%1 could not be read as an OFX statement.").arg(name));
        }
    }
    if (rc != 0 && s.lines.isEmpty() && s.investmentLeftOut == 0)
        throw StatementError(0, QStringLiteral("%1 could not be read as an OFX statement.").arg(name));
    if (read.seen < starts.size())
        throw StatementError(0, QStringLiteral("Only %1 of the %2 transactions in %3 could be read: it is not imported, so that "
                                               "none is missed.").arg(read.seen).arg(starts.size()).arg(name));
    if (!ended)
        s.warnings << QStringLiteral("the file ends before its closing tags, but each of its %1 transactions is whole").arg(starts.size());
    return s;
}

}  // namespace qf::exchange
