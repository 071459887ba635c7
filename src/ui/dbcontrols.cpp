/*
 * Ties edit boxes, a combo box, a date box, a memo, a label and a row of record buttons to the
 * current record of a dataset. A FieldLink in each field control turns the dataset's signals into
 * refresh, flush and focus requests. Typing first puts a browsing dataset into edit mode, then
 * sets the link's modified flag; while the flag stands, load() leaves the text alone. commit()
 * writes the text to the record and so clears the flag. Text that cannot be read throws
 * EngineError before the write, so the flag and the typed text stay, and the one-line boxes take
 * the focus back.
 */
#include "dbcontrols.h"

#include <limits>

#include "dates.h"

#include <algorithm>
#include <cmath>

#include <QCalendarWidget>
#include <QDate>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QTextDocument>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QScreen>
#include <QTextCharFormat>

#include "dbgrid.h"
#include "prompts.h"
#include "store/clock.h"
#include "store/engine_error.h"

namespace qf {

// ---- FieldLink ------------------------------------------------------------

FieldLink::FieldLink(QWidget* owner) : QObject(owner), owner_(owner) {}

// Cuts the old source's connections before taking the new one, so signals from a source left
// behind cannot reach this control. Typing not yet handed over is dropped, and the closing refresh
// shows the new source's value, or nothing when ds is null.
void FieldLink::setDataSource(DataSource* ds)
{
    for (auto& c : setLinks_) disconnect(c);
    setLinks_.clear();
    ds_ = ds;
    modified = false;
    if (ds) {
        // A change of one field (f of 0 or more) leaves modified as it is, so text being typed
        // here survives a change made to another field.
        setLinks_ << connect(ds, &DataSource::dataChange, this, [this](int f) {
            if (starting_) return;  // our own edit() must not wipe what is being typed
            if (f < 0) modified = false;  // another record, or the same one reread
            emit refresh();
        });
        setLinks_ << connect(ds, &DataSource::stateChange, this, [this] {
            if (starting_) return;
            Dataset* d = dataset();
            if (!d || !d->active()) modified = false;
            emit refresh();
        });
        // The source now has another dataset, so the connections made to the old one must be moved
        // before the refresh.
        setLinks_ << connect(ds, &DataSource::dataSetChanged, this, [this] { attach(); emit refresh(); });
    }
    attach();
    emit refresh();
}

void FieldLink::setFieldName(const QString& f)
{
    field_ = f;
    emit refresh();
}

// Renews the connections to the dataset itself, as opposed to those to its source. The old ones
// are cut even when there is no dataset now, so nothing from the former one gets through.
void FieldLink::attach()
{
    for (auto& c : dsLinks_) disconnect(c);
    dsLinks_.clear();
    Dataset* d = dataset();
    if (!d) return;
    // A link without typed text stays silent, so asking for pending text does not write untouched
    // fields again.
    dsLinks_ << connect(d, &Dataset::updateRecord, this, [this] {
        if (modified) emit flush();
    });
    dsLinks_ << connect(d, &Dataset::focusFieldRequested, this, [this](int f) {
        Dataset* ds = dataset();
        if (ds && ds->fieldIndex(field_) == f) emit focusRequested();
    });
}

// Gives null for no dataset, a closed one or an unknown field name, so callers must test the
// result.
const FieldDef* FieldLink::field() const
{
    Dataset* d = dataset();
    if (!d || !d->active()) return nullptr;
    const int i = d->fieldIndex(field_);
    return i < 0 ? nullptr : &d->fields()[i];
}

QVariant FieldLink::value() const
{
    Dataset* d = dataset();
    if (!d || !d->active()) return {};
    const int i = d->fieldIndex(field_);
    return i < 0 ? QVariant() : d->value(i);
}

bool FieldLink::canModify() const
{
    Dataset* d = dataset();
    const FieldDef* f = field();
    return d && d->active() && !d->readOnly() && f && !f->calculated && f->type != FieldType::AutoInc;
}

bool FieldLink::startEdit()
{
    Dataset* d = dataset();
    if (!canModify()) return false;
    if (d->state() == Dataset::State::Browse) {
        // typedInto() sets modified only after this returns. Without the guard a refresh during
        // edit() would load the field's old value over the first character typed.
        starting_ = true;
        const bool ok = safely(owner_, [d] { d->edit(); });
        starting_ = false;
        return ok;
    }
    // Any state but Browse passes as already being edited, so edit() is not called twice for one
    // record.
    return true;
}

void FieldLink::write(const QVariant& v)
{
    Dataset* d = dataset();
    if (!d || !d->active()) return;
    // The flag is cleared after the write: if setValue() throws, the text still counts as typed
    // and can be corrected or handed over again.
    d->setValue(field_, v);
    modified = false;
}

QString FieldLink::displayText(bool editing) const
{
    const FieldDef* f = field();
    if (!f) return {};
    const QVariant v = value();
    if (v.isNull() || !v.isValid()) return {};
    // While editing, an amount is shown with up to 15 significant digits and no group separators,
    // so that it can be changed in place: in a US locale 1234.5 appears as 1234.5, not 1,234.5.
    if (editing && f->type == FieldType::Currency)
        return QLocale().toString(v.toDouble(), 'g', 15).remove(QLocale().groupSeparator());
    return DbGridModel::displayText(*f, v);
}

namespace {

// Reads money as typed: a plain number, or one in the currency format.
QVariant parseMoney(const QString& typed)
{
    QString s = typed.trimmed();
    // A blank box means no amount, which is not the same as zero.
    if (s.isEmpty()) return {};
    const QLocale loc;
    bool negative = false;
    // Parentheses mean a negative amount: ($1,234.50) in a US locale loses them and the currency
    // symbol, reads as 1234.5 and is returned as -1234.5.
    if (s.startsWith(QLatin1Char('(')) && s.endsWith(QLatin1Char(')'))) {
        negative = true;
        s = s.mid(1, s.size() - 2).trimmed();
    }
    s.remove(loc.currencySymbol());
    s = s.trimmed();
    bool ok = false;
    double d = loc.toDouble(s, &ok);
    // The plain form with a decimal point is tried second. In a German locale 1.234 is therefore
    // 1234 by the locale's rules, while 12.5, which those rules refuse, is still read as twelve
    // and a half.
    if (!ok) d = QLocale::c().toDouble(s, &ok);
    // Written as a negated comparison because a NaN fails every comparison; a plain test for
    // greater would let it through.
    if (ok && !(std::abs(d) <= 922337203685477.0)) ok = false;  // nan, inf, or more than a money field holds
    if (!ok)
        throw EngineError(ErrorKind::Generic, QStringLiteral("'%1' is not a valid floating point value").arg(typed.trimmed()));
    return negative ? -d : d;
}

// A one-line text as its field keeps it: no control characters (a NUL, a
// tab or a line break pasted in), and cut between whole characters, never
// inside a surrogate pair or before a combining mark (a box's own length
// limit counts UTF-16 units and may leave half a character behind).
QString oneLine(const FieldDef* f, QString text)
{
    for (QChar c : text)
        if (c.category() == QChar::Other_Control)
            throw EngineError(ErrorKind::Generic, QStringLiteral("%1 cannot hold control characters (a tab, a line break or a NUL).")
                                                      .arg(f->name));
    if (!text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);
    return cutToSize(text, f->size);
}

// While typing, a one-line box holds no more than its field, in whole
// characters (a length limit of the box itself would count UTF-16 units and
// could keep half an emoji, or an e without its accent).
void fitWhileTyping(QLineEdit* e, FieldLink* link)
{
    QObject::connect(e, &QLineEdit::textEdited, e, [e, link] {
        const FieldDef* f = link->field();
        if (!f || f->type != FieldType::String || f->size <= 0) return;
        const QString t = e->text();
        const QString cut = cutToSize(t, f->size);
        if (cut == t) return;
        // setText() moves the cursor to the end, so its place is kept and put back, held within
        // the shortened text. It does not emit textEdited, so this handler is not entered again.
        const int at = e->cursorPosition();
        e->setText(cut);
        e->setCursorPosition(qMin(at, int(cut.size())));
    });
}

// Turns typed text into the value for the field's type, for the boxes here and for typedValue(). A
// blank date, amount or integer becomes nothing; one that cannot be read throws, so the caller
// never gets a substitute value.
QVariant parseFor(const FieldDef* f, const QString& text)
{
    if (!f) return text;
    switch (f->type) {
    case FieldType::String: return oneLine(f, text);
    case FieldType::Currency: return parseMoney(text);
    case FieldType::Date: {
        const QString s = text.trimmed();
        if (s.isEmpty()) return {};
        const QDate d = DateFormat::instance().parse(s);
        if (!d.isValid())
            throw EngineError(ErrorKind::Generic, QStringLiteral("'%1' is not a valid date").arg(s));
        return d;
    }
    case FieldType::Integer: {
        const QString s = text.trimmed();
        if (s.isEmpty()) return {};
        bool ok = false;
        // The user's locale goes first so that grouped digits are taken, as 1,234 in a US locale;
        // the plain form is the second try.
        qint64 n = QLocale().toLongLong(s, &ok);
        if (!ok) n = s.toLongLong(&ok);
        // The field holds 32 bits: a larger number is refused, not stored.
        if (!ok || n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
            throw EngineError(ErrorKind::Generic, QStringLiteral("'%1' is not a valid integer value").arg(s));
        return n;
    }
    default: return text;
    }
}

// A popup opening or another window coming to the front does not count as leaving a control, so
// half-typed text is not parsed at that moment.
bool ignoredFocusReason(Qt::FocusReason r)
{
    return r == Qt::PopupFocusReason || r == Qt::ActiveWindowFocusReason;
}

// Typing puts the dataset into edit mode first; when it cannot go there,
// the control shows the field's value again.
void typedInto(FieldLink* link, const std::function<void()>& reload)
{
    // Once modified is set, further keystrokes skip startEdit(). When editing is refused the flag
    // is still clear, which is what lets reload() put the field's value back over the character
    // typed.
    if (!link->modified && !link->startEdit()) {
        reload();
        return;
    }
    link->modified = true;
}

// Escape goes back to the field's value; Enter hands over what was typed.
// True when the key was used.
bool editKey(QWidget* w, FieldLink* link, QKeyEvent* e, const std::function<void()>& reload,
             const std::function<void()>& commit)
{
    // With nothing typed the key is left to the control's base class, so Enter and Escape keep
    // their ordinary use there.
    if (!link->modified) return false;
    if (e->key() == Qt::Key_Escape) {
        // Cleared before the reload, because load() returns at once while modified is set.
        link->modified = false;
        reload();
        return true;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        safely(w, commit);
        // Enter counts as used even when the value was refused; the text stays in the box to be
        // corrected.
        return true;
    }
    return false;
}

// Leaving hands over what was typed; false when the value was refused (the
// error is shown and the focus is to stay).
bool leaveAccepted(QWidget* w, QFocusEvent* e, const std::function<void()>& commit)
{
    // For an ignored reason commit is not run and the result is true, so the caller does not pull
    // the focus back.
    return ignoredFocusReason(e->reason()) || safely(w, commit);
}

}  // namespace

// Reads text by the same rules as the boxes, without a control or link; it throws EngineError
// where they would refuse.
QVariant typedValue(const FieldDef& f, const QString& text) { return parseFor(&f, text); }

// ---- DBEdit ---------------------------------------------------------------

DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent), link_(new FieldLink(this))
{
    connect(link_, &FieldLink::refresh, this, &DBEdit::load);
    connect(link_, &FieldLink::flush, this, &DBEdit::commit);
    connect(link_, &FieldLink::focusRequested, this, [this] { setFocus(Qt::OtherFocusReason); });
    // textEdited comes from the user's typing and not from setText(), so load() does not mark the
    // field as changed.
    connect(this, &QLineEdit::textEdited, this, [this] { typedInto(link_, [this] { load(); }); });
    fitWhileTyping(this, link_);
}

void DBEdit::load()
{
    if (link_->modified) return;
    // Worked out again at each refresh, so the box follows a dataset that opens, closes or becomes
    // read-only.
    setReadOnly(!link_->canModify());
    // A refresh while the user is in the box keeps the plain form of an amount; otherwise the
    // display form is shown.
    setText(link_->displayText(hasFocus()));
    setCursorPosition(0);
}

void DBEdit::commit()
{
    if (!link_->modified) return;
    // The text is parsed before write() is entered, so a refused one leaves the record untouched.
    link_->write(parseFor(link_->field(), text()));
}

void DBEdit::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    // After a refused value the focus comes back here with modified still set, and the typed text
    // must not be replaced.
    if (!link_->modified) {
        setText(link_->displayText(true));
        // Done after setText(), which would drop the selection. Coming in by mouse selects
        // nothing, so a click can place the cursor.
        if (e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason) selectAll();
    }
}

