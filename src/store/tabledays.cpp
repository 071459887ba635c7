// The money kept per day (and per category) of a table, and what it
// answers without reading the file: range totals, sums per category, the
// number of records a range or filter shows; members of Table (table.h).

#include "table.h"

#include <QDataStream>
#include <QDate>
#include <QIODevice>
#include <QScopeGuard>
#include <QTimer>

#include <sqlite3.h>

#include <bit>
#include <string>
#include <string_view>
#include <unordered_map>

#include "background.h"
#include "bulkread.h"

namespace qf {

using sql::quoteIdent;

namespace {
// Only dates written as ISO text take part: digits and at least one dash, so
// that no collation orders them otherwise and no column affinity turns them
// into numbers.
bool plainDay(std::string_view s)
{
    bool dash = false;
    for (const char c : s) {
        if (c == '-') dash = true;
        else if (c < '0' || c > '9') return false;
    }
    return dash;
}

// A date as SQLite holds it when the program binds it, or nothing for no
// value; anything that is not a plain day makes `odd` true. `boundOnly`:
// only a QDate (what a range's query binds) is taken.
std::optional<QByteArray> dayKey(const QVariant& v, bool* odd, bool boundOnly = false)
{
    if (v.isNull() || !v.isValid()) return std::nullopt;
    QByteArray text;
    if (v.typeId() == QMetaType::QDate) text = v.toDate().toString(Qt::ISODate).toUtf8();
    else if (v.typeId() == QMetaType::QString && !boundOnly) text = v.toString().toUtf8();
    if (text.isEmpty() || !plainDay(std::string_view(text.constData(), size_t(text.size())))) {
        *odd = true;
        return std::nullopt;
    }
    return text;
}
}  // namespace

std::optional<Table::DaySums> Table::dayShape(QStringList* cols) const
{
    const IndexDef* ix = nullptr;
    for (const IndexDef& i : def_.indexes) {
        const int fi = def_.fieldIndex(i.field);
        if (fi >= 0 && def_.fields[fi].type == FieldType::Date) {
            ix = &i;
            break;
        }
    }
    if (!ix || !db_ || exclusive_) return std::nullopt;
    DaySums shape;
    shape.dateField = fieldIndex(ix->field);
    if (cols) *cols = QStringList{quoteIdent(ix->field)};
    for (int i = 0; i < fields_.size(); ++i)
        if (storedCols_[i] >= 0 && fields_[i].type == FieldType::Currency) {
            shape.moneyFields << i;
            shape.columns << fields_[i].name.toLower();
            if (cols) *cols << quoteIdent(fields_[i].name);
        }
    if (shape.dateField < 0 || shape.moneyFields.isEmpty()) return std::nullopt;
    const int label = dayLabelField_.isEmpty() ? -1 : fieldIndex(dayLabelField_);
    if (label >= 0 && storedCols_[label] >= 0) {
        shape.labelField = label;
        if (cols) *cols << quoteIdent(fields_[label].name);
    }
    return shape;
}

QByteArray Table::saveDaySums() const
{
    const DaySums& d = *daySums_;
    QByteArray b;
    QDataStream out(&b, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << fields_[d.dateField].name << (d.labelField >= 0 ? fields_[d.labelField].name : QString()) << d.columns
        << d.everyRecord << quint32(d.days.size());
    for (const auto& [day, kept] : d.days) {
        out << day << kept.rows;
        for (const ExactSum& sum : kept.sums) out << sum.save();
        out << quint32(kept.byLabel.size());
        for (auto it = kept.byLabel.cbegin(); it != kept.byLabel.cend(); ++it) {
            out << it.key() << kept.rowsByLabel.value(it.key());
            for (const ExactSum& sum : it.value()) out << sum.save();
        }
    }
    return b;
}

namespace {
// The money per day as saveDaySums wrote it, for a table of this shape with
// these field names; nothing unless it is whole, of the same fields, and its
// days add up to the records and totals the list came with.
template <class DaySums, class Day>
std::optional<DaySums> parseDaySums(DaySums shape, const QString& dateName, const QString& labelName, const QByteArray& b,
                                    const FileToken& at, qint64 records, const QVector<ExactSum>& totals,
                                    const std::atomic<bool>& stop)
{
    QDataStream in(b);
    in.setVersion(QDataStream::Qt_6_0);
    QString keptDate, keptLabel;
    QStringList columns;
    bool every = false;
    quint32 days = 0;
    in >> keptDate >> keptLabel >> columns >> every >> days;
    const int n = int(shape.columns.size());
    if (in.status() != QDataStream::Ok || keptDate != dateName || keptLabel != labelName || columns != shape.columns
        || totals.size() != n)
        return std::nullopt;
    const auto readSums = [&](QVector<ExactSum>& sums) {
        sums.resize(n);
        for (ExactSum& sum : sums) {
            QByteArray saved;
            in >> saved;
            if (in.status() != QDataStream::Ok || !ExactSum::load(saved, &sum)) return false;
        }
        return true;
    };
    qint64 rows = 0;
    QVector<ExactSum> whole(n);
    for (quint32 i = 0; i < days; ++i) {
        if ((i & 255) == 0 && stop.load()) return std::nullopt;
        QByteArray key;
        Day day;
        quint32 labels = 0;
        in >> key >> day.rows;
        if (!readSums(day.sums)) return std::nullopt;
        in >> labels;
        for (quint32 l = 0; l < labels; ++l) {
            QString label;
            qint64 labelRows = 0;
            in >> label >> labelRows;
            if (!readSums(day.byLabel[label])) return std::nullopt;
            day.rowsByLabel.insert(label, labelRows);
        }
        rows += day.rows;
        for (int k = 0; k < n; ++k) whole[k].add(day.sums[k]);
        shape.days.emplace(std::move(key), std::move(day));
    }
    if (in.status() != QDataStream::Ok || !in.atEnd() || rows > records) return std::nullopt;
    // Every record in a day: the days add up to the ledger's count and totals, to the last bit.
    if (every) {
        if (rows != records) return std::nullopt;
        for (int k = 0; k < n; ++k)
            if (whole[k].count() != totals[k].count()
                || std::bit_cast<quint64>(whole[k].value()) != std::bit_cast<quint64>(totals[k].value()))
                return std::nullopt;
    }
    shape.everyRecord = every;
    shape.at = at;
    return shape;
}
}  // namespace

bool Table::takeDaySumsKept(QByteArray b, const FileToken& at, qint64 records, const QVector<ExactSum>& totals)
{
    std::optional<DaySums> shape = dayShape();
    if (b.isEmpty() || !shape || daySums_ || daySumsLater_.valid()) return false;
    const QString dateName = fields_[shape->dateField].name;
    const QString labelName = shape->labelField >= 0 ? fields_[shape->labelField].name : QString();
    // Read on a thread of its own, as a read of the file would be (daySumsRead follows).
    stopDaySums_ = std::make_shared<std::atomic<bool>>(false);
    auto tell = [this] { QMetaObject::invokeMethod(this, [this] { emit daySumsRead(); }, Qt::QueuedConnection); };
    daySumsLater_ = std::async(std::launch::async, [shape = std::move(*shape), dateName, labelName, b = std::move(b), at, records, totals,
                                                    tell, stop = stopDaySums_]() mutable -> std::optional<DaySums> {
        const auto told = qScopeGuard(tell);
        background::yieldToTheWindow();
        return parseDaySums<DaySums, Day>(std::move(shape), dateName, labelName, b, at, records, totals, *stop);
    });
    parsingKeptDays_ = true;
    return true;
}

void Table::readDaySumsLater(bool waitedFor)
{
    QStringList cols;
    std::optional<DaySums> shaped = active() ? dayShape(&cols) : std::nullopt;
    if (!shaped) return;
    DaySums shape = std::move(*shaped);
    const QString path = openPath_;
    const QString query = QStringLiteral("SELECT %1 FROM records").arg(cols.join(QLatin1Char(',')));
    stopDaySums_ = std::make_shared<std::atomic<bool>>(false);
    // The table outlives the read (close and the destructor wait for it), so
    // the word that it ended can be left for the window's thread.
    auto tell = [this] { QMetaObject::invokeMethod(this, [this] { emit daySumsRead(); }, Qt::QueuedConnection); };
    daySumsLater_ = std::async(std::launch::async, [path, query, shape, tell, waitedFor, stop = stopDaySums_]() mutable -> std::optional<DaySums> {
        const auto told = qScopeGuard(tell);
        // Read ahead for ranges to come, it gives way; asked for by a chart
        // the user waits for, it does not.
        if (!waitedFor) background::yieldToTheWindow();
        try {
            const FileToken before = fileToken(path);
            sql::Connection c;
            sql::openAsItLies(c, path);
            sql::stopWhen(c, stop.get());
            const int n = int(shape.moneyFields.size());
            const bool labelled = shape.labelField >= 0;
            // Labels are numbered as they are met (a handful of categories
            // over a million records) and turned into text once, at the end.
            struct DayWork {
                QVector<ExactSum> sums;
                std::vector<ExactSum> byLabel;  // n a label, by label number; plain and flat: read a million times
                std::vector<bool> met;          // by label number
                qint64 rows = 0;
                std::vector<qint64> labelRows;  // by label number
            };
            struct Work {
                std::unordered_map<std::string, DayWork, LabelBytes, std::equal_to<>> days;
                std::unordered_map<std::string, int, LabelBytes, std::equal_to<>> labelNumbers;
                std::vector<std::string_view> labels;
                bool everyRecord = true;
                bool odd = false;  // a date that is no plain day
                DayWork& day(std::string_view d, int n)
                {
                    auto at = days.find(d);
                    if (at == days.end()) at = days.emplace(std::string(d), DayWork{QVector<ExactSum>(n), {}, {}, 0, {}}).first;
                    return at->second;
                }
                size_t numberOf(std::string_view label)
                {
                    auto known = labelNumbers.find(label);
                    if (known == labelNumbers.end()) {
                        known = labelNumbers.emplace(std::string(label), int(labels.size())).first;
                        labels.push_back(known->first);
                    }
                    return size_t(known->second);
                }
                static void grow(DayWork& w, size_t number, int n)
                {
                    if (w.met.size() > number) return;
                    w.met.resize(number + 1);
                    w.labelRows.resize(number + 1);
                    w.byLabel.resize((number + 1) * size_t(n));
                }
            };
            // One pass over the records a statement gives.
            auto read = [&](sql::Statement& st, Work& work) {
                sqlite3_stmt* h = st.handle();
                while (st.step()) {
                    // Only text takes part in a BETWEEN on dates; numbers and NULL never match one.
                    if (sqlite3_column_type(h, 0) != SQLITE_TEXT) {
                        work.everyRecord = false;
                        continue;
                    }
                    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(h, 0));
                    const std::string_view day(bytes, size_t(sqlite3_column_bytes(h, 0)));
                    if (!plainDay(day)) {
                        work.odd = true;
                        return;
                    }
                    DayWork& w = work.day(day, n);
                    ++w.rows;
                    // Labelled, a day's own sums are its labels' added at the end.
                    if (!labelled) {
                        for (int k = 0; k < n; ++k) sql::addAsSum(w.sums[k], sqlite3_column_value(h, k + 1));
                        continue;
                    }
                    const auto* l = reinterpret_cast<const char*>(sqlite3_column_text(h, n + 1));
                    const size_t number = work.numberOf(l ? std::string_view(l, size_t(sqlite3_column_bytes(h, n + 1))) : std::string_view());
                    Work::grow(w, number, n);
                    w.met[number] = true;
                    ++w.labelRows[number];
                    for (int k = 0; k < n; ++k) sql::addAsSum(w.byLabel[number * size_t(n) + size_t(k)], sqlite3_column_value(h, k + 1));
                }
            };
            Work work;
            // A big file is read in two halves of its row ids at once, the
            // upper on a connection of its own; neither takes locks, so both
            // count only if the file was the same before and after.
            const auto [lo, hi] = rowidEnds(c);
            if (hi - lo >= kHalvesFrom) {
                const qint64 middle = lo + (hi - lo) / 2;
                Work above;
                auto upper = std::async(std::launch::async, [&] {
                    sql::Connection c2;
                    sql::openAsItLies(c2, path);
                    sql::stopWhen(c2, stop.get());
                    sql::Statement st(c2, query + QStringLiteral(" WHERE rowid > ?"));
                    st.bind(1, middle);
                    read(st, above);
                });
                try {
                    sql::Statement st(c, query + QStringLiteral(" WHERE rowid <= ?"));
                    st.bind(1, middle);
                    read(st, work);
                } catch (...) {
                    upper.wait();  // it reads into what is about to go
                    throw;
                }
                upper.get();
                work.everyRecord = work.everyRecord && above.everyRecord;
                work.odd = work.odd || above.odd;
                if (!work.odd) {
                    // The upper half's days and labels into the lower's, by text.
                    std::vector<size_t> numbers;
                    for (std::string_view l : above.labels) numbers.push_back(work.numberOf(l));
                    for (auto& [d, from] : above.days) {
                        DayWork& into = work.day(d, n);
                        into.rows += from.rows;
                        for (int k = 0; k < n; ++k) into.sums[k].add(from.sums[k]);
                        for (size_t i = 0; i < from.met.size(); ++i) {
                            if (!from.met[i]) continue;
                            const size_t number = numbers[i];
                            Work::grow(into, number, n);
                            into.met[number] = true;
                            into.labelRows[number] += from.labelRows[i];
                            for (int k = 0; k < n; ++k)
                                into.byLabel[number * size_t(n) + size_t(k)].add(from.byLabel[i * size_t(n) + size_t(k)]);
                        }
                    }
                }
            } else {
                sql::Statement st(c, query);
                read(st, work);
            }
            if (work.odd) {
                // An odd date: summed in SQL instead, until the file changes.
                shape.at = before;
                shape.kept = false;
                return shape;
            }
            if (!work.everyRecord) shape.everyRecord = false;
            auto& days = work.days;
            auto& labels = work.labels;
            if (stop->load() || !(fileToken(path) == before)) return std::nullopt;
            QList<QString> labelTexts;
            for (std::string_view l : labels) labelTexts << QString::fromUtf8(l.data(), qsizetype(l.size()));
            for (auto& [day, work] : days) {
                Day kept{std::move(work.sums), {}, work.rows, {}};
                for (size_t i = 0; i < work.met.size(); ++i) {
                    if (!work.met[i]) continue;
                    QVector<ExactSum> sums(n);
                    for (int k = 0; k < n; ++k) {
                        sums[k] = work.byLabel[i * size_t(n) + size_t(k)];
                        kept.sums[k].add(sums[k]);
                    }
                    kept.byLabel.insert(labelTexts[qsizetype(i)], std::move(sums));
                    kept.rowsByLabel.insert(labelTexts[qsizetype(i)], work.labelRows[i]);
                }
                shape.days.emplace(QByteArray(day.data(), qsizetype(day.size())), std::move(kept));
            }
            shape.at = before;
            return shape;
        } catch (...) {
            return std::nullopt;  // summed in SQL as it is wanted
        }
    });
}

std::optional<qint64> Table::countFromDays(const View& v)
{
    // One condition: a range of the kept dates, or a filter on the kept label.
    if (v.ranged == v.filtered || !daySumsAtHand() || !(daySums_->at == fileToken(openPath_))) return std::nullopt;
    const DaySums& d = *daySums_;
    qint64 n = 0;
    if (v.ranged) {
        const IndexDef* ix = def_.index(v.index);
        const int fi = ix ? def_.fieldIndex(ix->field) : -1;
        if (fi < 0 || fieldIndex(ix->field) != d.dateField || (ix->options & ixCaseInsensitive)) return std::nullopt;
        // The very values the range's query binds.
        bool odd = false;
        const std::optional<QByteArray> from = dayKey(Dataset::coerce(def_.fields[fi], v.lo), &odd, true);
        const std::optional<QByteArray> to = dayKey(Dataset::coerce(def_.fields[fi], v.hi), &odd, true);
        if (odd || !from || !to) return std::nullopt;
        if (*from <= *to)
            for (auto it = d.days.lower_bound(*from); it != d.days.end() && it->first <= *to; ++it) n += it->second.rows;
        return n;
    }
    // A filter matches its text byte for byte; the kept days hold every
    // record only when each has a day. An empty text is left to SQL (the
    // days count it with records that have no text at all).
    const int fi = def_.fieldIndex(v.filterField);
    if (fi < 0 || fieldIndex(v.filterField) != d.labelField || !d.everyRecord) return std::nullopt;
    const QVariant value = Dataset::coerce(def_.fields[fi], v.filterValue);
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty()) return std::nullopt;
    const QString text = value.toString();
    for (const auto& [day, kept] : d.days) n += kept.rowsByLabel.value(text);
    return n;
}

