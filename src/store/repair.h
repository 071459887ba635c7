#pragma once
// Repair of a damaged table file. The file's own pages are read directly:
// every table leaf page that still parses gives up its records (overflow
// chains followed for long notes), whatever happened to the header, the
// interior pages or the indexes. The damaged original is kept untouched
// beside the repaired table under a new name.

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QVariant>
#include <functional>
#include <vector>

#include "fields.h"

namespace qf::repair {

struct SalvagedRow {
    qint64 rowid = 0;
    QVector<QVariant> values;  // stored fields, in definition order
    bool complete = true;      // false when a note lost its tail
};

struct Result {
    QString damagedCopy;  // where the original now lies
    int recovered = 0;
    int incomplete = 0;
    int rekeyed = 0;  // records that shared a key with another and got one of their own
};

// Rows of `def`'s shape found in the raw bytes of a table file. When given,
// lastAutoInc receives the highest stored last auto-increment value found.
std::vector<SalvagedRow> salvage(const QByteArray& file, const TableDef& def, qint64* lastAutoInc = nullptr);

// Rows by key, each distinct record once (a complete copy preferred to one
// whose note lost its tail); `first` wins over `more` where they agree.
std::vector<SalvagedRow> mergeVersions(std::vector<SalvagedRow> first, std::vector<SalvagedRow> more);

// Reads a file whole; pages that cannot be read come back as zeros.
QByteArray readTolerant(const QString& path, int* unreadable = nullptr);

// Repairs the table file at `path` in place. The layout comes from the file
// when its metadata still reads, otherwise from `fallback` (may be null).
Result repairTable(const QString& path, const TableDef* fallback);

// For tests: called at each write step of a repair ("built": the repaired
// copy is complete beside the original; "setAside": the original has its
// new name and the copy is not yet in place).
void setStepHook(std::function<void(const QString& step)> hook);

}  // namespace qf::repair