void DBEdit::focusOutEvent(QFocusEvent* e)
{
    const bool accepted = leaveAccepted(this, e, [this] { commit(); });
    // The base class must see the focus leave even when the value was refused; only then is the
    // focus taken back.
    QLineEdit::focusOutEvent(e);
    if (!accepted) {
        setFocus(Qt::OtherFocusReason);  // a bad value keeps the focus here
        return;
    }
    // Brings an amount back from its typing form to its display form.
    if (!link_->modified) load();
}

void DBEdit::keyPressEvent(QKeyEvent* e)
{
    if (!editKey(this, link_, e, [this] { load(); }, [this] { commit(); })) QLineEdit::keyPressEvent(e);
}

// ---- DBComboBox -----------------------------------------------------------

DBComboBox::DBComboBox(QWidget* parent) : QComboBox(parent), link_(new FieldLink(this))
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Must follow setEditable(), which gives the combo a completer of its own; that one would fill
    // in list entries while the user types.
    setCompleter(nullptr);
    fitWhileTyping(lineEdit(), link_);
    connect(link_, &FieldLink::refresh, this, &DBComboBox::load);
    connect(link_, &FieldLink::flush, this, &DBComboBox::commit);
    connect(link_, &FieldLink::focusRequested, this, [this] { setFocus(Qt::OtherFocusReason); });
    auto changed = [this] {
        if (!loading_) typedInto(link_, [this] { load(); });
    };
    connect(lineEdit(), &QLineEdit::textEdited, this, changed);
    // Picking an entry from the list counts as typing, so it also starts the edit, or is undone
    // when editing is refused.
    connect(this, QOverload<int>::of(&QComboBox::activated), this, changed);
}