void Table::stopDaySums()
{
    if (stopDaySums_) stopDaySums_->store(true);
    if (daySumsLater_.valid()) daySumsLater_.wait();
    daySumsLater_ = {};
    daySums_.reset();
    parsingKeptDays_ = false;
}

bool Table::daySumsAtHand()
{
    // Taken back from the last run on a thread of its own: no read of the
    // file, far quicker than the read a caller would make instead.
    if (parsingKeptDays_ && daySumsLater_.valid()) daySumsLater_.wait();
    return daySumsReady();
}

bool Table::daySumsReady()
{
    if (daySumsLater_.valid() && daySumsLater_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        daySums_ = daySumsLater_.get();
        if (parsingKeptDays_) keptHadDays_ = daySums_.has_value();  // read again if they did not hold
        parsingKeptDays_ = false;
        if (daySums_ && !daySums_->kept) {
            daySumsFailedAt_ = daySums_->at;
            daySums_.reset();
        }
    }
    return daySums_.has_value();
}

void Table::readDaySumsAhead()
{
    if (!active() || daySumsReady() || daySumsLater_.valid()) return;
    if (daySumsFailedAt_.valid && daySumsFailedAt_ == fileToken(openPath_)) return;
    readDaySumsLater(false);
}

bool Table::wantDaySums(bool* reading)
{
    if (reading) *reading = false;
    if (!active()) return false;
    if (daySumsAtHand()) {
        if (daySums_->at == fileToken(openPath_)) return true;
        daySums_.reset();  // changed by another program: read again
    }
    if (!daySumsLater_.valid() && !(daySumsFailedAt_.valid && daySumsFailedAt_ == fileToken(openPath_)))
        readDaySumsLater(true);
    if (reading) *reading = daySumsLater_.valid();
    return false;
}

