#include "exporter.h"

#include <QDate>
#include <algorithm>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>

#include "store/dataset.h"
#include "store/qvldm.h"

namespace qf::exchange {

namespace {

// A text cell a spreadsheet would take for a formula (=, +, -, @, a tab or
// a carriage return first) is written with an apostrophe before it, quoted,
// so that it opens as the text it is; our own import takes the apostrophe off.
QString neutralised(const QString& s)
{
    static const QString starts = QStringLiteral("=+-@\t\r");
    if (s.isEmpty() || !starts.contains(s.front())) return s;
    return QLatin1Char('\'') + s;
}

QString csvField(const QString& s, bool forceQuotes = false)
{
    if (forceQuotes) {
        QString q = s;
        q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + q + QLatin1Char('"');
    }
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n'))
        && !s.contains(QLatin1Char('\r')))
        return s;
    QString q = s;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// An amount as stored: two decimals where that is exact, all it has where it
// has more (1.005 stays 1.005), never rounded.
QString exactAmount(double d)
{
    const QString two = QString::number(d, 'f', 2);
    if (two.toDouble() == d) return two;
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// A value as written to a file: the same whatever the user's locale.
QString plainText(const FieldDef& f, const QVariant& v)
{
    if (v.isNull() || !v.isValid()) return {};
    switch (f.type) {
    case FieldType::Date: return v.toDate().toString(Qt::ISODate);
    case FieldType::Currency: return exactAmount(v.toDouble());
    case FieldType::Integer:
    case FieldType::AutoInc: return QString::number(v.toLongLong());
    default: return v.toString();
    }
}

// Which fields a ledger's QIF record takes its payee, category, amount and
// memo from; an expense is money going out.
struct QifFields {
    const char *date, *amount, *payee, *category, *memo, *number;
    double sign;
};

QifFields qifFields(Ledger l)
{
    // The amount is what the tab totals (income: the net pay). How an
    // expense was paid goes in the reference (N), where QIF puts "ATM" or a
    // check number.
    const LedgerFacts& f = facts(l);
    return {f.dateField, f.totalField, f.payeeField, f.categoryField, f.notesField, f.typeField, f.moneyOut ? -1.0 : 1.0};
}

}  // namespace

Format formatOf(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("qif"), Qt::CaseInsensitive) == 0 ? Format::Qif : Format::Csv;
}

namespace {

// Where the text goes, a megabyte or so at a time.
using Sink = std::function<void(const QByteArray&)>;
constexpr qsizetype kChunk = 1 << 20;

// Each record's fields, read in one read transaction, in one pass where the
// dataset can: a stored row at once, a calculated field worked out on its row.
class Rows {
public:
    explicit Rows(Dataset& ds) : ds_(ds), hold_(ds.holdReads()), fields_(ds.fields()) {}
    const QList<FieldDef>& fields() const { return fields_; }
    // Every row in order, calculated fields worked out.
    void each(const std::function<void(const QVector<QVariant>&)>& f)
    {
        if (!ds_.active()) return;
        const bool calculated = std::any_of(fields_.begin(), fields_.end(), [](const FieldDef& d) { return d.calculated; });
        ds_.readRows([&](int pos, const QVector<QVariant>& stored) {
            if (!calculated && stored.size() == fields_.size()) {
                f(stored);  // as read: no copy a row
                return;
            }
            QVector<QVariant> r = stored;
            r.resize(fields_.size());
            for (int i = 0; i < fields_.size(); ++i)
                if (fields_[i].calculated) r[i] = ds_.rowValue(pos, i);
            f(r);
        });
    }

private:
    Dataset& ds_;
    std::shared_ptr<void> hold_;
    QList<FieldDef> fields_;
};

// Appends a date as yyyy-MM-dd.
void appendDate(QByteArray& out, const QDate& d)
{
    if (!d.isValid()) return;
    int y = 0, m = 0, day = 0;
    d.getDate(&y, &m, &day);
    if (y < 1000 || y > 9999) {
        out += d.toString(Qt::ISODate).toLatin1();
        return;
    }
    char b[10] = {char('0' + y / 1000), char('0' + y / 100 % 10), char('0' + y / 10 % 10), char('0' + y % 10), '-',
                  char('0' + m / 10),   char('0' + m % 10),       '-',                     char('0' + day / 10), char('0' + day % 10)};
    out.append(b, 10);
}

// Appends an amount exactly as stored: cents with two decimals where that
// is exact (the usual case, written without a round trip through text).
void appendAmount(QByteArray& out, double d)
{
    const double scaled = d * 100.0;
    if (std::isfinite(scaled) && std::fabs(scaled) < 9.0e15 && std::nearbyint(scaled) / 100.0 == d) {
        const qint64 cents = qint64(std::nearbyint(scaled));
        const quint64 whole = quint64(cents < 0 ? -cents : cents);
        if (cents < 0) out += '-';
        out += QByteArray::number(whole / 100);
        out += '.';
        out += char('0' + whole % 100 / 10);
        out += char('0' + whole % 10);
        return;
    }
    out += exactAmount(d).toLatin1();
}

void appendText(QByteArray& out, const QString& text)
{
    const QString safe = neutralised(text);
    out += csvField(safe, safe.size() != text.size()).toUtf8();
}

void writeCsv(Dataset& ds, const Sink& sink)
{
    Rows rows(ds);
    const QList<FieldDef>& fields = rows.fields();
    QStringList header;
    for (const FieldDef& f : fields) header << csvField(f.name);
    QByteArray out = header.join(QLatin1Char(',')).toUtf8() + "\r\n";
    out.reserve(kChunk + 4096);
    rows.each([&](const QVector<QVariant>& r) {
        for (int i = 0; i < fields.size(); ++i) {
            if (i > 0) out += ',';
            const QVariant& v = r[i];
            if (v.isNull() || !v.isValid()) continue;
            switch (fields[i].type) {
            case FieldType::Date: appendDate(out, v.toDate()); break;
            case FieldType::Currency: appendAmount(out, v.toDouble()); break;
            case FieldType::Integer:
            case FieldType::AutoInc: out += QByteArray::number(v.toLongLong()); break;
            case FieldType::String:
            case FieldType::Memo: appendText(out, v.toString()); break;
            default: out += csvField(plainText(fields[i], v)).toUtf8();
            }
        }
        out += "\r\n";
        if (out.size() >= kChunk) {
            sink(out);
            out.clear();
        }
    });
    sink(out);
}

void writeQif(Dataset& ds, Ledger ledger, const Sink& sink)
{
    const QifFields q = qifFields(ledger);
    auto field = [&](const char* name) { return name ? ds.fieldIndex(QString::fromLatin1(name)) : -1; };
    const int date = field(q.date), amount = field(q.amount), payee = field(q.payee), category = field(q.category),
              memo = field(q.memo), number = field(q.number);
    Rows rows(ds);
    QString out = QStringLiteral("!Type:Bank\n");
    rows.each([&](const QVector<QVariant>& r) {
        auto text = [&](int f) { return f < 0 ? QString() : r[f].toString().replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed(); };
        const QDate d = date < 0 ? QDate() : r[date].toDate();
        if (d.isValid()) out += QLatin1Char('D') + d.toString(QStringLiteral("MM/dd/yyyy")) + QLatin1Char('\n');
        const QVariant a = amount < 0 ? QVariant() : r[amount];
        out += QLatin1Char('T') + exactAmount(a.isNull() ? 0.0 : q.sign * a.toDouble()) + QLatin1Char('\n');
        if (const QString x = text(number); !x.isEmpty()) out += QLatin1Char('N') + x + QLatin1Char('\n');
        if (const QString p = text(payee); !p.isEmpty()) out += QLatin1Char('P') + p + QLatin1Char('\n');
        if (const QString c = text(category); !c.isEmpty()) out += QLatin1Char('L') + c + QLatin1Char('\n');
        if (const QString m = text(memo); !m.isEmpty()) out += QLatin1Char('M') + m + QLatin1Char('\n');
        out += QStringLiteral("^\n");
        if (out.size() >= kChunk) {
            sink(out.toUtf8());
            out.clear();
        }
    });
    sink(out.toUtf8());
}

}  // namespace

QByteArray csv(Dataset& ds)
{
    QByteArray all;
    writeCsv(ds, [&](const QByteArray& b) { all += b; });
    return all;
}

QByteArray qif(Dataset& ds, Ledger ledger)
{
    QByteArray all;
    writeQif(ds, ledger, [&](const QByteArray& b) { all += b; });
    return all;
}

int exportTo(Dataset& ds, Ledger ledger, const QString& path)
{
    QSaveFile f(path);
    // Unbuffered: every write reaches the file at once, and a short one is
    // seen here, not lost in a buffer flushed at the end.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()).toStdString());
    // Money records: the owner's alone, whatever the folder's default.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write (a full disk) is a failure: the file is not put in
    // place, and an earlier file of that name stays as it was.
    const Sink sink = [&](const QByteArray& bytes) {
        if (f.write(bytes) == bytes.size()) return;
        const QString why = f.error() != QFileDevice::NoError ? f.errorString() : QStringLiteral("the disk is full");
        f.cancelWriting();
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2. Nothing was exported.").arg(path, why).toStdString());
    };
    if (formatOf(path) == Format::Qif) writeQif(ds, ledger, sink);
    else writeCsv(ds, sink);
    if (!f.commit())
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2. Nothing was exported.").arg(path, f.errorString()).toStdString());
    return ds.active() ? ds.recordCount() : 0;
}

}  // namespace qf::exchange