void DBComboBox::load()
{
    if (link_->modified) return;
    loading_ = true;
    lineEdit()->setReadOnly(!link_->canModify());
    // Dropping the selected entry also empties the text, so it comes before setEditText(). The
    // field's text need not be in the list.
    setCurrentIndex(-1);
    setEditText(link_->displayText(false));
    lineEdit()->setCursorPosition(0);  // the start of a long text shows, not its tail
    loading_ = false;
}

void DBComboBox::commit()
{
    if (!link_->modified) return;
    const FieldDef* f = link_->field();
    link_->write(f && f->type == FieldType::String ? QVariant(oneLine(f, currentText())) : QVariant(currentText()));
}

void DBComboBox::addEntry(const QString& s)
{
    // Inserting into an empty combo makes Qt select the new entry and show it, so the visible text
    // is kept here and put back below.
    const QString shown = currentText();
    loading_ = true;
    int at = count();
    if (sorted_) {
        // Goes past entries that sort before or equal to the new one, ignoring case: Bank lands at
        // 1 between Auto and Food, and a second Bank goes after the first. This relies on the list
        // being in order already.
        at = 0;
        while (at < count() && QString::compare(itemText(at), s, Qt::CaseInsensitive) <= 0) ++at;
    }
    insertItem(at, s);
    setCurrentIndex(-1);
    setEditText(shown);
    loading_ = false;
}

