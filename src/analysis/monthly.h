#pragma once
// A year month by month: one money column of a ledger summed per month of a
// year, from the open table (the money it keeps per day) or from a file (an
// archived year).

#include <QString>
#include <array>
#include <optional>

namespace qf {
class Table;
}

namespace qf::monthly {

struct Year {
    std::array<double, 12> months{};  // January first
    bool any = false;                 // some record is dated in the year
};

// From an open table: from the money it keeps per day, which is asked for
// when not held; nothing while it is read (the table's daySumsRead
// follows). Where it cannot be kept, from SQL.
std::optional<Year> ofTable(Table& t, const QString& dateField, const QString& money, int year);
// From a file, in SQL; nothing in the year when the file does not exist.
Year ofFile(const QString& path, const QString& dateField, const QString& money, int year);
// The two added month by month (a year's archive and the records of that
// year still in the ledger).
Year plus(const Year& a, const Year& b);

}  // namespace qf::monthly