void Table::keepDaySums(const FileToken& before, const QVector<QVariant>& was, const QVector<QVariant>& now)
{
    // A read under way when the file changed is not trusted (its token says
    // so); one done before it is carried over the change.
    if (!daySumsReady()) return;
    DaySums& d = *daySums_;
    if (!(d.at == before)) {
        daySums_.reset();
        return;
    }
    bool odd = false;
    auto apply = [&](const QVector<QVariant>& row, bool add) {
        if (row.isEmpty()) return;
        const std::optional<QByteArray> day = dayKey(row.value(d.dateField), &odd);
        if (!day) {
            d.everyRecord = false;  // a record without a day: the sums per day no longer hold every record
            return;
        }
        Day& kept = d.days[*day];
        auto count = [&](QVector<ExactSum>& sums) {
            if (sums.isEmpty()) sums.resize(d.moneyFields.size());
            for (int k = 0; k < d.moneyFields.size(); ++k) {
                const QVariant v = row.value(d.moneyFields[k]);
                if (v.isNull()) continue;
                if (add) sums[k].addReal(v.toDouble());
                else sums[k].removeReal(v.toDouble());
            }
        };
        count(kept.sums);
        kept.rows += add ? 1 : -1;
        if (d.labelField >= 0) {
            const QString label = row.value(d.labelField).toString();
            count(kept.byLabel[label]);
            kept.rowsByLabel[label] += add ? 1 : -1;
        }
    };
    apply(was, false);
    apply(now, true);
    if (odd) {
        daySums_.reset();
        return;
    }
    d.at = fileToken(openPath_);
}