void DBComboBox::setEntries(const QStringList& entries)
{
    // clear() empties the text as well, so text still being typed would be lost if it were not put
    // back. The modified flag is not touched by any of this.
    const QString shown = currentText();
    loading_ = true;
    clear();
    // One pass, whatever the length of the list: sorted as adding one entry
    // after another would sort it (an entry goes after those equal to it).
    QStringList items = entries;
    if (sorted_)
        std::stable_sort(items.begin(), items.end(),
                         [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    addItems(items);
    setCurrentIndex(-1);
    setEditText(shown);
    loading_ = false;
}

QStringList DBComboBox::entries() const
{
    QStringList l;
    for (int i = 0; i < count(); ++i) l << itemText(i);
    return l;
}

void DBComboBox::focusInEvent(QFocusEvent* e)
{
    QComboBox::focusInEvent(e);
    // inside_ spans one visit to the control. Coming back from the drop-down list, or after a
    // refused value, finds it set and does not emit entered() again.
    if (!inside_ && !ignoredFocusReason(e->reason())) {
        inside_ = true;
        emit entered();
    }
}

void DBComboBox::focusOutEvent(QFocusEvent* e)
{
    QComboBox::focusOutEvent(e);
    // Opening the list takes the focus away without ending the visit, so neither the commit nor
    // exited() happens then.
    if (ignoredFocusReason(e->reason()) || !inside_) return;
    if (!safely(this, [this] { commit(); })) {
        // inside_ stays set, and exited() waits until a value is accepted.
        setFocus(Qt::OtherFocusReason);
        return;
    }
    inside_ = false;
    emit exited();
}

void DBComboBox::keyPressEvent(QKeyEvent* e)
{
    // While the list is open Escape belongs to it and just closes it; typed text is given up only
    // by an Escape with the list closed.
    if (e->key() == Qt::Key_Escape && link_->modified && !view()->isVisible()) {
        link_->modified = false;
        load();
        return;
    }
    QComboBox::keyPressEvent(e);
}

// ---- DBDateEdit -----------------------------------------------------------

DBDateEdit::DBDateEdit(QWidget* parent)
    : QLineEdit(parent), link_(new FieldLink(this)), drop_(new DateDrop(this, [this](const QDate& d) { dateChosen(d); }))
{
    setPlaceholderText(QString());
    connect(drop_, &DateDrop::wanted, this, &DBDateEdit::showCalendar);
    // Shows the date again in the new form. A date still being typed is left as it stands, since
    // load() returns while modified is set.
    connect(&DateFormat::instance(), &DateFormat::changed, this, &DBDateEdit::load);
    connect(link_, &FieldLink::refresh, this, &DBDateEdit::load);
    connect(link_, &FieldLink::flush, this, &DBDateEdit::commit);
    connect(link_, &FieldLink::focusRequested, this, [this] { setFocus(Qt::OtherFocusReason); });
    connect(this, &QLineEdit::textEdited, this, [this] { typedInto(link_, [this] { load(); }); });
    load();
}

QCalendarWidget* DBDateEdit::calendar() const { return drop_->calendar(); }

void DBDateEdit::dateChosen(const QDate& d)
{
    if (!link_->modified && !link_->startEdit()) return;
    // setText() does not emit textEdited, so the flag is set by hand; without it commit() would
    // return and the chosen day would not reach the record.
    link_->modified = true;
    setText(DateFormat::instance().show(d));
    safely(this, [this] { commit(); });
}

void DBDateEdit::load()
{
    if (link_->modified) return;
    Dataset* d = link_->dataset();
    // Today is filled in only while a record is being added or edited and its date is empty, so
    // browsing past a record without a date does not change it.
    if (fillToday_ && d && (d->state() == Dataset::State::Insert || d->state() == Dataset::State::Edit)
        && link_->field() && link_->value().isNull()) {
        safely(this, [this, d] {
            if (d->state() == Dataset::State::Insert)
                d->setDefaultValue(link_->fieldName(), clock::today());
            else
                link_->write(clock::today());
        });
    }
    setReadOnly(!link_->canModify());
    setText(link_->displayText(false));
}

void DBDateEdit::commit()
{
    if (!link_->modified) return;
    link_->write(parseFor(link_->field(), text()));
}

void DBDateEdit::showCalendar()
{
    if (!link_->canModify()) return;
    // Set at each opening, so the calendar follows markWeekend_ as it is now; when it is off, the
    // empty format takes the red away again.
    QTextCharFormat weekend;
    if (markWeekend_) weekend.setForeground(Qt::red);
    drop_->calendar()->setWeekdayTextFormat(Qt::Saturday, weekend);
    drop_->calendar()->setWeekdayTextFormat(Qt::Sunday, weekend);
    // Opens at the date in the record, not at text typed but not yet handed over. An empty field
    // gives an invalid date, for which the calendar opens at today.
    drop_->show(link_->value().toDate());
}

void DBDateEdit::focusOutEvent(QFocusEvent* e)
{
    const bool accepted = leaveAccepted(this, e, [this] { commit(); });
    QLineEdit::focusOutEvent(e);
    if (!accepted) setFocus(Qt::OtherFocusReason);
}

void DBDateEdit::keyPressEvent(QKeyEvent* e)
{
    if (DateDrop::opens(e)) {
        showCalendar();
        return;
    }
    // The first digit or slash typed into a date that is not being changed
    // starts a new date: a typed date replaces the whole date, never a part.
    // A part the user selected is replaced, as in any box.
    const QString typed = e->text();
    // Nothing is inserted here: with the whole date selected, QLineEdit's own handling of the key
    // replaces it. Typing 7 over 06/30/2026 leaves 7, and since modified is then set, the next
    // digit is added after it. Control and Alt are left out so that shortcuts do not select the
    // text.
    if (!link_->modified && !isReadOnly() && !hasSelectedText() && typed.size() == 1 && (typed[0].isDigit() || typed[0] == QLatin1Char('/'))
        && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        selectAll();
    if (!editKey(this, link_, e, [this] { load(); }, [this] { commit(); })) QLineEdit::keyPressEvent(e);
}

// ---- DBMemo ---------------------------------------------------------------

DBMemo::DBMemo(QWidget* parent) : QPlainTextEdit(parent), link_(new FieldLink(this))
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);
    connect(link_, &FieldLink::refresh, this, &DBMemo::load);
    connect(link_, &FieldLink::flush, this, &DBMemo::commit);
    connect(link_, &FieldLink::focusRequested, this, [this] { setFocus(Qt::OtherFocusReason); });
    // Unlike textEdited, textChanged is also emitted for setPlainText(), so loading_ tells a load
    // from the user's typing.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!loading_) typedInto(link_, [this] { load(); });
    });
}

