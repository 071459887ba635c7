#include "exporter.h"

#include <QDate>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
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

QByteArray csv(Dataset& ds)
{
    const QList<FieldDef> fields = ds.fields();
    QStringList line;
    for (const FieldDef& f : fields) line << csvField(f.name);
    QString out = line.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    const int n = ds.active() ? ds.recordCount() : 0;
    for (int row = 0; row < n; ++row) {
        line.clear();
        for (int i = 0; i < fields.size(); ++i) {
            const QString text = plainText(fields[i], ds.rowValue(row, i));
            const bool isText = fields[i].type == FieldType::String || fields[i].type == FieldType::Memo;
            const QString safe = isText ? neutralised(text) : text;
            line << csvField(safe, safe.size() != text.size());
        }
        out += line.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

QByteArray qif(Dataset& ds, Ledger ledger)
{
    const QifFields q = qifFields(ledger);
    auto field = [&](const char* name) { return name ? ds.fieldIndex(QString::fromLatin1(name)) : -1; };
    const int date = field(q.date), amount = field(q.amount), payee = field(q.payee), category = field(q.category),
              memo = field(q.memo), number = field(q.number);
    QString out = QStringLiteral("!Type:Bank\n");
    const int n = ds.active() ? ds.recordCount() : 0;
    auto text = [&](int row, int f) {
        return f < 0 ? QString() : ds.rowValue(row, f).toString().replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed();
    };
    for (int row = 0; row < n; ++row) {
        const QDate d = date < 0 ? QDate() : ds.rowValue(row, date).toDate();
        if (d.isValid()) out += QLatin1Char('D') + d.toString(QStringLiteral("MM/dd/yyyy")) + QLatin1Char('\n');
        const QVariant a = amount < 0 ? QVariant() : ds.rowValue(row, amount);
        out += QLatin1Char('T') + exactAmount(a.isNull() ? 0.0 : q.sign * a.toDouble()) + QLatin1Char('\n');
        if (const QString r = text(row, number); !r.isEmpty()) out += QLatin1Char('N') + r + QLatin1Char('\n');
        if (const QString p = text(row, payee); !p.isEmpty()) out += QLatin1Char('P') + p + QLatin1Char('\n');
        if (const QString c = text(row, category); !c.isEmpty()) out += QLatin1Char('L') + c + QLatin1Char('\n');
        if (const QString m = text(row, memo); !m.isEmpty()) out += QLatin1Char('M') + m + QLatin1Char('\n');
        out += QStringLiteral("^\n");
    }
    return out.toUtf8();
}

int exportTo(Dataset& ds, Ledger ledger, const QString& path)
{
    const QByteArray bytes = formatOf(path) == Format::Qif ? qif(ds, ledger) : csv(ds);
    QSaveFile f(path);
    // Unbuffered: every write reaches the file at once, and a short one is
    // seen here, not lost in a buffer flushed at the end.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()).toStdString());
    // Money records: the owner's alone, whatever the folder's default.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write (a full disk) is a failure: the file is not put in
    // place, and an earlier file of that name stays as it was.
    const qint64 written = f.write(bytes);
    if (written != bytes.size()) {
        const QString why = f.error() != QFileDevice::NoError ? f.errorString() : QStringLiteral("the disk is full");
        f.cancelWriting();
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2. Nothing was exported.").arg(path, why).toStdString());
    }
    if (!f.commit())
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2. Nothing was exported.").arg(path, f.errorString()).toStdString());
    return ds.active() ? ds.recordCount() : 0;
}

}  // namespace qf::exchange