std::optional<QVector<ExactSum>> Table::dayRangeSums(const QStringList& columns, const QString& dateField, const QVariant& lo,
                                                     const QVariant& hi, FileToken* at)
{
    if (!active() || !daySumsAtHand()) return std::nullopt;
    const DaySums& d = *daySums_;
    if (fields_[d.dateField].name.compare(dateField, Qt::CaseInsensitive) != 0) return std::nullopt;
    QList<int> which;
    for (const QString& c : columns) {
        const int k = int(d.columns.indexOf(c.toLower()));
        if (k < 0) return std::nullopt;
        which << k;
    }
    bool odd = false;
    const std::optional<QByteArray> from = dayKey(lo, &odd, true), to = dayKey(hi, &odd, true);
    if (odd || !from || !to) return std::nullopt;
    const FileToken now = fileToken(openPath_);
    if (!(now == d.at)) {
        daySums_.reset();  // changed by another program: read again with the next range
        return std::nullopt;
    }
    QVector<ExactSum> sums(columns.size());
    if (*from <= *to)
        for (auto it = d.days.lower_bound(*from); it != d.days.end() && it->first <= *to; ++it)
            for (int i = 0; i < which.size(); ++i) sums[i].add(it->second.sums[which[i]]);
    if (at) *at = now;
    return sums;
}