void DBMemo::load()
{
    if (link_->modified) return;
    loading_ = true;
    setReadOnly(!link_->canModify());
    const QString t = link_->value().toString();
    // A note without breaks, or with LF alone, gets LF for new ones; learnBreaks() overrides this
    // for CR LF or CR.
    break_ = QStringLiteral("\n");
    learnBreaks(t);
    // Each break as the note has it (CR LF, LF, a CR alone, U+2029), in
    // order: the box shows them all alike, and an edit gives each back.
    breaks_.clear();
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c == QLatin1Char('\r') && i + 1 < t.size() && t[i + 1] == QLatin1Char('\n')) {
            breaks_ << QStringLiteral("\r\n");
            // Steps over the LF of a pair, which would otherwise count as a second break: a CR LF
            // b LF c gives two breaks, CR LF and LF.
            ++i;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar::ParagraphSeparator) {
            breaks_ << QString(c);
        }
    }
    // Needs breaks_ and break_ already filled, as noteText() uses both. Equal text is not set
    // again, so a refresh does not lose the cursor, the scroll position or the undo history.
    if (noteText() != t) setPlainText(t);
    loading_ = false;
}

QString DBMemo::noteText() const
{
    // The k-th paragraph break is the note's own k-th break; one added
    // beyond those takes the note's first style.
    const QString raw = document()->toRawText();
    QString t;
    // Room for one more character a break, as CR LF takes two where the document has one.
    t.reserve(raw.size() + breaks_.size());
    int k = 0;
    for (QChar c : raw) {
        // With CR LF and LF remembered and CR LF as the style, a note grown to four paragraphs
        // comes back with CR LF, LF and CR LF between them.
        if (c == QChar::ParagraphSeparator) t += k < breaks_.size() ? breaks_[k++] : break_;
        else t += c;
    }
    return t;
}

