/*
 * Works out the date pattern used for showing and reading dates, and hangs a calendar under a date
 * box. DateFormat keeps one flag, taken from the settings or from setSystemFormat(), and emits
 * changed() when it flips; pattern() is worked out afresh at each call. DateDrop builds its typing
 * filter from the pattern's separators and rebuilds it on changed(). Its arrow just emits
 * wanted(), leaving it to the owner to call show(), and a picked day goes to the callback.
 */
#include "dates.h"

#include <QAction>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpressionValidator>
#include <QRegularExpression>
#include <QSettings>
#include <QStyle>

#include "store/clock.h"

namespace qf {

namespace {
const char* const kKey = "display/systemDateFormat";
const QString kUsPattern = QStringLiteral("MM/dd/yyyy");

// The system's short date pattern with its year written in full: a two-digit
// year cannot tell 1926 from 2026 when typed.
QString systemPattern()
{
    QString p = QLocale().dateFormat(QLocale::ShortFormat);
    // dd.MM.yy becomes dd.MM.yyyy. Without the test a full yyyy would be doubled to eight letters.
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
    // Saved before the early return, so the choice is written even when the flag already has this
    // value.
    QSettings().setValue(QLatin1String(kKey), on);
    if (on == system_) return;
    // The flag changes before the signal, as listeners ask for the new pattern while handling it.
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
        // MM/dd/yyyy loosens to M/d/yyyy, which takes 6/3/2026.
        loose.replace(QLatin1String("dd"), QLatin1String("d")).replace(QLatin1String("MM"), QLatin1String("M"));
        d = QDate::fromString(s, loose);
    }
    // Eight digits without separators, in the form's order: 06302026.
    static const QRegularExpression eight(QStringLiteral("^\\d{8}$"));
    if (!d.isValid() && eight.match(s).hasMatch()) {
        QString compact = p;
        for (QChar sep : separators()) compact.remove(sep);
        // MM/dd/yyyy gives MMddyyyy. A pattern such as d.M.yyyy shrinks to six letters and is
        // passed over, since it does not say how eight digits divide.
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

DateDrop::DateDrop(QLineEdit* box, std::function<void(const QDate&)> chosen)
    : QObject(box), box_(box), popup_(new QWidget(box, Qt::Popup)), calendar_(new QCalendarWidget(popup_))
{
    auto* typing = new QRegularExpressionValidator(box);
    auto follow = [typing] {
        const QString seps = QRegularExpression::escape(DateFormat::instance().separators());
        // Escaping keeps a separator such as a hyphen from forming a range inside the brackets.
        // The filter limits characters and length; whether the text is a date is for parse() to
        // tell.
        typing->setRegularExpression(QRegularExpression(QStringLiteral("[0-9%1]{0,12}").arg(seps)));
    };
    follow();
    box->setValidator(typing);
    connect(&DateFormat::instance(), &DateFormat::changed, this, follow);
    auto* lay = new QHBoxLayout(popup_);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(calendar_);
    calendar_->setFirstDayOfWeek(QLocale().firstDayOfWeek());  // Sunday in the US, Monday in much of Europe
    calendar_->setObjectName(QStringLiteral("calendar"));
    auto* drop = box->addAction(box->style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    drop->setToolTip(QStringLiteral("Choose a date (Alt+Down)"));
    connect(drop, &QAction::triggered, this, &DateDrop::wanted);
    connect(calendar_, &QCalendarWidget::activated, this, [this, chosen](const QDate& d) {
        // The popup is closed before the callback runs, and the focus goes back to the box after
        // it.
        popup_->hide();
        chosen(d);
        box_->setFocus(Qt::OtherFocusReason);
    });
    // Makes a single click choose the day, as Enter does.
    connect(calendar_, &QCalendarWidget::clicked, calendar_, &QCalendarWidget::activated);
}

void DateDrop::show(const QDate& current)
{
    calendar_->setSelectedDate(current.isValid() ? current : clock::today());
    popup_->adjustSize();
    // A popup is placed in screen coordinates, so the box's lower left corner is mapped to them.
    popup_->move(box_->mapToGlobal(QPoint(0, box_->height())));
    popup_->show();
    calendar_->setFocus();
}

bool DateDrop::opens(const QKeyEvent* e)
{
    return (e->key() == Qt::Key_Down && (e->modifiers() & Qt::AltModifier)) || e->key() == Qt::Key_F4;
}

}  // namespace qf