std::optional<QHash<QString, QVector<ExactSum>>> Table::dayLabelSums(const QStringList& columns, const QString& labelField,
                                                                     const QString& dateField, const QVariant& lo,
                                                                     const QVariant& hi, FileToken* at)
{
    if (!active() || !daySumsAtHand()) return std::nullopt;
    if (fields_[daySums_->dateField].name.compare(dateField, Qt::CaseInsensitive) != 0) return std::nullopt;
    bool odd = false;
    const std::optional<QByteArray> from = dayKey(lo, &odd, true), to = dayKey(hi, &odd, true);
    if (odd || !from || !to) return std::nullopt;
    return labelSumsOver(columns, labelField, from, to, at);
}

std::optional<QHash<QString, QVector<ExactSum>>> Table::wholeLabelSums(const QStringList& columns, const QString& labelField,
                                                                       FileToken* at)
{
    if (!active() || !daySumsAtHand() || !daySums_->everyRecord) return std::nullopt;
    return labelSumsOver(columns, labelField, std::nullopt, std::nullopt, at);
}

std::optional<QHash<QString, QVector<ExactSum>>> Table::labelSumsOver(const QStringList& columns, const QString& labelField,
                                                                      const std::optional<QByteArray>& from,
                                                                      const std::optional<QByteArray>& to, FileToken* at)
{
    const DaySums& d = *daySums_;
    if (d.labelField < 0 || fields_[d.labelField].name.compare(labelField, Qt::CaseInsensitive) != 0) return std::nullopt;
    QList<int> which;
    for (const QString& c : columns) {
        const int k = int(d.columns.indexOf(c.toLower()));
        if (k < 0) return std::nullopt;
        which << k;
    }
    const FileToken now = fileToken(openPath_);
    if (!(now == d.at)) {
        daySums_.reset();  // changed by another program: read again
        return std::nullopt;
    }
    QHash<QString, QVector<ExactSum>> out;
    if (from && to && *from > *to) return out;
    for (auto it = from ? d.days.lower_bound(*from) : d.days.begin(); it != d.days.end() && (!to || it->first <= *to); ++it)
        for (auto l = it->second.byLabel.cbegin(); l != it->second.byLabel.cend(); ++l) {
            QVector<ExactSum>& sums = out[l.key()];
            if (sums.isEmpty()) sums.resize(columns.size());
            for (int i = 0; i < which.size(); ++i) sums[i].add(l.value()[which[i]]);
        }
    if (at) *at = now;
    return out;
}

}  // namespace qf
