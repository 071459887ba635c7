/*
 * Provides a date entry box and the helpers that build a dialog's labels, combos and buttons,
 * frame it and place it on the screen. DateBox keeps no separate value: date() parses the text
 * each time, while last_ remembers the latest text that parsed, for use when the date form
 * changes. typing_ tells whether a digit starts a new date or continues the one being typed. The
 * building functions return widgets owned by the parent they are given, with the object name set.
 */
#include "dialogkit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>

#include "dates.h"
#include "prompts.h"
#include "store/clock.h"

namespace qf {

DateBox::DateBox(QWidget* parent) : QLineEdit(parent), drop_(new DateDrop(this, [this](const QDate& d) { setDate(d); }))
{
    connect(drop_, &DateDrop::wanted, this, &DateBox::showCalendar);
    // The date form switched: the date last read is shown in the new form
    // (the text itself no longer reads in the new one).
    connect(&DateFormat::instance(), &DateFormat::changed, this, [this] {
        // Text that was half typed at the switch is replaced by the last date that parsed. If the
        // shown text changes, dateChanged is emitted again, though the date is the same.
        if (last_.isValid()) setDate(last_);
    });
    // textChanged also fires for text set by code, so setDate() and the calendar come through here
    // as well. Text that does not parse emits nothing and leaves last_ alone.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (const QDate d = date(); d.isValid()) {
            last_ = d;
            emit dateChanged(d);
        }
    });
}

QCalendarWidget* DateBox::calendar() const { return drop_->calendar(); }

QDate DateBox::date() const { return DateFormat::instance().parse(text()); }

void DateBox::setDate(const QDate& d)
{
    setText(DateFormat::instance().show(d));
    // The next digit typed replaces this date instead of being added to it.
    typing_ = false;
}

QString DateBox::displayFormat() const { return DateFormat::instance().pattern(); }

void DateBox::showCalendar()
{
    if (!isReadOnly()) drop_->show(date());
}

void DateBox::focusInEvent(QFocusEvent* e)
{
    typing_ = false;
    QLineEdit::focusInEvent(e);
}

void DateBox::keyPressEvent(QKeyEvent* e)
{
    if (DateDrop::opens(e)) {
        showCalendar();
        return;
    }
    const QString typed = e->text();
    // On a box showing a date, a first 1 selects everything and replaces it; a 2 after it finds
    // typing_ set and is appended. An existing selection is left alone, so the digit replaces just
    // that part.
    if (!typing_ && !hasSelectedText() && typed.size() == 1 && typed[0].isDigit()
        && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        selectAll();  // a new date, typed over the old one
    // Set after the test above, or the first digit would never select. A separator typed first
    // also sets it, so the digits after it edit the old date in place; Backspace is not printable
    // and does not.
    if (typed.size() == 1 && typed[0].isPrint()) typing_ = true;
    QLineEdit::keyPressEvent(e);
}

}  // namespace qf

namespace qf::dialogkit {

void setFrame(QDialog* d, Frame f, QSize size)
{
    // CustomizeWindowHint turns off the default title bar buttons, leaving those added below.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    switch (f) {
    case Frame::Fixed:
    case Frame::SizeableMenu: flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint; break;
    case Frame::FixedNoIcons: break;
    case Frame::Sizeable:
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint;
        break;
    }
    // Call this before the dialog is shown: Qt hides a visible window when its flags are set.
    d->setWindowFlags(flags);
    if (f == Frame::Fixed || f == Frame::FixedNoIcons) d->setFixedSize(size);
    else d->resize(size);
}

QLabel* boldLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// Gives an entry area the colour of a button by copying that colour into the palette's Base role.
static void buttonFace(QWidget* w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    w->setPalette(p);
}

QComboBox* pickCombo(QWidget* parent, const char* name, const QString& hint)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    // An editable combo completes typed text from its list by default; this leaves the text as
    // typed. It has to follow setEditable(true), which creates the line edit the completer belongs
    // to.
    c->setCompleter(nullptr);
    if (!hint.isEmpty()) {
        c->setToolTip(hint);
        c->setToolTipDuration(5000);
    }
    buttonFace(c);
    return c;
}

DateBox* datePicker(QWidget* parent, const char* name)
{
    auto* d = new DateBox(parent);
    d->setObjectName(QString::fromLatin1(name));
    d->setDate(clock::today());
    buttonFace(d);
    return d;
}

// Stops at the first box that does not parse, so one message is shown at a time. The focus is set
// after the message, leaving the bad text selected and ready to be typed over.
bool datesTyped(QWidget* owner, std::initializer_list<DateBox*> boxes)
{
    for (DateBox* b : boxes) {
        if (b->date().isValid()) continue;
        prompts().error(owner, QStringLiteral("'%1' is not a valid date. Type it as %2.")
                                   .arg(b->text(), DateFormat::instance().pattern().toLower()));
        b->setFocus(Qt::OtherFocusReason);
        b->selectAll();
        return false;
    }
    return true;
}

QPushButton* okButton(QWidget* parent, const char* name, const QString& hint)
{
    auto* b = new QPushButton(parent->style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setDefault(true);
    if (!hint.isEmpty()) {
        b->setToolTip(hint);
        b->setToolTipDuration(5000);
    }
    return b;
}

QPushButton* pushButton(QWidget* parent, const char* name, const QString& text, bool isDefault)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Buttons in a dialog are auto-default unless told otherwise, and would take over Enter on
    // receiving the focus.
    if (isDefault) b->setDefault(true);
    else b->setAutoDefault(false);
    return b;
}

QPushButton* cancelButton(QDialog* d, QWidget* parent, const char* name)
{
    auto* b = new QPushButton(parent->style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Cancel"), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    QObject::connect(b, &QPushButton::clicked, d, &QDialog::reject);  // Escape does the same
    return b;
}

void centreOnScreen(QWidget* w)
{
    // Its own size first (the layout's), or the centre would be reckoned
    // from a size it will not have.
    w->adjustSize();
    QWidget* owner = w->parentWidget() ? w->parentWidget()->window() : nullptr;
    // A hidden owner has no useful place on the screen, so the primary screen is used then, as it
    // is with no owner.
    QScreen* s = owner && owner->isVisible() ? owner->screen() : QApplication::primaryScreen();
    if (!s) return;
    const QRect room = s->availableGeometry();
    // Over the window it belongs to, wholly on the screen, and no bigger.
    QRect r(QPoint(0, 0), w->size().boundedTo(room.size()));
    r.moveCenter(owner && owner->isVisible() ? owner->frameGeometry().center() : room.center());
    // QRect::right() is the last pixel inside, hence the + 1: in a room from 0 to 1919 a window
    // 400 wide can start at 1520 at most. The size was bounded to the room first, so the upper
    // limit cannot fall below the lower one.
    r.moveLeft(qBound(room.left(), r.left(), room.right() - r.width() + 1));
    r.moveTop(qBound(room.top(), r.top(), room.bottom() - r.height() + 1));
    if (r.size() != w->size()) w->resize(r.size());
    w->move(r.topLeft());
}

}  // namespace qf::dialogkit