void DBMemo::learnBreaks(const QString& text)
{
    // CR LF is looked for first because it contains a CR. Text with neither leaves the style
    // unchanged.
    if (text.contains(QStringLiteral("\r\n"))) break_ = QStringLiteral("\r\n");
    else if (text.contains(QLatin1Char('\r'))) break_ = QStringLiteral("\r");
}

void DBMemo::insertFromMimeData(const QMimeData* source)
{
    // The first breaks a note receives decide its style.
    if (!document()->toRawText().contains(QChar::ParagraphSeparator) && source->hasText()) learnBreaks(source->text());
    // Inserting turns the source's breaks into paragraph separators, so their style has to be
    // learned before this.
    QPlainTextEdit::insertFromMimeData(source);
}

void DBMemo::commit()
{
    if (!link_->modified) return;
    // Paragraph breaks in the note's own style; a line separator (Shift+Enter)
    // stays what it is.
    const QString t = noteText();
    // A note cleared of its text is stored as nothing, not as an empty text.
    link_->write(t.isEmpty() ? QVariant() : QVariant(t));
}

void DBMemo::focusOutEvent(QFocusEvent* e)
{
    // The result is not used: unlike the one-line boxes, the memo lets the focus go when a write
    // fails. The text stays marked as modified, so a later flush hands it over again.
    if (!ignoredFocusReason(e->reason())) safely(this, [this] { commit(); });
    QPlainTextEdit::focusOutEvent(e);
}

