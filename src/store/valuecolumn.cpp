/*
 * Fills and reads a column in one of three layouts: variants as given, one measured byte a row, or
 * a vector picked by the field type. The constructor or factory sizes the layout's vector at once,
 * so set() writes in place and does not move the storage. The two writers have separate text lists
 * and measures, and share no row as long as the caller keeps their rows apart. The readers test
 * the layouts in the same order as set(), and doneWriting() or finish() later drops the lookup
 * tables that reading does not use.
 */
#include "valuecolumn.h"

#include <QDate>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace qf {

namespace {

// Marks a row without a date; set() takes only days above it, so a stored date cannot read as
// nothing.
constexpr std::int32_t kNoDay = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kNoNumber = std::numeric_limits<std::int64_t>::min();
// Splits a text code in two: this bit picks the writer's list, the other 31 hold place + 1. Writer
// 1's third text is 0x80000003.
constexpr std::uint32_t kWriterBit = 0x80000000u;

// Nothing, among amounts: a NaN of our own (SQLite stores no NaN: it keeps NULL).
constexpr std::uint64_t kNoMoneyBits = 0x7ff8'0000'dead'beefULL;
double noMoney()
{
    double d;
    std::memcpy(&d, &kNoMoneyBits, sizeof d);
    return d;
}
bool isNoMoney(double d)
{
    // Bits are compared because a NaN is unequal even to itself.
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits == kNoMoneyBits;
}

}  // namespace

ValueColumn::ValueColumn(FieldType type, qsizetype rows) : type_(type), rows_(rows)
{
    switch (type_) {
    case FieldType::Date: days_.assign(size_t(rows), kNoDay); break;
    case FieldType::Currency: money_.assign(size_t(rows), noMoney()); break;
    case FieldType::Integer:
    case FieldType::AutoInc: numbers_.assign(size_t(rows), kNoNumber); break;
    case FieldType::String:
    case FieldType::Memo: codes_.assign(size_t(rows), 0); break;
    }
}

ValueColumn ValueColumn::ofAnything(qsizetype rows)
{
    ValueColumn c;
    c.anything_ = true;
    c.rows_ = rows;
    c.values_.resize(size_t(rows));
    return c;
}

ValueColumn ValueColumn::measured(qsizetype rows, Measurer measurer)
{
    ValueColumn c;
    c.rows_ = rows;
    // The measurer must be callable: its presence is what marks this layout for value(), isNull()
    // and set().
    c.measurer_ = std::move(measurer);
    c.small_.assign(size_t(rows), 0);
    return c;
}

QVariant ValueColumn::value(qsizetype row) const
{
    if (row < 0 || row >= rows_) return {};
    const size_t r = size_t(row);
    if (anything_) return values_[r];
    if (measurer_) return small_[r] ? QVariant(int(small_[r])) : QVariant();
    switch (type_) {
    case FieldType::Date: return days_[r] == kNoDay ? QVariant() : QVariant(QDate::fromJulianDay(days_[r]));
    case FieldType::Currency: return isNoMoney(money_[r]) ? QVariant() : QVariant(money_[r]);
    case FieldType::Integer:
    case FieldType::AutoInc: return numbers_[r] == kNoNumber ? QVariant() : QVariant(qint64(numbers_[r]));
    case FieldType::String:
    case FieldType::Memo: {
        const std::uint32_t code = codes_[r];
        if (code == 0) return {};
        return texts_[code & kWriterBit ? 1 : 0].list[(code & ~kWriterBit) - 1];
    }
    }
    return {};
}

bool ValueColumn::isNull(qsizetype row) const
{
    if (row < 0 || row >= rows_) return true;
    const size_t r = size_t(row);
    if (anything_) return values_[r].isNull();
    if (measurer_) return small_[r] == 0;
    switch (type_) {
    case FieldType::Date: return days_[r] == kNoDay;
    case FieldType::Currency: return isNoMoney(money_[r]);
    case FieldType::Integer:
    case FieldType::AutoInc: return numbers_[r] == kNoNumber;
    case FieldType::String:
    case FieldType::Memo: return codes_[r] == 0;
    }
    return true;
}

void ValueColumn::set(int writer, qsizetype row, const QVariant& v)
{
    if (row < 0 || row >= rows_) return;
    const size_t r = size_t(row);
    if (anything_) {
        values_[r] = v;
        return;
    }
    // Nothing is not written: the row keeps what it had, which is the nothing mark if it was not
    // set before.
    if (v.isNull() || !v.isValid()) return;
    if (measurer_) {
        Measuring& m = measuring_[writer ? 1 : 0];
        if (!m.measure) m.measure = measurer_();
        const QString text = v.toString();
        auto it = m.known.constFind(text);
        if (it == m.known.constEnd()) {
            if (m.known.size() >= 100000) m.known.clear();  // texts that hardly repeat: kept within bounds
            // The clamp makes the number fit its byte: 300 is kept as 255, and a measure of 0
            // reads back as nothing.
            it = m.known.insert(text, std::uint8_t(std::clamp(m.measure(text), 0, 255)));
        }
        small_[r] = *it;
        return;
    }
    switch (type_) {
    case FieldType::Date: {
        const qint64 day = v.toDate().toJulianDay();
        // A day outside 32 bits, or an invalid date, leaves the row unchanged.
        if (v.toDate().isValid() && day > kNoDay && day <= std::numeric_limits<std::int32_t>::max()) days_[r] = std::int32_t(day);
        break;
    }
    case FieldType::Currency: money_[r] = v.toDouble(); break;
    case FieldType::Integer:
    case FieldType::AutoInc: numbers_[r] = v.toLongLong(); break;
    case FieldType::String:
    case FieldType::Memo: {
        Texts& t = texts_[writer ? 1 : 0];
        const QString text = v.toString();
        auto it = t.index.constFind(text);
        if (it == t.index.constEnd()) {
            t.list.push_back(text);
            // The size after the push is place + 1, so the first text gets 1 and 0 stays free for
            // nothing.
            it = t.index.insert(text, std::uint32_t(t.list.size()));
        }
        codes_[r] = *it | (writer ? kWriterBit : 0);
        break;
    }
    }
}

void ValueColumn::doneWriting(int writer)
{
    measuring_[writer ? 1 : 0] = {};
    // The list itself stays, as codes_ points into it.
    texts_[writer ? 1 : 0].index = {};
}

void ValueColumn::finish()
{
    for (int w = 0; w < kWriters; ++w) doneWriting(w);
}

bool ValueColumn::operator==(const ValueColumn& o) const
{
    if (rows_ != o.rows_) return false;
    for (qsizetype i = 0; i < rows_; ++i)
        if (value(i) != o.value(i)) return false;
    return true;
}

}  // namespace qf
