#pragma once
// What the query, filter and range windows and Reset do to the data: the
// part of each that needs no window. Outside text (a filter value, a chosen
// name, a table's path) only ever reaches SQL as a bound value.

#include <QDate>

#include "store/qvldm.h"

namespace qf::querytools {

// What the query tools use of a ledger, beyond the data module's LedgerData.
struct LedgerParts {
    Table* table;
    Query* find;           // the query window's query
    DataSource* findSource;
    Query* resultsTotal = nullptr;   // totals of "results.dat"
    DataSource* resultsTotalSource = nullptr;
    Query* filterTotal = nullptr;
    DataSource* filterTotalSource = nullptr;
    Query* rangeTotal = nullptr;
    DataSource* rangeTotalSource = nullptr;
    QString filterField = {};   // Catagory, ISource, SInstitution
    QString dateField = {};     // EDate, IDate, SDate
    QString dateIndex = {};     // fbedate, fbdate, fbsdate
    QString totalField = {};    // what the totals add up (income: the net amount)
    QString filterParam = {};   // ICat or Isrc
};
LedgerParts parts(TdmQVL& dm, Ledger l);

// Find: runs the ledger's query and saves its result as "results.dat".
// text is the category, source or institution; paidTo is used by expenses.
void find(TdmQVL& dm, Ledger l, const QString& text, const QString& paidTo, const QDate& d1, const QDate& d2);
// Opens the totals of "results.dat" for the ledger.
void fireTotals(TdmQVL& dm, Ledger l);
// The data side of Reset: range cancelled, filter off, results total released.
void resetTable(TdmQVL& dm, Ledger l);
void releaseResultsTotal(TdmQVL& dm, Ledger l);

// Filter: the ledger table shows only records whose field equals value (any
// range ends); then its total is opened over the same records.
void filterTable(TdmQVL& dm, Ledger l, const QString& value);
void openFilterTotal(TdmQVL& dm, Ledger l, const QString& value);
// Range: the ledger table on its date index, limited to [b, e]; a filter in
// force stays, and the range total then honours it too.
void rangeTable(TdmQVL& dm, Ledger l, const QDate& b, const QDate& e);
void openRangeTotal(TdmQVL& dm, Ledger l, const QDate& b, const QDate& e);

QString filterLabel(const QString& value);               // "Filtered by: " + value
// "Range: mm/dd/yyyy-mm/dd/yyyy", or in the date pattern given
QString rangeLabel(const QDate& b, const QDate& e, const QString& pattern = QStringLiteral("MM/dd/yyyy"));

}  // namespace qf::querytools
