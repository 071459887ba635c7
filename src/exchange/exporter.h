#pragma once
// Writing a ledger's records out, as a dataset presents them (with its
// filter, range or query): CSV with every field, or QIF for other finance
// programs.

#include <QString>

namespace qf {

class Dataset;
enum class Ledger;

namespace exchange {

enum class Format { Csv, Qif };

// By the file's extension: ".qif" is QIF, anything else CSV.
Format formatOf(const QString& path);

// CSV: UTF-8, a header row of field names, ISO dates, dot decimals, fields
// quoted as RFC 4180 asks (a comma, quote or line break inside).
QByteArray csv(Dataset& ds);
// QIF bank records: date, amount (an expense is money out, so negative),
// how it was paid (N), payee, category and memo.
QByteArray qif(Dataset& ds, Ledger ledger);

// Writes the records to a file whole (never half a file), readable by its
// owner only; returns how many records. Throws with the reason on failure.
int exportTo(Dataset& ds, Ledger ledger, const QString& path);

}  // namespace exchange
}  // namespace qf