void DBMemo::keyPressEvent(QKeyEvent* e)
{
    // Only Escape is taken here; Enter goes on to the editor, where it starts a new line.
    if (e->key() == Qt::Key_Escape && link_->modified) {
        link_->modified = false;
        load();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

// ---- DBText ---------------------------------------------------------------

DBText::DBText(QWidget* parent) : QLabel(parent), link_(new FieldLink(this))
{
    connect(link_, &FieldLink::refresh, this, [this] { setText(link_->displayText(false)); });
}

// ---- DBNavigator ----------------------------------------------------------

QString DBNavigator::hint(Button b)
{
    // Indexed by Button, so the order must match that enum, as must the object names in the
    // constructor.
    static const char* const hints[] = {"First record", "Prior record", "Next record", "Last record",
                                        "Insert record", "Delete record", "Edit record", "Post edit",
                                        "Cancel edit", "Refresh data"};
    return QString::fromLatin1(hints[b]);
}

namespace {
// The navigator's pictures, drawn here so that they never depend on a font.
QIcon navIcon(DBNavigator::Button b, const QColor& ink)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(ink);
    auto tri = [&](QPointF a, QPointF b2, QPointF c) { p.drawPolygon(QPolygonF({a, b2, c})); };
    switch (b) {
    case DBNavigator::First: p.drawLine(QPointF(4, 3), QPointF(4, 13)); tri({12, 3}, {12, 13}, {6, 8}); break;
    case DBNavigator::Prior: tri({11, 3}, {11, 13}, {5, 8}); break;
    case DBNavigator::Next: tri({5, 3}, {5, 13}, {11, 8}); break;
    case DBNavigator::Last: p.drawLine(QPointF(12, 3), QPointF(12, 13)); tri({4, 3}, {4, 13}, {10, 8}); break;
    case DBNavigator::Insert: p.drawLine(QPointF(8, 3), QPointF(8, 13)); p.drawLine(QPointF(3, 8), QPointF(13, 8)); break;
    case DBNavigator::Delete: p.drawLine(QPointF(3, 8), QPointF(13, 8)); break;
    case DBNavigator::Edit: tri({3, 11}, {13, 11}, {8, 5}); break;
    case DBNavigator::Post: p.setBrush(Qt::NoBrush); p.drawPolyline(QPolygonF({{3, 8}, {7, 12}, {13, 4}})); break;
    case DBNavigator::Cancel: p.drawLine(QPointF(4, 4), QPointF(12, 12)); p.drawLine(QPointF(12, 4), QPointF(4, 12)); break;
    case DBNavigator::Refresh:
        p.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree, counter-clockwise from three o'clock. The arc runs
        // from 60 to 340 degrees, and the arrowhead sits at its start, near (10.5, 3.7).
        p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 280 * 16);
        p.setBrush(ink);
        tri({10, 1}, {14, 4}, {10, 7});
        break;
    }
    return QIcon(pm);
}
}  // namespace

