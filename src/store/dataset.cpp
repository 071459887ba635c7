/*
 * Keeps a cursor over rows that a subclass supplies through count_, fetch_, write_ and remove_,
 * with the current record copied into buf_. Changes made through setValue stay in that buffer
 * until post hands it to write_ or cancel reloads the stored row. Moves, insert and refresh first
 * go through checkBrowseMode, which posts a modified record and cancels an untouched one.
 * Position, state and buffer are settled before changed is emitted, so listeners can read the
 * dataset at once.
 */
#include "dataset.h"

#include <cmath>

#include <QDate>
#include <QDateTime>

#include "engine_error.h"

namespace qf {

int Dataset::fieldIndex(const QString& name) const
{
    for (int i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int Dataset::fieldIndexOrThrow(const QString& name) const
{
    int i = fieldIndex(name);
    if (i < 0)
        throw EngineError(ErrorKind::MissingField, QStringLiteral("Field '%1' not found").arg(name));
    return i;
}

QVariant Dataset::value(int field) const
{
    if (field < 0 || field >= buf_.size())
        return {};
    return buf_[field];
}

QVariant Dataset::coerce(const FieldDef& f, const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return {};
    const bool isText = v.typeId() == QMetaType::QString;
    // Empty text clears a date, money or integer field; in a string or memo field it stays an
    // empty string.
    if (isText && v.toString().isEmpty() && f.type != FieldType::String && f.type != FieldType::Memo)
        return {};
    switch (f.type) {
    case FieldType::Date: {
        if (v.typeId() == QMetaType::QDate) return v;
        if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().date();
        const QString s = v.toString().trimmed();
        // ISO is tried first, so 2024-03-04 and 03/04/2024 both give 4 March 2024.
        QDate d = QDate::fromString(s, Qt::ISODate);
        if (!d.isValid()) d = QDate::fromString(s, QStringLiteral("MM/dd/yyyy"));
        if (!d.isValid())
            throw EngineError(ErrorKind::Generic, QStringLiteral("'%1' is not a valid date").arg(s));
        return d;
    }
    case FieldType::Currency: {
        bool ok = true;
        double d = isText ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
        // Not a number, infinity, or beyond what a money field holds (the
        // currency range of a 64-bit count of ten-thousandths): refused.
        if (ok && !(std::abs(d) <= 922337203685477.0)) ok = false;
        if (!ok)
            throw EngineError(ErrorKind::Generic, QStringLiteral("'%1' is not a valid floating point value").arg(v.toString()));
        return d;
    }
    case FieldType::Integer:
    case FieldType::AutoInc: {
        bool ok = true;
        // Text must be a whole number: 42 with blanks around it passes, 12.5 is refused rather
        // than rounded.
        qint64 n = isText ? v.toString().trimmed().toLongLong(&ok) : v.toLongLong(&ok);
        if (!ok)
            throw EngineError(ErrorKind::Generic, QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
        return n;
    }
    case FieldType::String: {
        return cutToSize(v.toString(), f.size);
    }
    case FieldType::Memo:
        return v.toString();
    }
    return v;
}

void Dataset::setValue(int field, const QVariant& v)
{
    if (field < 0 || field >= fields_.size())
        throw EngineError(ErrorKind::MissingField, QStringLiteral("Field number %1 out of range").arg(field));
    const FieldDef& f = fields_[field];
    // Stored unconverted, with no signal and no change to state_ or modified_; this lets
    // onCalcFields call setValue from runCalc while the dataset is only browsing.
    if (f.calculated) {
        buf_[field] = v;  // only the calculated-fields rule writes these
        return;
    }
    if (!active())
        throw EngineError(ErrorKind::InvalidState, QStringLiteral("Dataset not open"));
    // Done before the conversion, so a refused value leaves the dataset in Edit (or Insert, if it
    // had no rows) with modified_ still false.
    if (state_ == State::Browse)
        edit();
    QVariant nv = coerce(f, v);
    // An unchanged value neither marks the record modified nor signals; the null test tells null
    // from a value that compares equal to it.
    if (buf_[field] == nv && buf_[field].isNull() == nv.isNull())
        return;
    buf_[field] = nv;
    modified_ = true;
    runCalc();
    emit fieldChanged(field);
}

void Dataset::runCalc()
{
    if (!onCalcFields || inCalc_ || buf_.isEmpty())
        return;
    // Guards against re-entry: a rule that causes another runCalc would otherwise call itself
    // without end. The flag is cleared on a throw too, or no later calculation would run.
    inCalc_ = true;
    try {
        onCalcFields(*this);
    } catch (...) {
        inCalc_ = false;
        throw;
    }
    inCalc_ = false;
}

int Dataset::recNo() const
{
    if (!active() || count_() == 0)
        return 0;
    return pos_ + 1;
}

void Dataset::setState(State s)
{
    if (state_ == s) return;
    state_ = s;
    emit stateChanged();
}

void Dataset::loadCurrent()
{
    const int n = fields_.size();
    if (pos_ >= 0 && pos_ < count_()) {
        QVector<QVariant> row = fetch_(pos_);
        // Gives calculated fields a slot even when the fetched row is shorter, since the rule
        // writes to buf_ by index.
        row.resize(n);
        buf_ = std::move(row);
    } else {
        buf_ = QVector<QVariant>(n);
    }
    runCalc();
}

void Dataset::becomeActive(int startPos)
{
    const int n = count_();
    // With no rows pos_ is -1, which also equals n - 1, so bof_ and eof_ both come out true.
    pos_ = n == 0 ? -1 : qBound(0, startPos, n - 1);
    bof_ = pos_ <= 0;
    eof_ = pos_ == n - 1;
    modified_ = false;
    state_ = State::Browse;
    loadCurrent();
    emit stateChanged();
    emit changed(Event::Opened);
}

void Dataset::becomeInactive()
{
    state_ = State::Inactive;
    buf_.clear();
    pos_ = -1;
    bof_ = eof_ = true;
    modified_ = false;
    emit stateChanged();
    emit changed(Event::Closed);
}

void Dataset::close()
{
    if (active())
        becomeInactive();
}

void Dataset::moveTo(int pos)
{
    if (!active()) return;
    // May post, which can change the row count and pos_, so the count is read only afterwards. If
    // the post throws, no move takes place.
    checkBrowseMode();
    const int n = count_();
    if (n == 0) {
        bof_ = eof_ = true;
        return;
    }
    pos = qBound(0, pos, n - 1);
    // eof_ is set on reaching the last row, not on passing it: with 5 rows, position 4 already
    // sets it.
    bof_ = pos == 0;
    eof_ = pos == n - 1;
    if (pos == pos_)
        return;
    pos_ = pos;
    loadCurrent();
    emit changed(Event::Scrolled);
}

void Dataset::first() { moveTo(0); }
void Dataset::last() { moveTo(count_() - 1); }
void Dataset::next() { moveTo(pos_ + 1 >= count_() ? count_() : pos_ + 1); }
void Dataset::prior() { moveTo(pos_ - 1); }
void Dataset::moveBy(int delta) { moveTo(pos_ + delta); }

void Dataset::keepAsNewRecord()
{
    // buf_ is left alone, and modified_ makes checkBrowseMode post the record instead of
    // discarding it; write_ is then told it is inserting.
    state_ = State::Insert;
    modified_ = true;
    emit stateChanged();
}

void Dataset::throwReadOnly() const
{
    throw EngineError(ErrorKind::ReadOnly, readOnlyReason_.isEmpty() ? QStringLiteral("Cannot modify a read-only dataset")
                                                                     : readOnlyReason_);
}

void Dataset::insert()
{
    if (!active())
        throw EngineError(ErrorKind::InvalidState, QStringLiteral("Dataset not open"));
    if (readOnly()) throwReadOnly();
    checkBrowseMode();
    buf_ = QVector<QVariant>(fields_.size());
    modified_ = false;
    // Set before onNewRecord: its setValue calls would otherwise find Browse and go through
    // edit().
    state_ = State::Insert;
    if (onNewRecord) {
        onNewRecord(*this);
        modified_ = false;  // defaults alone do not make a record worth posting
    }
    runCalc();
    emit stateChanged();
    emit changed(Event::Inserted);
}

void Dataset::edit()
{
    if (state_ == State::Edit || state_ == State::Insert) return;
    if (!active())
        throw EngineError(ErrorKind::InvalidState, QStringLiteral("Dataset not open"));
    if (readOnly()) throwReadOnly();
    if (count_() == 0) {
        insert();
        return;
    }
    modified_ = false;
    setState(State::Edit);
    emit changed(Event::Edited);
}

void Dataset::post()
{
    if (state_ != State::Edit && state_ != State::Insert) return;
    emit updateRecord();
    // A missing value throws before anything is written; state and buffer stay, so the user can
    // fill it in and post again.
    for (int i = 0; i < fields_.size(); ++i) {
        const FieldDef& f = fields_[i];
        if (!f.required || f.calculated) continue;
        const QVariant& v = buf_[i];
        if (v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty())) {
            emit focusFieldRequested(i);
            throw EngineError(ErrorKind::RequiredField, QStringLiteral("Field '%1' must have a value").arg(f.name));
        }
    }
    // Runs after the required check, so a field filled in here comes too late to satisfy it.
    if (beforePost)
        beforePost(*this);
    const bool inserting = state_ == State::Insert;
    // The stored record may land elsewhere in the order, hence the returned position. If this
    // throws, the lines below do not run and the record is not marked as saved.
    pos_ = write_(inserting);
    modified_ = false;
    state_ = State::Browse;
    bof_ = pos_ <= 0;
    eof_ = pos_ == count_() - 1;
    loadCurrent();
    emit stateChanged();
    emit changed(Event::Posted);
}

void Dataset::cancel()
{
    if (state_ != State::Edit && state_ != State::Insert) return;
    state_ = State::Browse;
    modified_ = false;
    // insert() left pos_ alone, so this brings back the earlier record, or a blank one if there
    // are no rows.
    loadCurrent();
    emit stateChanged();
    emit changed(Event::Cancelled);
}

void Dataset::checkBrowseMode()
{
    if (state_ == State::Edit || state_ == State::Insert) {
        // modified_ is read only after this signal, since handing over typed text can set it.
        emit updateRecord();
        if (modified_) post();
        else cancel();
    }
}

void Dataset::del()
{
    if (!active())
        throw EngineError(ErrorKind::InvalidState, QStringLiteral("Dataset not open"));
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    if (readOnly()) throwReadOnly();
    if (count_() == 0)
        throw EngineError(ErrorKind::InvalidState, QStringLiteral("Cannot perform this operation on an empty dataset"));
    remove_(pos_);
    state_ = State::Browse;
    modified_ = false;
    const int n = count_();
    // The next record takes over the position, or the previous one when the last was removed:
    // deleting position 4 of 5 rows gives 3.
    pos_ = n == 0 ? -1 : qMin(pos_, n - 1);
    bof_ = pos_ <= 0;
    eof_ = pos_ == n - 1;
    loadCurrent();
    emit stateChanged();
    emit changed(Event::Deleted);
}

void Dataset::refresh()
{
    if (!active()) return;
    checkBrowseMode();
    reload_();
    const int n = count_();
    // Kept by number, not by record: after a reload from 10 rows to 4, position 7 becomes 3.
    pos_ = n == 0 ? -1 : qBound(0, pos_, n - 1);
    bof_ = pos_ <= 0;
    eof_ = pos_ == n - 1;
    loadCurrent();
    emit changed(Event::Refreshed);
}

QVariant Dataset::rowValue(int pos, int field)
{
    if (field < 0 || field >= fields_.size()) return {};
    // The stored record: the buffer only while it holds nothing unsaved.
    if (pos == pos_ && state_ == State::Browse) return buf_.value(field);
    if (pos < 0 || pos >= count_()) return {};
    if (!fields_[field].calculated) return fetch_(pos).value(field);
    // A calculated field of another record: worked out on that record.
    QVector<QVariant> row = fetch_(pos);
    row.resize(fields_.size());
    // runCalc works on buf_, so the other record takes its place for the moment; both ways out
    // swap the current record back.
    std::swap(buf_, row);
    try {
        runCalc();
    } catch (...) {
        std::swap(buf_, row);
        throw;
    }
    const QVariant v = buf_.value(field);
    std::swap(buf_, row);
    return v;
}

QVector<QVariant> Dataset::storedRow(int pos)
{
    if (pos == pos_ && state_ == State::Browse) return buf_;
    if (pos < 0 || pos >= count_()) return {};
    return fetch_(pos);
}

void Dataset::readRows(const std::function<void(int pos, const QVector<QVariant>& row)>& each)
{
    const int n = count_();
    for (int pos = 0; pos < n; ++pos) each(pos, storedRow(pos));
}

QList<ValueColumn> Dataset::columnsInOrder(const QStringList& fields, const QList<ValueColumn::Measurer>& measurers)
{
    QList<ValueColumn> out;
    for (int k = 0; k < fields.size(); ++k) {
        // An unknown name gives -1, for which rowValue answers invalid values, so the other
        // columns keep their places in the result.
        const int f = fieldIndex(fields[k]);
        const ValueColumn::Measurer& m = measurers.value(k);
        ValueColumn values = m ? ValueColumn::measured(count_(), m) : ValueColumn::ofAnything(count_());
        for (int i = 0; i < values.size(); ++i) values.set(0, i, rowValue(i, f));
        values.finish();
        out << std::move(values);
    }
    return out;
}

QString recordNumberText(const Dataset& ds, bool query)
{
    // A record being inserted counts: it sits where the current record was.
    const bool inserting = ds.active() && ds.state() == Dataset::State::Insert;
    // Inserting at record 3 of 10 reads "3 of 11"; in an empty dataset recNo is 0 and qMax makes
    // it "1 of 1".
    const int n = inserting ? qMax(1, ds.recNo()) : ds.recNo();
    const int count = ds.recordCount() + (inserting ? 1 : 0);
    return (query ? QStringLiteral("Query Record ") : QStringLiteral("Record ")) + QString::number(n)
        + QStringLiteral(" of ") + QString::number(count);
}

}  // namespace qf
