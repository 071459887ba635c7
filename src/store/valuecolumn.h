#pragma once
// One field's values for every record of a list, held compactly, for what
// reads a whole ledger's field at once (the pages of a long report): a date
// in four bytes, an amount in eight, a text as a four-byte code into a list
// of the distinct texts (a ledger's categories, payees and notes repeat).
// A value comes back as the table gives it: QDate, double, qint64, QString,
// or nothing.

#include <QHash>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <vector>

#include "fields.h"

namespace qf {

class ValueColumn {
public:
    // Up to this many writers may set values at once, each in rows of its
    // own, each with its own list of texts.
    static constexpr int kWriters = 2;

    ValueColumn() = default;
    ValueColumn(FieldType type, qsizetype rows);
    // Values of any kind, each held as it is given (what a query works out).
    static ValueColumn ofAnything(qsizetype rows);

    // Not a text field's texts but a number from 0 to 255 worked out once
    // for each distinct text (how many lines a note takes on paper), in one
    // byte a record. Nothing measures 0. Each writer makes a measure of its
    // own from `measurer`, on its own thread, at its first text.
    using Measure = std::function<int(const QString&)>;
    using Measurer = std::function<Measure()>;
    static ValueColumn measured(qsizetype rows, Measurer measurer);
    bool isMeasured() const { return bool(measurer_); }
    int measure(qsizetype row) const { return row >= 0 && row < qsizetype(small_.size()) ? small_[size_t(row)] : 0; }

    qsizetype size() const { return rows_; }
    QVariant value(qsizetype row) const;
    bool isNull(qsizetype row) const;
    // `v` as the table gives it for a field of this type. An Integer field
    // keeps every value but the lowest 64-bit one, which reads as nothing.
    // `writer` is 0 or 1.
    void set(int writer, qsizetype row, const QVariant& v);
    // Drops what only setting needs (the texts' index). A writer on a
    // thread of its own first lets go of its own part there (doneWriting).
    void doneWriting(int writer);
    void finish();

    bool operator==(const ValueColumn& o) const;  // value by value

private:
    FieldType type_ = FieldType::String;
    bool anything_ = false;
    qsizetype rows_ = 0;
    std::vector<QVariant> values_;       // anything
    std::vector<std::int32_t> days_;     // Date: Julian day
    std::vector<double> money_;          // Currency
    std::vector<std::int64_t> numbers_;  // Integer
    std::vector<std::uint32_t> codes_;   // String, Memo: 0 nothing, else writer in the top bit and place + 1
    struct Texts {
        std::vector<QString> list;
        QHash<QString, std::uint32_t> index;
    };
    Texts texts_[kWriters];
    std::vector<std::uint8_t> small_;  // measured
    Measurer measurer_;
    struct Measuring {
        Measure measure;
        QHash<QString, std::uint8_t> known;  // each distinct text measured once
    };
    Measuring measuring_[kWriters];
};

}  // namespace qf
