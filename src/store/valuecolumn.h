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

    qsizetype size() const { return rows_; }
    QVariant value(qsizetype row) const;
    bool isNull(qsizetype row) const;
    // `v` as the table gives it for a field of this type. An Integer field
    // keeps every value but the lowest 64-bit one, which reads as nothing.
    // `writer` is 0 or 1.
    void set(int writer, qsizetype row, const QVariant& v);
    // Drops what only setting needs (the texts' index).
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
};

}  // namespace qf
