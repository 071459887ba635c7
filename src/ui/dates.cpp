#include "dates.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSettings>

namespace qf {

namespace {
const char* const kKey = "display/systemDateFormat";
const QString kUsPattern = QStringLiteral("MM/dd/yyyy");

// The system's short date pattern with its year written in full: a two-digit
// year cannot tell 1926 from 2026 when typed.
QString systemPattern()
{
    QString p = QLocale().dateFormat(QLocale::ShortFormat);
    if (!p.contains(QLatin1String("yyyy"))) p.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    if (!p.contains(QLatin1String("yyyy"))) return kUsPattern;  // a pattern without a year is no use
    return p;
}
}  // namespace

DateFormat& DateFormat::instance()
{
    static DateFormat* format = new DateFormat;  // lives as long as the program
    return *format;
}

DateFormat::DateFormat() { reload(); }

void DateFormat::reload()
{
    const bool on = QSettings().value(QLatin1String(kKey), false).toBool();
    if (on == system_) return;
    system_ = on;
    emit changed();
}

QString DateFormat::pattern() const { return system_ ? systemPattern() : kUsPattern; }

bool DateFormat::systemFormat() const { return system_; }

void DateFormat::setSystemFormat(bool on)
{
    QSettings().setValue(QLatin1String(kKey), on);
    if (on == system_) return;
    system_ = on;
    emit changed();
}

QDate DateFormat::parse(const QString& text) const
{
    const QString s = text.trimmed();
    const QString p = pattern();
    QDate d = QDate::fromString(s, p);
    if (!d.isValid()) {
        QString loose = p;
        loose.replace(QLatin1String("dd"), QLatin1String("d")).replace(QLatin1String("MM"), QLatin1String("M"));
        d = QDate::fromString(s, loose);
    }
    // Eight digits without separators, in the form's order: 06302026.
    static const QRegularExpression eight(QStringLiteral("^\\d{8}$"));
    if (!d.isValid() && eight.match(s).hasMatch()) {
        QString compact = p;
        for (QChar sep : separators()) compact.remove(sep);
        if (compact.size() == 8) d = QDate::fromString(s, compact);
    }
    return d;
}

QString DateFormat::separators() const
{
    QString out;
    for (QChar c : pattern())
        if (!c.isLetter() && !out.contains(c)) out += c;
    return out;
}

}  // namespace qf
