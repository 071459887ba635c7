#pragma once
// Reading bank statements: OFX/QFX (through LibOFX), QIF and CSV as banks
// write them, and our own CSV export. Reading never touches a ledger; it
// gives the statement's lines, or the reason (with the line) it cannot.

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <stdexcept>

#include "store/fields.h"

namespace qf {

enum class Ledger;

namespace exchange {

// How a file writes dates like 03/04/2026.
enum class DateOrder { Unknown, MonthFirst, DayFirst };

// One money movement of a bank statement.
struct StatementLine {
    int line = 0;        // where it starts in the file (1-based); 0 for OFX
    QDate date;
    qint64 cents = 0;    // signed: below zero is money out
    QString payee;
    QString category;
    QString memo;
    QString number;      // a check number or a reference such as "ATM"
    QString id;          // the bank's transaction id, when the file gives one
    bool categoryWasAccount = false;  // QIF: the category names an account, [Checking]: a transfer
};

// A record's stored fields by name. A record has a handful, so they are
// kept in a short list: a hash for each record of a long statement would
// take kilobytes apiece.
class FieldValues {
public:
    using Item = std::pair<QString, QVariant>;
    FieldValues() = default;
    FieldValues(std::initializer_list<Item> items) : items_(items) {}

    QVariant value(const QString& name) const;  // invalid when absent
    bool contains(const QString& name) const;
    void insert(const QString& name, const QVariant& v);
    QVariant take(const QString& name);  // and removes it
    void remove(const QString& name) { take(name); }
    QList<Item>::iterator begin() { return items_.begin(); }
    QList<Item>::iterator end() { return items_.end(); }
    QList<Item>::const_iterator begin() const { return items_.begin(); }
    QList<Item>::const_iterator end() const { return items_.end(); }

private:
    QList<Item> items_;
};

struct Statement {
    QList<StatementLine> lines;
    // Our own CSV export: records of one ledger, field by field, instead of
    // bank lines. The field names are the ledger's; "#line" holds the line.
    std::optional<Ledger> ledgerFile;
    QList<FieldValues> records;
    // Every date could be read month first or day first: the reader took
    // the order it was given, or month first, and whoever asks should say.
    bool datesUnsure = false;
    // What the file holds that the ledgers cannot, left out and to be told:
    // "3 investment transactions", "the opening balance".
    QStringList leftOut;
    int investmentLeftOut = 0;
    // What was read but should be looked at: "the file ends before its
    // closing tags; each of its 26 transactions is whole".
    QStringList warnings;
};

// No bank statement comes near this; a file larger is refused before it
// is read (reading takes a few times a file's size in memory).
constexpr qint64 kLargestStatement = 100LL * 1024 * 1024;

// What a file that cannot be read says: the line (0 when the whole file is
// at fault) and why.
class StatementError : public std::runtime_error {
public:
    StatementError(int line, const QString& why);
    int line() const { return line_; }

private:
    int line_;
};

// Told how far a long read or plan is (done of total, in steps of its own);
// answering false stops it, and Stopped is thrown.
using Progress = std::function<bool(int done, int total)>;
class Stopped : public std::runtime_error {
public:
    Stopped() : std::runtime_error("stopped") {}
};

// Which column of a bank CSV holds what (0-based; -1 none), as a user
// chose it for a layout the reader does not know, with the file's date
// order and decimal mark.
struct CsvColumns {
    int date = -1, payee = -1, amount = -1, debit = -1, credit = -1, category = -1, memo = -1, number = -1;
    DateOrder order = DateOrder::Unknown;
    int decimalComma = -1;  // -1: decided from the amounts; 0: a point; 1: a comma

    bool usable() const { return date >= 0 && (amount >= 0 || debit >= 0 || credit >= 0); }
    // "date=0;payee=2;amount=3;order=dmy;comma=1", as remembered.
    QString toText() const;
    static std::optional<CsvColumns> fromText(const QString& text);
    // From the command line: "date=Buchung,payee=3,amount=Betrag", each
    // column by its header's name or its number counted from 1. Throws
    // std::invalid_argument saying what is wrong.
    static CsvColumns fromArguments(const QString& text, const QStringList& header);
    // The parts a user may choose, with their names: date, payee, ...
    static const QList<std::pair<const char*, int CsvColumns::*>>& parts();
};

// A CSV whose columns are not ones the reader knows: the user is to say
// which is which. header: the row taken for the header (or, when the file
// has none, "Column 1", "Column 2" ...).
class UnknownColumns : public StatementError {
public:
    UnknownColumns(const QStringList& header, const QString& why) : StatementError(0, why), header_(header) {}
    const QStringList& header() const { return header_; }

private:
    QStringList header_;
};

// The header of a CSV statement as the reader takes it; empty when the file
// cannot be read as CSV text.
QStringList csvHeaderOf(const QString& path);

enum class StatementFormat { Csv, Qif, Ofx };
// By the extension, then by the first bytes.
StatementFormat statementFormatOf(const QString& path, const QByteArray& head);

// Reads a file; order decides dates that could be read either way.
// columns: for a CSV, which column holds what, instead of what its header
// names (the date order and decimal mark it gives hold unless order does).
Statement readStatement(const QString& path, DateOrder order = DateOrder::Unknown, const Progress& progress = {},
                        const std::optional<CsvColumns>& columns = std::nullopt);

Statement parseCsv(QByteArray bytes, DateOrder order = DateOrder::Unknown, const Progress& progress = {},
                   const std::optional<CsvColumns>& columns = std::nullopt);
Statement parseQif(const QByteArray& bytes, DateOrder order = DateOrder::Unknown, const Progress& progress = {});
Statement readOfx(const QString& path, const Progress& progress = {});

// The stored fields of a ledger's records.
const QList<FieldDef>& ledgerLayout(Ledger l);

// An amount as banks write it ("1,234.56", "-12.5", "(7.00)", "1.234,56"
// when decimalComma) in cents; nothing when it is not one.
std::optional<qint64> parseAmount(const QString& text, bool decimalComma);

}  // namespace exchange
}  // namespace qf