DBNavigator::DBNavigator(QWidget* parent) : QWidget(parent)
{
    static const char* const names[] = {"nbFirst", "nbPrior", "nbNext", "nbLast", "nbInsert",
                                        "nbDelete", "nbEdit", "nbPost", "nbCancel", "nbRefresh"};
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    for (int i = 0; i < 10; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(names[i]));
        QIcon icon = navIcon(Button(i), palette().color(QPalette::ButtonText));
        // Without a picture of its own for the disabled state, Qt would derive one from the normal
        // picture. Both colours are taken from the palette at construction.
        icon.addPixmap(navIcon(Button(i), palette().color(QPalette::Disabled, QPalette::ButtonText)).pixmap(16, 16), QIcon::Disabled);
        b->setIcon(icon);
        b->setToolTip(hint(Button(i)));
        b->setToolTipDuration(5000);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        b->setFocusPolicy(Qt::TabFocus);
        connect(b, &QToolButton::clicked, this, [this, i] { click(Button(i)); });
        lay->addWidget(b);
        buttons_[i] = b;
    }
    setFocusPolicy(Qt::StrongFocus);
    // Focus given to the navigator as a whole goes to its first button.
    setFocusProxy(buttons_[0]);
    updateButtons();
}

void DBNavigator::setDataSource(DataSource* ds)
{
    for (auto& c : links_) disconnect(c);
    links_.clear();
    ds_ = ds;
    if (ds) {
        links_ << connect(ds, &DataSource::dataChange, this, &DBNavigator::updateButtons);
        links_ << connect(ds, &DataSource::stateChange, this, &DBNavigator::updateButtons);
        links_ << connect(ds, &DataSource::dataSetChanged, this, &DBNavigator::updateButtons);
    }
    // Also needed for a null source, which turns the buttons off.
    updateButtons();
}

void DBNavigator::updateButtons()
{
    Dataset* d = ds_ ? ds_->dataSet() : nullptr;
    const bool active = d && d->active();
    // A record being inserted counts as editing too, so Post and Cancel are on for it and Edit is
    // off.
    const bool editing = active && d->state() != Dataset::State::Browse;
    const bool canModify = active && !d->readOnly();
    // active is tested first, so a null dataset is not asked; a closed one counts as empty.
    const bool empty = !active || d->isEmpty();
    // Moving while a record is edited posts it (or cancels an unchanged one).
    const bool up = active && !empty && !d->bof();
    const bool down = active && !empty && !d->eof();
    buttons_[First]->setEnabled(up);
    buttons_[Prior]->setEnabled(up);
    buttons_[Next]->setEnabled(down);
    buttons_[Last]->setEnabled(down);
    buttons_[Insert]->setEnabled(canModify);
    buttons_[Delete]->setEnabled(canModify && !empty);
    buttons_[Edit]->setEnabled(canModify && !editing);
    buttons_[Post]->setEnabled(canModify && editing);
    buttons_[Cancel]->setEnabled(canModify && editing);
    buttons_[Refresh]->setEnabled(active);
}

void DBNavigator::click(Button b)
{
    Dataset* d = ds_ ? ds_->dataSet() : nullptr;
    if (!d) return;
    // An error in the dataset call makes this false, and clicked() is then not emitted.
    const bool ok = safely(window(), [&] {
        switch (b) {
        case First: d->first(); break;
        case Prior: d->prior(); break;
        case Next: d->next(); break;
        case Last: d->last(); break;
        case Insert: d->insert(); break;
        // The answer is not passed on: a deletion the user declines raises no error, so clicked()
        // is emitted for it as well.
        case Delete: confirmAndDelete(window(), d); break;
        case Edit: d->edit(); break;
        case Post: d->post(); break;
        case Cancel: d->cancel(); break;
        case Refresh: d->refresh(); break;
        }
    });
    if (ok) emit clicked(b);
}

// Returns true only once the record is deleted; a dataset that is null, closed or empty gives
// false without a question. An error from del() passes to the caller, which is why click() runs
// this inside safely().
bool confirmAndDelete(QWidget* parent, Dataset* ds)
{
    if (!ds || !ds->active() || ds->isEmpty()) return false;
    if (prompts().confirm(parent, QStringLiteral("Delete record?"), QStringLiteral("Confirm"), true) != Answer::Ok)
        return false;
    ds->del();
    return true;
}

}  // namespace qf
