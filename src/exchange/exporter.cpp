#include "exporter.h"

#include <QDate>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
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
    switch (l) {
    case Ledger::Income: return {"IDate", "ITotNetAmt", "ISource", nullptr, "INotes", nullptr, 1};
    // How an expense was paid goes in the reference (N), where QIF puts
    // "ATM" or a check number.
    case Ledger::Expenses: return {"EDate", "EAmount", "PaidTo", "Catagory", "Notes", "TypeOfPayment", -1};
    case Ledger::Savings: return {"SDate", "SAmount", "SSource", "SInstitution", "SNotes", nullptr, 1};
    }
    return {};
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

// Each record's fields, read in one read transaction with one statement
// reused: a stored row at once, a calculated field worked out on its row.
class Rows {
public:
    explicit Rows(Dataset& ds) : ds_(ds), hold_(ds.holdReads()), fields_(ds.fields()) {}
    int count() const { return ds_.active() ? ds_.recordCount() : 0; }
    const QList<FieldDef>& fields() const { return fields_; }
    QVector<QVariant> row(int pos)
    {
        QVector<QVariant> r = ds_.storedRow(pos);
        r.resize(fields_.size());
        for (int i = 0; i < fields_.size(); ++i)
            if (fields_[i].calculated) r[i] = ds_.rowValue(pos, i);
        return r;
    }

private:
    Dataset& ds_;
    std::shared_ptr<void> hold_;
    QList<FieldDef> fields_;
};

void writeCsv(Dataset& ds, const Sink& sink)
{
    Rows rows(ds);
    const QList<FieldDef>& fields = rows.fields();
    QStringList line;
    for (const FieldDef& f : fields) line << csvField(f.name);
    QString out = line.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    const int n = rows.count();
    for (int pos = 0; pos < n; ++pos) {
        const QVector<QVariant> r = rows.row(pos);
        line.clear();
        for (int i = 0; i < fields.size(); ++i) {
            const QString text = plainText(fields[i], r[i]);
            const bool isText = fields[i].type == FieldType::String || fields[i].type == FieldType::Memo;
            const QString safe = isText ? neutralised(text) : text;
            line << csvField(safe, safe.size() != text.size());
        }
        out += line.join(QLatin1Char(',')) + QStringLiteral("\r\n");
        if (out.size() >= kChunk) {
            sink(out.toUtf8());
            out.clear();
        }
    }
    sink(out.toUtf8());
}

void writeQif(Dataset& ds, Ledger ledger, const Sink& sink)
{
    const QifFields q = qifFields(ledger);
    auto field = [&](const char* name) { return name ? ds.fieldIndex(QString::fromLatin1(name)) : -1; };
    const int date = field(q.date), amount = field(q.amount), payee = field(q.payee), category = field(q.category),
              memo = field(q.memo), number = field(q.number);
    Rows rows(ds);
    QString out = QStringLiteral("!Type:Bank\n");
    const int n = rows.count();
    for (int pos = 0; pos < n; ++pos) {
        const QVector<QVariant> r = rows.row(pos);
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
    }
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
